#include "platform/PropertyList.h"

#include "platform/RegularFile.h"

#include "PlainText.h"
#include "PlatformString.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <locale.h>
#include <stdlib.h>

namespace qnl::platform {

// A missing key and a value of another type give the same empty result.
std::optional<std::string> PropertyDictionary::string(const std::string& key) const
{
    auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    if (const auto* text = std::get_if<std::string>(&it->second))
        return *text;
    return std::nullopt;
}

PropertyDictionary::Value PropertyDictionary::valueOf(const PropertyListNode& node)
{
    switch (node.kind) {
    case PropertyListNode::Kind::String:
        return node.text;
    case PropertyListNode::Kind::Integer:
        return node.integer;
    case PropertyListNode::Kind::Real:
        return node.real;
    case PropertyListNode::Kind::Boolean:
        return node.boolean;
    // Dates, data, arrays and dictionaries end up here: the key stays known to the dictionary, but
    // the content is dropped.
    default:
        return Other{};
    }
}

namespace {

using Node = PropertyListNode;
using Kind = PropertyListNode::Kind;

// The containers being filled while a document is read, innermost last. Dictionaries keep
// an index of their keys so that a repeated key replaces its value in constant time.
class Builder {
public:
    // False when the document holds a second top object or a value without a key.
    bool add(Node node)
    {
        // With no container open the node is the document's top object, and there can be one of
        // those.
        if (m_open.empty()) {
            if (m_root)
                return false;
            m_root = std::move(node);
            return true;
        }
        Open& top = m_open.back();
        if (top.node.kind == Kind::Array) {
            top.node.items.push_back(std::move(node));
            return true;
        }
        if (!top.key)
            return false;
        // The index maps a key to its position in items. For a=1, b=2, a=3 the third add finds
        // position 0 and overwrites it, giving a=3, b=2 in the original order; keys and items stay
        // equally long.
        auto [it, inserted] = top.index.emplace(*top.key, top.node.items.size());
        if (inserted) {
            top.node.keys.push_back(std::move(*top.key));
            top.node.items.push_back(std::move(node));
        } else {
            top.node.items[it->second] = std::move(node);
        }
        // Clearing the key makes the next value in this dictionary wait for a new key.
        top.key.reset();
        return true;
    }
    bool open(Kind kind)
    {
        // Refusing here bounds how deeply nodes can nest, and so also the depth of any recursive
        // walk over the finished tree.
        if (m_open.size() >= kMaxPropertyListDepth)
            return false;
        m_open.emplace_back();
        m_open.back().node.kind = kind;
        return true;
    }
    bool close(Kind kind)
    {
        // A key still waiting for its value makes the dictionary incomplete, so closing it fails.
        if (m_open.empty() || m_open.back().node.kind != kind || m_open.back().key)
            return false;
        // The node has to be moved out before pop_back destroys its entry; add() then places it in
        // the parent, which is the new innermost container, or makes it the root.
        Node node = std::move(m_open.back().node);
        m_open.pop_back();
        return add(std::move(node));
    }
    // A key may only stand in a dictionary, before its value.
    bool key(std::string text)
    {
        if (m_open.empty() || m_open.back().node.kind != Kind::Dictionary || m_open.back().key)
            return false;
        m_open.back().key = std::move(text);
        return true;
    }
    bool inContainer() const { return !m_open.empty(); }
    bool hasRoot() const { return m_root.has_value(); }
    // An unclosed container gives an empty result, as does a document without a top object.
    std::optional<Node> finish() { return m_open.empty() ? std::move(m_root) : std::nullopt; }

private:
    // One container under construction. The key is set between key() and the add() that uses it,
    // and stays empty for arrays.
    struct Open {
        Node node;
        std::optional<std::string> key;
        std::unordered_map<std::string, std::size_t> index;
    };
    std::vector<Open> m_open;
    std::optional<Node> m_root;
};

// ---- XML ---------------------------------------------------------------------------------

// The encoding an XML declaration names, in lower case; empty without one.
std::string declaredEncoding(const char* data, std::size_t size)
{
    const std::string_view text(data, size);
    if (text.compare(0, 5, "<?xml") != 0)
        return {};
    const std::size_t end = text.find("?>");
    const std::string_view declaration = text.substr(0, end);
    std::size_t at = declaration.find("encoding");
    if (at == std::string_view::npos)
        return {};
    at += 8;
    while (at < declaration.size() && (declaration[at] == ' ' || declaration[at] == '=' || declaration[at] == '\t' ||
                                       declaration[at] == '\n' || declaration[at] == '\r'))
        ++at;
    if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\''))
        return {};
    const std::size_t close = declaration.find(declaration[at], at + 1);
    if (close == std::string_view::npos)
        return {};
    std::string name(declaration.substr(at + 1, close - at - 1));
    for (char& c : name)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return name;
}

