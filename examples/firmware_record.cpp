#include "Sections.h"

void showFirmwareRecord(const std::string&) {}
