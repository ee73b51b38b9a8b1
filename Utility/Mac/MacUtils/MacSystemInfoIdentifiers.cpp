#include "SystemInfo.h"
#include "SystemInfoInternal.h"

#include "Crypto.h"
#include "InternalMacSystemInfo.h"
#include "LogWriter.h"
#include "MacHelperUtilsInternal.h"
#include "SettingsStore.h"

#include "platform/SerialNumber.h"

#include <string>
#include <vector>

using qnl::platform::PlatformString;

namespace Quenlar {
namespace {

std::wstring wide(const char* text)
{
    return std::wstring(text, text + std::char_traits<char>::length(text));
}

// Each 32-bit unit as four bytes, least significant first, in text order: the byte form
// the client id has always been computed over.
std::vector<unsigned char> unitBytes(const std::wstring& text)
{
    std::vector<unsigned char> bytes;
    bytes.reserve(text.size() * 4);
    for (wchar_t unit : text) {
        const auto u = static_cast<std::uint32_t>(unit);
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<unsigned char>((u >> shift) & 0xFF));
    }
    return bytes;
}

} // namespace
} // namespace Quenlar

std::optional<PlatformString> QnlMacSystemInfo::getSystemSerial()
{
    const std::optional<std::string> serial = qnl::platform::machineSerialNumber();
    if (!serial)
        return std::nullopt;
    return MacHelperUtilsInternal::ConvertStringToNSString(*serial);
}

namespace Quenlar {

std::wstring SystemInfoInternal::generateNewSystemIDValue()
{
    std::string serial;
    if (!MacHelperUtilsInternal::ConvertNSStringToString(QnlMacSystemInfo::getSystemSerial(), serial))
        serial.clear();
    // The C-string form: the bytes up to the first zero byte.
    const std::size_t length = std::char_traits<char>::length(serial.c_str());
    // Without a serial number there is nothing to make an id from: the hash of no bytes
    // would give every such machine the same id, so the answer is empty instead.
    if (length == 0)
        return std::wstring();
    return Crypto::decimalText(Crypto::oneAtATimeHash(serial.c_str(), length));
}

void SystemInfo::getSystemId(std::wstring& output)
{
    std::wstring systemIdKey = wide("SystemId");
    std::wstring enabledKey = wide("SystemEnabled");
    SystemUtils::GetRegValueForKey(SystemUtils::RegTypeMachine, systemIdKey, output);
    std::wstring enabled;
    SystemUtils::GetRegValueForKey(SystemUtils::RegTypeMachine, enabledKey, enabled);
    if (!output.empty())
        return;
    if (enabled == wide("false"))
        return;
    std::wstring generated = SystemInfoInternal::generateNewSystemIDValue();
    if (SystemUtils::SetRegValueForKey(SystemUtils::RegTypeMachine, systemIdKey, generated))
        output = generated;
    else
        LogWriter_error("Failed to set SystemId to Defaults", "getSystemId", "<>");
}

void SystemInfoInternal::getClientIdForUser(std::wstring& output, std::wstring text, std::wstring user,
                                            const std::wstring& systemId, bool /*flag*/)
{
    if (systemId.empty()) {
        LogWriter_error("SystemId empty, skipping clientinstanceId generation", "getClientIdForUser", "<>");
        return;
    }
    const std::vector<unsigned char> bytes = unitBytes(text + user + systemId);
    output = Crypto::decimalText(Crypto::oneAtATimeHash(bytes.data(), bytes.size()));
}

void SystemInfoInternal::getClientIdForUser(std::wstring& output, std::wstring text, std::wstring user, bool /*flag*/)
{
    std::wstring systemId;
    SystemInfo::getSystemId(systemId);
    getClientIdForUser(output, std::move(text), std::move(user), systemId, false);
}

void SystemInfoInternal::getClientId(std::wstring& output, std::wstring text, const std::wstring& systemId,
                                     bool /*flag*/)
{
    std::wstring user;
    SystemInfo::getCurrentUserId(user);
    getClientIdForUser(output, std::move(text), std::move(user), systemId, false);
}

void SystemInfo::getClientId(std::wstring& output, std::wstring text, bool flag)
{
    std::wstring user;
    getCurrentUserId(user);
    SystemInfoInternal::getClientIdForUser(output, std::move(text), std::move(user), flag);
}

} // namespace Quenlar