// A document in another encoding than UTF-8, as UTF-8 in `converted`; `converted` stays
// empty when the bytes are read as they are. False when the document cannot be decoded:
// UTF-16 that is not well formed, or an encoding other than UTF-8, UTF-16 (with its
// byte-order mark), ISO-8859-1 and ASCII for bytes that are not all ASCII.
bool xmlAsUtf8(const char* data, std::size_t size, std::string& converted)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    const bool bigEndian = size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF;
    const bool littleEndian = size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
    if (bigEndian || littleEndian) {
        if (size % 2 != 0)
            return false;
        std::string units(data + 2, size - 2);
        if (littleEndian)
            for (std::size_t i = 0; i + 1 < units.size(); i += 2)
                std::swap(units[i], units[i + 1]);
        const std::optional<std::u32string> text =
            decodeUtf16BE(reinterpret_cast<const unsigned char*>(units.data()), units.size() / 2, std::nullopt);
        if (!text)
            return false;
        converted.reserve(text->size());
        for (const char32_t c : *text)
            PlatformString::appendUTF8(converted, c);
        return !converted.empty();
    }
    const std::string encoding = declaredEncoding(data, size);
    if (encoding.empty() || encoding == "utf-8" || encoding == "utf8")
        return true;
    bool ascii = true;
    for (std::size_t i = 0; i < size && ascii; ++i)
        ascii = bytes[i] < 0x80;
    if (ascii)
        return true;
    if (encoding != "iso-8859-1" && encoding != "latin-1" && encoding != "latin1" && encoding != "iso8859-1")
        return false;
    converted.reserve(size + size / 2);
    for (std::size_t i = 0; i < size; ++i)
        PlatformString::appendUTF8(converted, bytes[i]);
    return true;
}

class XmlReader {
public:
    XmlReader(const char* data, std::size_t size) : m_p(data), m_end(data + size) {}

    std::optional<Node> read()
    {
        // A UTF-8 byte order mark is stepped over, as the loop below expects '<' after blanks.
        if (m_end - m_p >= 3 && std::memcmp(m_p, "\xEF\xBB\xBF", 3) == 0)
            m_p += 3;
        int plistOpen = 0; // the optional <plist> wrapper: 0 none yet, 1 open, 2 closed
        for (;;) {
            skipBlanks();
            if (m_p == m_end)
                break;
            // Text between elements is an error; text inside a string or number is consumed by
            // element() before control returns here.
            if (*m_p != '<')
                return std::nullopt;
            if (startsWith("<?")) {
                if (!skipPast("?>"))
                    return std::nullopt;
                continue;
            }
            if (startsWith("<!--")) {
                if (!skipPast("-->"))
                    return std::nullopt;
                continue;
            }
            if (startsWith("<!DOCTYPE")) {
                if (!skipDoctype())
                    return std::nullopt;
                continue;
            }
            Tag tag;
            if (!readTag(tag))
                return std::nullopt;
            if (tag.name == "plist") {
                // The end tag needs an open wrapper and no unfinished container. The start tag has
                // to come first, before a root or container exists.
                if (tag.closing ? plistOpen != 1 || m_builder.inContainer()
                                : plistOpen != 0 || m_builder.inContainer() || m_builder.hasRoot())
                    return std::nullopt;
                // An empty <plist/> goes straight to 2, so no element can follow and finish()
                // reports that there is no root.
                plistOpen = tag.closing || tag.empty ? 2 : 1;
                continue;
            }
            if (plistOpen == 2)
                return std::nullopt;
            if (!element(tag))
                return std::nullopt;
        }
        // A wrapper left open means that the document was cut short, even if its root is complete.
        if (plistOpen == 1)
            return std::nullopt;
        return m_builder.finish();
    }

private:
    struct Tag {
        std::string name;
        bool closing = false;
        bool empty = false; // <name/>
    };

