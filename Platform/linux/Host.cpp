/*
 * Answers the machine's host name, its display name and its DNS domain. Each comes from a
 * preferred source with a fallback: the display name from machine-info and then the host name, the
 * domain from the resolver configuration and then the part of the host name after its first dot.
 * An empty optional means that no source gave a usable value.
 */
#include "platform/Host.h"

#include "platform/Kernel.h"
#include "platform/OsInfo.h"
#include "platform/RegularFile.h"
#include "platform/Seam.h"

#include <vector>

namespace qnl::platform {
namespace {

bool isBlank(char c)
{
    // '\r' counts as blank so that files with CRLF line ends do not leave it in the last word.
    return c == ' ' || c == '\t' || c == '\r';
}

std::vector<std::string> words(const std::string& line)
{
    std::vector<std::string> result;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isBlank(line[i]))
            ++i;
        std::size_t end = i;
        while (end < line.size() && !isBlank(line[end]))
            ++end;
        if (end > i)
            result.push_back(line.substr(i, end - i));
        i = end;
    }
    return result;
}

std::optional<std::string> withoutRoot(std::string domain)
{
    // One final dot only marks the DNS root: "example.com." becomes "example.com", while "."
    // becomes empty and is refused below.
    if (!domain.empty() && domain.back() == '.')
        domain.pop_back();
    // An empty label (".." or a leading or second final dot) makes no domain name.
    if (domain.empty() || domain.front() == '.' || domain.back() == '.' ||
        domain.find("..") != std::string::npos)
        return std::nullopt;
    return domain;
}

// The resolver's reading: "domain" and "search" replace each other, the last one stands.
std::optional<std::string> resolverDomain()
{
    // Far above any real resolver configuration; a larger file is read as none.
    constexpr std::size_t kMaxBytes = 1u << 20;
    const RegularFile file = readRegularFile(Seam::path("/etc/resolv.conf"), kMaxBytes);
    if (!file.read())
        return std::nullopt;
    std::optional<std::string> domain;
    const std::string& text = file.bytes;
    for (std::size_t start = 0, end = 0; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        const std::vector<std::string> parts = words(line);
        if (parts.empty() || (parts[0] != "search" && parts[0] != "domain"))
            continue;
        // Keywords must start the line, as the resolver wants them.
        if (isBlank(line[0]))
            continue;
        // Only the first name of a search list counts. A bare keyword or a malformed name clears
        // what an earlier line set, since the last line stands.
        domain = parts.size() > 1 ? withoutRoot(parts[1]) : std::nullopt;
    }
    return domain;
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
