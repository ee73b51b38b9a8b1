// File sizes, percent-escaped paths, network-share paths and USB ids from device paths.

#include "PathUtils.h"

#include "CaseName.h"
#include "DevicePathPattern.h"
#include "TestUtils.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = boost::filesystem;
using Quenlar::PathUtils;
using qnl::test::TempDir;
using qnl::test::writeFile;

namespace {


// ---------------------------------------------------------------------------------------
// getFileSize

class FileSize : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The literal is split so that \0 does not swallow the following digits as an octal
        // escape. The explicit length keeps the NUL and what follows it: 4 + 1 + 2 = 7 bytes.
        writeFile(dir / "seven.bin", std::string("1234\0" "67", 7));
        writeFile(dir / "empty", "");
        fs::create_directory(dir / "folder");
        writeFile(dir / "folder/inner", "abc");
        ASSERT_EQ(0, ::mkfifo((dir / "fifo").c_str(), 0600));
        fs::create_symlink(dir / "seven.bin", dir / "link");
        // A relative target is resolved from the link's own folder, not from the current one.
        fs::create_symlink("seven.bin", dir / "relative-link");
        fs::create_symlink(dir / "link", dir / "link-to-link");
        fs::create_symlink(dir / "missing", dir / "dangling");
        fs::create_symlink(dir / "folder", dir / "folder-link");
        // A link may be made before its target exists, so the two can point at each other.
        // Following either one never ends, and the system reports a loop.
        fs::create_symlink(dir / "loop-b", dir / "loop-a");
        fs::create_symlink(dir / "loop-a", dir / "loop-b");
    }
    TempDir dir;
};

TEST_F(FileSize, RegularFilesAnswerTheirSizeEverythingElseZero)
{
    // Links count as what they finally lead to, so the size is 7 even through two links and never
    // the length of the link itself. Folders, the FIFO and the device exist but have no file size
    // to give, and get the same zero as missing or empty files.
    const std::pair<std::string, std::uint64_t> cases[] = {
        {dir / "seven.bin", 7},         {dir / "link", 7},
        {dir / "link-to-link", 7},      {dir / "folder/inner", 3},
        {dir / "folder/../seven.bin", 7}, {dir / "empty", 0},
        {dir / "missing", 0},           {"", 0},
        {dir / "folder", 0},            {dir / "folder-link", 0},
        {dir / "fifo", 0},              {dir / "dangling", 0},
        {"/dev/null", 0},               {dir / "missing/deeper/file", 0},
        // A regular file where a folder is expected is "not found", not an error.
        {dir / "seven.bin/below", 0},
    };
    for (const auto& [path, size] : cases)
        EXPECT_EQ(size, PathUtils::getFileSize(path)) << path;
}

TEST_F(FileSize, RelativePathsFromTheCurrentFolder)
{
    // The current folder belongs to the whole process, so it is put back for the tests that
    // follow. EXPECT rather than ASSERT lets a wrong size still reach the line that restores it.
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    EXPECT_EQ(7u, PathUtils::getFileSize("relative-link"));
    EXPECT_EQ(3u, PathUtils::getFileSize("folder/inner"));
    fs::current_path(before);
}

TEST_F(FileSize, StatusFailuresOtherThanMissingReachTheCaller)
{
    // Three failures that say nothing about whether the file exists: a link loop, a name of 5000
    // characters, and a folder name of 300 characters, over the usual limit of 255 for one
    // component though the path as a whole is short.
    EXPECT_THROW(PathUtils::getFileSize(dir / "loop-a"), fs::filesystem_error);
    EXPECT_THROW(PathUtils::getFileSize(dir / std::string(5000, 'n')), fs::filesystem_error);
    EXPECT_THROW(PathUtils::getFileSize(dir / (std::string(300, 'c') + "/x")), fs::filesystem_error);
}

TEST_F(FileSize, FolderWithoutSearchPermissionThrows)
{
    // The temporary folder stays open to other users, so the refusal comes from the inner folder
    // alone. That one can be read but not searched: mode 0600 lacks the execute bit needed to look
    // up a name inside it.
    fs::permissions(dir.path(), fs::perms(0755));
    fs::permissions(dir / "folder", fs::perms(0600));
    const std::string inner = dir / "folder/inner";
    // Without search permission a missing file cannot be told from an existing one, so this path
    // must throw as well and not answer zero.
    const std::string missing = dir / "folder/missing";
    // Root passes such permission checks, so the calls run in a process with ordinary rights. Its
    // exit code is the number of calls that returned without throwing, and zero means that both
    // threw.
    EXPECT_EQ(0, qnl::test::exitCodeAsOrdinaryUser([&] {
        int failures = 0;
        for (const std::string& path : {inner, missing}) {
            try {
                PathUtils::getFileSize(path);
                ++failures;
            } catch (const fs::filesystem_error&) {
            }
        }
        return failures;
    }));
}

