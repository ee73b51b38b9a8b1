#pragma once

// The scheduled-update and firmware-store files of Quenlar::PathUtils, which only the
// suite's own processes ask for. Internal to the library: not exported. Defined in
// MacAppFiles.cpp beside the exported theme files of PathUtils.h.
//
// These only name the files; nothing here reads or writes them. Narrow paths are UTF-8.
// None logs or caches; all may be called from any thread at any time.

#include <string>

namespace Quenlar {
namespace PathUtilsInternal {

// "<user application-data directory>/Quenlar", created with its parents when missing.
// False, out unchanged, when it cannot be made.
bool getArchivePathforScheduledUpdate(std::string& out);
// The first local account's "~/Library/Application Support/Quenlar/Quenlar Dorvel/Quenlar/
// ScheduledUpdates.json" that opens for reading (accounts in the platform's order, home
// folders below the platform's home root), else getArchivePathforScheduledUpdate's
// folder joined with "ScheduledUpdates.json" (the bare name when that folder cannot be
// made). Searches anew on every call.
std::string getScheduledUpdatesJsonFilePath();
// The folder of getScheduledUpdatesJsonFilePath() joined with "UpdatesStatus.json",
// respectively "ReconnectRequired". Each call runs its own search.
std::string getUpdatesStatusJsonFilePath();
std::string getReconnectRequiredFilePath();
// "<user application-data directory>/Quenlar/FWUpgrade/" (ending in "/", not created).
// 0, or 1 with out unchanged.
int getPstorePath(std::string& out);
// The store's map file name: (0x2f, 5) => "psmap_002f_0005.xml"; first number in
// lower-case hexadecimal, second in decimal, each at least four digits, never cut.
// Always 0.
int getPstoreFilename(unsigned int first, unsigned int second, std::string& out);

} // namespace PathUtilsInternal
} // namespace Quenlar
