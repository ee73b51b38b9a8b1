// Zip archives: what zipFiles writes, read back by an independent reader (Python's zipfile),
// and what the readers do with archives written elsewhere, damaged or hostile.

#include "ArchiveUtils.h"
#include "InternalZipArchive.h"
#include "PathUtils.h"

#include "HexText.h"
#include "TestUtils.h"
#include "ScopedOverrides.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = boost::filesystem;
using Quenlar::ArchiveUtils;
using Quenlar::PathUtils;
using qnl::test::TempDir;
using qnl::test::exists;
using qnl::test::fixture;
using qnl::test::listFolder;
using qnl::test::programOnPath;
using qnl::test::readFile;
using qnl::test::runProcess;
using qnl::test::writeFile;

namespace {

// Undoes the hex that the Python tool prints, two digits to a byte, so "612e" becomes "a.". The
// bound i + 1 < size leaves out an odd last digit, an empty string gives an empty one, and
// std::stoi throws on a pair that does not begin with a number.
std::string fromHex(const std::string& hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// std::getline reports no empty field after a final separator, so the last branch adds it: "a||"
// gives "a" and "" from the loop and one more "" afterwards, three parts in all. inspect() tells
// lines apart by their number of parts, so a lost empty field would make it skip a line. An empty
// text gives no parts.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, separator);)
        parts.push_back(part);
    if (!text.empty() && text.back() == separator)
        parts.push_back("");
    return parts;
}

// One entry as the Python reader reports it. The counts and codes start at -1 because 0 is a real
// answer that the tests expect for extra fields, comments and flags; a value that was not filled
// in can then not pass for it.
struct SeenEntry {
    // The bytes stored in the archive, while shown below has been through zipfile's own decoding,
    // which depends on the UTF-8 flag. The two agree only when a name is flagged correctly or is
    // plain ASCII.
    std::string name;
    std::string date; // "y,m,d,H,M,S" as the reader decodes the stored MS-DOS time stamp
    int method = -1;
    int centralExtra = -1;
    int localExtra = -1;
    int comment = -1;
    int flags = -1;
    std::string data;
    std::string shown; // the name as zipfile gives it to its caller
    int madeBy = -1;   // host system << 8 | format version
    unsigned long externalAttributes = 0;
};

// When the reader fails, readable stays false, entries stays empty and output holds what it
// printed. That is why the tests print output along with a wrong number of entries.
struct SeenArchive {
    bool readable = false;
    int comment = -1;
    std::vector<SeenEntry> entries;
    std::string test; // "OK" when every entry's CRC matches
    std::string output;
};

// Runs the Python tool on the archive and sorts its lines by shape: two fields are the archive's
// comment or the CRC test, twelve are an entry, and other lines are passed over. A non-zero exit
// code returns early, with only output filled in.
SeenArchive inspect(const std::string& archive)
{
    SeenArchive seen;
    const auto result = runProcess({programOnPath("python3"), fixture("zip/ziptool.py"), "inspect", archive});
    seen.output = result.output;
    if (result.exitCode != 0)
        return seen;
    seen.readable = true;
    std::stringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        // Names and data arrive as hex, so a "|" or a line break inside an entry cannot upset this
        // splitting.
        const auto fields = split(line, '|');
        if (fields.size() == 2 && fields[0] == "comment")
            seen.comment = std::stoi(fields[1]);
        else if (fields.size() == 2 && fields[0] == "test")
            seen.test = fields[1];
        else if (fields.size() == 12) {
            SeenEntry e;
            e.name = fromHex(fields[0]);
            e.date = fields[1];
            e.method = std::stoi(fields[2]);
            e.centralExtra = std::stoi(fields[3]);
            e.localExtra = std::stoi(fields[4]);
            e.comment = std::stoi(fields[5]);
            e.flags = std::stoi(fields[6]);
            e.data = fromHex(fields[8]);
            e.shown = fromHex(fields[9]);
            e.madeBy = std::stoi(fields[10]);
            e.externalAttributes = std::stoul(fields[11]);
            seen.entries.push_back(e);
        }
    }
    return seen;
}

// One entry for make() to write. The default method 8 is deflate; the tests also use 0 for stored
// data, 12 for bzip2 and 14 for LZMA. A name ending in "/" with empty data makes a folder entry.
struct MadeEntry {
    std::string name;
    std::string data;
    int method = 8;
    int flags = 0;
};

// Writes an archive with Python's zipfile, an independent writer.
void make(const std::string& archive, const std::vector<MadeEntry>& entries)
{
    // One line for each entry: name, data, method and flags between colons. Name and data go as
    // hex, so a colon, a line break or a NUL in them does not break the list.
    std::string listing;
    for (const auto& e : entries)
        listing += qnl::test::hexOf(e.name) + ":" + qnl::test::hexOf(e.data) + ":" + std::to_string(e.method) + ":"
                   + std::to_string(e.flags) + "\n";
    const std::string listPath = archive + ".list";
    writeFile(listPath, listing);
    const auto result = runProcess({programOnPath("python3"), fixture("zip/ziptool.py"), "make", archive, listPath});
    // Removed before the assertion, which leaves the function when it fails. ArchiveSafety lists
    // the folder the archive lies in and would trip over a list file left there.
    fs::remove(listPath);
    // A failed ASSERT returns from this helper only, not from the test that called it. The test
    // goes on, with the failure recorded, and meets an archive that is missing or incomplete.
    ASSERT_EQ(result.exitCode, 0) << result.output;
}

// Overwrites in place: patched("abcdef", 2, "XY") gives "abXYef". The length stays the same as
// long as the new bytes end inside the old ones, so the offsets in the archive's headers still
// lead to the right places. An offset past the end throws.
std::string patched(std::string bytes, std::size_t offset, const std::string& with)
{
    bytes.replace(offset, with.size(), with);
    return bytes;
}

// Bytes that deflate cannot shrink, and the same ones on every run because the start value is
// fixed. The unsigned arithmetic wraps at 32 bits by definition.
std::string noise(std::size_t size)
{
    std::string bytes;
    unsigned state = 12345;
    while (bytes.size() < size) {
        state = state * 1103515245u + 12345u;
        // Takes bits 23 to 30 of the state. The low bits of such a generator repeat after a few
        // steps, the lowest just alternates, and would give data that compresses after all.
        bytes += static_cast<char>(state >> 23);
    }
    return bytes;
}

// Sets access and modification time alike, to whole seconds. With ofLink the time goes to the
// symbolic link itself; without it the call follows the link and stamps the target.
void setModificationTime(const std::string& path, std::time_t seconds, bool ofLink = false)
{
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, ofLink ? AT_SYMLINK_NOFOLLOW : 0), 0) << path;
}

// Changes the zone of the whole process, and it stays changed after the test, so a test whose
// expected dates depend on the zone sets it first. tzset() makes the C library take up the new
// value of TZ.
void useTimeZone(const char* zone)
{
    ::setenv("TZ", zone, 1);
    ::tzset();
}

// Text that compresses like a log but not trivially.
std::string logText(std::size_t size, unsigned seed = 1)
{
    // The text depends on size and seed alone, so a test may call this again with the same
    // arguments instead of keeping the text for its comparison.
    std::string text;
    unsigned state = seed;
    while (text.size() < size) {
        state = state * 1103515245u + 12345u;
        text += "2024-05-0" + std::to_string(state % 9 + 1) + " 12:" + std::to_string(state % 60)
                + " INFO Quenlar.Daemon - device " + std::to_string(state % 9973) + " answered\n";
    }
    // The loop stops only after passing the size, by up to a line, so the end is cut off.
    // ArchiveBlocks needs the exact size to tell 10,239 bytes from 10,240.
    text.resize(size);
    return text;
}