    bool startsWith(const char* text) const
    {
        const std::size_t n = std::strlen(text);
        // The length is compared first so that memcmp does not read beyond m_end.
        return static_cast<std::size_t>(m_end - m_p) >= n && std::memcmp(m_p, text, n) == 0;
    }
    static bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    void skipBlanks()
    {
        while (m_p != m_end && blank(*m_p))
            ++m_p;
    }
    // Moves past the next occurrence of text; false when there is none.
    bool skipPast(const char* text)
    {
        const std::size_t n = std::strlen(text);
        for (const char* q = m_p; static_cast<std::size_t>(m_end - q) >= n;) {
            // The search covers just the positions where the whole text still fits: with 10 bytes
            // left and a text of 3, the first 8. This keeps the memcmp below inside the buffer.
            const void* hit = std::memchr(q, text[0], static_cast<std::size_t>(m_end - q) - n + 1);
            if (hit == nullptr)
                return false;
            q = static_cast<const char*>(hit);
            if (std::memcmp(q, text, n) == 0) {
                m_p = q + n;
                return true;
            }
            ++q;
        }
        return false;
    }
    // The document type declaration, internal subset included; its declarations are not
    // applied (only the predefined entities and character references are known).
    bool skipDoctype()
    {
        char quote = 0;
        int brackets = 0;
        for (++m_p; m_p != m_end; ++m_p) {
            const char c = *m_p;
            // Inside quotes, brackets and '>' are plain characters. In <!DOCTYPE p [<!ENTITY a
            // "x>">]> the first '>' is quoted, the second stands at bracket depth 1, and the third
            // ends the declaration.
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                ++brackets;
            } else if (c == ']') {
                --brackets;
            } else if (c == '>' && brackets <= 0) {
                ++m_p;
                return true;
            }
        }
        return false;
    }
    static bool nameChar(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == '.' || c == ':';
    }
    // "<name attributes>" or "</name>" or "<name/>", the attributes passed over.
    bool readTag(Tag& tag)
    {
        ++m_p; // '<'
        if (m_p != m_end && *m_p == '/') {
            tag.closing = true;
            ++m_p;
        }
        const char* start = m_p;
        while (m_p != m_end && nameChar(*m_p))
            ++m_p;
        // A tag without a name, such as "<>" or "< a>", is refused; this also stops "<!" forms the
        // caller did not handle.
        if (m_p == start)
            return false;
        tag.name.assign(start, m_p);
        char quote = 0;
        for (; m_p != m_end; ++m_p) {
            const char c = *m_p;
            // A quoted attribute value may contain '>' or '<' without ending the tag or failing.
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                if (tag.closing)
                    return false;
                quote = c;
            } else if (c == '>') {
                // Looking one byte back stays inside the tag, because at least one name character
                // was read before this point.
                tag.empty = !tag.closing && m_p[-1] == '/';
                ++m_p;
                return true;
            } else if (c == '<') {
                return false;
            }
        }
        return false;
    }

    // The character data of an element up to its end tag "</name>": entities and character
    // references decoded, CDATA sections taken as they stand, comments left out.
    bool readText(const std::string& name, std::string& out)
    {
        for (;;) {
            const char* stop = m_p;
            while (stop != m_end && *stop != '<' && *stop != '&' && *stop != '\0')
                ++stop;
            out.append(m_p, stop);
            m_p = stop;
            if (m_p == m_end || *m_p == '\0')
                return false;
            if (*m_p == '&') {
                if (!readReference(out))
                    return false;
                continue;
            }
            if (startsWith("<![CDATA[")) {
                m_p += 9;
                const char* begin = m_p;
                if (!skipPast("]]>"))
                    return false;
                out.append(begin, m_p - 3);
                continue;
            }
            if (startsWith("<!--")) {
                if (!skipPast("-->"))
                    return false;
                continue;
            }
            if (startsWith("<?")) {
                if (!skipPast("?>"))
                    return false;
                continue;
            }
            if (!startsWith("</"))
                return false;
            Tag tag;
            return readTag(tag) && tag.name == name;
        }
    }
    bool readReference(std::string& out)
    {
        // A character reference may have any number of leading zeros.
        const char* semicolon = m_p + 1;
        while (semicolon != m_end && (nameChar(*semicolon) || *semicolon == '#'))
            ++semicolon;
        if (semicolon == m_end || *semicolon != ';')
            return false;
        const std::string name(m_p + 1, semicolon);
        m_p = semicolon + 1;
        static const std::pair<const char*, char> kNamed[] = {
            {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
        for (const auto& [entity, c] : kNamed) {
            if (name == entity) {
                out += c;
                return true;
            }
        }
        if (name.size() < 2 || name[0] != '#')
            return false;
        const bool hex = name[1] == 'x';
        const char* first = name.data() + (hex ? 2 : 1);
        const char* last = name.data() + name.size();
        std::uint32_t cp = 0;
        const auto [end, ec] = std::from_chars(first, last, cp, hex ? 16 : 10);
        if (ec != std::errc() || end != last || first == last || cp == 0 || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        PlatformString::appendUTF8(out, cp);
        return true;
    }

    bool element(const Tag& tag)
    {
        if (tag.closing) {
            if (tag.name == "dict")
                return m_builder.close(Kind::Dictionary);
            if (tag.name == "array")
                return m_builder.close(Kind::Array);
            return false;
        }
        if (tag.name == "dict" || tag.name == "array") {
            const Kind kind = tag.name == "dict" ? Kind::Dictionary : Kind::Array;
            if (tag.empty) {
                Node node;
                node.kind = kind;
                return m_builder.add(std::move(node));
            }
            return m_builder.open(kind);
        }
        if (tag.name == "true" || tag.name == "false") {
            // What stands inside is passed over, as other readers do.
            if (!tag.empty) {
                std::string text;
                if (!readText(tag.name, text))
                    return false;
            }
            Node node;
            node.kind = Kind::Boolean;
            node.boolean = tag.name == "true";
            return m_builder.add(std::move(node));
        }
        std::string text;
        if (!tag.empty && !readText(tag.name, text))
            return false;
        if (tag.name == "key")
            return m_builder.key(std::move(text));
        Node node;
        if (tag.name == "string") {
            node.text = std::move(text);
        } else if (tag.name == "integer") {
            node.kind = Kind::Integer;
            if (!parseInteger(trimmed(text), node))
                return false;
        } else if (tag.name == "real") {
            node.kind = Kind::Real;
            if (!parseReal(trimmed(text), node.real))
                return false;
        } else if (tag.name == "date") {
            node.kind = Kind::Date;
            if (!parseDate(trimmed(text), node.real))
                return false;
        } else if (tag.name == "data") {
            node.kind = Kind::Data;
            if (!decodeBase64(text, node.text))
                return false;
        } else {
            return false;
        }
        return m_builder.add(std::move(node));
    }

    static bool parseInteger(const std::string& text, Node& node)
    {
        std::size_t i = 0;
        const bool negative = !text.empty() && text[0] == '-';
        if (!text.empty() && (text[0] == '-' || text[0] == '+'))
            ++i;
        int base = 10;
        if (text.size() - i > 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
            base = 16;
            i += 2;
        }
        std::uint64_t magnitude = 0;
        const char* first = text.data() + i;
        const char* last = text.data() + text.size();
        const auto [end, ec] = std::from_chars(first, last, magnitude, base);
        if (ec != std::errc() || end != last || first == last)
            return false;
        if (negative) {
            if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1)
                return false;
            node.integer = static_cast<std::int64_t>(0 - magnitude);
        } else {
            node.integer = static_cast<std::int64_t>(magnitude);
            node.bigUnsigned = magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        }
        return true;
    }
    static bool parseReal(std::string text, double& value)
    {
        if (!text.empty() && text[0] == '+')
            text.erase(0, 1);
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (end != text.data() + text.size() || text.empty())
            return false;
        if (ec == std::errc::result_out_of_range) {
            // A number beyond a double's range is infinite, one below it zero or denormal.
            static const locale_t c = ::newlocale(LC_ALL_MASK, "C", nullptr);
            value = ::strtod_l(text.c_str(), nullptr, c);
            return true;
        }
        return ec == std::errc();
    }
    // "YYYY-MM-DD", optionally followed by "THH", ":MM" and ":SS", then "Z", as seconds since
    // 2001-01-01T00:00:00Z; missing fields are zero. Other readers ignore what follows the "Z".
    static bool parseDate(const std::string& text, double& seconds)
    {
        const auto number = [&](std::size_t at, std::size_t n, int& out) {
            if (text.size() < at + n)
                return false;
            for (std::size_t i = at; i < at + n; ++i)
                if (text[i] < '0' || text[i] > '9')
                    return false;
            std::from_chars(text.data() + at, text.data() + at + n, out);
            return true;
        };
        const auto is = [&](std::size_t at, char c) { return text.size() > at && text[at] == c; };
        int y = 0, m = 0, d = 0, hh = 0, mm = 0, ss = 0;
        if (!number(0, 4, y) || !is(4, '-') || !number(5, 2, m) || !is(7, '-') || !number(8, 2, d))
            return false;
        std::size_t at = 10;
        if (is(at, 'T')) {
            if (!number(11, 2, hh))
                return false;
            at = 13;
            if (is(at, ':')) {
                if (!number(14, 2, mm))
                    return false;
                at = 16;
                if (is(at, ':')) {
                    if (!number(17, 2, ss))
                        return false;
                    at = 19;
                }
            }
        }
        if (!is(at, 'Z') || m < 1 || m > 12 || d < 1 || d > 31 || hh > 23 || mm > 59 || ss > 60)
            return false;
        // Days from the civil date (proleptic Gregorian calendar).
        const int yy = m <= 2 ? y - 1 : y;
        const int era = (yy >= 0 ? yy : yy - 399) / 400;
        const int yoe = yy - era * 400;
        const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        const long long days = static_cast<long long>(era) * 146097 + doe - 719468; // since 1970
        const long long unix = days * 86400 + hh * 3600 + mm * 60 + ss;
        seconds = static_cast<double>(unix - 978307200LL);
        return true;
    }
    static bool decodeBase64(const std::string& text, std::string& out)
    {
        std::uint32_t bits = 0;
        int count = 0;
        int padding = 0;
        for (const char c : text) {
            int v;
            if (c >= 'A' && c <= 'Z')
                v = c - 'A';
            else if (c >= 'a' && c <= 'z')
                v = c - 'a' + 26;
            else if (c >= '0' && c <= '9')
                v = c - '0' + 52;
            else if (c == '+')
                v = 62;
            else if (c == '/')
                v = 63;
            else if (c == '=') {
                ++padding;
                continue;
            } else if (blank(c)) {
                continue;
            } else {
                return false;
            }
            if (padding)
                return false;
            bits = (bits << 6) | static_cast<std::uint32_t>(v);
            if (++count == 4) {
                out += static_cast<char>(bits >> 16);
                out += static_cast<char>(bits >> 8);
                out += static_cast<char>(bits);
                bits = 0;
                count = 0;
            }
        }
        // The last group is whole with its padding: plistlib refuses it otherwise, and
        // libplist reads it as nothing.
        if ((count + padding) % 4 != 0 || padding > 2)
            return false;
        if (count == 2)
            out += static_cast<char>(bits >> 4);
        else if (count == 3) {
            out += static_cast<char>(bits >> 10);
            out += static_cast<char>(bits >> 2);
        }
        return true;
    }

    const char* m_p;
    const char* m_end;
    Builder m_builder;
};

// ---- binary ------------------------------------------------------------------------------

class BinaryReader {
public:
    BinaryReader(const unsigned char* data, std::size_t size, std::size_t maxNodes)
        : m_data(data), m_size(size), m_maxNodes(maxNodes)
    {
    }

    std::optional<Node> read()
    {
        if (m_size < 8 + 32 || std::memcmp(m_data, "bplist00", 8) != 0)
            return std::nullopt;
        const unsigned char* trailer = m_data + m_size - 32;
        m_offsetSize = trailer[6];
        m_refSize = trailer[7];
        m_count = be(trailer + 8, 8);
        const std::uint64_t top = be(trailer + 16, 8);
        m_table = be(trailer + 24, 8);
        m_limit = m_size - 32;
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8 || m_count == 0 ||
            top >= m_count || m_table < 8 || m_table > m_limit || m_count > (m_limit - m_table) / m_offsetSize)
            return std::nullopt;
        m_onPath.assign(m_count, false);
        // An object referred to from many places is made once for each, so the tree may be
        // larger than the file: sharing is allowed up to a fixed cap far above any real
        // store, beyond which a few hundred bytes would make gigabytes.
        m_nodes = m_maxNodes + static_cast<std::uint64_t>(m_size);
        m_textBytes = m_maxNodes * (kMaxPropertyListTextBytes / kMaxPropertyListNodes) + 16 * std::uint64_t{m_size};

        Node root;
        if (!object(top, root))
            return std::nullopt;
        std::vector<Frame> stack;
        push(stack, root);
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next == frame.count) {
                m_onPath[frame.index] = false;
                if (frame.node->kind == Kind::Dictionary)
                    keepLastOfEachKey(*frame.node);
                stack.pop_back();
                continue;
            }
            const std::size_t i = frame.next++;
            Node& node = *frame.node;
            if (node.kind == Kind::Dictionary) {
                Node key;
                if (!object(ref(frame.refs, i), key) || key.kind != Kind::String)
                    return std::nullopt;
                node.keys.push_back(std::move(key.text));
            }
            node.items.emplace_back();
            Node& child = node.items.back();
            const std::size_t valueAt = node.kind == Kind::Dictionary ? frame.count + i : i;
            if (!object(ref(frame.refs, valueAt), child))
                return std::nullopt;
            if (m_pendingContainer) {
                if (stack.size() >= kMaxPropertyListDepth)
                    return std::nullopt;
                // `frame` may move now; `child` does not until it is done.
                push(stack, child);
            }
        }
        return root;
    }

