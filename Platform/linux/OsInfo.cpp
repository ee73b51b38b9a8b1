/*
 * Describes the operating system from its os-release file, with the kernel's identity as the
 * fallback. osName and osVersion each read the file afresh: readRelease picks the first readable
 * one, readOsReleaseFile bounds its size, and parseOsRelease turns its lines into fields.
 * Malformed lines are skipped one by one, so a bad line does not cost the others.
 */
#include "platform/OsInfo.h"

#include "platform/Kernel.h"
#include "platform/RegularFile.h"
#include "platform/Seam.h"

#include <utility>

namespace qnl::platform {
namespace {

bool isKeyCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Shell-style value: quotes removed, backslash escapes of \ " $ ` resolved.
bool unquote(const std::string& raw, std::string& value)
{
    value.clear();
    if (raw.empty())
        return true;
    const char quote = raw.front();
    if (quote != '"' && quote != '\'') {
        value = raw;
        return true;
    }
    // An opening quote needs its partner at the very end. A lone quote character is refused by the
    // size test, as it would otherwise match itself.
    if (raw.size() < 2 || raw.back() != quote)
        return false;
    for (size_t i = 1; i + 1 < raw.size(); ++i) {
        const char c = raw[i];
        // The bound keeps the closing quote from being taken as escaped: "a\$b" in double quotes
        // gives a$b, but a backslash right before the closing quote stays a plain backslash.
        // Single quotes resolve no escapes.
        if (quote == '"' && c == '\\' && i + 2 < raw.size()) {
            const char next = raw[i + 1];
            if (next == '\\' || next == '"' || next == '$' || next == '`') {
                value += next;
                ++i;
                continue;
            }
        }
        value += c;
    }
    return true;
}

std::map<std::string, std::string> readRelease()
{
    // The vendor's file stands in for /etc's whenever that cannot be read as a file (a folder
    // or a FIFO planted there included).
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        // A readable file without one valid field gives an empty map, not nothing, so the search
        // ends there too.
        if (std::optional<std::map<std::string, std::string>> fields = readOsReleaseFile(Seam::path(file)))
            return std::move(*fields);
    }
    return {};
}

} // namespace

std::map<std::string, std::string> parseOsRelease(const std::string& text)
{
    std::map<std::string, std::string> fields;
    for (std::size_t start = 0, end = 0; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t equals = line.find('=');
        // Skips blank lines, comments, and lines with no key or no equals sign.
        if (line.empty() || line.front() == '#' || equals == 0 || equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals);
        bool valid = true;
        for (char c : key)
            valid = valid && isKeyCharacter(c);
        std::string value;
        // A repeated key keeps its last valid value, since a refused value leaves the earlier one
        // in place.
        if (valid && unquote(line.substr(equals + 1), value))
            fields[key] = value;
    }
    return fields;
}

std::optional<std::map<std::string, std::string>> readOsReleaseFile(const std::string& path)
{
    // Such files hold a few hundred bytes; a larger one is no such file.
    constexpr std::size_t kMaxBytes = 1u << 20;
    const RegularFile file = readRegularFile(path, kMaxBytes);
    if (!file.read())
        return std::nullopt;
    return parseOsRelease(file.bytes);
}

std::string osName()
{
    const std::map<std::string, std::string> release = readRelease();
    for (const char* key : {"PRETTY_NAME", "NAME"}) {
        const auto it = release.find(key);
        if (it != release.end() && !it->second.empty())
            return it->second;
    }
    const std::string kernel = kernelIdentity().name;
    return kernel.empty() ? "Linux" : kernel;
}

std::string osVersion()
{
    const std::map<std::string, std::string> release = readRelease();
    const std::string kernel = "kernel " + kernelIdentity().release;
    const auto it = release.find("VERSION_ID");
    // A system without a version number reports the kernel alone; otherwise "12" and release
    // "6.1.0" give "12 (kernel 6.1.0)".
    if (it == release.end() || it->second.empty())
        return kernel;
    return it->second + " (" + kernel + ")";
}

} // namespace qnl::platform
