// Fuzz target for the reader of os-release and machine-info, in memory.
//
// The input is read as a whole file: every field must have a valid key and a value on one
// line. Then its first 64 bytes (without NUL and line feed, which no quoting carries on one
// line) are taken as a value and written in the quoting forms a shell reads back as that
// same text: single-quoted with each quote in double quotes ('a'"'"'b'), double-quoted with
// \ " $ ` escaped, every byte escaped by a backslash, and bare when nothing in it is special.
// Each form must read back as the value.

#include "platform/OsInfo.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void fail(const char* what, const std::string& line)
{
    std::fprintf(stderr, "%s: %s\n", what, line.c_str());
    std::abort();
}

// One or more capital letters, digits or underscores; a digit may come first.
bool validKey(const std::string& key)
{
    if (key.empty())
        return false;
    for (char c : key)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

std::string singleQuoted(const std::string& value)
{
    std::string out = "'";
    for (char c : value)
        out += c == '\'' ? std::string("'\"'\"'") : std::string(1, c);
    return out + "'";
}

std::string doubleQuoted(const std::string& value)
{
    std::string out = "\"";
    for (char c : value) {
        if (c == '\\' || c == '"' || c == '$' || c == '`')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string escaped(const std::string& value)
{
    std::string out;
    for (char c : value) {
        out += '\\';
        out += c;
    }
    return out;
}

bool bare(const std::string& value)
{
    return value.find_first_of(" \t\r'\"\\$`;&|<>()~") == std::string::npos;
}

// Every form on a line of its own, blanks after each, in one file: each must read back as the
// value, and none may take its neighbour's line.
void expectReadBack(const std::map<std::string, std::string>& forms, const std::string& value)
{
    std::string text;
    for (const auto& [key, written] : forms)
        text += key + "=" + written + " \t\n";
    const std::map<std::string, std::string> fields = qnl::platform::parseOsRelease(text);
    for (const auto& [key, written] : forms) {
        const auto it = fields.find(key);
        if (it == fields.end())
            fail("a quoted value was dropped", written);
        if (it->second != value)
            fail("a quoted value reads as another text", written);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& [key, value] : qnl::platform::parseOsRelease(text)) {
        if (!validKey(key))
            fail("a field with an invalid key", key);
        if (value.find('\n') != std::string::npos)
            fail("a value spans lines", value);
    }

    // Quoting is a matter of the characters, not of the length: a short value tells all, and
    // keeps the rate up for the file reading above.
    constexpr std::size_t kValueBytes = 64;
    std::string value(text.substr(0, kValueBytes));
    value.erase(std::remove(value.begin(), value.end(), '\n'), value.end());
    value.erase(std::remove(value.begin(), value.end(), '\0'), value.end());
    std::map<std::string, std::string> forms{{"SINGLE", singleQuoted(value)}, {"DOUBLE", doubleQuoted(value)}};
    if (value.find('\r') == std::string::npos)
        forms.emplace("ESCAPED", escaped(value));
    if (bare(value))
        forms.emplace("BARE", value);
    expectReadBack(forms, value);
    return 0;
}