private:
    struct Frame {
        Node* node;
        std::uint64_t index; // the container's object
        std::uint64_t refs;  // file offset of the references
        std::size_t count;   // entries
        std::size_t next = 0;
    };

    static std::uint64_t be(const unsigned char* p, std::size_t n)
    {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < n; ++i)
            v = (v << 8) | p[i];
        return v;
    }
    std::uint64_t ref(std::uint64_t at, std::size_t i) const { return be(m_data + at + i * m_refSize, m_refSize); }
    // Of a key that repeats, the last value counts, at the key's first place (as in XML).
    static void keepLastOfEachKey(Node& dictionary)
    {
        if (dictionary.keys.size() < 2)
            return;
        std::unordered_map<std::string_view, std::size_t> first;
        first.reserve(dictionary.keys.size());
        std::size_t kept = 0;
        for (std::size_t i = 0; i < dictionary.keys.size(); ++i) {
            const auto it = first.find(dictionary.keys[i]);
            if (it != first.end()) {
                dictionary.items[it->second] = std::move(dictionary.items[i]);
                continue;
            }
            if (kept != i) {
                dictionary.keys[kept] = std::move(dictionary.keys[i]);
                dictionary.items[kept] = std::move(dictionary.items[i]);
            }
            // Keys before `kept` stay where they are: the views stay good.
            first.emplace(dictionary.keys[kept], kept);
            ++kept;
        }
        dictionary.keys.resize(kept);
        dictionary.items.resize(kept);
    }

    static bool spend(std::uint64_t& budget, std::uint64_t cost)
    {
        if (cost > budget)
            return false;
        budget -= cost;
        return true;
    }

    // A container node read by object(): its entries are checked. While
    // they are read the container is on the path from the top, where a reference to it
    // would be a cycle.
    void push(std::vector<Frame>& stack, Node& node)
    {
        if (!m_pendingContainer)
            return;
        m_pendingContainer = false;
        // Room for the entries, as far as the cap allows: the count is bounded by the file's
        // size. (Room is for speed only: a node does not move while its own entries are read,
        // its container only grows once they are done.)
        const std::size_t count = m_pendingCount;
        const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(count, m_nodes));
        node.items.reserve(room);
        if (node.kind == Kind::Dictionary)
            node.keys.reserve(room);
        m_onPath[m_pendingIndex] = true;
        stack.push_back(Frame{&node, m_pendingIndex, m_pendingRefs, count});
    }

    // Reads object `index` into node; a container gets its kind and room for its entries,
    // which the caller fills.
    bool object(std::uint64_t index, Node& node)
    {
        if (index >= m_count || !spend(m_nodes, 1))
            return false;
        const std::uint64_t offset = be(m_data + m_table + index * m_offsetSize, m_offsetSize);
        // Other readers take an offset into the header too.
        if (offset >= m_limit)
            return false;
        std::uint64_t at = offset;
        const unsigned char marker = m_data[at++];
        const unsigned type = marker >> 4;
        const unsigned info = marker & 0x0F;
        switch (type) {
        case 0x0:
            if (info != 0x8 && info != 0x9)
                return false;
            node.kind = Kind::Boolean;
            node.boolean = info == 0x9;
            return true;
        case 0x1: {
            if (info > 4)
                return false;
            const std::size_t n = std::size_t{1} << info;
            if (n > m_limit - at)
                return false;
            node.kind = Kind::Integer;
            if (n == 16) {
                // Signed 128 bits: writers use it for values above INT64_MAX, and some for
                // negative ones. Only what fits 64 bits (signed, or unsigned) is held.
                const std::uint64_t high = be(m_data + at, 8);
                const std::uint64_t v = be(m_data + at + 8, 8);
                const bool negative = v >> 63 != 0;
                if (high != 0 && !(high == ~std::uint64_t{0} && negative))
                    return false;
                node.integer = static_cast<std::int64_t>(v);
                node.bigUnsigned = high == 0 && negative;
            } else {
                node.integer = static_cast<std::int64_t>(be(m_data + at, n));
            }
            return true;
        }
        case 0x2:
        case 0x3: {
            if ((type == 0x3 && info != 3) || (info != 2 && info != 3))
                return false;
            const std::size_t n = std::size_t{1} << info;
            if (n > m_limit - at)
                return false;
            const std::uint64_t bits = be(m_data + at, n);
            if (n == 4) {
                float f;
                const auto b32 = static_cast<std::uint32_t>(bits);
                std::memcpy(&f, &b32, 4);
                node.real = f;
            } else {
                std::memcpy(&node.real, &bits, 8);
            }
            node.kind = type == 0x3 ? Kind::Date : Kind::Real;
            return true;
        }
        case 0x4:
        case 0x5:
        case 0x6: {
            std::uint64_t count = 0;
            if (!length(info, at, count))
                return false;
            const std::uint64_t bytes = type == 0x6 ? count * 2 : count;
            if (count > m_limit || bytes > m_limit - at || !spend(m_textBytes, bytes))
                return false;
            const unsigned char* p = m_data + at;
            node.kind = type == 0x4 ? Kind::Data : Kind::String;
            if (type == 0x4) {
                node.text.assign(reinterpret_cast<const char*>(p), bytes);
            } else if (type == 0x5) {
                for (std::uint64_t i = 0; i < count; ++i)
                    PlatformString::appendUTF8(node.text, p[i]);
            } else {
                const std::optional<std::u32string> text =
                    decodeUtf16BE(p, static_cast<std::size_t>(count), U'\uFFFD');
                for (const char32_t c : *text)
                    PlatformString::appendUTF8(node.text, c);
            }
            return true;
        }
        case 0x8: {
            // A keyed archive's object number, in 1 to 16 bytes; only 64 bits are held.
            const std::size_t n = info + 1;
            if (n > m_limit - at)
                return false;
            const std::size_t high = n > 8 ? n - 8 : 0;
            for (std::size_t i = 0; i < high; ++i)
                if (m_data[at + i] != 0)
                    return false;
            node.kind = Kind::Uid;
            node.integer = static_cast<std::int64_t>(be(m_data + at + high, n - high));
            return true;
        }
        case 0xA:
        case 0xC: // a set: read as the array of its members
        case 0xD: {
            if (m_onPath[index])
                return false; // a cycle
            std::uint64_t count = 0;
            if (!length(info, at, count))
                return false;
            const std::uint64_t refs = type == 0xD ? 2 : 1;
            if (count > m_limit / m_refSize || count * refs * m_refSize > m_limit - at)
                return false;
            node.kind = type == 0xD ? Kind::Dictionary : Kind::Array;
            m_pendingContainer = true;
            m_pendingIndex = index;
            m_pendingRefs = at;
            m_pendingCount = static_cast<std::size_t>(count);
            return true;
        }
        default:
            return false;
        }
    }
    // The entry count of a data, string or container object: in the marker, or an integer
    // object after it.
    bool length(unsigned info, std::uint64_t& at, std::uint64_t& count) const
    {
        if (info != 0x0F) {
            count = info;
            return true;
        }
        if (at >= m_limit)
            return false;
        const unsigned char marker = m_data[at++];
        if ((marker >> 4) != 0x1 || (marker & 0x0F) > 3)
            return false;
        const std::size_t n = std::size_t{1} << (marker & 0x0F);
        if (n > m_limit - at)
            return false;
        count = be(m_data + at, n);
        at += n;
        return true;
    }

    const unsigned char* m_data;
    std::size_t m_size;
    std::size_t m_maxNodes;
    std::size_t m_offsetSize = 0;
    std::size_t m_refSize = 0;
    std::uint64_t m_count = 0;
    std::uint64_t m_table = 0;
    std::uint64_t m_limit = 0;
    std::uint64_t m_nodes = 0;     // nodes still to be made
    std::uint64_t m_textBytes = 0; // bytes of text and data still to be made
    // The container object() read last, for push().
    bool m_pendingContainer = false;
    std::uint64_t m_pendingIndex = 0;
    std::uint64_t m_pendingRefs = 0;
    std::size_t m_pendingCount = 0;
    std::vector<bool> m_onPath;
};

