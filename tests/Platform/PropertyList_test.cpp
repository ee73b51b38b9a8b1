// The property-list reader and the binary writer.

#include "platform/PropertyList.h"

#include "TestUtils.h"

#include <gtest/gtest.h>

#include <plist/plist.h>

#include <cstring>
#include <string>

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

// A general XML parser would turn CR LF into LF, but this reader keeps both characters. The
// internal subset in the DOCTYPE row declares an entity whose value is ">", so the end of the
// declaration cannot be found by looking for the first ">". The refused rows all expect no
// document at all, not the part read before the mistake.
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
};

class PropertyListText : public ::testing::TestWithParam<TextCase> {};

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

TEST(PropertyListBinary, SharedOrCircularContainersAndBadTablesAreRefused)
{
    const std::string header = "bplist00";
    // Builds the 32 bytes that close a binary list: six zeros, the two sizes, then the object
    // count, the top object and the start of the offset table, each as eight bytes with the
    // highest first. Offsets count from the start of the file, header included, so a change in the
    // bytes before the trailer means a new value for the table.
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
    // Two references to one array: expanded twice it could double at every level.
    std::string shared = header + "\xA2\x01\x01" + "\xA0" + "\x08\x0B" + trailer(1, 1, 2, 0, 12);
    // Both references name object 1, the empty array at offset 11, and the offset table starts
    // right after it at 12. The list is well-formed in every other respect, so the refusal comes
    // from the sharing.
    EXPECT_FALSE(parsePropertyList(shared.data(), shared.size()));
    // The same table without the sharing reads.
    std::string single = header + "\xA1\x01" + "\xA0" + "\x08\x0A" + trailer(1, 1, 2, 0, 11);
    // One reference fewer moves the empty array to offset 10 and the table to 11. That this reads
    // shows that the hand-made layout itself is sound.
    EXPECT_TRUE(parsePropertyList(single.data(), single.size()));
    // Offsets and counts that point outside the file.
    std::string outside = header + "\xA1\x01" + "\xA0" + "\x08\x7F" + trailer(1, 1, 2, 0, 11);
    // The second offset is 127, while the whole file is 45 bytes long.
    EXPECT_FALSE(parsePropertyList(outside.data(), outside.size()));
    // The array's count is given in eight bytes as 2^63 - 1. Multiplying it by an entry size could
    // overflow, so it has to be held against the bytes that are left before anything is read or
    // reserved.
    std::string huge = header + "\xAF\x13\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF" + "\x08" + trailer(1, 1, 1, 0, 18);
    EXPECT_FALSE(parsePropertyList(huge.data(), huge.size()));
}

} // namespace
