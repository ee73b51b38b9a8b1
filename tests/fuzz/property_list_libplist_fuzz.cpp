// Differential fuzz target: the property-list reader against libplist 2.2 on the same bytes,
// in memory. When both read a document they must read the same tree; when libplist reads a
// binary document the reader must read it too. Every other disagreement aborts, except these,
// each a known way of libplist's:
// - libplist's XML reader takes values that are no XML or no property list (an <integer> is
//   read by strtoll, "1_000" as 1, an empty one as 0; a <date> without "Z"; hexadecimal
//   reals): an XML document that only libplist reads is not compared.
// - The reader takes documents libplist refuses (UTF-16 or ISO-8859-1 XML, character
//   references with leading zeros, UIDs above 32 bits, empty <key/>): not compared either.
// - Strings: libplist ends a string at U+0000; it keeps the bytes of a binary ASCII string as
//   they are (the reader takes each as a Latin-1 character); it drops a UTF-16 surrogate that
//   is not half of a pair, or joins it with the next unit into another character (the reader
//   writes U+FFFD: a string with U+FFFD is not compared); its XML reader drops carriage returns.
// - libplist takes every XML document as UTF-8: one that names another encoding in its
//   declaration is not compared.
// - Dates: libplist answers them in 32-bit seconds; dates beyond that are not compared. Text
//   after a date's "Z" is passed over (as plistlib does), where libplist reads some such dates
//   as 1970: an XML document with such a date is not compared.
// - Dictionaries: libplist keeps every entry of a repeated key; the reader keeps one, at the
//   first place, with the last value.
// - XML <dict><key>CF$UID</key><integer>n</integer></dict> is a UID to libplist.
// - Containers nested deeper than the reader's limit, or a 128-bit integer or a 9- to 16-byte
//   UID beyond 64 bits (libplist keeps the low 64), are read by libplist only.
// Bounds where libplist itself is safe (measured on libplist 2.2, 8 MiB stack):
// - It expands a binary object at every reference to it, without a cap: a 292-byte document
//   of arrays that each hold the next twice (22 deep) takes 2.4 s and 900 MB; 30 deep does not
//   end. It is only given binary documents whose expansion, counted here, is at most
//   kMaxLibplistNodes nodes (the reader is held to the same cap, above the one per byte it
//   always allows).
// - Its XML reader recurses once per nesting level and overflows the stack between 10,000 and
//   50,000 levels: it is only given XML documents of at most kMaxXmlTags tags.
// - Asked for a dictionary key that holds U+0000, it fails an assertion (plist_get_key_val):
//   its keys are only asked for where the reader found no such key.

#include "platform/PropertyList.h"
#include "FuzzWorkspace.h"
#include "HexText.h"
#include "PlatformString.h"

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

using qnl::platform::PropertyListNode;
using Kind = PropertyListNode::Kind;
using qnl::test::hexOf;