// ---- binary writer -----------------------------------------------------------------------

class BinaryWriter {
public:
    std::string write(const Node& root)
    {
        collect(root);
        const std::uint64_t count = m_objects.size();
        // The highest index decides the reference width: 256 objects fit in one byte, 257 need
        // two. The root is always collected, so count - 1 does not wrap.
        m_refSize = bytesFor(count - 1);
        m_out.reserve(m_textBytes + count * (16 + m_refSize) + 64);
        m_out = "bplist00";
        std::vector<std::uint64_t> offsets;
        offsets.reserve(count);
        for (std::size_t i = 0; i < m_objects.size(); ++i) {
            // The offset is noted before the object is written, so it points at the marker byte.
            offsets.push_back(m_out.size());
            emit(m_objects[i]);
        }
        const std::uint64_t table = m_out.size();
        // Object offsets are smaller than the table's position, so a width that holds the latter
        // holds them as well.
        const std::size_t offsetSize = bytesFor(table);
        for (std::uint64_t offset : offsets)
            putBe(offset, offsetSize);
        // The trailer is 32 bytes: 6 zeros, two sizes and three 8-byte numbers. The top object is
        // 0 because collect() puts the root first.
        m_out.append(6, '\0');
        m_out += static_cast<char>(offsetSize);
        m_out += static_cast<char>(m_refSize);
        putBe(count, 8);
        putBe(0, 8);
        putBe(table, 8);
        return std::move(m_out);
    }

private:
    // An object of the file: a node, or a dictionary's key.
    struct Object {
        const Node* node;
        const std::string* key;
        std::size_t firstChild; // index of the first child object; children are consecutive
    };

