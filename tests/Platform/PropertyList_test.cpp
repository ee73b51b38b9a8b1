// The property-list reader and the binary writer.

#include "platform/PropertyList.h"

#include "TestUtils.h"

#include <gtest/gtest.h>

#include <plist/plist.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using qnl::platform::parsePropertyList;
using qnl::platform::PropertyListNode;
using qnl::platform::writeBinaryPropertyList;
using Kind = qnl::platform::PropertyListNode::Kind;

namespace {

std::optional<PropertyListNode> parse(const std::string& text)
{
    // Passes the length along, so a zero byte in the text would not cut the document short.
    return parsePropertyList(text.data(), text.size());
}

std::string inDict(const std::string& body)
{
    return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>" + body + "</dict></plist>";
}

struct TextCase {
    const char* name;
    std::string document;
    std::optional<std::string> value; // the string under "k"; nullopt: the document does not read
};

// Keeps failure output to the row's name; the documents themselves would be long and hard to read.
void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << c.name;
}

const TextCase kTextCases[] = {
    {"Plain", inDict("<key>k</key><string>v</string>"), "v"},
    {"PredefinedEntities", inDict("<key>k</key><string>&lt;&gt;&amp;&quot;&apos;</string>"), "<>&\"'"},
    {"CharacterReferences", inDict("<key>k</key><string>&#65;&#x1F600;&#xe9;</string>"), "A\xF0\x9F\x98\x80\xC3\xA9"},
    {"CdataAndComments", inDict("<key>k</key><string>a<![CDATA[<&>]]><!-- x -->b</string>"), "a<&>b"},
    {"CarriageReturnKept", inDict("<key>k</key><string>a\r\nb</string>"), "a\r\nb"},
    {"EmptyString", inDict("<key>k</key><string/>"), ""},
    {"ByteOrderMarkAndDoctypeSubset",
     "\xEF\xBB\xBF<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY e \">\">]>" + inDict("<key>k</key><string>v</string>"),
     "v"},
    {"RepeatedKeyLastWins", inDict("<key>k</key><string>1</string><key>k</key><string>2</string>"), "2"},
    {"NoPlistWrapper", "<dict><key>k</key><string>v</string></dict>", "v"},
    {"UnknownEntity", inDict("<key>k</key><string>&nbsp;</string>"), std::nullopt},
    {"ZeroReference", inDict("<key>k</key><string>&#0;</string>"), std::nullopt},
    {"SurrogateReference", inDict("<key>k</key><string>&#xD800;</string>"), std::nullopt},
    {"UnclosedString", inDict("<key>k</key><string>v"), std::nullopt},
    {"MismatchedClose", "<plist><dict><key>k</key><string>v</string></array></plist>", std::nullopt},
    {"ValueWithoutKey", inDict("<string>v</string>"), std::nullopt},
    {"TextBetweenElements", inDict("x<key>k</key><string>v</string>"), std::nullopt},
    {"TwoTopObjects", "<plist><dict/><dict/></plist>", std::nullopt},
    {"UnknownElement", inDict("<key>k</key><thing>v</thing>"), std::nullopt},
    {"BadInteger", inDict("<key>k</key><integer>12x</integer>"), std::nullopt},
    {"BadDate", inDict("<key>k</key><date>yesterday</date>"), std::nullopt},
    {"BadBase64", inDict("<key>k</key><data>@@@@</data>"), std::nullopt},
    {"Base64WithoutPadding", inDict("<key>k</key><data>AAE</data>"), std::nullopt},
};

class PropertyListText : public ::testing::TestWithParam<TextCase> {};