// Joins the paths below a folder and the contents of its regular files into one string, so that
// comparing two snapshots shows a file that was added, removed or changed.
std::string snapshot(const std::string& folder)
{
    std::string all;
    for (fs::recursive_directory_iterator it(folder), end; it != end; ++it) {
        all += it->path().string() + "\n";
        // symlink_status() looks at the entry itself. A link is then listed but not read through,
        // and a FIFO is not opened, which would wait for a writer.
        if (fs::is_regular_file(it->symlink_status()))
            all += readFile(it->path().string()) + "\n";
    }
    return all;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// getPathFilename

struct FilenameCase {
    const char* path;
    std::string expected;
};

// GoogleTest prints the parameter of a failed test with this operator; without it the message
// would show the raw bytes of the struct. The other case types below have one for the same reason.
std::ostream& operator<<(std::ostream& out, const FilenameCase& c)
{
    return out << '"' << c.path << '"';
}

class PathFilename : public ::testing::TestWithParam<FilenameCase> {};

TEST_P(PathFilename, GivesTheLastComponentInTheBuffer)
{
    char buffer[1024];
    // Fills the buffer with a visible character, so that a missing terminator shows up as trailing
    // "x" and is not hidden by a zero that happened to lie there.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(PathUtils::getPathFilename(buffer, GetParam().path), 0);
    EXPECT_EQ(std::string(buffer), GetParam().expected);
}

// A path ending in a slash has "." as its last component, the root gives itself, and the empty
// path gives an empty name. zipFiles takes its entry names by the same rule: a folder given as
// "sub/" becomes an entry named ".".
INSTANTIATE_TEST_SUITE_P(Paths, PathFilename, ::testing::Values(
    FilenameCase {"/var/log/Varnick.log", "Varnick.log"},
    FilenameCase {"relative/dir/a.txt", "a.txt"},
    FilenameCase {"plain.txt", "plain.txt"},
    FilenameCase {"logs/", "."},
    FilenameCase {"/", "/"},
    FilenameCase {"", ""},
    FilenameCase {"C:\\logs\\a.txt", "C:\\logs\\a.txt"}, // a backslash is an ordinary character
    FilenameCase {"/a/Zürich.log", "Zürich.log"},
    FilenameCase {"/a/.hidden", ".hidden"}));

TEST(PathFilenameBound, CutsAtTheBufferLessOneAndTerminates)
{
    const std::string longName(1500, 'n');
    char buffer[1024];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(PathUtils::getPathFilename(buffer, ("/tmp/" + longName).c_str()), 0);
    EXPECT_EQ(buffer[1023], '\0');
    // 1500 characters do not fit in 1024 bytes: 1023 are kept and the last byte is the terminator.
    // The name is cut without notice, since the answer is 0 as for a name that fits.
    EXPECT_EQ(std::string(buffer), longName.substr(0, 1023));

    // No argument states the size, yet the bound follows the caller's array: 4 bytes hold "abc" of
    // "abcdef" and the terminator.
    char small[4];
    PathUtils::getPathFilename(small, "/x/abcdef");
    EXPECT_EQ(std::string(small), "abc");
}

// Every short path over the characters that matter gives what Boost.Filesystem's
// filename() gives.
TEST(PathFilenameBound, AgreesWithBoostFilesystemOnEveryShortPath)
{
    const char alphabet[] = {'/', 'a', '.', '\\'};
    std::vector<std::string> paths {""};
    // Builds the paths length by length: the range from begin to end holds those of the last
    // length, and each is extended by all four characters. Seven rounds give 1 + 4 + 16 + ... +
    // 4^7 = 21,845 paths, from the empty one to those of seven characters.
    for (std::size_t begin = 0, length = 0; length < 7; ++length) {
        // Taken before the inner loop, because that loop appends to the same vector. Testing
        // against the growing size would run on into the paths just added.
        const std::size_t end = paths.size();
        for (std::size_t i = begin; i < end; ++i)
            for (char c : alphabet)
                paths.push_back(paths[i] + c);
        begin = end;
    }
    int mismatches = 0;
    for (const std::string& path : paths) {
        char buffer[1024];
        PathUtils::getPathFilename(buffer, path.c_str());
        const std::string expected = fs::path(path).filename().string();
        // The increment stands in the condition, so that every mismatch is counted while only the
        // first ten are printed. The order matters too: paths that agree must not reach the
        // increment.
        if (expected != buffer && ++mismatches <= 10)
            ADD_FAILURE() << "\"" << path << "\": \"" << buffer << "\", Boost: \"" << expected << "\"";
    }
    EXPECT_EQ(mismatches, 0) << "of " << paths.size();
}

// ---------------------------------------------------------------------------------------------
// zipFiles, read back independently

TEST(ZipFilesIndependentReader, EntriesHoldNamesContentsMethodAndNothingElse)
{
    // The expected date below is 12:26:40 UTC, and zipFiles stores local time, so the zone has to
    // be fixed first.
    useTimeZone("UTC0");
    TempDir dir;
    // The order counts, because entry i of the archive is compared with file i of this list. The
    // binary file states its length of 5, since it begins with a NUL at which a plain C string
    // would end.
    const std::vector<std::pair<std::string, std::string>> files {
        {"logs/Varnick.log", logText(50000)},
        {"Zürich.txt", "grüezi\n"},
        {"empty.log", ""},
        {"binary.bin", std::string("\0\1\2\xff\xfe", 5)},
    };
    std::vector<std::string> paths;
    for (const auto& [name, text] : files) {
        writeFile(dir / name, text);
        setModificationTime(dir / name, 1600000000); // 2020-09-13 12:26:40 UTC
        paths.push_back(dir / name);
    }
    const std::string archive = dir / "out.zip";
    ASSERT_TRUE(ArchiveUtils::zipFiles(paths, archive));

    const SeenArchive seen = inspect(archive);
    ASSERT_TRUE(seen.readable) << seen.output;
    EXPECT_EQ(seen.test, "OK");
    EXPECT_EQ(seen.comment, 0);
    ASSERT_EQ(seen.entries.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const SeenEntry& e = seen.entries[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.name, fs::path(files[i].first).filename().string()); // flat: no folder part
        EXPECT_EQ(e.data, files[i].second);
        // 8 is deflate, and it is expected for the empty file as well: the writer does not switch
        // to stored data when there is nothing to compress.
        EXPECT_EQ(e.method, 8);
        EXPECT_EQ(e.centralExtra, 0);
        EXPECT_EQ(e.localExtra, 0);
        EXPECT_EQ(e.comment, 0);
        EXPECT_EQ(e.flags & 1, 0); // not encrypted
        // The seconds are even, so nothing is lost to the format, which counts time in steps of
        // two seconds.
        EXPECT_EQ(e.date, "2020,9,13,12,26,40");
    }

    // A second independent reader agrees.
    const auto unzipTest = runProcess({programOnPath("unzip"), "-tq", archive});
    EXPECT_EQ(unzipTest.exitCode, 0) << unzipTest.output;
}

// ---------------------------------------------------------------------------------------------
// Entry names beyond ASCII: flagged as UTF-8, bytes unchanged

namespace {

// Bit 11 of an entry's general purpose flags, 1 << 11 = 2048. It tells a reader to take the name
// as UTF-8 instead of code page 437.
constexpr int kUtf8Flag = 0x800;

// Reads a two-byte header field, low byte first: the bytes 00 08 give 0x0800. The casts to
// unsigned char keep bytes from 0x80 up from turning negative, and at() throws if the archive is
// too short to hold the field.
unsigned littleEndian16(const std::string& bytes, std::size_t at)
{
    return static_cast<unsigned char>(bytes.at(at)) | static_cast<unsigned char>(bytes.at(at + 1)) << 8;
}

} // namespace

// The fixture was written by the writer as it was before names beyond ASCII were flagged,
// from these files and times: an archive of ASCII names must not change by a byte.
TEST(ZipFilesClassicForm, AsciiNamesGiveTheArchiveOfBefore)
{
    // Zone, names, contents, times and their order all go into the archive's bytes, so none of
    // them can be altered here without a new fixture.
    useTimeZone("UTC0");
    TempDir dir;
    const std::vector<std::pair<std::string, std::string>> files {
        {"Varnick.log", "2024-05-01 12:00:00 INFO Quenlar.Daemon - started\n"
                        "2024-05-01 12:00:01 INFO Quenlar.Daemon - device answered\n"},
        {"empty.log", ""},
        {"FullSystemInfo.txt", "Host: build-17\nOS: Debian 12\n"},
    };
    std::vector<std::string> paths;
    std::time_t mtime = 1600000000;
    for (const auto& [name, text] : files) {
        writeFile(dir / name, text);
        setModificationTime(dir / name, mtime);
        // Moves each file an hour and a second on, so that the three entries carry different
        // stamps: 12:26:40, then 13:26:41, which the two-second steps store as 13:26:40, then
        // 14:26:42.
        mtime += 3601;
        paths.push_back(dir / name);
    }
    ASSERT_TRUE(ArchiveUtils::zipFiles(paths, dir / "out.zip"));
    // Compared as hex, so that a failure prints readable text and the place of the first
    // difference can be found.
    EXPECT_EQ(qnl::test::hexOf(readFile(dir / "out.zip")), qnl::test::hexOf(readFile(fixture("zip/ascii-names.zip"))));
}

struct EntryNameCase {
    // Becomes the last part of the test's name, where GoogleTest accepts letters, digits and
    // underscores only. The entry names themselves could not serve.
    const char* label;
    std::string name;
    bool ascii;
};

// Used by two tests. FlagFollowsEachEntrysOwnName relies on the order here: it turns the last name
// to the front and expects that entry, and no other, to be unflagged. The ASCII name must stay
// last, and there may be only one.
const EntryNameCase kEntryNames[] = {
    {"AccentAndCheckMark", "Thème ✓.txt", false},
    {"Japanese", "日本語のログ.log", false},
    {"Diaereses", "Ünïcödé Host.xml", false},
    {"EmojiOutsideTheBasicPlane", "emoji 😀.txt", false},
    {"PlainAscii", "plain-ascii.txt", true},
};

std::ostream& operator<<(std::ostream& out, const EntryNameCase& c)
{
    return out << '"' << c.name << '"';
}

class ZipFilesEntryName : public ::testing::TestWithParam<EntryNameCase> {};

TEST_P(ZipFilesEntryName, EveryReaderGivesTheNameBack)
{
    const EntryNameCase& c = GetParam();
    TempDir dir;
    const std::string contents = "contents of " + c.name + "\n";
    writeFile(dir / ("in/" + c.name), contents);
    const std::string archive = dir / "out.zip";
    ASSERT_TRUE(ArchiveUtils::zipFiles({dir / ("in/" + c.name)}, archive));

    const SeenArchive seen = inspect(archive);
    ASSERT_EQ(seen.entries.size(), 1u) << seen.output;
    const SeenEntry& e = seen.entries[0];
    EXPECT_EQ(e.name, c.name);  // the bytes in the archive
    EXPECT_EQ(e.shown, c.name); // what Python's zipfile gives its caller
    EXPECT_EQ(e.flags, c.ascii ? 0 : kUtf8Flag);
    // Made on Unix, with a plain file's mode, so that Info-ZIP's unzip does not take the name
    // as code page 437 after all; an ASCII name keeps MS-DOS and no attributes.
    EXPECT_EQ(e.madeBy, c.ascii ? 0 : 0x0314);
    // A Unix mode lies in the upper 16 bits of the attributes. Octal 100644 is a regular file with
    // rw-r--r--, 0x81A4, so the whole value is 0x81A40000. In 0x0314 above, 3 stands for Unix and
    // 0x14, decimal 20, for format version 2.0.
    EXPECT_EQ(e.externalAttributes, c.ascii ? 0u : 0100644u << 16);
    // zipfile reports the flags of the central directory, so the local header is read from the raw
    // bytes. It starts at offset 0, as there is a single entry, and its flags follow the 4-byte
    // signature and the 2-byte version. Readers may use either header, so both must agree.
    EXPECT_EQ(littleEndian16(readFile(archive), 6), static_cast<unsigned>(e.flags)) << "local header";
    EXPECT_EQ(e.centralExtra, 0);
    EXPECT_EQ(e.localExtra, 0);
    EXPECT_EQ(e.comment, 0);
    EXPECT_EQ(e.data, contents);

    // Info-ZIP's unzip, in the UTF-8 locale of the receiving side.
    const std::string unzipped = dir / "unzip";
    const auto unzip = runProcess({programOnPath("unzip"), "-q", archive, "-d", unzipped}, {{"LC_ALL", "C.UTF-8"}});
    EXPECT_EQ(unzip.exitCode, 0) << unzip.output;
    EXPECT_EQ(listFolder(unzipped), std::vector<std::string> {c.name});
    EXPECT_EQ(readFile(unzipped + "/" + c.name), contents);

    std::vector<std::string> names;
    ASSERT_TRUE(ArchiveUtils::getFilesInArchive(names, archive));
    EXPECT_EQ(names, std::vector<std::string> {c.name});
    std::string out;
    // getUnzippedFile does not create folders, so the destination has to exist before the call.
    fs::create_directories(dir / "own");
    ASSERT_TRUE(ArchiveUtils::getUnzippedFile(c.name, archive, dir / "own", out, ""));
    EXPECT_EQ(out, dir / ("own/" + c.name));
    EXPECT_EQ(readFile(out), contents);
    // The in-memory reader works on a pointer and a length, so the bytes are kept in a variable
    // that outlives the call. It must find the entry by the same UTF-8 bytes as the readers that
    // open a file.
    const std::string bytes = readFile(archive);
    std::string read;
    EXPECT_TRUE(Quenlar::ZipInMemory::readFileEntry(bytes.data(), bytes.size(), c.name, "", read));
    EXPECT_EQ(read, contents);
}

INSTANTIATE_TEST_SUITE_P(Names, ZipFilesEntryName, ::testing::ValuesIn(kEntryNames),
                         [](const auto& p) { return std::string(p.param.label); });

// In one archive each entry is flagged on its own name, whatever came before it.
TEST(ZipFilesEntryNames, FlagFollowsEachEntrysOwnName)
{
    TempDir dir;
    std::vector<std::string> paths;
    for (const EntryNameCase& c : kEntryNames) {
        paths.push_back(dir / ("in/" + c.name));
        writeFile(paths.back(), c.label);
    }
    std::rotate(paths.begin(), paths.end() - 1, paths.end()); // the ASCII name first, then the others
    ASSERT_TRUE(ArchiveUtils::zipFiles(paths, dir / "out.zip"));
    const SeenArchive seen = inspect(dir / "out.zip");
    ASSERT_EQ(seen.entries.size(), paths.size()) << seen.output;
    EXPECT_EQ(seen.test, "OK");
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string name = fs::path(paths[i]).filename().string();
        SCOPED_TRACE(name);
        EXPECT_EQ(seen.entries[i].shown, name);
        EXPECT_EQ(seen.entries[i].flags, i == 0 ? 0 : kUtf8Flag);
    }
}

