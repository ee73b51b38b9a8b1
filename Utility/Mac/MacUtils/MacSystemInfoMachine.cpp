// Machine, network, user and audio facts of Quenlar::SystemInfo, and the platform work
// behind them.

#include "SystemInfo.h"

#include "Converter.h"
#include "InternalMacSystemInfo.h"
#include "MacHelperUtils.h"

#include "platform/AsciiCase.h"
#include "platform/AudioDevices.h"
#include "platform/CharacterSet.h"
#include "platform/Host.h"
#include "platform/NetworkInterfaces.h"
#include "platform/SystemControl.h"
#include "platform/CurrentUser.h"

#include <algorithm>
#include <cstring>
#include <vector>

using qnl::platform::PlatformString;

namespace {

// The result is empty both when there is no input and when fromUTF8 makes no text of the bytes, so
// callers have one failure to test for.
std::optional<PlatformString> platformText(const std::optional<std::string>& utf8)
{
    if (!utf8)
        return std::nullopt;
    return PlatformString::fromUTF8(*utf8);
}

// A control value read into a zero-filled buffer of its reported size, then taken up to its
// first zero byte: a value without one is cut at the size, never read past it.
std::optional<PlatformString> readControlText(const PlatformString& name)
{
    const std::optional<std::string> value = qnl::platform::systemControlText(name.utf8CString());
    // An empty value counts as no value, so the buffer below has at least one byte.
    if (!value || value->empty())
        return std::nullopt;
    std::vector<char> buffer(value->size(), '\0');
    std::memcpy(buffer.data(), value->data(), buffer.size());
    const std::size_t length = ::strnlen(buffer.data(), buffer.size());
    // The std::string supplies the closing zero byte that fromCString needs and the buffer may
    // lack. Six bytes holding "abc", a zero and "xy" give a length of 3 and the text "abc".
    return PlatformString::fromCString(std::string(buffer.data(), length).c_str(),
                                       PlatformString::defaultCStringEncoding());
}

bool isAsciiLetterPiece(const std::u32string& piece, const char* lowerCase)
{
    // The whole piece must match, not its beginning: "TM" and "tm" equal "tm", but "TMX" does not.
    const std::optional<PlatformString> text = PlatformString::fromCodePoints(piece);
    return text && qnl::platform::equalsIgnoringAsciiCase(text->utf8(), lowerCase);
}

// A default device's name set, UTF-8 byte by byte, into `output`; false when there is no
// such device.
bool setDeviceName(const std::optional<qnl::platform::DefaultAudioDevice>& device, std::wstring& output)
{
    if (!device)
        return false;
    const std::optional<PlatformString> name = PlatformString::fromUTF8(device->name);
    if (!name)
        return false;
    output = Converter::ConvertToWString(name->utf8CString());
    return true;
}

} // namespace

std::optional<PlatformString> QnlMacSystemInfo::getIPAddress()
{
    const auto list = qnl::platform::interfaceAddresses();
    if (!list)
        return std::nullopt;
    // The first match in list order is returned, not the lowest number: if en1 is listed with an
    // IPv4 address before en0, the address of en1 is the answer. Interfaces outside en0 to en4,
    // such as lo0, are passed over.
    for (const qnl::platform::InterfaceAddress& entry : *list) {
        // An entry may have no address family at all, so that is tested before the value is read;
        // past this point the ipv4 field can be used.
        if (!entry.family || *entry.family != qnl::platform::AddressFamily::IPv4)
            continue;
        if (entry.name == "en0" || entry.name == "en1" || entry.name == "en2" || entry.name == "en3" ||
            entry.name == "en4")
            return PlatformString::fromUTF8(qnl::platform::dottedDecimal(entry.ipv4));
    }
    return std::nullopt;
}