    static std::size_t bytesFor(std::uint64_t v)
    {
        std::size_t n = 1;
        // Widths double through 1, 2, 4 and 8: 70000 does not fit in 2 bytes and gets 4. Testing n
        // < 8 first avoids an undefined shift by 64.
        while (n < 8 && (v >> (8 * n)) != 0)
            n = n * 2;
        return n;
    }
    void putBe(std::uint64_t v, std::size_t n)
    {
        char bytes[8];
        // The highest byte goes first: 0x1234 in 2 bytes becomes 12 34.
        for (std::size_t i = 0; i < n; ++i)
            bytes[i] = static_cast<char>((v >> (8 * (n - 1 - i))) & 0xFF);
        m_out.append(bytes, n);
    }

    // Breadth first: each container's children (keys, then values) take consecutive indexes.
    void collect(const Node& root)
    {
        m_objects.reserve(1 + root.keys.size() + root.items.size());
        m_objects.push_back(Object{&root, nullptr, 0});
        // The list grows while it is walked, so entries are reached by index; a reference would
        // dangle once push_back reallocates.
        for (std::size_t i = 0; i < m_objects.size(); ++i) {
            const Node* node = m_objects[i].node;
            m_textBytes += node ? node->text.size() : m_objects[i].key->size();
            if (node == nullptr || (node->kind != Kind::Array && node->kind != Kind::Dictionary))
                continue;
            // For {a: [1, 2], b: "x"} the root is 0, the keys 1 and 2, the array 3 and "x" 4; the
            // array's firstChild is then 5.
            m_objects[i].firstChild = m_objects.size();
            for (const std::string& key : node->keys)
                m_objects.push_back(Object{nullptr, &key, 0});
            for (const Node& item : node->items)
                m_objects.push_back(Object{&item, nullptr, 0});
        }
    }