// The readers answer the bytes of each name, whether or not the archive says they are UTF-8.
struct ReadNameCase {
    const char* label;
    // A plain function pointer. The lambdas below convert to it only because they capture nothing;
    // the folder they write to comes in as the argument.
    std::string (*archive)(const TempDir& dir); // writes the archive, answers its path
    std::vector<std::string> names;
};

std::ostream& operator<<(std::ostream& out, const ReadNameCase& c)
{
    return out << c.label;
}

namespace {

// Sets the UTF-8 flag in every local and central header of an archive whose data holds
// no header signature of its own.
std::string withUtf8Flag(std::string bytes)
{
    // The flags stand 6 bytes into a local header and 8 into a central one, which has an
    // additional version field in front. They are stored low byte first, so bit 11 of the flags is
    // bit 3, 0x08, of the second byte, hence the + 1.
    for (const auto& [signature, flagAt] : {std::pair<std::string, std::size_t> {"PK\3\4", 6}, {"PK\1\2", 8}})
        for (std::size_t at = bytes.find(signature); at != std::string::npos; at = bytes.find(signature, at + 4))
            bytes[at + flagAt + 1] = static_cast<char>(bytes[at + flagAt + 1] | 0x08);
    return bytes;
}

// The search goes on behind the text just put in, so a replacement that contains the searched text
// is not replaced again. The searched text must not be empty: it would be found at every position
// and the loop would not end.
std::string replacedEverywhere(std::string bytes, const std::string& from, const std::string& to)
{
    for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size()))
        bytes.replace(at, from.size(), to);
    return bytes;
}

} // namespace

class ArchiveReaderNames : public ::testing::TestWithParam<ReadNameCase> {};

// Reads the same archive in three ways, from the file, from memory and by extraction, and expects
// the stored bytes from each of them. A reader that converted names by the flag would differ in at
// least one of the cases.
TEST_P(ArchiveReaderNames, AreTheArchivesBytes)
{
    const ReadNameCase& c = GetParam();
    TempDir dir;
    const std::string archive = c.archive(dir);
    std::vector<std::string> names;
    ASSERT_TRUE(ArchiveUtils::getFilesInArchive(names, archive));
    EXPECT_EQ(names, c.names);
    const std::string bytes = readFile(archive);
    std::vector<std::string> inMemory;
    ASSERT_TRUE(Quenlar::ZipInMemory::getFilesInArchive(bytes.data(), bytes.size(), inMemory));
    EXPECT_EQ(inMemory, c.names);

    std::vector<std::string> extracted;
    ASSERT_TRUE(ArchiveUtils::unzipFilesFromArchive(archive, extracted, dir / "dest", ""));
    std::vector<std::string> expected;
    for (const std::string& name : c.names)
        expected.push_back(dir / ("dest/" + name));
    // The list of extracted paths keeps the archive's order, while the folder listing below is
    // compared in sorted order, hence the sorted copy.
    EXPECT_EQ(extracted, expected);
    std::vector<std::string> sorted = c.names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(listFolder(dir / "dest"), sorted);
}

INSTANTIATE_TEST_SUITE_P(Archives, ArchiveReaderNames, ::testing::Values(
    // Written by this library before names were flagged: UTF-8 bytes, no flag.
    ReadNameCase {"UnflaggedUtf8", [](const TempDir& dir) {
        writeFile(dir / "a.zip", readFile(fixture("zip/unflagged-utf8-names.zip")));
        return dir / "a.zip";
    }, {"Thème ✓.txt", "Varnick.log"}},
    // Python's zipfile flags every name beyond ASCII.
    ReadNameCase {"FlaggedByPython", [](const TempDir& dir) {
        make(dir / "a.zip", {{"日本語のログ.log", "1"}, {"plain.txt", "2"}, {"emoji 😀.txt", "3"}});
        return dir / "a.zip";
    }, {"日本語のログ.log", "plain.txt", "emoji 😀.txt"}},
    // Flagged, but the bytes are code page 437 ("é" is 0x82): still the bytes.
    ReadNameCase {"FlaggedButNotUtf8", [](const TempDir& dir) {
        const std::string bytes = readFile(fixture("zip/unflagged-utf8-names.zip"));
        // "è" is two bytes in UTF-8, c3 a8, and is replaced by two bytes, 82 82. With the length
        // unchanged, the name lengths and offsets in the headers remain right, and only the name
        // stops being valid UTF-8.
        writeFile(dir / "a.zip", withUtf8Flag(replacedEverywhere(bytes, "Th\xc3\xa8me", "Th\x82\x82me")));
        return dir / "a.zip";
    }, {"Th\x82\x82me ✓.txt", "Varnick.log"}}),
    [](const auto& p) { return std::string(p.param.label); });