// ---------------------------------------------------------------------------------------
// getShortPath

struct EscapeCase {
    const char* name;
    std::string path;
    std::string escaped;
};

void PrintTo(const EscapeCase& c, std::ostream* out)
{
    *out << c.name;
}

class ShortPath : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(ShortPath, EscapesWhatMayNotStandInAUrl)
{
    EXPECT_EQ(GetParam().escaped, PathUtils::getShortPath(GetParam().path)) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShortPath,
    ::testing::Values(
        EscapeCase{"Empty", "", ""},
        EscapeCase{"UnreservedKept", "/Users/ann/Library:Quenlar/0123456789/abcXYZ",
                   "/Users/ann/Library:Quenlar/0123456789/abcXYZ"},
        EscapeCase{"Spaces", "/Application Support/Quenlar Dorvel", "/Application%20Support/Quenlar%20Dorvel"},
        EscapeCase{"OnlySpaces", "  ", "%20%20"},
        // URL marks and reserved characters may stand in a URL.
        EscapeCase{"UrlMarksAndReserved", "-_.!~*'();?@&=+$,#", "-_.!~*'();?@&=+$,#"},
        EscapeCase{"UnsafeCharacters", "\"%<>[\\]^`{|}", "%22%25%3C%3E%5B%5C%5D%5E%60%7B%7C%7D"},
        EscapeCase{"PercentSign", "100%20", "100%2520"},
        EscapeCase{"ControlCharacters", "a\tb\nc\x7f" "d", "a%09b%0Ac%7Fd"},
        // Every UTF-8 byte of a character beyond ASCII: two, three and four bytes.
        EscapeCase{"TwoByteUtf8", "/caf\xC3\xA9", "/caf%C3%A9"},
        EscapeCase{"ThreeAndFourByteUtf8", "\xE2\x82\xAC/\xF0\x9F\x8E\xA7", "%E2%82%AC/%F0%9F%8E%A7"},
        // The text ends at the first NUL byte.
        EscapeCase{"EndsAtNul", std::string("/a b\0/c d", 9), "/a%20b"},
        // Not UTF-8: no text to escape.
        EscapeCase{"InvalidByte", "/bad\xFF", ""}, EscapeCase{"Overlong", "/overlong\xC0\xAF", ""},
        EscapeCase{"CutSequence", "/cut\xE2\x82", ""}),
    qnl::test::RowName());

// ---------------------------------------------------------------------------------------
// isNetworkSharePath

TEST(NetworkSharePath, OnlyTwoBackslashesOrLowerCaseSmb)
{
    // Only the start of the text decides: the bare prefixes already count, with no server named
    // after them. Nothing is trimmed or changed in case first, so a leading space or a capital
    // letter is enough for a no.
    const std::pair<std::string, bool> cases[] = {
        {"\\\\server\\share", true}, {"\\\\", true},       {"smb://server/share", true}, {"smb://", true},
        {"", false},                 {"\\", false},        {"\\server", false},          {"/\\\\server", false},
        {"//server/share", false},   {"smb:/server", false}, {"smb:", false},            {"SMB://server", false},
        {"Smb://server", false},     {"smb:\\\\server", false}, {"afp://server", false},  {"nfs://server", false},
        {" smb://server", false},    {"/Volumes/share", false}, {"smb//", false},
    };
    for (const auto& [path, share] : cases)
        EXPECT_EQ(share, PathUtils::isNetworkSharePath(path)) << path;
}

// ---------------------------------------------------------------------------------------
// get_vid_pid_from_device_path

struct DeviceCase {
    const char* name;
    std::wstring path;
    bool found;
    unsigned short vendor;
    unsigned short product;
};

void PrintTo(const DeviceCase& c, std::ostream* out)
{
    *out << c.name;
}

