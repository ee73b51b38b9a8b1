#include "platform/Host.h"

#include "PlainText.h"
#include "platform/Kernel.h"
#include "platform/OsInfo.h"
#include "platform/RegularFile.h"
#include "platform/Seam.h"

#include <string_view>

namespace qnl::platform {
namespace {

// An object rather than a function, so that the word splitting below inlines it.
constexpr auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };

std::optional<std::string> withoutRoot(std::string_view domain)
{
    if (!domain.empty() && domain.back() == '.')
        domain.remove_suffix(1);
    // An empty label (".." or a leading or second final dot) makes no domain name.
    if (domain.empty() || domain.front() == '.' || domain.back() == '.' ||
        domain.find("..") != std::string_view::npos)
        return std::nullopt;
    return std::string(domain);
}

std::optional<std::string> resolverDomain()
{
    // Far above any real resolver configuration; a larger file is read as none.
    constexpr std::size_t kMaxBytes = 1u << 20;
    const RegularFile file = readRegularFile(Seam::path("/etc/resolv.conf"), kMaxBytes);
    if (!file.read())
        return std::nullopt;
    return resolvConfDomain(file.bytes);
}

} // namespace

std::optional<std::string> hostName()
{
    std::string name = kernelIdentity().nodeName;
    if (name.empty())
        return std::nullopt;
    return name;
}

std::optional<std::string> computerName()
{
    if (const std::optional<std::map<std::string, std::string>> fields =
            readOsReleaseFile(Seam::path("/etc/machine-info"))) {
        const auto it = fields->find("PRETTY_HOSTNAME");
        // An empty PRETTY_HOSTNAME counts as not set, so the host name is used.
        if (it != fields->end() && !it->second.empty())
            return it->second;
    }
    return hostName();
}

// The resolver's reading: "domain" and "search" replace each other, the last one stands.
std::optional<std::string> resolvConfDomain(const std::string& text)
{
    // The value of the last keyword line; empty when it has none.
    std::optional<std::string_view> last;
    const std::string_view all(text);
    for (std::size_t start = 0, end = 0; start < all.size(); start = end + 1) {
        end = all.find('\n', start);
        if (end == std::string_view::npos)
            end = all.size();
        const std::string_view line = all.substr(start, end - start);
        // Keywords start the line, as the resolver wants them; all other lines (comments,
        // "nameserver", "options") are passed over unread.
        if (line.compare(0, 6, "search") != 0 && line.compare(0, 6, "domain") != 0)
            continue;
        // Of a "search" line only the first domain counts, however many follow.
        const auto [keyword, value] = firstTwoWords(line, isBlank);
        if (keyword.size() != 6) // "searching" is no keyword
            continue;
        last = value;
    }
    return last ? withoutRoot(*last) : std::nullopt;
}

std::optional<std::string> dnsDomainName()
{
    // The resolver's domain goes first; the host name is consulted only if that gives none.
    if (std::optional<std::string> domain = resolverDomain())
        return domain;
    const std::optional<std::string> host = hostName();
    if (!host)
        return std::nullopt;
    const std::size_t dot = host->find('.');
    if (dot == std::string::npos)
        return std::nullopt;
    // "box.lab.example" gives "lab.example"; "box." leaves an empty rest, which withoutRoot turns
    // into no domain.
    return withoutRoot(host->substr(dot + 1));
}

} // namespace qnl::platform