// A compact text of a tree, for comparing whole documents: s(text) i(integer) u(uid) r(real)
// t(date) d(hex) T F [items,] {key:value,}.
std::string describe(const PropertyListNode& node)
{
    char number[64];
    switch (node.kind) {
    case Kind::String:
        return "s(" + node.text + ")";
    case Kind::Data: {
        std::string out = "d(";
        for (const unsigned char c : node.text) {
            std::snprintf(number, sizeof number, "%02x", c);
            out += number;
        }
        return out + ")";
    }
    case Kind::Integer:
        if (node.bigUnsigned)
            std::snprintf(number, sizeof number, "i(%llu)", static_cast<unsigned long long>(node.integer));
        else
            std::snprintf(number, sizeof number, "i(%lld)", static_cast<long long>(node.integer));
        return number;
    case Kind::Uid:
        std::snprintf(number, sizeof number, "u(%llu)", static_cast<unsigned long long>(node.integer));
        return number;
    case Kind::Real:
    case Kind::Date:
        std::snprintf(number, sizeof number, "%c(%.17g)", node.kind == Kind::Real ? 'r' : 't', node.real);
        return number;
    case Kind::Boolean:
        return node.boolean ? "T" : "F";
    case Kind::Array: {
        std::string out = "[";
        for (const PropertyListNode& item : node.items)
            out += describe(item) + ",";
        return out + "]";
    }
    case Kind::Dictionary: {
        std::string out = "{";
        for (std::size_t i = 0; i < node.items.size(); ++i)
            out += node.keys[i] + ":" + describe(node.items[i]) + ",";
        return out + "}";
    }
    }
    return "?";
}