// Each case gives the expected ids next to the result, and a miss expects zero for both.
class DevicePath : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(DevicePath, TakesTheFirstLowerCaseMatch)
{
    // Both ids are written in every case, also on a miss.
    unsigned short vendor = 0x1111;
    // The starting values differ from each other and from every expected id, so an id that was
    // left unwritten shows up as a failure.
    unsigned short product = 0x2222;
    EXPECT_EQ(GetParam().found, Quenlar::get_vid_pid_from_device_path(GetParam().path, vendor, product));
    EXPECT_EQ(GetParam().vendor, vendor);
    EXPECT_EQ(GetParam().product, product);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DevicePath,
    ::testing::Values(
        DeviceCase{"Bare", L"vid_012a_pid_c056", true, 0x012a, 0xc056},
        DeviceCase{"HidInterfacePath", L"\\\\?\\hid#vid_012a_pid_c056&mi_03#7&2b9a&0&0000#{4d1e55b2}", true, 0x012a,
                   0xc056},
        DeviceCase{"ZeroIds", L"usb:vid_0000_pid_0000", true, 0, 0},
        DeviceCase{"OneDigitEach", L"vid_1_pid_2", true, 1, 2},
        DeviceCase{"UpperCaseMarksAndDigits", L"VID_012A_PID_C056", false, 0, 0},
        DeviceCase{"UpperCaseProductDigit", L"vid_012a_pid_C056", false, 0, 0},
        DeviceCase{"UpperCaseVendorDigit", L"vid_012A_pid_c056", false, 0, 0},
        DeviceCase{"UpperCaseMarks", L"VID_012a_PID_c056", false, 0, 0},
        DeviceCase{"AmpersandForUnderscore", L"vid_012a&pid_c056", false, 0, 0},
        DeviceCase{"EmptyVendor", L"vid__pid_c056", false, 0, 0},
        DeviceCase{"EmptyProduct", L"vid_012a_pid_", false, 0, 0},
        DeviceCase{"Empty", L"", false, 0, 0},
        // The product group stops at the first character that is no lower-case hex digit.
        DeviceCase{"ProductStopsAtNonHex", L"vid_1_pid_c05g", true, 0x1, 0xc05},
        DeviceCase{"ProductStopsAtUpperCase", L"vid_1_pid_c05F", true, 0x1, 0xc05},
        // Longer groups keep their low 16 bits; beyond the largest long, all ones.
        DeviceCase{"LongGroupsKeepLow16Bits", L"vid_12345_pid_0000c056", true, 0x2345, 0xc056},
        DeviceCase{"BeyondLongSaturates", L"vid_ffffffffffffffff0_pid_1", true, 0xffff, 1},
        DeviceCase{"LargestLongLow16Bits", L"vid_7fffffffffff1234_pid_1", true, 0x1234, 1},
        // The first match decides; a failed start does not hide a later one.
        DeviceCase{"FirstMatchDecides", L"vid_0001_pid_0002#vid_0003_pid_0004", true, 1, 2},
        DeviceCase{"FailedStartThenMatch", L"vid_zz_pid_1#vid_0005_pid_0006", true, 5, 6},
        DeviceCase{"SecondVendorMark", L"vid_0001_vid_0002_pid_0003", true, 2, 3},
        // Nothing after the first NUL character is searched.
        DeviceCase{"NulBeforeMatch", std::wstring(L"hid#\0vid_012a_pid_c056", 22), false, 0, 0},
        DeviceCase{"NulInsideProduct", std::wstring(L"vid_012a_pid_c0\0" L"56", 18), true, 0x012a, 0xc0},
        // Characters beyond ASCII around the match.
        DeviceCase{"BeyondAscii", L"\u00e9\U0001F3A7vid_abcd_pid_ef01\u00e9", true, 0xabcd, 0xef01}),
    qnl::test::RowName());

// A group far longer than any real device path, on a small stack: the answer comes from the
// saturated value, and nothing recurses per character.
TEST(DevicePathLongInput, GivesTheSaturatedIdOnASmallStack)
{
    struct Case {
        std::wstring path;
        bool found;
        unsigned short vendor;
        unsigned short product;
    };
    // As a number this is far beyond the largest long, so the expected id is 0xffff and not
    // 0xaaaa, the last four digits.
    const std::wstring digits(30000, L'a');
    // The third and fourth cases read the whole run of digits and then fail, once for good and
    // once with a later match to be found. In the last one 30000 leading zeros add nothing to the
    // value, so it must not count as too large.
    const std::vector<Case> cases = {
        {L"hid#vid_" + digits + L"_pid_c056", true, 0xffff, 0xc056},
        {L"vid_012a_pid_" + digits, true, 0x012a, 0xffff},
        {L"vid_" + digits + L"_pid_", false, 0, 0},
        {L"vid_" + digits + L"#vid_0001_pid_0002", true, 1, 2},
        {L"vid_" + std::wstring(30000, L'0') + L"1234_pid_1", true, 0x1234, 1},
    };
    // 256 KiB spread over 30000 characters is less than 9 bytes for each, too little for a call
    // per character. A recursive matcher would overflow this stack.
    qnl::test::runOnThreadWithStack(256 * 1024, [&] {
        for (const Case& c : cases) {
            unsigned short vendor = 7;
            unsigned short product = 7;
            // The message gives the length, as the path itself would fill the output with 30000
            // characters.
            EXPECT_EQ(c.found, Quenlar::get_vid_pid_from_device_path(c.path, vendor, product)) << c.path.size();
            EXPECT_EQ(c.vendor, vendor) << c.path.size();
            EXPECT_EQ(c.product, product) << c.path.size();
        }
    });
}

