#include "AsoundConfig.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace qnl::platform::asound {

namespace {

constexpr int kEnd = -1;

enum class Mode { MergeCreate, Merge, Keep, Override };

// Where a compound being read sits: at the top, in one of the three nodes of the card's path,
// or anywhere else (nothing in it matters).
enum class Place { Top, Defaults, Pcm, Card, Elsewhere };

struct Frame {
    int closer; // '}', ']' or kEnd for the file itself
    Place place;
    bool skip; // inside a definition that "?" keeps from applying
};

bool isBlank(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// What ends a word that is not quoted; a '.' also ends one that names a node.
bool endsWord(char c, bool id)
{
    switch (c) {
    case ' ': case '\t': case '\n': case '\r': case '\f': case '\v':
    case '=': case ',': case ';': case '{': case '}': case '[': case ']':
    case '\'': case '"': case '\\': case '#':
        return true;
    case '.':
        return id;
    default:
        return false;
    }
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

class Reader {
public:
    Reader(DefaultCardConfig& config, const std::string& text) : m_config(config), m_text(text) {}

    // Applies definitions until the end of the text or the first one the sound library refuses.
    void run()
    {
        std::vector<Frame> stack{{kEnd, Place::Top, false}};
        for (;;) {
            const Frame frame = stack.back();
            int c = nextNonBlank();
            if (c == kEnd || c == '}' || c == ']') {
                if (c != frame.closer)
                    return; // a compound left open, or a closer without its opener
                if (c == kEnd)
                    return;
                ++m_at;
                stack.pop_back();
                separator();
                continue;
            }
            if (frame.closer == ']') {
                // An array's elements have no names: nothing in them is on the card's path.
                if (c == '{' || c == '[') {
                    ++m_at;
                    stack.push_back({c == '{' ? '}' : ']', Place::Elsewhere, frame.skip});
                    continue;
                }
                std::string value;
                bool quoted = false;
                if (!word(false, value, quoted))
                    return;
                separator();
                continue;
            }
            std::optional<Frame> inner;
            if (!definition(frame, inner))
                return;
            if (inner)
                stack.push_back(*inner);
        }
    }

private:
    int peek() const { return m_at < m_text.size() ? static_cast<unsigned char>(m_text[m_at]) : kEnd; }

    // The next character that is not a blank, a comment or an include directive (passed over:
    // an include could name a FIFO, a device or the file itself).
    int nextNonBlank()
    {
        for (;;) {
            const int c = peek();
            if (isBlank(c)) {
                ++m_at;
            } else if (c == '#') {
                const std::size_t end = m_text.find('\n', m_at);
                m_at = end == std::string::npos ? m_text.size() : end + 1;
            } else if (c == '<') {
                const std::size_t end = m_text.find('>', m_at);
                m_at = end == std::string::npos ? m_text.size() : end + 1;
            } else {
                return c;
            }
        }
    }

    // One optional ';' or ',' after a definition.
    void separator()
    {
        const int c = nextNonBlank();
        if (c == ';' || c == ',')
            ++m_at;
    }

    // A quoted text or a bare word; false when there is none here.
    bool word(bool id, std::string& out, bool& quoted)
    {
        out.clear();
        const int c = nextNonBlank();
        quoted = c == '"' || c == '\'';
        if (quoted)
            return quotedText(static_cast<char>(c), out);
        while (m_at < m_text.size() && !endsWord(m_text[m_at], id))
            out.push_back(m_text[m_at++]);
        return !out.empty();
    }

    bool quotedText(char quote, std::string& out)
    {
        ++m_at;
        while (m_at < m_text.size()) {
            const char c = m_text[m_at++];
            if (c == quote)
                return true;
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (m_at >= m_text.size())
                return false;
            const char e = m_text[m_at++];
            switch (e) {
            case 'n': out.push_back('\n'); break;
            case 't': out.push_back('\t'); break;
            case 'v': out.push_back('\v'); break;
            case 'b': out.push_back('\b'); break;
            case 'r': out.push_back('\r'); break;
            case 'f': out.push_back('\f'); break;
            default:
                if (e >= '0' && e <= '7') {
                    int value = e - '0';
                    for (int n = 1; n < 3 && m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '7'; ++n)
                        value = value * 8 + (m_text[m_at++] - '0');
                    out.push_back(static_cast<char>(value));
                } else {
                    out.push_back(e);
                }
            }
        }
        return false;
    }

    // The node of the card's path that `id` names inside `place`, or -1.
    static int node(Place place, const std::string& id)
    {
        if (place == Place::Top && id == "defaults")
            return 0;
        if (place == Place::Defaults && id == "pcm")
            return 1;
        if (place == Place::Pcm && id == "card")
            return 2;
        return -1;
    }

    static Place inside(int node)
    {
        switch (node) {
        case 0: return Place::Defaults;
        case 1: return Place::Pcm;
        case 2: return Place::Card;
        default: return Place::Elsewhere;
        }
    }

    // Deleting a node deletes what is below it.
    void remove(int node)
    {
        for (int n = node; n < 3; ++n)
            m_config.m_nodes[n] = NodeType::Absent;
    }

    NodeType& type(int node) { return m_config.m_nodes[node]; }

    // "[mode]id[.[mode]id...] [=] value-or-compound [;|,]"; a compound opened here comes back in
    // `inner`. False when the sound library would refuse the definition.
    bool definition(const Frame& frame, std::optional<Frame>& inner)
    {
        Place place = frame.place;
        bool skip = frame.skip;
        int target = -1;
        Mode mode = Mode::MergeCreate;
        std::string id;
        bool quoted = false;
        for (;;) {
            mode = Mode::MergeCreate;
            switch (nextNonBlank()) {
            case '+': mode = Mode::MergeCreate; ++m_at; break;
            case '-': mode = Mode::Merge; ++m_at; break;
            case '?': mode = Mode::Keep; ++m_at; break;
            case '!': mode = Mode::Override; ++m_at; break;
            default: break;
            }
            if (!word(true, id, quoted))
                return false;
            target = node(place, id);
            if (nextNonBlank() != '.')
                break;
            ++m_at;
            if (!skip && target >= 0) {
                if (type(target) != NodeType::Absent) {
                    if (mode == Mode::Keep)
                        skip = true;
                    else if (mode == Mode::Override)
                        remove(target);
                    else if (type(target) != NodeType::Compound)
                        return false; // not a compound
                } else if (mode == Mode::Merge) {
                    return false; // does not exist
                }
                if (!skip)
                    type(target) = NodeType::Compound;
            }
            place = inside(target);
        }

        int c = nextNonBlank();
        if (c == '=') {
            ++m_at;
            c = nextNonBlank();
        }
        bool apply = !skip && target >= 0;
        if (apply) {
            if (type(target) != NodeType::Absent) {
                if (mode == Mode::Keep) {
                    skip = true;
                    apply = false;
                } else if (mode == Mode::Override) {
                    remove(target);
                }
            } else if (mode == Mode::Merge) {
                return false;
            }
        }
        if (c == '{' || c == '[') {
            ++m_at;
            if (apply) {
                if (type(target) != NodeType::Absent && type(target) != NodeType::Compound)
                    return false; // not a compound
                type(target) = NodeType::Compound;
            }
            inner = Frame{c == '{' ? '}' : ']', apply ? inside(target) : Place::Elsewhere, skip};
            return true;
        }
        std::string value;
        if (!word(false, value, quoted))
            return false;
        if (apply) {
            const NodeType valueType = classify(value, quoted);
            if (type(target) != NodeType::Absent && type(target) != valueType)
                return false; // a value of another type
            type(target) = valueType;
            if (target == 2) {
                m_config.m_text = value;
                m_config.m_number = valueType == NodeType::Integer ? m_integer : 0;
            }
        }
        separator();
        return true;
    }

    // A bare word is an integer when it reads whole as one (decimal, 0x hex or 0 octal), else a
    // real number, else a text.
    NodeType classify(const std::string& value, bool quoted)
    {
        if (quoted || value.empty() || !(isDigit(value[0]) || value[0] == '-' || value[0] == '.'))
            return NodeType::String;
        char* end = nullptr;
        errno = 0;
        const long long integer = std::strtoll(value.c_str(), &end, 0);
        if (errno == 0 && *end == '\0' && std::strlen(value.c_str()) == value.size()) {
            m_integer = integer;
            return NodeType::Integer;
        }
        errno = 0;
        std::strtod(value.c_str(), &end);
        if (errno == 0 && *end == '\0' && std::strlen(value.c_str()) == value.size())
            return NodeType::Real;
        return NodeType::String;
    }

    DefaultCardConfig& m_config;
    const std::string& m_text;
    std::size_t m_at = 0;
    long long m_integer = 0;
};

void DefaultCardConfig::read(const std::string& text)
{
    Reader(*this, text).run();
}

} // namespace qnl::platform::asound