struct DateCase {
    // A zone in POSIX form, whose offset counts westward: EST5 lies five hours behind UTC, and
    // <+0530>-5:30 lies five and a half ahead. The rules for summer time are written out, so no
    // zone database is needed.
    const char* zone;
    std::time_t mtime;
    const char* expected; // as the archive's MS-DOS time stamp decodes
};

std::ostream& operator<<(std::ostream& out, const DateCase& c)
{
    return out << c.zone << " @" << c.mtime;
}

class ZipFilesDate : public ::testing::TestWithParam<DateCase> {};

TEST_P(ZipFilesDate, StoresLocalTimeOfTheModificationDate)
{
    useTimeZone(GetParam().zone);
    TempDir dir;
    writeFile(dir / "a.log", "x");
    setModificationTime(dir / "a.log", GetParam().mtime);
    ASSERT_TRUE(ArchiveUtils::zipFiles({dir / "a.log"}, dir / "out.zip"));
    const SeenArchive seen = inspect(dir / "out.zip");
    ASSERT_EQ(seen.entries.size(), 1u) << seen.output;
    EXPECT_EQ(seen.entries[0].date, GetParam().expected);
}

// 1514782799 is 2018-01-01 04:59:59 UTC. Five hours less gives 23:59:59 on the day before, five
// and a half more gives 10:29:59, and both are stored with 58 seconds. 1594000000 is 01:46:40 UTC
// on 6 July 2020; summer time takes off four hours, not five, which gives 21:46:40 on the 5th.
INSTANTIATE_TEST_SUITE_P(Dates, ZipFilesDate, ::testing::Values(
    // 2017-12-31 23:59:59 local, seconds rounded down to even; hour 23, not 04 UTC.
    DateCase {"EST5EDT,M3.2.0,M11.1.0", 1514782799, "2017,12,31,23,59,58"},
    // The same instant east of Greenwich is already the next year.
    DateCase {"<+0530>-5:30", 1514782799, "2018,1,1,10,29,58"},
    // Summer time counts.
    DateCase {"EST5EDT,M3.2.0,M11.1.0", 1594000000, "2020,7,5,21,46,40"},
    // Outside the range the format can store, the nearest end of it.
    DateCase {"UTC0", 157766400, "1980,1,1,0,0,0"},      // 1975
    DateCase {"UTC0", 4354819200, "2107,12,31,23,59,58"}, // 2108
    DateCase {"UTC0", 315532800, "1980,1,1,0,0,0"}));    // the first instant it can store

// Name and date come from the link, the contents from its target. The date therefore has to be
// read without following the link, while the file is opened through it.
TEST(ZipFilesDateOfLink, IsTheLinksOwnDate)
{
    useTimeZone("UTC0");
    TempDir dir;
    writeFile(dir / "target.log", "through the link");
    setModificationTime(dir / "target.log", 1600000000);
    ASSERT_EQ(::symlink((dir / "target.log").c_str(), (dir / "link.log").c_str()), 0);
    setModificationTime(dir / "link.log", 1500000000, true); // 2017-07-14 02:40:00
    ASSERT_TRUE(ArchiveUtils::zipFiles({dir / "link.log"}, dir / "out.zip"));
    const SeenArchive seen = inspect(dir / "out.zip");
    ASSERT_EQ(seen.entries.size(), 1u) << seen.output;
    EXPECT_EQ(seen.entries[0].name, "link.log");
    EXPECT_EQ(seen.entries[0].data, "through the link");
    EXPECT_EQ(seen.entries[0].date, "2017,7,14,2,40,0");
}

TEST(ZipFilesList, EmptyListGivesAValidArchiveWithoutEntries)
{
    TempDir dir;
    ASSERT_TRUE(ArchiveUtils::zipFiles({}, dir / "out.zip"));
    const SeenArchive seen = inspect(dir / "out.zip");
    ASSERT_TRUE(seen.readable) << seen.output;
    EXPECT_TRUE(seen.entries.empty());
    std::vector<std::string> names {"stale"};
    // An archive without entries is valid for Python, yet the library's own reader answers false
    // to it. An archive that holds only folder entries answers true with an empty list, so false
    // here does not mean damage alone. The list is emptied in either case.
    EXPECT_FALSE(ArchiveUtils::getFilesInArchive(names, dir / "out.zip"));
    EXPECT_TRUE(names.empty());
}

TEST(ZipFilesList, SameNameInTwoFoldersGivesTwoEntriesAndTheFirstIsExtracted)
{
    TempDir dir;
    writeFile(dir / "one/a.txt", "first");
    writeFile(dir / "two/a.txt", "second");
    std::string second = dir.path() + "\\two\\a.txt"; // backslashes count as separators
    ASSERT_TRUE(ArchiveUtils::zipFiles({dir / "one/a.txt", second}, dir.path() + "\\out.zip"));
    ASSERT_TRUE(exists(dir / "out.zip"));
    EXPECT_EQ(second, dir.path() + "\\two\\a.txt");

    const SeenArchive seen = inspect(dir / "out.zip");
    ASSERT_EQ(seen.entries.size(), 2u) << seen.output;
    EXPECT_EQ(seen.entries[0].name, "a.txt");
    EXPECT_EQ(seen.entries[1].name, "a.txt");
    EXPECT_EQ(seen.entries[1].data, "second");

    fs::create_directories(dir / "x");
    std::string out;
    ASSERT_TRUE(ArchiveUtils::getUnzippedFile("a.txt", dir / "out.zip", dir / "x", out, ""));
    EXPECT_EQ(out, dir / "x/a.txt");
    EXPECT_EQ(readFile(out), "first");

    std::vector<std::string> extracted;
    ASSERT_TRUE(ArchiveUtils::unzipFilesFromArchive(dir / "out.zip", extracted, dir / "y", ""));
    // Both entries lead to one path, which is listed twice, and the file ends up with the first
    // entry's data. A caller that counts this list counts entries, not files.
    EXPECT_EQ(extracted, (std::vector<std::string> {dir / "y/a.txt", dir / "y/a.txt"}));
    EXPECT_EQ(readFile(dir / "y/a.txt"), "first");
}

TEST(ZipFilesList, UnusualPathsGiveTheirEntryNames)
{
    TempDir dir;
    writeFile(dir / "sub/inside.txt", "x");
    writeFile(dir / "kept.txt", "kept");
    // 1100 characters are over the 255 bytes that common file systems allow for a name, and also
    // over the 1023 that getPathFilename keeps, so this path tries both limits.
    const std::string longName(1100, 'L');
    // A folder (read fails at once), a missing file and a name too long for any file system:
    // each gives an empty entry, and the others follow.
    ASSERT_TRUE(ArchiveUtils::zipFiles({dir / "sub/", dir / "missing.txt", dir / longName, dir / "kept.txt"},
                                       dir / "out.zip"));
    const SeenArchive seen = inspect(dir / "out.zip");
    ASSERT_EQ(seen.entries.size(), 4u) << seen.output;
    EXPECT_EQ(seen.test, "OK");
    EXPECT_EQ(seen.entries[0].name, ".");
    EXPECT_EQ(seen.entries[0].data, "");
    EXPECT_EQ(seen.entries[1].name, "missing.txt");
    EXPECT_EQ(seen.entries[1].data, "");
    EXPECT_EQ(seen.entries[1].date, "1980,1,0,0,0,0"); // no attributes: all date fields 0
    // The entry's name is cut by the same bound as in PathFilenameBound, to 1023 of the 1100
    // characters.
    EXPECT_EQ(seen.entries[2].name, longName.substr(0, 1023));
    EXPECT_EQ(seen.entries[3].name, "kept.txt");
    EXPECT_EQ(seen.entries[3].data, "kept");
}

