#include "Sections.h"

void showIdentifiers() {}
