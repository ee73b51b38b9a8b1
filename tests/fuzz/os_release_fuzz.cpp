// Fuzz target for the reader of os-release and machine-info, in memory.
//
// The input is read as a whole file: every field must have a valid key and a value on one
// line. Then its bytes (without NUL and line feed, which no quoting carries on one line) are
// taken as a value and written in the quoting forms a shell reads back as that same text:
// single-quoted with each quote in double quotes ('a'"'"'b'), double-quoted with \ " $ `
// escaped, every byte escaped by a backslash, and bare when nothing in it is special. Each
// form must read back as the value.

#include "platform/OsInfo.h"

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <string>

namespace {

[[noreturn]] void fail(const char* what, const std::string& line)
{
    std::fprintf(stderr, "%s: %s\n", what, line.c_str());
    std::abort();
}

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
    for (char c : value) {
        const bool special = c == ' ' || c == '\t' || c == '\r' || c == '\'' || c == '"' || c == '\\' ||
                             c == '$' || c == '`' || c == ';' || c == '&' || c == '|' || c == '<' ||
                             c == '>' || c == '(' || c == ')' || c == '~';
        if (special)
            return false;
    }
    return true;
}

void expectReadBack(const std::string& written, const std::string& value)
{
    const std::string line = "PRETTY_NAME=" + written + " \t\n";
    const std::map<std::string, std::string> fields = qnl::platform::parseOsRelease("ID=x\n" + line + "VERSION_ID=1\n");
    const auto it = fields.find("PRETTY_NAME");
    if (it == fields.end())
        fail("a quoted value was dropped", line);
    if (it->second != value)
        fail("a quoted value reads as another text", line);
    if (fields.count("ID") == 0 || fields.count("VERSION_ID") == 0)
        fail("a quoted value took a neighbouring line", line);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const auto& [key, value] : qnl::platform::parseOsRelease(text)) {
        if (!validKey(key))
            fail("a field with an invalid key", key);
        if (value.find('\n') != std::string::npos)
            fail("a value spans lines", value);
    }

    std::string value;
    for (char c : text)
        if (c != '\0' && c != '\n')
            value += c;
    expectReadBack(singleQuoted(value), value);
    expectReadBack(doubleQuoted(value), value);
    if (value.find('\r') == std::string::npos)
        expectReadBack(escaped(value), value);
    if (bare(value))
        expectReadBack(value, value);
    return 0;
}
