#include "Sections.h"

void showVersions() {}
