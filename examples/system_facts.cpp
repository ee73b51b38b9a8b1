#include "Sections.h"

void showSystemFacts() {}
