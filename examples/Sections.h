#pragma once

// Parts of the example host's tour, one file each.

#include <string>

// Prints the user application-data directory and the install-relative paths.
void showPaths();
// Builds a support archive of the host's logs and prints its entries.
void showSupportArchive(const std::string& logFolder);
// Writes a firmware-update record and prints it.
void showFirmwareRecord(const std::string& logFolder);
// Prints machine, network, user, audio and Bluetooth facts.
void showSystemFacts();
// Prints the system id and the client id.
void showIdentifiers();
// Prints the versions of the host bundle and of a plug-in.
void showVersions();