// A file of 4 GiB or more (sparse: none of it is on the disk) gets the 64-bit extension in
// both headers, so that other readers take it whole; written without it, the local header
// kept sizes 0 and Info-ZIP's unzip refused the entry. The readers here, whose zip reader
// takes no size from a Zip64 field, list it and refuse it before writing anything (they
// used to write 4 GiB - 1 bytes of it and then fail).
// It reads and deflates 4 GiB, and Info-ZIP's unzip inflates them again: about a minute on
// an idle machine, past the suite's time limit on a busy one, so it runs when asked for.
TEST(ZipFilesLargeEntry, FourGibibytesAndMoreTakeTheExtensionAndOthersReadThemWhole)
{
    if (std::getenv("QNL_LARGE_FILE_TESTS") == nullptr)
        GTEST_SKIP() << "set QNL_LARGE_FILE_TESTS=1 to write and read an entry of 4 GiB";
    TempDir dir;
    writeFile(dir / "in/before.txt", "before");
    writeFile(dir / "in/huge.bin", "");
    // Extends the empty file to 2^32 + 1 = 4,294,967,297 bytes, more than a 32-bit size field can
    // hold. The 1 has to be an off_t before the shift, since shifting an int by 32 is undefined.
    ASSERT_EQ(::truncate((dir / "in/huge.bin").c_str(), (off_t {1} << 32) + 1), 0);
    writeFile(dir / "in/after.txt", "after");
    const std::string archive = dir / "out.zip";
    ASSERT_TRUE(ArchiveUtils::zipFiles({dir / "in/before.txt", dir / "in/huge.bin", dir / "in/after.txt"}, archive));

    // The headers as Python's zipfile reads them, without reading the data.
    const char* script = "import struct, sys, zipfile\n"
                         "z = zipfile.ZipFile(sys.argv[1])\n"
                         "raw = open(sys.argv[1], 'rb')\n"
                         "for i in z.infolist():\n"
                         "    raw.seek(i.header_offset)\n"
                         "    local = struct.unpack('<IHHHHHIIIHH', raw.read(30))\n"
                         "    print(i.filename, i.file_size, i.extract_version, len(i.extra), local[1], local[10])\n";
    const auto headers = runProcess({programOnPath("python3"), "-c", script, archive});
    EXPECT_EQ(headers.exitCode, 0) << headers.output;
    // Version 45 means that format 4.5, with 64-bit sizes, is needed. The extra field takes 4
    // bytes for its own header and 8 for each size: 12 in the central directory, with one size,
    // and 20 in the local header, with both. The small neighbours stay at version 20 without extra
    // fields.
    EXPECT_EQ(headers.output, "before.txt 6 20 0 20 0\n"
                              "huge.bin 4294967297 45 12 45 20\n"
                              "after.txt 5 20 0 20 0\n");
    const auto unzipTest = runProcess({programOnPath("unzip"), "-tq", archive}, {}, 110);
    EXPECT_EQ(unzipTest.exitCode, 0) << unzipTest.output;

    std::vector<std::string> names;
    ASSERT_TRUE(ArchiveUtils::getFilesInArchive(names, archive));
    EXPECT_EQ(names, (std::vector<std::string> {"before.txt", "huge.bin", "after.txt"}));
    const std::string dest = dir / "dest";
    fs::create_directories(dest);
    std::string out;
    // Refusing one entry must not spoil the rest: the small entry stored behind it is still found
    // and extracted.
    EXPECT_FALSE(ArchiveUtils::getUnzippedFile("huge.bin", archive, dest, out, ""));
    EXPECT_FALSE(exists(dest + "/huge.bin"));
    EXPECT_TRUE(ArchiveUtils::getUnzippedFile("after.txt", archive, dest, out, ""));
    EXPECT_EQ(readFile(out), "after");
}

// A FIFO in the list once held the writer for ever, waiting for someone to write to it.
TEST(ZipFilesList, FileThatIsNoRegularFileGivesAnEmptyEntryWithoutWaiting)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe.log").c_str(), 0600), 0);
    writeFile(dir / "kept.txt", "kept");
    // /dev/zero never ends, so copying it until the end of the file would not finish. It stands
    // between the FIFO and a regular file, whose entry shows that the writer went on after both.
    ASSERT_TRUE(ArchiveUtils::zipFiles({dir / "pipe.log", "/dev/zero", dir / "kept.txt"}, dir / "out.zip"));
    const SeenArchive seen = inspect(dir / "out.zip");
    ASSERT_EQ(seen.entries.size(), 3u) << seen.output;
    EXPECT_EQ(seen.entries[0].name, "pipe.log");
    EXPECT_EQ(seen.entries[0].data, "");
    EXPECT_EQ(seen.entries[1].name, "zero");
    EXPECT_EQ(seen.entries[1].data, "");
    EXPECT_EQ(seen.entries[2].data, "kept");
}

TEST(ZipFilesList, ArchiveThatCannotBeCreatedStillAnswersTrue)
{
    TempDir dir;
    writeFile(dir / "a.txt", "a");
    // The answer does not report that the archive could not be written. A caller that depends on
    // the archive has to look for the file itself.
    EXPECT_TRUE(ArchiveUtils::zipFiles({dir / "a.txt"}, dir / "no/such/folder/out.zip"));
    EXPECT_FALSE(exists(dir / "no"));
}

TEST(ZipFilesList, ReplacesAFileAtTheArchivePath)
{
    TempDir dir;
    writeFile(dir / "out.zip", std::string(100000, 'g'));
    writeFile(dir / "a.txt", "a");
    ASSERT_TRUE(ArchiveUtils::zipFiles({dir / "a.txt"}, dir / "out.zip"));
    const SeenArchive seen = inspect(dir / "out.zip");
    ASSERT_EQ(seen.entries.size(), 1u) << seen.output;
    EXPECT_EQ(seen.entries[0].data, "a");
    // The old file had 100,000 bytes. The small size shows that it was replaced as a whole and
    // that none of it remains behind the new archive.
    EXPECT_LT(fs::file_size(dir / "out.zip"), 1000u);
}

// A disk that fills while the archive is written: no cut archive is left at the path (one
// without its central directory, that no reader opens), nor anything beside it, and the
// answer is still true.
TEST(ZipFilesList, DiskThatFillsLeavesNoPartialArchive)
{
    TempDir dir;
    writeFile(dir / "in/big.bin", noise(300000)); // does not compress: the archive outgrows the limit
    writeFile(dir / "in/small.txt", "small");
    writeFile(dir / "out/old.zip", "old archive");
    struct Case {
        const char* label;
        std::string archive;
        std::vector<std::string> beforeAndAfter;
    };
    for (const Case& c : {Case {"NewArchive", dir / "out/new.zip", {"old.zip"}},
                          Case {"ReplacingOne", dir / "out/old.zip", {"old.zip"}}}) {
        SCOPED_TRACE(c.label);
        // The lambda turns zipFiles' answer into an exit code, 0 for true, and true is expected
        // although the write fails. The small file comes first, so the archive already has an
        // entry when the 300,000 bytes of noise pass the limit of 100,000.
        const int code = qnl::test::exitCodeWithFileSizeLimit(100000, [&] {
            return ArchiveUtils::zipFiles({dir / "in/small.txt", dir / "in/big.bin"}, c.archive) ? 0 : 1;
        });
        EXPECT_EQ(code, 0);
        EXPECT_EQ(listFolder(dir / "out"), c.beforeAndAfter);
        // Holds in both cases, also when old.zip is the very archive to be replaced: a write that
        // fails must leave the previous archive as it was.
        EXPECT_EQ(readFile(dir / "out/old.zip"), "old archive");
    }
    // Within the limit the same call makes its archive.
    EXPECT_EQ(qnl::test::exitCodeWithFileSizeLimit(1000000, [&] {
                  return ArchiveUtils::zipFiles({dir / "in/small.txt", dir / "in/big.bin"}, dir / "out/new.zip") ? 0 : 1;
              }),
              0);
    EXPECT_EQ(inspect(dir / "out/new.zip").test, "OK");
}

// Sizes around the copy block of 10,240 bytes, both ways.
class ArchiveBlocks : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ArchiveBlocks, RoundTripsExactly)
{
    TempDir dir;
    // The size doubles as the seed, so each size gets its own text.
    const std::string text = logText(GetParam(), static_cast<unsigned>(GetParam()));
    writeFile(dir / "in/data.log", text);
    ASSERT_TRUE(ArchiveUtils::zipFiles({dir / "in/data.log"}, dir / "out.zip"));
    const SeenArchive seen = inspect(dir / "out.zip");
    ASSERT_EQ(seen.entries.size(), 1u) << seen.output;
    EXPECT_EQ(seen.entries[0].data, text);

    // Read back an archive of the other writer too.
    make(dir / "py.zip", {{"data.log", text, 8}, {"stored.log", text, 0}});
    // The same text deflated and stored, because the reader takes a different path for each: one
    // inflates, the other copies the bytes as they are.
    for (const char* name : {"data.log", "stored.log"}) {
        std::string out;
        ASSERT_TRUE(ArchiveUtils::getUnzippedFile(name, dir / "py.zip", dir.path(), out, "")) << name;
        EXPECT_EQ(readFile(out), text) << name;
    }
    std::string out;
    ASSERT_TRUE(ArchiveUtils::getUnzippedFile("data.log", dir / "out.zip", dir.path(), out, ""));
    EXPECT_EQ(readFile(out), text);
}

// Nothing, one byte, a block less one, a full block, a block and a byte, then two blocks without
// and with a byte left over. 250,000 is 24 blocks and a rest of 4,240 bytes.
INSTANTIATE_TEST_SUITE_P(Sizes, ArchiveBlocks,
                         ::testing::Values(0, 1, 10239, 10240, 10241, 20480, 20481, 250000));

