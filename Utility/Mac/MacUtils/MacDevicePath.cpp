// Small helpers the hosts apply to paths and device paths.

#include "PathUtils.h"

#include "PercentEscapes.h"
#include "PlatformString.h"

#include <boost/filesystem.hpp>

#include <cwchar>
#include <regex>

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

bool get_vid_pid_from_device_path(const std::wstring& devicePath, unsigned short& vendorId, unsigned short& productId)
{
    const std::wregex pattern(L"vid_([0-9a-f]+)_pid_([0-9a-f]+)", std::regex::ECMAScript);
    // The text ends at its first NUL, as for a C string.
    const std::wstring text(devicePath.c_str());
    std::wsmatch match;
    if (!std::regex_search(text, match, pattern)) {
        vendorId = 0;
        productId = 0;
        return false;
    }
    // wcstol saturates at the largest long, whose low 16 bits are all ones.
    const std::wstring vendor = match[1].str();
    const std::wstring product = match[2].str();
    vendorId = static_cast<unsigned short>(std::wcstol(vendor.c_str(), nullptr, 16) & 0xFFFF);
    productId = static_cast<unsigned short>(std::wcstol(product.c_str(), nullptr, 16) & 0xFFFF);
    return true;
}

} // namespace Quenlar
