// Small helpers the hosts apply to paths and device paths.

#include "PathUtils.h"

#include "platform/PercentEscapes.h"
#include "PlatformString.h"

#include <boost/filesystem.hpp>

#include <cwchar>
#include <string>

namespace Quenlar {

std::uint64_t PathUtils::getFileSize(std::string path)
{
    // The throwing form of status() answers "not found" for a missing entry or a
    // non-folder on the way, and raises every other failure to the caller.
    if (!boost::filesystem::exists(boost::filesystem::status(path)))
        return 0;
    if (!boost::filesystem::is_regular_file(boost::filesystem::status(path)))
        return 0;
    return boost::filesystem::file_size(path);
}

std::string PathUtils::getShortPath(const std::string& path)
{
    const std::optional<qnl::platform::PlatformString> text = 
        qnl::platform::PlatformString::fromCString(path.c_str(), qnl::platform::PlatformString::Encoding::UTF8);
    if (!text)
        return std::string();
    return qnl::platform::addingPercentEscapes(*text).utf8CString();
}

bool PathUtils::isNetworkSharePath(const std::string& path)
{
    return path.compare(0, 2, "\\\\") == 0 || path.compare(0, 6, "smb://") == 0;
}

namespace {

bool isLowerHexDigit(wchar_t c)
{
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f');
}

// End of the run of lower-case hex digits that starts at from.
std::size_t hexRunEnd(const std::wstring& text, std::size_t from)
{
    while (from < text.size() && isLowerHexDigit(text[from]))
        ++from;
    return from;
}

// wcstol saturates at the largest long, whose low 16 bits are all ones.
unsigned short low16BitsOfHex(const std::wstring& text, std::size_t begin, std::size_t end)
{
    const std::wstring digits = text.substr(begin, end - begin);
    return static_cast<unsigned short>(std::wcstol(digits.c_str(), nullptr, 16) & 0xFFFF);
}

} // namespace

bool get_vid_pid_from_device_path(const std::wstring& devicePath, unsigned short& vendorId, unsigned short& productId)
{
    // The leftmost match of vid_([0-9a-f]+)_pid_([0-9a-f]+), found without a regex engine:
    // libstdc++'s recurses once per character and overflows the stack on a long group.
    // '_' is no digit, so each group is the whole run of digits at its place and a start that
    // fails cannot succeed by giving digits back; the next start lies past that run (a run
    // holds no 'v'), so every character is looked at a bounded number of times.
    // The text ends at its first NUL, as for a C string.
    const std::wstring text(devicePath.c_str());
    static const std::wstring kVendor = L"vid_";
    static const std::wstring kProduct = L"_pid_";
    for (std::size_t start = text.find(kVendor); start != std::wstring::npos; start = text.find(kVendor, start + 1)) {
        const std::size_t vendorBegin = start + kVendor.size();
        const std::size_t vendorEnd = hexRunEnd(text, vendorBegin);
        if (vendorEnd == vendorBegin || text.compare(vendorEnd, kProduct.size(), kProduct) != 0)
            continue;
        const std::size_t productBegin = vendorEnd + kProduct.size();
        const std::size_t productEnd = hexRunEnd(text, productBegin);
        if (productEnd == productBegin)
            continue;
        vendorId = low16BitsOfHex(text, vendorBegin, vendorEnd);
        productId = low16BitsOfHex(text, productBegin, productEnd);
        return true;
    }
    vendorId = 0;
    productId = 0;
    return false;
}

} // namespace Quenlar