TEST(DevicePathAgainstRegex, AnswersAsThePatternOnManyTexts)
{
    // Texts made of the pattern's own skeleton, its near misses and noise, so that many of
    // them match somewhere and many just fail to.
    const std::vector<std::wstring> vendorMarks = {L"vid_", L"vid_", L"vid_", L"VID_", L"vid", L"id_", L"vvid_"};
    const std::vector<std::wstring> productMarks = {L"_pid_", L"_pid_", L"_pid_", L"_PID_", L"_pid", L"pid_",
                                                    L"&pid_", L"__pid_"};
    // The lower-case hex digits stand twice to make them likely: 32 of the 38 characters continue
    // a group and the other six end it.
    const std::wstring digits = L"0123456789abcdef0123456789abcdefAFgx_v";
    // The NUL is built with a count because a plain literal would convert to an empty string. The
    // long digit run at the end can follow a product group and push it past the largest long.
    const std::vector<std::wstring> noise = {
        L"#", L"&", L" ", L"-", L"+", L"0x", L"\\?\\hid", std::wstring(1, L'\0'), L"\u00e9", L"\U0001F3A7",
        std::wstring(1, static_cast<wchar_t>(-1)), L"_", L"v", L"a", L"12345678901234567"};
    // A fixed seed repeats the same texts on every run of the same build, so a failing index can
    // be looked at again. Another standard library may draw different ones, since the
    // distributions are not specified exactly.
    std::mt19937 random(20240611);
    // Returns a reference into the list, so it may only be given lists that outlive the use of the
    // result.
    const auto pick = [&](const auto& list) -> const std::wstring& {
        return list[std::uniform_int_distribution<std::size_t>(0, list.size() - 1)(random)];
    };
    const auto run = [&] {
        std::wstring text;
        // A run may be empty, which gives texts such as "vid__pid_" that must not match for lack
        // of digits.
        for (int n = std::uniform_int_distribution<int>(0, 6)(random); n > 0; --n)
            text += digits[std::uniform_int_distribution<std::size_t>(0, digits.size() - 1)(random)];
        return text;
    };
    int matched = 0;
    constexpr int kTexts = 20000;
    for (int i = 0; i < kTexts; ++i) {
        std::wstring path;
        // Up to three pieces, a third of them noise. No piece at all gives the empty text, and
        // several allow a failed start before a later match.
        for (int n = std::uniform_int_distribution<int>(0, 3)(random); n > 0; --n) {
            if (std::uniform_int_distribution<int>(0, 2)(random) == 0)
                path += pick(noise);
            else
                path += pick(vendorMarks) + run() + pick(productMarks) + run();
        }
        // The two sides start from different values, so if either function left an id unwritten,
        // also on a miss, the comparison would fail.
        unsigned short vendor = 1;
        unsigned short product = 1;
        unsigned short expectedVendor = 2;
        unsigned short expectedProduct = 2;
        // The regular expression serves as the reference, and the function under test has to agree
        // with it on the result and on both ids.
        const bool expected = qnl::test::vidPidByRegex(path, expectedVendor, expectedProduct);
        ASSERT_EQ(expected, Quenlar::get_vid_pid_from_device_path(path, vendor, product)) << i;
        ASSERT_EQ(expectedVendor, vendor) << i;
        ASSERT_EQ(expectedProduct, product) << i;
        matched += expected ? 1 : 0;
    }
    // The table must exercise both answers, or it guards nothing.
    EXPECT_GT(matched, kTexts / 20);
    // With 20000 texts, more than 1000 and fewer than 16000 must match. A change to the tables
    // above that tips the balance fails here.
    EXPECT_LT(matched, kTexts * 4 / 5);
}

} // namespace