namespace {

constexpr std::uint64_t kMaxLibplistNodes = 1u << 12;
constexpr std::size_t kMaxXmlTags = 2000;

std::uint64_t be(const std::uint8_t* p, std::size_t n)
{
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

// The number of nodes libplist makes of a binary document at most (each reference to a
// container expanded anew, a reference back into the path counted as one node); nullopt when
// the table cannot be made out. Linear in the document.
std::optional<std::uint64_t> binaryExpansion(const std::uint8_t* d, std::size_t n)
{
    if (n < 40)
        return 1;
    const std::uint8_t* trailer = d + n - 32;
    const std::size_t offsetSize = trailer[6];
    const std::size_t refSize = trailer[7];
    const std::uint64_t count = be(trailer + 8, 8);
    const std::uint64_t top = be(trailer + 16, 8);
    const std::uint64_t table = be(trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || table > n || top >= count ||
        count > (n - table) / offsetSize)
        return std::nullopt;
    // The references of object i, empty for a scalar or one that cannot be made out.
    const auto children = [&](std::uint64_t i) {
        std::vector<std::uint64_t> refs;
        const std::uint64_t offset = be(d + table + i * offsetSize, offsetSize);
        if (offset >= n)
            return refs;
        const unsigned type = d[offset] >> 4;
        if (type != 0xA && type != 0xC && type != 0xD)
            return refs;
        std::uint64_t entries = d[offset] & 0x0F;
        std::uint64_t at = offset + 1;
        if (entries == 0x0F) {
            if (at >= n)
                return refs;
            const std::size_t size = std::size_t{1} << (d[at] & 0x0F);
            if (size > 8 || at + 1 + size > n)
                return refs;
            entries = be(d + at + 1, size);
            at += 1 + size;
        }
        if (type == 0xD)
            entries *= 2;
        for (std::uint64_t k = 0; k < entries && at + refSize <= n; ++k, at += refSize)
            refs.push_back(be(d + at, refSize));
        return refs;
    };
    std::vector<std::uint64_t> size(count, 0); // 0: not counted yet
    std::vector<bool> onPath(count, false);
    struct Frame {
        std::uint64_t object;
        std::vector<std::uint64_t> refs;
        std::size_t next = 0;
        std::uint64_t total = 1;
    };
    std::vector<Frame> stack;
    stack.push_back(Frame{top, children(top)});
    onPath[top] = true;
    for (;;) {
        Frame& frame = stack.back();
        if (frame.next == frame.refs.size()) {
            const std::uint64_t done = std::min(frame.total, kMaxLibplistNodes + 1);
            size[frame.object] = done;
            onPath[frame.object] = false;
            stack.pop_back();
            if (stack.empty())
                return done;
            stack.back().total += done;
            continue;
        }
        const std::uint64_t child = frame.refs[frame.next++];
        if (child >= count || onPath[child]) {
            frame.total += 1;
        } else if (size[child] != 0) {
            frame.total += size[child];
        } else {
            onPath[child] = true;
            stack.push_back(Frame{child, children(child)});
        }
        if (stack.back().total > kMaxLibplistNodes)
            return kMaxLibplistNodes + 1;
    }
}

bool binaryDocument(const std::uint8_t* data, std::size_t size)
{
    return size >= 8 && std::memcmp(data, "bplist00", 8) == 0;
}

// Whether libplist may be given the document (see the bounds above).
bool safeForLibplist(const std::uint8_t* data, std::size_t size)
{
    if (binaryDocument(data, size)) {
        const std::optional<std::uint64_t> nodes = binaryExpansion(data, size);
        return nodes && *nodes <= kMaxLibplistNodes;
    }
    std::size_t tags = 0;
    for (std::size_t i = 0; i < size; ++i)
        tags += data[i] == '<' ? 1 : 0;
    return tags <= kMaxXmlTags;
}

// The nesting of libplist's tree, counted up to one level beyond limit.
std::size_t depthOf(plist_t node, std::size_t limit)
{
    if (limit == 0)
        return 1;
    std::size_t deepest = 0;
    const plist_type type = plist_get_node_type(node);
    if (type == PLIST_ARRAY) {
        for (uint32_t i = 0; i < plist_array_get_size(node); ++i)
            deepest = std::max(deepest, depthOf(plist_array_get_item(node, i), limit - 1));
        return deepest + 1;
    }
    if (type == PLIST_DICT) {
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            plist_t value = nullptr;
            plist_dict_next_item(node, it, nullptr, &value);
            if (value == nullptr)
                break;
            deepest = std::max(deepest, depthOf(value, limit - 1));
        }
        std::free(it);
        return deepest + 1;
    }
    return 0;
}

std::string latin1AsUtf8(const std::string& bytes)
{
    std::string out;
    for (const char c : bytes)
        qnl::platform::PlatformString::appendUTF8(out, static_cast<unsigned char>(c));
    return out;
}

std::string withoutCarriageReturns(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

bool sameString(const std::string& ours, const std::string& whole, bool binary)
{
    if (ours == whole)
        return true;
    const std::string cut = ours.substr(0, ours.find('\0'));
    const std::string theirs = whole.substr(0, whole.find('\0'));
    if (cut == theirs)
        return true;
    if (binary)
        return latin1AsUtf8(theirs) == cut || cut.find("\xEF\xBF\xBD") != std::string::npos;
    return withoutCarriageReturns(cut) == theirs;
}

std::string stringOf(plist_t node)
{
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    return text ? std::string(text, static_cast<std::size_t>(length)) : std::string();
}

// Where ours and libplist's trees differ; empty when they read alike.
std::string difference(const PropertyListNode& ours, plist_t theirs, bool binary)
{
    const plist_type type = plist_get_node_type(theirs);
    switch (ours.kind) {
    case Kind::String:
        if (type != PLIST_STRING)
            return "type of a string";
        return sameString(ours.text, stringOf(theirs), binary)
                   ? ""
                   : "string " + hexOf(ours.text) + " against " + hexOf(stringOf(theirs));
    case Kind::Data: {
        if (type != PLIST_DATA)
            return "type of data";
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(theirs, &bytes, &length);
        const std::string value(bytes ? bytes : "", bytes ? static_cast<std::size_t>(length) : 0);
        std::free(bytes);
        return value == ours.text ? "" : "data";
    }
    case Kind::Integer: {
        if (type != PLIST_UINT)
            return "type of an integer";
        uint64_t value = 0;
        plist_get_uint_val(theirs, &value);
        return value == static_cast<std::uint64_t>(ours.integer) ? "" : "integer " + std::to_string(ours.integer);
    }
    case Kind::Uid: {
        if (type != PLIST_UID)
            return "type of a uid";
        uint64_t value = 0;
        plist_get_uid_val(theirs, &value);
        return value == static_cast<std::uint64_t>(ours.integer) ? "" : "uid";
    }
    case Kind::Real: {
        if (type != PLIST_REAL)
            return "type of a real";
        double value = 0;
        plist_get_real_val(theirs, &value);
        const bool same =
            (std::isnan(value) && std::isnan(ours.real)) || std::memcmp(&value, &ours.real, sizeof value) == 0;
        return same ? "" : "real " + std::to_string(ours.real) + " against " + std::to_string(value);
    }
    case Kind::Date: {
        if (type != PLIST_DATE)
            return "type of a date";
        if (!(std::fabs(ours.real) < 2147483647.0))
            return "";
        int32_t sec = 0, usec = 0;
        plist_get_date_val(theirs, &sec, &usec);
        const double real = ours.real;
        const auto expectedSec = static_cast<int32_t>(real);
        const auto expectedUsec = static_cast<int32_t>(std::fabs((real - static_cast<std::int64_t>(real)) * 1000000));
        return sec == expectedSec && usec == expectedUsec ? "" : "date " + std::to_string(real);
    }
    case Kind::Boolean: {
        if (type != PLIST_BOOLEAN)
            return "type of a boolean";
        uint8_t value = 0;
        plist_get_bool_val(theirs, &value);
        return (value != 0) == ours.boolean ? "" : "boolean";
    }
    case Kind::Array: {
        if (type != PLIST_ARRAY)
            return "type of an array";
        if (plist_array_get_size(theirs) != ours.items.size())
            return "array size";
        for (std::size_t i = 0; i < ours.items.size(); ++i) {
            const std::string inner =
                difference(ours.items[i], plist_array_get_item(theirs, static_cast<uint32_t>(i)), binary);
            if (!inner.empty())
                return "[" + std::to_string(i) + "] " + inner;
        }
        return "";
    }
    case Kind::Dictionary: {
        if (type == PLIST_UID && !binary && ours.keys.size() == 1 && ours.keys[0] == "CF$UID" &&
            ours.items[0].kind == Kind::Integer) {
            uint64_t value = 0;
            plist_get_uid_val(theirs, &value);
            return value == static_cast<std::uint64_t>(ours.items[0].integer) ? "" : "CF$UID";
        }
        if (type != PLIST_DICT)
            return "type of a dictionary";
        // libplist's entries, a repeated key kept at its first place with its last value.
        std::vector<std::string> keys;
        std::vector<plist_t> values;
        std::unordered_map<std::string, std::size_t> index;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(theirs, &it);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(theirs, it, &key, &value);
            if (value == nullptr)
                break;
            std::string name = key ? key : "";
            std::free(key);
            auto [at, inserted] = index.emplace(name, keys.size());
            if (inserted) {
                keys.push_back(std::move(name));
                values.push_back(value);
            } else {
                values[at->second] = value;
            }
        }
        std::free(it);
        if (keys.size() != ours.keys.size())
            return "dictionary size";
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (!sameString(ours.keys[i], keys[i], binary))
                return "key " + hexOf(ours.keys[i]) + " against " + hexOf(keys[i]);
            const std::string inner = difference(ours.items[i], values[i], binary);
            if (!inner.empty())
                return ours.keys[i] + ": " + inner;
        }
        return "";
    }
    }
    return "kind";
}