// ---------------------------------------------------------------------------------------------
// Readers

TEST(ArchiveReaders, ListInDirectoryOrderWithoutFolderEntries)
{
    TempDir dir;
    make(dir / "a.zip", {{"z.txt", "z"}, {"logs/", ""}, {"logs/a.txt", "a"}, {"empty.txt", ""},
                         {"A.txt", "upper"}, {"odd/", "a folder name with data"}});
    std::vector<std::string> names {"left over"};
    ASSERT_TRUE(ArchiveUtils::getFilesInArchive(names, dir / "a.zip"));
    // The order is that of the archive, not alphabetical. A folder entry is one whose name ends in
    // "/" and that has no data: "logs/" is left out, while "odd/" has data and is listed like a
    // file.
    EXPECT_EQ(names, (std::vector<std::string> {"z.txt", "logs/a.txt", "empty.txt", "A.txt", "odd/"}));

    make(dir / "folders.zip", {{"a/", ""}, {"a/b/", ""}});
    ASSERT_TRUE(ArchiveUtils::getFilesInArchive(names, dir / "folders.zip"));
    EXPECT_TRUE(names.empty());
    std::vector<std::string> extracted {"before"};
    // With nothing to extract the call succeeds and leaves the caller's list as it was.
    EXPECT_TRUE(ArchiveUtils::unzipFilesFromArchive(dir / "folders.zip", extracted, dir / "f", ""));
    EXPECT_EQ(extracted, std::vector<std::string> {"before"});
}

TEST(ArchiveReaders, FindEntriesByTheirWholeExactName)
{
    TempDir dir;
    make(dir / "a.zip", {{"log.txt", "lower"}, {"logs/", ""}, {"logs/a.txt", "in a folder"}, {"empty.txt", ""}});
    const std::string dest = dir / "dest";
    fs::create_directories(dest);
    std::string out = "untouched";

    EXPECT_FALSE(ArchiveUtils::getUnzippedFile("Log.txt", dir / "a.zip", dest, out, ""));
    // The output path is set for each entry as the search passes it, so after a miss it names a
    // file that nobody asked for and that was not written. Callers have to go by the answer, not
    // by this path.
    EXPECT_EQ(out, dest + "/empty.txt"); // the last entry examined
    EXPECT_FALSE(exists(dest + "/Log.txt"));

    // Neither the last component alone nor the name of a folder entry counts as a match, although
    // "logs/a.txt" and "logs/" are both in the archive.
    EXPECT_FALSE(ArchiveUtils::getUnzippedFile("a.txt", dir / "a.zip", dest, out, ""));
    EXPECT_FALSE(ArchiveUtils::getUnzippedFile("logs/", dir / "a.zip", dest, out, ""));

    // Found by its whole name, but written only where the folder exists: none is created.
    EXPECT_FALSE(ArchiveUtils::getUnzippedFile("logs/a.txt", dir / "a.zip", dest, out, ""));
    EXPECT_EQ(out, dest + "/logs/a.txt");
    EXPECT_FALSE(exists(dest + "/logs"));
    fs::create_directories(dest + "/logs");
    ASSERT_TRUE(ArchiveUtils::getUnzippedFile("logs/a.txt", dir / "a.zip", dest, out, ""));
    EXPECT_EQ(readFile(dest + "/logs/a.txt"), "in a folder");

    // An entry without data still has to empty the file that is already there; skipping the write
    // because there is nothing to copy would leave the old text.
    writeFile(dest + "/empty.txt", "old content is truncated");
    ASSERT_TRUE(ArchiveUtils::getUnzippedFile("empty.txt", dir / "a.zip", dest, out, ""));
    EXPECT_TRUE(exists(out));
    EXPECT_EQ(readFile(out), "");
}

TEST(ArchiveReaders, ArchivesThatCannotBeReadGiveFalseAndTouchNothing)
{
    TempDir dir;
    writeFile(dir / "garbage.zip", "this is not an archive at all");
    writeFile(dir / "empty.zip", "");
    fs::create_directories(dir / "folder.zip");
    // A well-formed archive without entries, which the readers answer like one they cannot open.
    make(dir / "none.zip", {});
    // A FIFO without a writer once held every reader for ever.
    ASSERT_EQ(::mkfifo((dir / "fifo.zip").c_str(), 0600), 0);
    for (const char* name : {"missing.zip", "garbage.zip", "empty.zip", "folder.zip", "none.zip", "fifo.zip"}) {
        SCOPED_TRACE(name);
        std::vector<std::string> names {"stale"};
        EXPECT_FALSE(ArchiveUtils::getFilesInArchive(names, dir / name));
        EXPECT_TRUE(names.empty());

        std::string out = "untouched";
        EXPECT_FALSE(ArchiveUtils::getUnzippedFile("a.txt", dir / name, dir.path(), out, ""));
        // No entry was examined, so the path keeps the caller's value. After a search that finds
        // no match it would have changed.
        EXPECT_EQ(out, "untouched");

        std::vector<std::string> extracted {"kept"};
        const std::string dest = dir / (std::string("dest-") + name);
        EXPECT_FALSE(ArchiveUtils::unzipFilesFromArchive(dir / name, extracted, dest, ""));
        // A failure to list the archive leaves the caller's list alone, whereas a failure while
        // extracting empties it, as OneFailedExtractionEmptiesTheListAndKeepsEarlierFiles shows.
        EXPECT_EQ(extracted, std::vector<std::string> {"kept"});
        EXPECT_TRUE(fs::is_directory(dest)); // created before the listing failed
    }
}

TEST(ArchiveReaders, UnzipAppendsToTheListAndCreatesTheDestination)
{
    TempDir dir;
    make(dir / "a.zip", {{"one.txt", "1"}, {"two.txt", "2"}});
    std::vector<std::string> extracted {"earlier"};
    const std::string dest = dir / "deep/new/dest";
    ASSERT_TRUE(ArchiveUtils::unzipFilesFromArchive(dir / "a.zip", extracted, dest, ""));
    // unzipFilesFromArchive adds to the list it is given, unlike getFilesInArchive, which empties
    // its list first. A caller that reuses a list has to clear it.
    EXPECT_EQ(extracted, (std::vector<std::string> {"earlier", dest + "/one.txt", dest + "/two.txt"}));
    EXPECT_EQ(readFile(dest + "/two.txt"), "2");
}

TEST(ArchiveReaders, UnzipIntoANewTemporaryFolder)
{
    TempDir dir;
    // The unique temporary folders lie below the user's home: a fake one.
    qnl::test::ScopedOverrides overrides;
    overrides->environment = qnl::test::Environment{{"HOME", dir / "home"}};
    make(dir / "a.zip", {{"one.txt", "1"}});
    std::vector<std::string> first;
    std::vector<std::string> second;
    // An empty destination asks for a new temporary folder. Two calls on the same archive must get
    // different ones, or the second would write over the files of the first.
    ASSERT_TRUE(ArchiveUtils::unzipFilesFromArchive(dir / "a.zip", first, "", ""));
    ASSERT_TRUE(ArchiveUtils::unzipFilesFromArchive(dir / "a.zip", second, "", ""));
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(first[0], second[0]);
    EXPECT_EQ(readFile(first[0]), "1");
    // "/home/" has 6 characters, so the comparison covers just the beginning of the path and shows
    // that the folder lies below the fake home.
    EXPECT_EQ(first[0].compare(0, dir.path().size() + 6, dir / "home/"), 0) << first[0];
}

TEST(ArchiveReaders, OneFailedExtractionEmptiesTheListAndKeepsEarlierFiles)
{
    TempDir dir;
    // The second entry needs a folder "sub", which extraction does not create, so it fails between
    // two that could be written.
    make(dir / "a.zip", {{"one.txt", "1"}, {"sub/two.txt", "2"}, {"three.txt", "3"}});
    std::vector<std::string> extracted {"earlier"};
    const std::string dest = dir / "dest";
    EXPECT_FALSE(ArchiveUtils::unzipFilesFromArchive(dir / "a.zip", extracted, dest, ""));
    // The failure also drops the caller's earlier item. As one.txt remains on the disk, the list
    // cannot be used to remove what a failed call has left behind, and three.txt shows that
    // extraction stops at the first failure.
    EXPECT_TRUE(extracted.empty());
    EXPECT_EQ(readFile(dest + "/one.txt"), "1");
    EXPECT_FALSE(exists(dest + "/three.txt"));
}