bool QnlMacSystemInfo::isWirelessConnected()
{
    const auto list = qnl::platform::interfaceAddresses();
    if (!list)
        return false;
    // One interface can have several entries, one for each address, so the name and the family
    // must match in the same entry. An en1 with nothing but an IPv6 address gives false.
    return std::any_of(list->begin(), list->end(), [](const qnl::platform::InterfaceAddress& entry) {
        return entry.name == "en1" && entry.family && *entry.family == qnl::platform::AddressFamily::IPv4;
    });
}

std::optional<PlatformString> QnlMacSystemInfo::getControlEntry(const PlatformString& name)
{
    return readControlText(name);
}

std::optional<PlatformString> QnlMacSystemInfo::getSysCtlByName(const PlatformString& name)
{
    // This check is the one difference from getControlEntry, which passes an empty name on to the
    // platform.
    if (name.empty())
        return std::nullopt;
    return readControlText(name);
}

// Shortens a processor name in two steps: cut at each character that is not alphanumeric, then
// join the useful pieces with single spaces. "Intel(R) Core(TM) i7-8750H CPU @ 2.20GHz" loses "R",
// "TM" and "8750H", stops at "CPU" and gives "Intel Core i7".
std::optional<PlatformString> QnlMacSystemInfo::getParseBrandName(const std::optional<PlatformString>& brand)
{
    if (!brand)
        return std::nullopt;
    const std::u32string& text = brand->codePoints();
    // Starts with one empty piece so that back() is valid from the first character on.
    // Neighbouring separators, such as the ")" and the space after "(R)", leave empty pieces,
    // which the second loop drops.
    std::vector<std::u32string> pieces(1);
    for (char32_t c : text) {
        if (qnl::platform::isAlphanumeric(c))
            pieces.back().push_back(c);
        else
            pieces.emplace_back();
    }
    std::u32string shortened;
    for (const std::u32string& piece : pieces) {
        // Case matters here: "CPU" ends the name and drops the clock speed behind it, while "cpu"
        // would be kept as an ordinary word. The emptiness test that follows must stay ahead of
        // front(), which is undefined on an empty piece.
        if (piece == U"CPU")
            break;
        // No character outside ASCII lower-cases to 'r', 't' or 'm', so an ASCII comparison
        // is the whole lower-case test here.
        if (piece.empty() || isAsciiLetterPiece(piece, "r") || isAsciiLetterPiece(piece, "tm") ||
            qnl::platform::isDecimalDigit(piece.front()))
            continue;
        if (!shortened.empty())
            shortened.push_back(U' ');
        shortened += piece;
    }
    // If no piece was kept, the result is a present but empty text; getProcessorInfo treats that
    // as a failure too.
    return PlatformString::fromCodePoints(std::move(shortened));
}

bool QnlMacSystemInfo::isCurrentUserAdmin()
{
    const std::optional<std::string> user = qnl::platform::currentUserName();
    if (!user)
        return false;
    const std::optional<qnl::platform::GroupRecord> group = qnl::platform::administratorsGroup();
    if (!group)
        return false;
    // Membership means that the group's own list contains the user's name, compared exactly. A
    // missing user name or group record has already given false above.
    return std::find(group->members.begin(), group->members.end(), *user) != group->members.end();
}