// Whether the document holds a 128-bit integer, or a UID of more than 8 bytes, beyond 64
// bits: libplist keeps the low 64 bits of either. (Looked for anywhere, as an object may sit
// anywhere.)
bool holdsWideInteger(const std::uint8_t* data, std::size_t size)
{
    for (std::size_t i = 0; i + 1 < size; ++i) {
        if (data[i] == 0x14 && i + 17 <= size) {
            const std::uint64_t high = be(data + i + 1, 8);
            const bool negative = (data[i + 9] & 0x80) != 0;
            if (high != 0 && !(high == ~std::uint64_t{0} && negative))
                return true;
        }
        const std::size_t uidBytes = (data[i] & 0x0F) + 1u;
        if ((data[i] >> 4) == 0x8 && uidBytes > 8 && i + 1 + uidBytes <= size &&
            be(data + i + 1, uidBytes - 8) != 0)
            return true;
    }
    return false;
}

// Whether an XML declaration at the start names an encoding other than UTF-8.
bool declaresOtherEncoding(const std::uint8_t* data, std::size_t size)
{
    const std::string head(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 256));
    if (head.compare(0, 5, "<?xml") != 0)
        return false;
    const std::size_t at = head.find("encoding");
    if (at == std::string::npos || at > head.find("?>"))
        return false;
    std::string rest = head.substr(at + 8, 12);
    for (char& c : rest)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return rest.find("utf-8") == std::string::npos && rest.find("utf8") == std::string::npos;
}