// A file that is there is written over: afterwards it holds the entry and nothing of its old
// contents, whether the extraction succeeds or fails part way.
TEST(ArchiveReaders, ExtractionOverALongerFileKeepsNothingOfIt)
{
    TempDir dir;
    const std::string text = logText(60000);
    make(dir / "a.zip", {{"a.log", text}, {"short.txt", "short"}});
    // The byte 0x01 does not occur in the log text, so finding one afterwards proves that
    // something of the old file is left. At 200,000 bytes the old file is longer than either
    // entry.
    const std::string old(200000, '\x01');
    const std::string dest = dir / "dest";
    writeFile(dest + "/short.txt", old);
    writeFile(dest + "/a.log", old);
    std::string out;
    EXPECT_TRUE(ArchiveUtils::getUnzippedFile("short.txt", dir / "a.zip", dest, out, ""));
    EXPECT_EQ(readFile(out), "short");

    // The local header takes 30 bytes and "a.log" 5, so the data begins at 35. The 64 bytes from
    // 40 on fall inside the deflated stream and leave the headers whole, so the entry is found and
    // fails only while it is inflated.
    writeFile(dir / "bad.zip", patched(readFile(dir / "a.zip"), 40, std::string(64, '\xff')));
    EXPECT_FALSE(ArchiveUtils::getUnzippedFile("a.log", dir / "bad.zip", dest, out, ""));
    EXPECT_EQ(readFile(out).find('\x01'), std::string::npos);
    EXPECT_LT(readFile(out).size(), text.size());
}

TEST(ArchiveReaders, ArchiveOfTheZipProgramIsRead)
{
    TempDir dir;
    writeFile(dir / "in/a.log", logText(30000));
    writeFile(dir / "in/b.log", "b");
    // With -r the zip program also stores an entry for the folder "in/", which the listing below
    // must leave out. The paths stand in single quotes for the shell, so a temporary path must not
    // contain one.
    const std::string script = "cd '" + dir.path() + "' && '" + programOnPath("zip") + "' -qr z.zip in";
    const auto again = runProcess({"/bin/sh", "-c", script});
    ASSERT_EQ(again.exitCode, 0) << again.output;

    std::vector<std::string> names;
    ASSERT_TRUE(ArchiveUtils::getFilesInArchive(names, dir / "z.zip"));
    // Sorted because the order in which the zip program walks a folder is not fixed.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> {"in/a.log", "in/b.log"}));
    std::vector<std::string> extracted;
    const std::string dest = dir / "dest";
    // Extraction creates the destination but no folder below it, so "in" has to be made here for
    // the two entries to be written.
    fs::create_directories(dest + "/in");
    ASSERT_TRUE(ArchiveUtils::unzipFilesFromArchive(dir / "z.zip", extracted, dest, ""));
    EXPECT_EQ(readFile(dest + "/in/a.log"), logText(30000));
}

// ---------------------------------------------------------------------------------------------
// Passwords: the reader has no decryption, so nothing may come out half-written.

TEST(ArchivePasswords, GiveACleanFalseAndLeaveExistingFilesAlone)
{
    TempDir dir;
    writeFile(dir / "in/secret.txt", logText(5000));
    // Changes into the folder first, so that the entry is stored as "secret.txt" without a folder
    // part, the same name as in plain.zip.
    const std::string script = "cd '" + dir.path() + "/in' && '" + programOnPath("zip") +
                               "' -q -P hunter2 ../enc.zip secret.txt";
    const auto made = runProcess({"/bin/sh", "-c", script});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    make(dir / "plain.zip", {{"secret.txt", "plain"}});

    struct Case {
        const char* archive;
        const char* password;
    };
    // No password opens the encrypted archive, not even the right one. The last case shows that a
    // password given for an unencrypted archive is refused too, not ignored.
    for (const Case& c : {Case {"enc.zip", ""}, Case {"enc.zip", "hunter2"}, Case {"enc.zip", "wrong"},
                          Case {"plain.zip", "hunter2"}}) {
        SCOPED_TRACE(std::string(c.archive) + " / " + c.password);
        const std::string dest = dir / "dest";
        fs::remove_all(dest);
        fs::create_directories(dest);
        std::string out;
        EXPECT_FALSE(ArchiveUtils::getUnzippedFile("secret.txt", dir / c.archive, dest, out, c.password));
        // The path is filled in although the call fails, and no file exists under it.
        EXPECT_EQ(out, dest + "/secret.txt");
        EXPECT_FALSE(exists(out));

        writeFile(dest + "/secret.txt", "precious");
        EXPECT_FALSE(ArchiveUtils::getUnzippedFile("secret.txt", dir / c.archive, dest, out, c.password));
        // The refusal has to come before the output file is opened for writing, since opening it
        // with truncation would already have emptied it.
        EXPECT_EQ(readFile(dest + "/secret.txt"), "precious");

        std::vector<std::string> extracted;
        fs::remove_all(dest);
        EXPECT_FALSE(ArchiveUtils::unzipFilesFromArchive(dir / c.archive, extracted, dest, c.password));
        EXPECT_EQ(listFolder(dest), std::vector<std::string> {});
    }
}

// ---------------------------------------------------------------------------------------------
// Methods the reader cannot decode (it knows stored and deflated data only): refused before
// anything is written, like encrypted entries.


TEST(ArchiveMethods, UndecodableEntriesAreRefusedBeforeAnythingIsWritten)
{
    struct Case {
        const char* label;
        int method;
        std::string data;
    };
    // bzip2 of a log is shorter than the log, of noise longer: the reader's raw copy of it
    // once came out short (after emptying the file there) or whole but still compressed.
    const std::vector<Case> cases {
        {"Bzip2Compressible", 12, logText(20000)},
        {"Bzip2Incompressible", 12, noise(3000)},
        {"Lzma", 14, logText(20000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        make(dir / "a.zip", {{"first.txt", "1"}, {"odd.log", c.data, c.method}, {"last.txt", "3"}});
        // Makes sure the odd entry really has the intended method; if it had been stored or
        // deflated, the refusals below would fail for a reason hard to see. at() throws if the
        // archive could not be inspected.
        ASSERT_EQ(inspect(dir / "a.zip").entries.at(1).method, c.method);

        std::vector<std::string> names;
        ASSERT_TRUE(ArchiveUtils::getFilesInArchive(names, dir / "a.zip"));
        EXPECT_EQ(names, (std::vector<std::string> {"first.txt", "odd.log", "last.txt"}));

        const std::string dest = dir / "dest";
        fs::create_directories(dest);
        std::string out;
        EXPECT_FALSE(ArchiveUtils::getUnzippedFile("odd.log", dir / "a.zip", dest, out, ""));
        EXPECT_EQ(out, dest + "/odd.log");
        EXPECT_FALSE(exists(out));
        writeFile(out, "precious");
        EXPECT_FALSE(ArchiveUtils::getUnzippedFile("odd.log", dir / "a.zip", dest, out, ""));
        EXPECT_EQ(readFile(out), "precious");
        EXPECT_TRUE(ArchiveUtils::getUnzippedFile("last.txt", dir / "a.zip", dest, out, ""));
        EXPECT_EQ(readFile(out), "3");

        std::vector<std::string> extracted {"earlier"};
        const std::string fresh = dir / "fresh";
        EXPECT_FALSE(ArchiveUtils::unzipFilesFromArchive(dir / "a.zip", extracted, fresh, ""));
        EXPECT_TRUE(extracted.empty());
        // Not even first.txt is written, though it comes first and could be decoded. The whole
        // archive is looked through before extraction starts, whereas a failure that shows only on
        // writing leaves the earlier files in place.
        EXPECT_EQ(listFolder(fresh), std::vector<std::string> {});
    }
}

// ---------------------------------------------------------------------------------------------
// Safety: nothing is ever written outside the destination folder.

enum class Setup { None, LinkedFolder, LinkedFile, DanglingLink, HardLink, Fifo, SubFolder };

// Pairs an entry name with what already lies in the destination. The setup matters as much as the
// name: "evil.txt" is harmless in an empty folder, but refused where a link, a hard link or a FIFO
// has that name.
struct HostileCase {
    const char* label;
    std::string entry;
    Setup setup;
    bool extracted;         // getUnzippedFile's answer
    const char* written;    // path below the destination that holds the data, or null
};

std::ostream& operator<<(std::ostream& out, const HostileCase& c)
{
    return out << '"' << c.entry << '"';
}

class ArchiveSafety : public ::testing::TestWithParam<HostileCase> {};

TEST_P(ArchiveSafety, NoEntryNameReachesOutsideTheDestination)
{
    const HostileCase& c = GetParam();
    TempDir dir;
    // The two folders are neighbours, so "../outside/evil.txt" seen from the destination names a
    // file that exists. A write that got through would change its contents, and the snapshot would
    // show it.
    const std::string dest = dir / "work/dest";
    const std::string outside = dir / "work/outside";
    fs::create_directories(dest);
    writeFile(outside + "/evil.txt", "original");
    writeFile(outside + "/abs.txt", "original");
    switch (c.setup) {
    case Setup::None:
        break;
    case Setup::LinkedFolder:
        ASSERT_EQ(::symlink(outside.c_str(), (dest + "/link").c_str()), 0);
        break;
    case Setup::LinkedFile:
        ASSERT_EQ(::symlink((outside + "/evil.txt").c_str(), (dest + "/evil.txt").c_str()), 0);
        break;
    case Setup::DanglingLink:
        // The target does not exist. Opening the link for writing would create the file outside,
        // so a check that looks only for an existing target would not notice it.
        ASSERT_EQ(::symlink((outside + "/new.txt").c_str(), (dest + "/new.txt").c_str()), 0);
        break;
    case Setup::HardLink:
        // A hard link looks like any regular file, but shares its contents with the file outside,
        // so truncating and rewriting it in place would change both names. The link count gives it
        // away, not the file type.
        ASSERT_EQ(::link((outside + "/evil.txt").c_str(), (dest + "/evil.txt").c_str()), 0);
        break;
    case Setup::Fifo:
        // Opening a FIFO for writing waits until someone reads from it, so it has to be recognised
        // without such a wait.
        ASSERT_EQ(::mkfifo((dest + "/evil.txt").c_str(), 0600), 0);
        break;
    case Setup::SubFolder:
        fs::create_directories(dest + "/sub");
        break;
    }
    // An ordinary entry goes first, so the archive as a whole is usable and the answer for it
    // depends on the second entry alone.
    make(dir / "hostile.zip", {{"first.txt", "first"}, {c.entry, "PAYLOAD"}});
    const std::string before = snapshot(outside);

    std::string out;
    EXPECT_EQ(ArchiveUtils::getUnzippedFile(c.entry, dir / "hostile.zip", dest, out, ""), c.extracted);
    // Destination, slash and entry name are simply joined, also for refused names. After false the
    // path may therefore point outside the destination and must not be used.
    EXPECT_EQ(out, dest + "/" + c.entry);
    std::vector<std::string> extracted;
    // Runs on the same destination as the call before, so for the accepted names it also shows
    // that a file written by an earlier extraction can be written over.
    EXPECT_EQ(ArchiveUtils::unzipFilesFromArchive(dir / "hostile.zip", extracted, dest, ""), c.extracted);

    EXPECT_EQ(snapshot(outside), before);
    // The snapshot covers only the neighbouring folder. These two listings also catch a file
    // dropped next to the destination or one level further up.
    EXPECT_EQ(listFolder(dir / "work"), (std::vector<std::string> {"dest", "outside"}));
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string> {"hostile.zip", "work"}));
    if (c.written) {
        EXPECT_EQ(readFile(dest + "/" + c.written), "PAYLOAD");
    }
}

