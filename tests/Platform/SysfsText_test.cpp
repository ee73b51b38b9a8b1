/*
 * Pins down two helpers for reading small kernel attribute files: parseHex turns text into a
 * number of limited width, and read returns a file's text or an errno. The hex cases run from a
 * table, the reads against files in a temporary directory.
 */
#include "linux/SysfsText.h"
#include "TestUtils.h"

#include <gtest/gtest.h>

#include <cerrno>

using qnl::platform::sysfs::parseHex;

namespace {

struct HexCase {
    const char* text;
    // The value must fit into this many bits, however many digits the text has.
    unsigned bits;
    std::optional<std::uint64_t> value;
};

class SysfsHex : public ::testing::TestWithParam<HexCase> {};

TEST_P(SysfsHex, Parses)
{
    EXPECT_EQ(GetParam().value, parseHex(GetParam().text, GetParam().bits)) << GetParam().text;
}

// Leading zeros cost nothing: 00000000FFFFFFFF has 16 digits and still fits 32 bits, while
// 100000000 needs 33. 8000000000000000 sets bit 63 and so fails at 63 bits. Prefix, sign, blank or
// a trailing letter such as g spoils the whole text.
INSTANTIATE_TEST_SUITE_P(
    Cases, SysfsHex,
    ::testing::Values(HexCase{"046d", 63, 0x46d}, HexCase{"C52B", 63, 0xc52b}, HexCase{"0000", 63, 0},
                      HexCase{"1012a", 63, 0x1012a}, HexCase{"0000046D", 32, 0x46d},
                      HexCase{"FFFFFFFF", 32, 0xffffffffu}, HexCase{"100000000", 32, std::nullopt},
                      HexCase{"00000000FFFFFFFF", 32, 0xffffffffu}, HexCase{"7fffffffffffffff", 63, 0x7fffffffffffffff},
                      HexCase{"8000000000000000", 63, std::nullopt}, HexCase{"ffffffffffffffff", 64, ~0ull},
                      HexCase{"10000000000000000", 64, std::nullopt}, HexCase{"", 63, std::nullopt},
                      HexCase{"0x12", 63, std::nullopt}, HexCase{" 12", 63, std::nullopt},
                      HexCase{"12g", 63, std::nullopt}, HexCase{"-1", 63, std::nullopt}));

TEST(SysfsRead, AbsentEmptyAndTrailingLineFeed)
{
    qnl::test::TempDir dir;
    qnl::test::writeFile(dir / "one", "text\n");
    qnl::test::writeFile(dir / "two", "two lines\n\n");
    qnl::test::writeFile(dir / "empty", "");
    const auto missing = qnl::platform::sysfs::read(dir / "missing");
    // An absent file is no error: error stays 0 and only the missing text tells it from an empty
    // file, which gives "".
    EXPECT_EQ(0, missing.error);
    EXPECT_FALSE(missing.text);
    EXPECT_EQ("text", qnl::platform::sysfs::read(dir / "one").text);
    // Just one line feed is taken off, so the second of the two stays.
    EXPECT_EQ("two lines\n", qnl::platform::sysfs::read(dir / "two").text);
    EXPECT_EQ("", qnl::platform::sysfs::read(dir / "empty").text);
    EXPECT_EQ(EISDIR, qnl::platform::sysfs::read(dir.path()).error);
}

} // namespace