// Whether some <date> of an XML document goes on after its "Z" (blanks aside).
bool dateWithTextAfterZ(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (std::size_t at = text.find("<date>"); at != std::string::npos; at = text.find("<date>", at + 6)) {
        const std::size_t end = text.find('<', at + 6);
        std::size_t last = end == std::string::npos ? text.size() : end;
        while (last > at + 6 && std::strchr(" \t\r\n", text[last - 1]) != nullptr)
            --last;
        const std::size_t z = text.find('Z', at + 6);
        if (z != std::string::npos && z + 1 < last)
            return true;
    }
    return false;
}

bool keyWithZero(const PropertyListNode& node)
{
    for (const std::string& key : node.keys)
        if (key.find('\0') != std::string::npos)
            return true;
    for (const PropertyListNode& item : node.items)
        if (keyWithZero(item))
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > UINT32_MAX || !safeForLibplist(data, size))
        return 0;
    const bool binary = binaryDocument(data, size);
    if (!binary && declaresOtherEncoding(data, size))
        return 0;
    const std::optional<PropertyListNode> ours =
        qnl::platform::parsePropertyList(reinterpret_cast<const char*>(data), size, kMaxLibplistNodes);
    plist_t theirs = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size), &theirs);
    const std::unique_ptr<void, void (*)(plist_t)> owner(theirs, plist_free);
    if (theirs == nullptr)
        return 0;
    if (!ours) {
        if (binary && depthOf(theirs, qnl::platform::kMaxPropertyListDepth) <= qnl::platform::kMaxPropertyListDepth && !holdsWideInteger(data, size))
            qnl::fuzz::fail("a binary document that libplist reads is refused");
        return 0;
    }
    if (keyWithZero(*ours) || (!binary && dateWithTextAfterZ(data, size)))
        return 0;
    const std::string where = difference(*ours, theirs, binary);
    if (!where.empty())
        qnl::fuzz::fail("read otherwise than libplist reads it: " + where);
    return 0;
}