std::string repeated(const std::string& text, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

std::string bigEndian(std::uint64_t v, std::size_t n)
{
    std::string out;
    for (std::size_t i = n; i-- > 0;)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

// A binary document of the given objects (object 0 on top), with offsets of offsetSize bytes.
std::string binary(const std::vector<std::string>& objects, unsigned char refSize = 1, unsigned char offsetSize = 1)
{
    std::string out = "bplist00";
    std::vector<std::size_t> offsets;
    for (const std::string& object : objects) {
        offsets.push_back(out.size());
        out += object;
    }
    const std::size_t table = out.size();
    for (const std::size_t offset : offsets)
        out += bigEndian(offset, offsetSize);
    out += std::string(6, '\0');
    out += static_cast<char>(offsetSize);
    out += static_cast<char>(refSize);
    out += bigEndian(objects.size(), 8) + bigEndian(0, 8) + bigEndian(table, 8);
    return out;
}

// {"k": value}, value being object 2.
std::string binaryUnderK(const std::string& value, std::vector<std::string> more = {})
{
    std::vector<std::string> objects = {std::string("\xD1\x01\x02", 3), "\x51k", value};
    objects.insert(objects.end(), more.begin(), more.end());
    return binary(objects);
}

// Documents others write, each read as Python's plistlib reads it (libplist too, unless said).
struct ReaderCase {
    const char* name;
    std::string document;   // the bytes, or empty for `fixture`
    const char* fixture;    // a file under tests/fixtures/plist
    std::optional<std::string> tree; // describe() of what reads; nullopt: refused
};

void PrintTo(const ReaderCase& c, std::ostream* os)
{
    *os << c.name;
}

const ReaderCase kReaderCases[] = {
    // Binary: sharing is no cycle; the copies read alike.
    {"SharedList", "", "shared-list.bplist", "{a:[i(1),i(2),],b:[i(1),i(2),],}"},
    {"SharedDictionaryThreeTimes",
     binary({std::string("\xA3\x01\x01\x01", 4), std::string("\xD1\x02\x03", 3), "\x51k", "\x51v"}), nullptr,
     "[{k:s(v),},{k:s(v),},{k:s(v),},]"},
    {"EqualNumbers", "", "equal-numbers.bplist", "{k:[" + repeated("i(7),", 20000) + "],}"},
    {"EqualStrings", "", "equal-strings.bplist", "{k:[" + repeated("s(same),", 20000) + "],}"},
    // Keyed archives' object numbers, of 1, 3 and 5 bytes (libplist refuses those above 32 bits).
    {"Uids", "", "uids.bplist", "{u:u(5),w:u(70000),x:u(1099511627776),}"},
    {"UidOfSixteenBytes", binaryUnderK("\x8F" + std::string(15, '\0') + "\x05"), nullptr, "{k:u(5),}"},
    // A set reads as the array of its members (libplist; plistlib knows no sets).
    {"Set", binaryUnderK(std::string("\xC2\x03\x04", 3), {std::string("\x10\x01", 2), "\x10\x02"}), nullptr,
     "{k:[i(1),i(2),],}"},
    {"NegativeIn16Bytes", binaryUnderK("\x14" + std::string(15, '\xFF') + "\xFE"), nullptr, "{k:i(-2),}"},
    {"BeyondSixtyFourBits", binaryUnderK("\x14" + std::string(7, '\0') + "\x01" + std::string(8, '\0')), nullptr,
     std::nullopt},
    {"RepeatedKeyLastWinsAtItsFirstPlace",
     binary({std::string("\xD3\x01\x02\x01\x03\x04\x05", 7), "\x51k", "\x51j", "\x51" "1", "\x51" "2", "\x51" "3"}), nullptr,
     "{k:s(3),j:s(2),}"},
    // An object at offset 0: "bp" is the marker of two UTF-16 units, "list".
    {"OffsetIntoTheHeader", binary({std::string("\x10\x05", 2)}).replace(10, 1, std::string(1, '\0')), nullptr,
     "s(\xE7\x81\xAC\xE6\xA5\xB3)"},
    {"Cycle", binary({"\xA1\x01", "\xA1\x00"}), nullptr, std::nullopt},
    // XML.
    {"RealsOutOfRange", inDict("<key>a</key><real>1e400</real><key>b</key><real>-1e400</real>"
                               "<key>c</key><real>1e-400</real>"),
     nullptr, "{a:r(inf),b:r(-inf),c:r(0),}"},
    {"DateWithoutSeconds", inDict("<key>k</key><date>2021-03-04T05:06Z</date>"), nullptr, "{k:t(636527160),}"},
    {"DateWithoutTime", inDict("<key>k</key><date>2021-03-04Z</date>"), nullptr, "{k:t(636508800),}"},
    {"CharacterReferenceWithLeadingZeros", inDict("<key>k</key><string>&#x0000000000041;&#0000000066;</string>"),
     nullptr, "{k:s(AB),}"},
    {"ProcessingInstructionInText", inDict("<key>k</key><string>a<?pi x?>b</string>"), nullptr, "{k:s(ab),}"},
    {"TrueWithText", inDict("<key>k</key><true>yes</true>"), nullptr, "{k:T,}"},
    {"Utf16LittleEndian", "", "utf16-le.plist", "{k:s(\xC3\xA9\xF0\x9F\x98\x80),}"},
    {"Utf16BigEndian", "", "utf16-be.plist", "{k:s(\xC3\xA9),}"},
    {"Latin1", "", "latin1.plist", "{k:s(caf\xC3\xA9),}"},
    {"Utf16WithLoneSurrogate", std::string("\xFF\xFE<\0a\0/\0>\0\x00\xD8", 10), nullptr, std::nullopt},
    {"UnknownEncodingBeyondAscii", "<?xml version=\"1.0\" encoding=\"KOI8-R\"?><plist><string>\xC1</string></plist>",
     nullptr, std::nullopt},
};

class PropertyListReader : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(PropertyListReader, ReadsAsTheOtherReadersDo)
{
    const ReaderCase& c = GetParam();
    const std::string bytes = c.fixture ? qnl::test::readFile(qnl::test::fixture(std::string("plist/") + c.fixture))
                                        : c.document;
    ASSERT_FALSE(bytes.empty());
    const auto root = parse(bytes);
    if (!c.tree) {
        EXPECT_FALSE(root) << describe(*root);
        return;
    }
    ASSERT_TRUE(root);
    EXPECT_EQ(*c.tree, describe(*root));
    // Whatever reads survives the binary form.
    const std::string written = writeBinaryPropertyList(*root);
    const auto again = parse(written);
    ASSERT_TRUE(again);
    EXPECT_EQ(*c.tree, describe(*again));
}

INSTANTIATE_TEST_SUITE_P(Forms, PropertyListReader, ::testing::ValuesIn(kReaderCases),
                         [](const auto& c) { return std::string(c.param.name); });

// Arrays that each hold the next twice: a few hundred bytes that expand to 2^depth nodes.
// libplist 2.2 takes 2.4 s and 900 MB for depth 22 and has no end for 30; the cap stops both.
TEST(PropertyListSharing, ExpansionBeyondTheCapIsRefused)
{
    const auto chain = [](std::size_t depth) {
        std::vector<std::string> objects;
        for (std::size_t i = 0; i < depth; ++i)
            objects.push_back(std::string("\xA2") + static_cast<char>(i + 1) + static_cast<char>(i + 1));
        objects.push_back(std::string("\x10\x01", 2));
        return binary(objects);
    };
    EXPECT_TRUE(parse(chain(16))); // 131,071 nodes
    EXPECT_FALSE(parse(chain(22)));
    EXPECT_FALSE(parse(chain(60)));
}

TEST_P(PropertyListText, ReadsOrRefuses)
{
    const auto root = parse(GetParam().document);
    if (!GetParam().value) {
        EXPECT_FALSE(root);
        return;
    }
    ASSERT_TRUE(root);
    ASSERT_EQ(Kind::Dictionary, root->kind);
    // Keys and items are parallel lists, with items[0] the value of keys[0]. The
    // RepeatedKeyLastWins row therefore needs one entry with the later value, not two entries.
    ASSERT_EQ(1u, root->keys.size());
    EXPECT_EQ("k", root->keys[0]);
    EXPECT_EQ(*GetParam().value, root->items[0].text);
}

INSTANTIATE_TEST_SUITE_P(Cases, PropertyListText, ::testing::ValuesIn(kTextCases),
                         [](const auto& c) { return std::string(c.param.name); });

// Builds arrays inside one another and nothing else, so nested(2) has one array holding an empty
// one. The depth counts the outermost array too.
std::string nested(std::size_t depth)
{
    std::string s;
    for (std::size_t i = 0; i < depth; ++i)
        s += "<array>";
    for (std::size_t i = 0; i < depth; ++i)
        s += "</array>";
    return s;
}

TEST(PropertyListDepth, NestingUpToTheLimitReadsBeyondItDoesNot)
{
    EXPECT_TRUE(parse(nested(qnl::platform::kMaxPropertyListDepth)));
    EXPECT_FALSE(parse(nested(qnl::platform::kMaxPropertyListDepth + 1)));
    // Far beyond the limit the answer must still be a plain refusal; a reader that went one call
    // deeper for each level could run out of stack here.
    EXPECT_FALSE(parse(nested(200000)));
}

TEST(PropertyListBinary, EveryKindSurvivesTheBinaryFormAndAnotherReaderAgrees)
{
    // Each value sits near an edge of its kind. 18446744073709551615 is the largest unsigned
    // 64-bit number and does not fit a signed one, 70000 needs more than 16 bits, and the last
    // character of the string needs two UTF-16 units. The data decodes to the bytes 0, 1, 2 and
    // 255. The checks below find items by position, so a new key has to go at the end.
    const std::string xml = inDict(
        "<key>s</key><string>a\x01\r\xEF\xBF\xBF\xF0\x9F\x98\x80</string>"
        "<key>i</key><integer>-7</integer><key>u</key><integer>18446744073709551615</integer>"
        "<key>w</key><integer>70000</integer><key>r</key><real>0.25</real><key>t</key><true/>"
        "<key>d</key><date>2024-03-07T09:05:02Z</date><key>b</key><data>AAEC/w==</data>"
        "<key>a</key><array><string>x</string><dict><key>n</key><false/></dict></array>");
    const auto root = parse(xml);
    ASSERT_TRUE(root);
    const std::string binary = writeBinaryPropertyList(*root);
    ASSERT_EQ(0, binary.compare(0, 8, "bplist00"));
    const auto again = parsePropertyList(binary.data(), binary.size());
    ASSERT_TRUE(again);
    // The binary form must keep the order of the keys, or the positions used below would point at
    // other values.
    ASSERT_EQ(root->keys, again->keys);
    EXPECT_EQ(root->items[0].text, again->items[0].text);
    EXPECT_EQ(-7, again->items[1].integer);
    EXPECT_TRUE(again->items[2].bigUnsigned);
    EXPECT_EQ(70000, again->items[3].integer);
    EXPECT_EQ(0.25, again->items[4].real);
    // 8466 days of 86400 seconds, plus 32702 seconds for 09:05:02, make 731495102.
    EXPECT_EQ(731495102.0, again->items[6].real); // seconds since 2001-01-01
    // The explicit length is needed because the data starts with a zero byte.
    EXPECT_EQ(std::string("\0\1\2\xff", 4), again->items[7].text);
    EXPECT_EQ(Kind::Dictionary, again->items[8].items[1].kind);

    // libplist reads the same file to the same values.
    plist_t other = nullptr;
    plist_from_memory(binary.data(), static_cast<uint32_t>(binary.size()), &other);
    ASSERT_NE(nullptr, other);
    char* text = nullptr;
    // libplist hands out a copy of the string that the caller has to free. The item it comes from
    // still belongs to the tree and goes with plist_free() at the end.
    plist_get_string_val(plist_dict_get_item(other, "s"), &text);
    EXPECT_STREQ(root->items[0].text.c_str(), text);
    std::free(text);
    int64_t when = 0;
    int32_t sec = 0, usec = 0;
    // libplist also counts dates from 2001, so the value can be compared without shifting it.
    plist_get_date_val(plist_dict_get_item(other, "d"), &sec, &usec);
    when = sec;
    EXPECT_EQ(731495102, when);
    plist_free(other);
}

// The binary form holds UTF-16: a byte that starts no well-formed UTF-8 sequence is written
// as U+FFFD, each on its own, and never turns into a character of its own making.
TEST(PropertyListBinary, BytesThatAreNoUtf8AreWrittenAsReplacementCharacters)
{
    const std::string r = "\xEF\xBF\xBD";
    // The count of replacements equals the count of bad bytes: the cut-off "\xE2\x82" gives two,
    // not one for the whole broken sequence. Reading goes on after them, so the "z" survives. The
    // last row is well-formed and must come back unchanged.
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"a\xF5\x80\x80", "a" + r + r + r},     // a lead byte above U+10FFFF's
        {"\xFF\x80\x80z", r + r + r + "z"},
        {"\xF8\x88\x80\x80", r + r + r + r},
        {"\xC0\xAF", r + r},                    // overlong "/"
        {"\xED\xA0\x80", r + r + r},             // a surrogate
        {"\xE2\x82", r + r},                    // cut short
        {"\xE2\x82\xAC\xF0\x9F\x98\x80", "\xE2\x82\xAC\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        // A single string is a complete property list, so no dictionary is needed around it.
        PropertyListNode node;
        node.kind = Kind::String;
        node.text = c.text;
        const std::string binary = writeBinaryPropertyList(node);
        const auto again = parsePropertyList(binary.data(), binary.size());
        ASSERT_TRUE(again) << c.expected;
        EXPECT_EQ(c.expected, again->text);
    }
}

TEST(PropertyListBinary, CircularContainersAndBadTablesAreRefusedSharedOnesRead)
{
    const std::string header = "bplist00";
    const auto trailer = [](unsigned char offsetSize, unsigned char refSize, uint64_t count, uint64_t top,
                            uint64_t table) {
        std::string t(6, '\0');
        t += static_cast<char>(offsetSize);
        t += static_cast<char>(refSize);
        for (uint64_t v : {count, top, table})
            for (int i = 7; i >= 0; --i)
                t += static_cast<char>((v >> (8 * i)) & 0xFF);
        return t;
    };
    // An array holding itself.
    std::string cycle = header + "\xA1\x00" + "\x08" + trailer(1, 1, 1, 0, 10);
    EXPECT_FALSE(parsePropertyList(cycle.data(), cycle.size()));
    // Two references to one array: no cycle, it reads as two copies.
    std::string shared = header + "\xA2\x01\x01" + "\xA0" + "\x08\x0B" + trailer(1, 1, 2, 0, 12);
    const auto copies = parsePropertyList(shared.data(), shared.size());
    ASSERT_TRUE(copies);
    EXPECT_EQ("[[],[],]", describe(*copies));
    // The same table without the sharing reads.
    std::string single = header + "\xA1\x01" + "\xA0" + "\x08\x0A" + trailer(1, 1, 2, 0, 11);
    EXPECT_TRUE(parsePropertyList(single.data(), single.size()));
    // Offsets and counts that point outside the file.
    std::string outside = header + "\xA1\x01" + "\xA0" + "\x08\x7F" + trailer(1, 1, 2, 0, 11);
    EXPECT_FALSE(parsePropertyList(outside.data(), outside.size()));
    std::string huge = header + "\xAF\x13\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF" + "\x08" + trailer(1, 1, 1, 0, 18);
    EXPECT_FALSE(parsePropertyList(huge.data(), huge.size()));
}

} // namespace