namespace Quenlar {

bool SystemInfo::getCurrentUserId(std::wstring& userId)
{
    // The id is the user's account name, which the client id functions feed into their hash;
    // another form of it here would change those ids.
    return MacHelperUtils::ConvertNSStringToWString(platformText(qnl::platform::currentUserName()), userId);
}

bool SystemInfo::getUserSAMName(std::wstring& userName)
{
    return getCurrentUserId(userName);
}

bool SystemInfo::getUserDomainName(std::wstring& domainName)
{
    return MacHelperUtils::ConvertNSStringToWString(platformText(qnl::platform::dnsDomainName()), domainName);
}

bool SystemInfo::getDomainName(std::wstring& domainName)
{
    return getUserDomainName(domainName);
}

bool SystemInfo::getProcessorInfo(std::wstring& processor)
{
    const std::optional<PlatformString> brand = QnlMacSystemInfo::getParseBrandName(
        QnlMacSystemInfo::getControlEntry(*PlatformString::fromCString("machdep.cpu.brand_string")));
    // On failure the caller's text is left untouched, as in getIpAddress.
    if (!brand || brand->empty())
        return false;
    processor = Converter::ConvertToWString(brand->utf8());
    return true;
}

bool SystemInfo::getComputerSystemInfo(std::wstring& model, std::wstring& machine)
{
    const std::optional<PlatformString> modelText =
        QnlMacSystemInfo::getSysCtlByName(*PlatformString::fromCString("hw.model"));
    const std::optional<PlatformString> machineText =
        QnlMacSystemInfo::getSysCtlByName(*PlatformString::fromCString("hw.machine"));
    // Each value is set independently and the result is true even if neither could be read, so a
    // caller must give both strings a known content first to notice a missing one.
    if (modelText && !modelText->empty())
        model = Converter::ConvertToWString(modelText->utf8());
    if (machineText && !machineText->empty())
        machine = Converter::ConvertToWString(machineText->utf8());
    return true;
}

bool SystemInfo::getComputerName(std::wstring& computerName)
{
    return MacHelperUtils::ConvertNSStringToWString(platformText(qnl::platform::computerName()), computerName);
}

bool SystemInfo::getIpAddress(std::wstring& ipAddress)
{
    const std::optional<PlatformString> address = QnlMacSystemInfo::getIPAddress();
    if (!address || address->empty())
        return false;
    ipAddress = Converter::ConvertToWString(address->utf8());
    return true;
}

bool SystemInfo::getWirelessConnected()
{
    return QnlMacSystemInfo::isWirelessConnected();
}

bool SystemInfo::isUserAdmin()
{
    return QnlMacSystemInfo::isCurrentUserAdmin();
}

bool SystemInfo::getSoundCardInfo(std::wstring& manufacturer)
{
    // Set before anything is looked up: each early return below leaves this default in place and
    // still reports success.
    manufacturer = Converter::ConvertToWString("Apple Inc.");
    const std::optional<std::vector<qnl::platform::AudioDevice>> devices = qnl::platform::audioDevices();
    if (!devices || devices->empty())
        return true;
    // The first built-in device decides; if its manufacturer cannot be used, no further device is
    // tried.
    const auto builtIn = std::find_if(devices->begin(), devices->end(), [](const qnl::platform::AudioDevice& d) {
        return d.transport == qnl::platform::AudioTransport::BuiltIn;
    });
    if (builtIn == devices->end())
        return true;
    const std::optional<PlatformString> maker = platformText(builtIn->manufacturer);
    if (!maker)
        return true;
    // The ASCII form of the name, as a C string: any character beyond ASCII fails it.
    std::string ascii;
    // The text is collected separately so that a character beyond ASCII late in the name cannot
    // leave half of it in the result. A zero character ends the name, and whatever follows it is
    // not examined. An empty name passes the loop and replaces the default.
    for (char32_t c : maker->codePoints()) {
        if (c >= 0x80)
            return true;
        if (c == 0)
            break;
        ascii.push_back(static_cast<char>(c));
    }
    manufacturer = Converter::ConvertToWString(ascii);
    return true;
}

bool SystemInfo::getDefaultAudioDevices(std::wstring& outputDevice, std::wstring& inputDevice)
{
    // Both from one look at the system, so that a change of the defaults between two looks
    // cannot pair one device's id with another's name.
    const qnl::platform::DefaultAudioDevices defaults = qnl::platform::defaultAudioDevices();
    if (!setDeviceName(defaults.output, outputDevice))
        return false;
    return setDeviceName(defaults.input, inputDevice);
}

uint32_t getDefaultDevice(AudioMixerRoute route)
{
    // A route other than AudioMixerRoute_Output is taken as input.
    return qnl::platform::defaultAudioDevice(route == AudioMixerRoute_Output ? qnl::platform::AudioDirection::Output
                                                                             : qnl::platform::AudioDirection::Input);
}

} // namespace Quenlar
