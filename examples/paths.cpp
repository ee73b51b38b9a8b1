#include "Sections.h"

void showPaths() {}
