#pragma once

// The forms of Quenlar::SystemInfo's queries that only the library's own processes ask
// for, beside the exported ones of SystemInfo.h. Internal to the library: not exported.
// Like the exported queries, none needs set-up and any thread may call at any time.

#include <string>

namespace Quenlar {
namespace SystemInfoInternal {

// --- Host versions (MacFileInfo.cpp) ------------------------------------------------

// Sets version to defaultVersion, then to the host bundle's "QNLDisplayVersion" when it
// has a non-empty one.
void getVarnickDisplayVersion(std::string& version, std::string defaultVersion);

// --- System and client identifiers (MacSystemInfoIdentifiers.cpp) ------------------
// The hash, the stored "SystemId" and the flag that changes nothing are those of
// SystemInfo::getSystemId and SystemInfo::getClientId.

// A system id computed now from the serial number; the same machine always gets the
// same one. Empty when no serial number can be read (getSystemId then stores and
// answers an empty id, and tries again on its next call).
std::wstring generateNewSystemIDValue();
// Output becomes the decimal hash of text + user + systemId (each unit as four
// little-endian bytes); an empty systemId logs an error and leaves output untouched.
void getClientIdForUser(std::wstring& output, std::wstring text, std::wstring user, const std::wstring& systemId,
                        bool flag);
// The same with the stored (or newly made) system id.
void getClientIdForUser(std::wstring& output, std::wstring text, std::wstring user, bool flag);
// The same for the current user.
void getClientId(std::wstring& output, std::wstring text, const std::wstring& systemId, bool flag);

} // namespace SystemInfoInternal
} // namespace Quenlar