// A ".." is refused wherever it stands, even in "sub/..", which would lead no further than the
// destination itself. A "." between other components is harmless and accepted, but "." or "sub" as
// the whole target names a folder, which cannot be written as a file.
INSTANTIATE_TEST_SUITE_P(Names, ArchiveSafety, ::testing::Values(
    HostileCase {"ParentFolder", "../outside/evil.txt", Setup::None, false, nullptr},
    HostileCase {"ParentInside", "sub/../../outside/evil.txt", Setup::SubFolder, false, nullptr},
    HostileCase {"BareParent", "..", Setup::None, false, nullptr},
    HostileCase {"TrailingParent", "sub/..", Setup::SubFolder, false, nullptr},
    // A leading "/" only doubles the separator: the file lands inside.
    HostileCase {"Absolute", "/abs.txt", Setup::None, true, "abs.txt"},
    HostileCase {"AbsoluteDeep", "/../outside/abs.txt", Setup::None, false, nullptr},
    // A backslash is an ordinary character of a file name here.
    HostileCase {"Backslashes", "..\\outside\\evil.txt", Setup::None, true, "..\\outside\\evil.txt"},
    HostileCase {"DotFolders", "./sub/./x.txt", Setup::SubFolder, true, "sub/x.txt"},
    HostileCase {"ThroughLinkedFolder", "link/evil.txt", Setup::LinkedFolder, false, nullptr},
    HostileCase {"OntoLinkedFile", "evil.txt", Setup::LinkedFile, false, nullptr},
    HostileCase {"OntoDanglingLink", "new.txt", Setup::DanglingLink, false, nullptr},
    HostileCase {"OntoHardLink", "evil.txt", Setup::HardLink, false, nullptr},
    HostileCase {"OntoFifo", "evil.txt", Setup::Fifo, false, nullptr},
    HostileCase {"OntoFolder", "sub", Setup::SubFolder, false, nullptr},
    HostileCase {"Dot", ".", Setup::None, false, nullptr}),
    [](const auto& p) { return std::string(p.param.label); });

// ---------------------------------------------------------------------------------------------
// Damaged archives

TEST(ArchiveDamage, DamagedDataGivesFalse)
{
    TempDir dir;
    const std::string text = logText(60000);
    make(dir / "good.zip", {{"a.log", text, 8}, {"b.log", text, 0}});
    const std::string good = readFile(dir / "good.zip");
    // The local header is 30 bytes plus the name; a.log's data starts at 35.
    struct Case {
        const char* label;
        std::string bytes;
        const char* entry;
    };
    // The search starts behind a.log's own header, so it finds the name in b.log's local header,
    // ahead of the central directory. The stored data follows right after the 5 characters of the
    // name.
    const std::size_t storedData = good.find("b.log", 35) + 5; // b.log's local header name
    // The first two cases keep the length, so the headers still fit. The third joins the first
    // 2,000 bytes to the last 200, which contain the whole directory: two central headers of 46 +
    // 5 bytes and the end record of 22, 124 together. The directory can thus be read, but the data
    // it describes is gone.
    const std::vector<Case> cases {
        {"DeflateGarbage", patched(good, 40, std::string(64, '\xff')), "a.log"},
        {"StoredCrcMismatch", patched(good, storedData + 100, "XXXX"), "b.log"},
        {"CutInTheData", good.substr(0, 2000) + good.substr(good.size() - 200), "a.log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        writeFile(dir / "bad.zip", c.bytes);
        std::string out;
        EXPECT_FALSE(ArchiveUtils::getUnzippedFile(c.entry, dir / "bad.zip", dir.path(), out, ""));
        std::vector<std::string> extracted;
        EXPECT_FALSE(ArchiveUtils::unzipFilesFromArchive(dir / "bad.zip", extracted, dir / "dest", ""));
        // The undamaged entry does not save the call: one bad entry is enough for false and an
        // empty list.
        EXPECT_TRUE(extracted.empty());
    }

    // Cut anywhere, the archive is refused, or what comes out is exactly what went in (a cut
    // through the last byte of the end record loses only the empty comment's length).
    for (std::size_t cut : {std::size_t {0}, std::size_t {10}, good.size() / 2, good.size() - 23, good.size() - 1}) {
        SCOPED_TRACE(cut);
        writeFile(dir / "cut.zip", good.substr(0, cut));
        std::vector<std::string> extracted;
        const std::string dest = dir / ("cut-" + std::to_string(cut));
        // Either outcome is accepted here, but nothing between them: success means two files with
        // the full text, failure means an empty list.
        if (ArchiveUtils::unzipFilesFromArchive(dir / "cut.zip", extracted, dest, "")) {
            EXPECT_EQ(extracted.size(), 2u);
            for (const auto& path : extracted)
                EXPECT_EQ(readFile(path), text);
        } else {
            EXPECT_TRUE(extracted.empty());
        }
        // Only the cut of the last byte may go either way. The others remove the 22 bytes of the
        // end record completely; without it the directory cannot be found, so extraction has to
        // fail.
        if (cut < good.size() - 1) {
            EXPECT_TRUE(extracted.empty()) << "cut before its end record";
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Calls on different archives share nothing.

TEST(ArchiveConcurrency, IndependentArchivesOnManyThreads)
{
    TempDir dir;
    constexpr int kThreads = 6;
    std::vector<std::thread> threads;
    // One counter for each thread, which only that thread writes, so no lock is needed. The main
    // thread reads them after joining all threads.
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        // The number t is captured by value, because the loop changes it while the threads run.
        // The rest is captured by reference and stays alive until the joins below.
        threads.emplace_back([&, t] {
            const std::string own = dir / ("t" + std::to_string(t));
            std::vector<std::string> files;
            for (int i = 0; i < 5; ++i) {
                files.push_back(own + "/in/f" + std::to_string(i) + ".log");
                // The seed t * 10 + i differs for every file of every thread, as i stays below 5.
                // If two threads shared a buffer or a path, the contents would no longer match.
                writeFile(files.back(), logText(15000 + static_cast<std::size_t>(i), static_cast<unsigned>(t * 10 + i)));
            }
            for (int round = 0; round < 5; ++round) {
                // The answer is not looked at, since zipFiles answers true even when no archive
                // was made. A failed write shows in the extraction that follows.
                ArchiveUtils::zipFiles(files, own + "/a.zip");
                std::vector<std::string> extracted;
                // Each round writes over the archive and the extracted files of the round before,
                // so replacing existing files is tried under load as well.
                if (!ArchiveUtils::unzipFilesFromArchive(own + "/a.zip", extracted, own + "/out", "")
                    || extracted.size() != files.size())
                    ++failures[static_cast<std::size_t>(t)];
                for (std::size_t i = 0; i < extracted.size(); ++i)
                    if (readFile(extracted[i]) != readFile(files[i]))
                        ++failures[static_cast<std::size_t>(t)];
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
}
