#include "platform/OsInfo.h"

#include "platform/Kernel.h"
#include "platform/RegularFile.h"
#include "platform/Seam.h"

#include <utility>
#include <vector>

namespace qnl::platform {
namespace {

bool isKeyCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The literal reading of a value that is no shell word: one quoted string with its quotes
// removed and \ " $ ` unescaped inside double quotes, else the text as it stands.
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
    if (raw.size() < 2 || raw.back() != quote)
        return false;
    for (size_t i = 1; i + 1 < raw.size(); ++i) {
        const char c = raw[i];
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

// One assignment's value read as one shell word, where a POSIX shell and systemd's reader
// give it the same meaning: backslash escapes outside quotes, quoted parts joined with what
// follows them ("a"'b'c => abc), blanks after the word, a backslash-newline joining the next
// line. A value they read differently (an unquoted $ or `, a second word, a quote opened
// after unquoted text, a quote left open at the end of the line...) is no such word, and the
// line keeps its literal reading.
class WordReader {
public:
    explicit WordReader(const std::string& text) : m_text(text), m_deadEnds(text.size() + 1, 0) {}

    // The word starting at `at`; `end` becomes the offset of the newline (or the end of the
    // text) that ends it.
    std::optional<std::string> read(std::size_t at, std::size_t& end)
    {
        std::string value;
        std::vector<std::pair<std::size_t, State>> crossed;
        State state = State::QuoteMayOpen;
        std::size_t i = at;
        const auto fail = [&]() -> std::optional<std::string> {
            // Whatever starts a continued line in a state whose reading failed fails again
            // the same way: remembered, so a file of continued lines is read in linear time.
            for (const auto& [line, how] : crossed)
                m_deadEnds[line] |= bit(how);
            return std::nullopt;
        };
        const auto continueAt = [&](std::size_t line, State how) {
            crossed.emplace_back(line, how);
            return (m_deadEnds[line] & bit(how)) == 0;
        };
        while (true) {
            const bool atEnd = i == m_text.size() || m_text[i] == '\n' ||
                               (m_text[i] == '\r' && (i + 1 == m_text.size() || m_text[i + 1] == '\n'));
            if (atEnd || isBlank(m_text[i])) {
                while (i < m_text.size() && isBlank(m_text[i]))
                    ++i;
                if (i < m_text.size() && m_text[i] == '\r' && (i + 1 == m_text.size() || m_text[i + 1] == '\n'))
                    ++i;
                if (i < m_text.size() && m_text[i] != '\n')
                    return fail(); // a second word, or a comment: the readers part ways
                end = i;
                return value;
            }
            const char c = m_text[i];
            if (c == '\'' || c == '"') {
                // systemd takes a quote as text unless it opens the value or follows a
                // closing quote, where the shell always opens one.
                if (state != State::QuoteMayOpen)
                    return fail();
                const std::size_t close = c == '\'' ? readSingle(i + 1, value) : readDouble(i + 1, value, continueAt);
                if (close == std::string::npos)
                    return fail();
                i = close + 1;
                state = State::QuoteMayOpen;
                continue;
            }
            if (c == '\\') {
                if (i + 1 == m_text.size() || m_text[i + 1] == '\r' || m_text[i + 1] == '\0')
                    return fail(); // the shell keeps a final backslash, systemd drops it
                if (m_text[i + 1] == '\n') {
                    i += 2;
                    state = State::Unquoted;
                    if (!continueAt(i, State::Unquoted))
                        return fail();
                    continue;
                }
                value += m_text[i + 1];
                i += 2;
                state = State::Unquoted;
                continue;
            }
            if (!isPlain(c))
                return fail();
            value += c;
            ++i;
            state = State::Unquoted;
        }
    }

private:
    enum class State : unsigned char { QuoteMayOpen, Unquoted, DoubleQuoted };

    static unsigned char bit(State state) { return static_cast<unsigned char>(1u << static_cast<unsigned>(state)); }
    static bool isBlank(char c) { return c == ' ' || c == '\t'; }

    // Taken as itself by both readers outside quotes: not an expansion, an operator, a tilde
    // or a character systemd ends a line at.
    static bool isPlain(char c)
    {
        switch (c) {
        case '$': case '`': case ';': case '&': case '|': case '<': case '>': case '(': case ')':
        case '~': case '\r': case '\0':
            return false;
        default:
            return true;
        }
    }

    // Offset of the closing quote, npos when the line ends first.
    std::size_t readSingle(std::size_t i, std::string& value) const
    {
        for (; i < m_text.size(); ++i) {
            const char c = m_text[i];
            if (c == '\'')
                return i;
            if (c == '\n' || c == '\0')
                return std::string::npos;
            value += c;
        }
        return std::string::npos;
    }

    template <typename ContinueAt>
    std::size_t readDouble(std::size_t i, std::string& value, ContinueAt& continueAt) const
    {
        while (i < m_text.size()) {
            const char c = m_text[i];
            if (c == '"')
                return i;
            if (c == '\n' || c == '\0' || c == '$' || c == '`')
                return std::string::npos;
            if (c == '\\' && i + 1 < m_text.size()) {
                const char next = m_text[i + 1];
                if (next == '\n') {
                    i += 2;
                    if (!continueAt(i, State::DoubleQuoted))
                        return std::string::npos;
                    continue;
                }
                if (next == '\\' || next == '"' || next == '$' || next == '`') {
                    value += next;
                    i += 2;
                    continue;
                }
            }
            value += c;
            ++i;
        }
        return std::string::npos;
    }

    const std::string& m_text;
    // Per offset where a continued line starts, the states whose reading from there failed.
    std::vector<unsigned char> m_deadEnds;
};

std::map<std::string, std::string> readRelease()
{
    // The vendor's file stands in for /etc's whenever that cannot be read as a file (a folder
    // or a FIFO planted there included).
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        if (std::optional<std::map<std::string, std::string>> fields = readOsReleaseFile(Seam::path(file)))
            return std::move(*fields);
    }
    return {};
}

} // namespace

std::map<std::string, std::string> parseOsRelease(const std::string& text)
{
    std::map<std::string, std::string> fields;
    WordReader words(text);
    for (std::size_t start = 0, end = 0; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t equals = line.find('=');
        if (line.empty() || line.front() == '#' || equals == 0 || equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals);
        bool valid = true;
        for (char c : key)
            valid = valid && isKeyCharacter(c);
        if (!valid)
            continue;
        std::size_t wordEnd = 0;
        if (std::optional<std::string> word = words.read(start + equals + 1, wordEnd)) {
            fields[key] = std::move(*word);
            end = wordEnd; // past the lines a backslash-newline joined
            continue;
        }
        std::string value;
        if (unquote(line.substr(equals + 1), value))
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
    if (it == release.end() || it->second.empty())
        return kernel;
    return it->second + " (" + kernel + ")";
}

} // namespace qnl::platform