    void marker(unsigned type, std::uint64_t count)
    {
        // Fifteen in the low half means that an integer object with the count follows, so 15
        // itself takes the long form. It is the counterpart of length() in the reader.
        if (count < 15) {
            m_out += static_cast<char>((type << 4) | count);
            return;
        }
        m_out += static_cast<char>((type << 4) | 0x0F);
        integer(static_cast<std::int64_t>(count));
    }
    void integer(std::int64_t v)
    {
        const auto u = static_cast<std::uint64_t>(v);
        // Negative numbers take 8 bytes whatever their size, because shorter forms are read back
        // as unsigned: -1 in one byte would return as 255.
        if (v < 0) {
            m_out += '\x13';
            putBe(u, 8);
        } else if (u < 0x100) {
            m_out += '\x10';
            putBe(u, 1);
        } else if (u < 0x10000) {
            m_out += '\x11';
            putBe(u, 2);
        } else if (u < 0x100000000ULL) {
            m_out += '\x12';
            putBe(u, 4);
        } else {
            m_out += '\x13';
            putBe(u, 8);
        }
    }
    void string(const std::string& text)
    {
        bool ascii = true;
        for (const char c : text)
            ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        // Pure ASCII takes one byte per character; other text is converted to UTF-16 as a whole.
        if (ascii) {
            marker(0x5, text.size());
            m_out += text;
            return;
        }
        std::vector<std::uint16_t> units;
        units.reserve(text.size());
        const auto* p = reinterpret_cast<const unsigned char*>(text.data());
        const auto* end = p + text.size();
        while (p != end) {
            // A byte that starts no well-formed sequence is written as U+FFFD.
            char32_t cp = 0;
            const std::size_t n = PlatformString::decodeUTF8(p, static_cast<std::size_t>(end - p), cp);
            if (n == 0)
                cp = 0xFFFD;
            // An undecodable byte advances by one, so the loop always moves on.
            p += n == 0 ? 1 : n;
            if (cp >= 0x10000) {
                // A surrogate pair carries 20 bits: U+1F600 leaves 0xF600, which splits into D83D
                // and DE00.
                cp -= 0x10000;
                units.push_back(static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
                units.push_back(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
            } else {
                units.push_back(static_cast<std::uint16_t>(cp));
            }
        }
        // The count is in 16-bit units, so a surrogate pair counts as two.
        marker(0x6, units.size());
        for (const std::uint16_t unit : units)
            putBe(unit, 2);
    }
    void real(unsigned char prefix, double value)
    {
        std::uint64_t bits;
        // Copying the bits into an integer lets putBe() write them in big-endian order on any
        // host.
        std::memcpy(&bits, &value, 8);
        m_out += static_cast<char>(prefix);
        putBe(bits, 8);
    }

    void emit(const Object& object)
    {
        if (object.key) {
            string(*object.key);
            return;
        }
        const Node& node = *object.node;
        switch (node.kind) {
        case Kind::String:
            string(node.text);
            break;
        case Kind::Integer:
            if (node.bigUnsigned) {
                m_out += '\x14';
                putBe(0, 8);
                putBe(static_cast<std::uint64_t>(node.integer), 8);
            } else {
                integer(node.integer);
            }
            break;
        case Kind::Real:
            real(0x23, node.real);
            break;
        case Kind::Date:
            real(0x33, node.real);
            break;
        case Kind::Boolean:
            m_out += node.boolean ? '\x09' : '\x08';
            break;
        case Kind::Uid: {
            const auto v = static_cast<std::uint64_t>(node.integer);
            const std::size_t n = bytesFor(v);
            m_out += static_cast<char>(0x80 | (n - 1));
            putBe(v, n);
            break;
        }
        case Kind::Data:
            marker(0x4, node.text.size());
            m_out += node.text;
            break;
        case Kind::Array:
        case Kind::Dictionary: {
            const bool dict = node.kind == Kind::Dictionary;
            marker(dict ? 0xD : 0xA, node.items.size());
            const std::size_t refs = node.items.size() + (dict ? node.keys.size() : 0);
            for (std::size_t i = 0; i < refs; ++i)
                putBe(object.firstChild + i, m_refSize);
            break;
        }
        }
    }

    std::vector<Object> m_objects;
    std::size_t m_textBytes = 0; // for an estimate of the file's size
    std::size_t m_refSize = 1;
    std::string m_out;
};

} // namespace

std::optional<PropertyListNode> parsePropertyList(const char* data, std::size_t size)
{
    return parsePropertyList(data, size, kMaxPropertyListNodes);
}

std::optional<PropertyListNode> parsePropertyList(const char* data, std::size_t size, std::size_t maxNodes)
{
    if (size >= 8 && std::memcmp(data, "bplist", 6) == 0)
        return BinaryReader(reinterpret_cast<const unsigned char*>(data), size, maxNodes).read();
    std::string converted;
    if (!xmlAsUtf8(data, size, converted))
        return std::nullopt;
    if (!converted.empty())
        return XmlReader(converted.data(), converted.size()).read();
    return XmlReader(data, size).read();
}

std::string writeBinaryPropertyList(const PropertyListNode& root)
{
    return BinaryWriter().write(root);
}

std::optional<PropertyDictionary> parsePropertyDictionary(const char* data, std::size_t size)
{
    std::optional<PropertyListNode> root = parsePropertyList(data, size);
    if (!root || root->kind != PropertyListNode::Kind::Dictionary)
        return std::nullopt;
    PropertyDictionary dictionary;
    for (std::size_t i = 0; i < root->keys.size(); ++i)
        dictionary.set(root->keys[i], PropertyDictionary::valueOf(root->items[i]));
    return dictionary;
}

std::optional<PropertyDictionary> readDictionaryFile(const std::string& path, std::size_t maxBytes)
{
    const RegularFile file = readRegularFile(path, maxBytes);
    if (!file.read())
        return std::nullopt;
    return parsePropertyDictionary(file.bytes.data(), file.bytes.size());
}

} // namespace qnl::platform
