#include "Sections.h"

#include "Converter.h"
#include "SystemInfo.h"

#include <iostream>
#include <string>

void showIdentifiers()
{
    using Quenlar::SystemInfo;
    std::cout << "\n== Identifiers\n";
    // Made from the machine's serial number on first use and kept in the host's settings
    // store from then on; empty when the store says system ids are disabled.
    std::wstring systemId;
    SystemInfo::getSystemId(systemId);
    std::cout << "   system id: "
              << (systemId.empty() ? std::string("(none)") : Converter::ConvertToUTF8String(systemId)) << "\n";

    // One per caller text, user and machine; needs the system id.
    std::wstring clientId;
    SystemInfo::getClientId(clientId, L"ExampleHost", false);
    std::cout << "   client id for \"ExampleHost\": "
              << (clientId.empty() ? std::string("(none)") : Converter::ConvertToUTF8String(clientId)) << "\n";
}
