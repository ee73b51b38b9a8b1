#include "platform/OsInfo.h"

#include "platform/Kernel.h"
#include "platform/RegularFile.h"
#include "platform/Seam.h"

#include <algorithm>
#include <array>
#include <string_view>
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
bool unquote(std::string_view raw, std::string& value)
{
    value.clear();
    if (raw.empty())
        return true;
    const char quote = raw.front();
    if (quote != '"' && quote != '\'') {
        value.assign(raw);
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
    explicit WordReader(std::string_view text) : m_text(text) {}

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
            if (!crossed.empty() && m_deadEnds.empty())
                m_deadEnds.resize(m_text.size() + 1, 0);
            for (const auto& [line, how] : crossed)
                m_deadEnds[line] |= bit(how);
            return std::nullopt;
        };
        const auto continueAt = [&](std::size_t line, State how) {
            crossed.emplace_back(line, how);
            return m_deadEnds.empty() || (m_deadEnds[line] & bit(how)) == 0;
        };
        while (true) {
            const Kind kind = i == m_text.size() ? Kind::LineEnd : kindOf(m_text[i]);
            if (kind == Kind::Plain || kind == Kind::Tilde) {
                // The shell expands a tilde at the start of an assignment's value and after
                // each colon (a joined line may start it too) into the home of the account
                // named up to the next / or colon, unless a character of that name is quoted;
                // systemd never does.
                if (kind == Kind::Tilde && (i == at || m_text[i - 1] == ':' || m_text[i - 1] == '\n')) {
                    std::size_t j = i + 1;
                    while (j < m_text.size() && kindOf(m_text[j]) <= Kind::Tilde && m_text[j] != '/' &&
                           m_text[j] != ':')
                        ++j;
                    // A backslash-newline is no quoting: the shell joins the lines first.
                    const bool quotedName = j < m_text.size() && (kindOf(m_text[j]) == Kind::Quote ||
                                                                  (kindOf(m_text[j]) == Kind::Backslash &&
                                                                   (j + 1 == m_text.size() || m_text[j + 1] != '\n')));
                    if (!quotedName)
                        return fail();
                }
                const std::size_t from = i;
                ++i;
                while (i < m_text.size() && (kindOf(m_text[i]) == Kind::Plain || kindOf(m_text[i]) == Kind::Tilde) &&
                       !(m_text[i] == '~' && m_text[i - 1] == ':'))
                    ++i;
                value.append(m_text.data() + from, i - from);
                state = State::Unquoted;
                continue;
            }
            switch (kind) {
            case Kind::Blank:
            case Kind::LineEnd:
            case Kind::CarriageReturn:
                while (i < m_text.size() && kindOf(m_text[i]) == Kind::Blank)
                    ++i;
                if (i < m_text.size() && m_text[i] == '\r')
                    ++i;
                if (i < m_text.size() && m_text[i] != '\n')
                    return fail(); // a second word, a comment, a carriage return inside the line
                end = i;
                return value;
            case Kind::Quote: {
                // systemd takes a quote as text unless it opens the value or follows a
                // closing quote, where the shell always opens one.
                if (state != State::QuoteMayOpen)
                    return fail();
                const std::size_t close =
                    m_text[i] == '\'' ? readSingle(i + 1, value) : readDouble(i + 1, value, continueAt);
                if (close == std::string::npos)
                    return fail();
                i = close + 1;
                state = State::QuoteMayOpen;
                continue;
            }
            case Kind::Backslash: {
                const char next = i + 1 < m_text.size() ? m_text[i + 1] : '\0';
                // The shell keeps a final backslash, systemd drops it; one before a carriage
                // return escapes it for the shell and ends the line for systemd.
                if (next == '\0' || next == '\r')
                    return fail();
                i += 2;
                state = State::Unquoted;
                if (next == '\n') {
                    if (!continueAt(i, State::Unquoted))
                        return fail();
                    continue;
                }
                value += next;
                continue;
            }
            default:
                return fail(); // an expansion or an operator to the shell, text to systemd
            }
        }
    }

private:
    enum class State : unsigned char { QuoteMayOpen, Unquoted, DoubleQuoted };

    static unsigned char bit(State state) { return static_cast<unsigned char>(1u << static_cast<unsigned>(state)); }
    // Plain and Tilde first: both are text in a word.
    enum class Kind : unsigned char { Plain, Tilde, Blank, LineEnd, CarriageReturn, Quote, Backslash, Special };

    // Plain: taken as itself by both readers outside quotes. Special: an expansion or an
    // operator to the shell, or a NUL, which ends systemd's reading.
    static Kind kindOf(char c)
    {
        static const std::array<Kind, 256> kinds = [] {
            std::array<Kind, 256> table{};
            table.fill(Kind::Plain);
            for (unsigned char special : std::string_view("$`;&|<>()\0", 10))
                table[special] = Kind::Special;
            table['~'] = Kind::Tilde;
            table[' '] = table['\t'] = Kind::Blank;
            table['\n'] = Kind::LineEnd;
            table['\r'] = Kind::CarriageReturn;
            table['\''] = table['"'] = Kind::Quote;
            table['\\'] = Kind::Backslash;
            return table;
        }();
        return kinds[static_cast<unsigned char>(c)];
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

    std::string_view m_text;
    // Per offset where a continued line starts, the states whose reading from there failed;
    // made at the first such failure.
    std::vector<unsigned char> m_deadEnds;
};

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

std::map<std::string, std::string> parseOsRelease(std::string_view text)
{
    std::map<std::string, std::string> fields;
    WordReader words(text);
    for (std::size_t start = 0, end = 0; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line(text.data() + start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const size_t equals = line.find('=');
        if (line.empty() || line.front() == '#' || equals == 0 || equals == std::string::npos)
            continue;
        const std::string_view key = line.substr(0, equals);
        if (!std::all_of(key.begin(), key.end(), isKeyCharacter))
            continue;
        std::size_t wordEnd = 0;
        if (std::optional<std::string> word = words.read(start + equals + 1, wordEnd)) {
            fields[std::string(key)] = std::move(*word);
            end = wordEnd; // past the lines a backslash-newline joined
            continue;
        }
        std::string value;
        if (unquote(line.substr(equals + 1), value))
            fields[std::string(key)] = std::move(value);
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
