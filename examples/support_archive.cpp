#include "Sections.h"

void showSupportArchive(const std::string&) {}
