// Folder listing and whole-file reading with their warnings, and the two string
// compressors, read back by zlib here and by Python's zlib and gzip modules.

#include "ArchiveUtils.h"

#include "LogWriter.h"
#include "TestUtils.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <functional>
#include <cstdlib>
#include <random>
#include <sstream>

#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = boost::filesystem;
using Quenlar::ArchiveUtils;
using qnl::test::TempDir;
using qnl::test::readFile;
using qnl::test::writeFile;

namespace {

// Expected source part of a warning for listing calls. The tests compare whole lines for equality,
// so return type, qualified name and parameter type must match the logged text character for
// character.
const char kListSource[] = "static std::vector<std::string> Quenlar::ArchiveUtils::getFilesInDirectory(const std::string &)";
const char kContentsSource[] = "static std::string Quenlar::ArchiveUtils::getFileContents(const std::string &)";

// The log of this test process, started once; lines() answers what was logged since the
// previous call.
class Log {
public:
    static Log& instance()
    {
        // Built on the first call, so the log writer starts only when some test first asks for it,
        // and later calls share the same read position.
        static Log log;
        return log;
    }
    // Reads the whole log file again and cuts off the part that was already answered. A test
    // therefore calls it once before the step it checks, to drop older output, and once after.
    std::string lines()
    {
        const std::string all = readFile(m_folder / "Host.log");
        // substr throws when the start lies beyond the end. With m_seen at 500 and a file of 300
        // bytes the start becomes 300 and the answer is empty.
        std::string fresh = all.substr(std::min(m_seen, all.size()));
        m_seen = all.size();
        return fresh;
    }

private:
    Log()
    {
        // ADD_FAILURE is used because the ASSERT macros return from the function, which a
        // constructor does not allow.
        if (LogWriter_init(QNL_SOURCE_DIR "/examples/config/log4cxx.xml", m_folder.path().c_str(), "Host", nullptr) != 0)
            ADD_FAILURE() << "log writer did not start";
        // A child that drops root still writes through the descriptor it inherits; the folder
        // just has to be reachable for the test to read the file back.
        fs::permissions(m_folder.path(), fs::perms(0755));
    }
    TempDir m_folder;
    // Length of the log, in bytes, at the end of the previous call.
    std::size_t m_seen = 0;
};

// Python from the search path; runProcess wants a full path.
std::string python()
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    // The first folder with an executable python3 wins, as in a shell. Empty elements of the path
    // are skipped, so the current folder is not searched for them.
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && ::access((folder + "/python3").c_str(), X_OK) == 0)
            return folder + "/python3";
    return "/usr/bin/python3";
}

// Every warning line of text, as "source - message".
std::vector<std::string> warnings(const std::string& text)
{
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const std::size_t at = line.find(" WARN  RefId:[");
        // The closing bracket is searched from the marker onwards, so an earlier "] " in the line
        // does not count. Without a marker the search starts at 0 and the check below drops the
        // line. A line ending in " WARN  RefId:[7] src - msg" gives "src - msg".
        const std::size_t close = line.find("] ", at == std::string::npos ? 0 : at);
        if (at != std::string::npos && close != std::string::npos)
            found.push_back(line.substr(close + 2));
    }
    return found;
}

// Builds the same form that warnings() cuts out of the log, so the two can be compared directly.
std::string listed(const char* source, const std::string& message)
{
    return std::string(source) + " - " + message;
}


// Folder iteration has no guaranteed order, so both sides of a comparison are sorted. The list is
// taken by value and the caller's own list stays as it was.
std::vector<std::string> sorted(std::vector<std::string> list)
{
    std::sort(list.begin(), list.end());
    return list;
}

// ---------------------------------------------------------------------------------------
// getFilesInDirectory

// One folder with an entry of every kind.
class Listing : public ::testing::Test {
protected:
    // Drops what earlier tests logged, then builds the folder. Nothing creates "f" beforehand, so
    // this relies on writeFile making missing parent folders.
    void SetUp() override
    {
        Log::instance().lines();
        writeFile(folder + "/plain.txt", "text");
        writeFile(folder + "/.hidden", "");
        writeFile(folder + "/with space", "");
        writeFile(folder + "/caf\xC3\xA9", "");
        writeFile(folder + "/sub/deeper.txt", "not listed: one level only");
        fs::create_directories(folder + "/empty-sub");
        // The links cover each outcome: one to a file and one to nothing are expected in the list,
        // while the two to folders are left out just like real folders.
        fs::create_symlink(folder + "/plain.txt", folder + "/file-link");
        fs::create_symlink(folder + "/nowhere", folder + "/dangling");
        fs::create_symlink(folder + "/sub", folder + "/folder-link");
        fs::create_symlink(dir.path(), folder + "/outside-folder-link");
        ASSERT_EQ(0, ::mkfifo((folder + "/fifo").c_str(), 0600));
        makeSocket(folder + "/socket");
    }
    // bind creates the entry in the file system, and the entry stays after the descriptor is
    // closed, so no socket has to be kept open during the test.
    void makeSocket(const std::string& path)
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Strictly less, so at least one zero byte from the initialisation above stays behind the
        // copied path as its terminator.
        ASSERT_LT(path.size(), sizeof address.sun_path);
        std::copy(path.begin(), path.end(), address.sun_path);
        ASSERT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
        ::close(fd);
    }
    std::vector<std::string> expected(const std::string& prefix)
    {
        // The eight entries that are not folders, directly or through a link. sub, empty-sub,
        // folder-link and outside-folder-link are missing on purpose; a new entry in SetUp that is
        // no folder must be added here and to the count of 8 in the permission test.
        std::vector<std::string> names{"plain.txt", ".hidden", "with space", "caf\xC3\xA9", "file-link",
                                       "dangling",  "fifo",    "socket"};
        for (std::string& name : names)
            name = prefix + name;
        return sorted(names);
    }

    // Must stay declared before folder, whose initialiser uses it; members are initialised in
    // order of declaration.
    TempDir dir;
    std::string folder = dir / "f";
};

TEST_F(Listing, EverythingButFoldersWithOneSlashBeforeTheName)
{
    // A slash is added only when the given path lacks one: "f" and "f/" both give "f/plain.txt",
    // never "f//plain.txt".
    for (const std::string& given : {folder, folder + "/"}) {
        EXPECT_EQ(expected(folder + "/"), sorted(ArchiveUtils::getFilesInDirectory(given))) << given;
    }
    // The given path is kept as written, not normalised, so the names begin with "sub/../"
    // although the same folder is read.
    EXPECT_EQ(expected(folder + "/sub/../"), sorted(ArchiveUtils::getFilesInDirectory(folder + "/sub/..")));
    EXPECT_EQ(std::vector<std::string>{}, warnings(Log::instance().lines()));
}

TEST_F(Listing, ALinkToAFolderIsListedThroughItsOwnName)
{
    // The names must start with the link's path, not with the path of the folder it points to.
    fs::create_symlink(folder, dir / "link");
    EXPECT_EQ(expected(dir / "link/"), sorted(ArchiveUtils::getFilesInDirectory(dir / "link")));
}

TEST_F(Listing, RelativeFolderKeepsItsRelativeName)
{
    // The current folder belongs to the whole process. The result is stored and the old folder
    // restored before the comparison, so later tests do not start inside a temporary folder.
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    const std::vector<std::string> files = ArchiveUtils::getFilesInDirectory("f/sub");
    fs::current_path(before);
    EXPECT_EQ(std::vector<std::string>{"f/sub/deeper.txt"}, files);
}

TEST_F(Listing, FoldersOnlyGiveAnEmptyListWithoutWarning)
{
    fs::create_directories(dir / "only/a/b");
    fs::create_directories(dir / "only/c");
    EXPECT_TRUE(ArchiveUtils::getFilesInDirectory(dir / "only").empty());
    EXPECT_TRUE(ArchiveUtils::getFilesInDirectory(folder + "/empty-sub").empty());
    // An empty list is also the answer to a refused path; only the absence of a warning shows that
    // these two folders were accepted.
    EXPECT_EQ(std::vector<std::string>{}, warnings(Log::instance().lines()));
}

TEST_F(Listing, WhatIsNoFolderIsRefused)
{
    // The message repeats the path exactly as given, so "missing/" keeps its slash and the empty
    // path leaves nothing after the colon. A dangling link is refused here as the folder to list,
    // though it is listed as an entry of one.
    for (const std::string& given : {folder + "/plain.txt", folder + "/missing", folder + "/missing/", std::string(),
                                     folder + "/dangling", folder + "/fifo", folder + "/plain.txt/x"}) {
        EXPECT_TRUE(ArchiveUtils::getFilesInDirectory(given).empty()) << given;
        // Reading the log in each round ties exactly one warning to each path.
        EXPECT_EQ(std::vector<std::string>{listed(kListSource, "Destion path does not exist or is not a directory: " + given)},
                  warnings(Log::instance().lines()));
    }
}

TEST_F(Listing, AnEntryThatCannotBeExaminedDropsTheWholeList)
{
    // Two links that point at each other cannot be resolved, and the system reports an error other
    // than "not found". That sets them apart from the dangling link, which is listed normally.
    fs::create_symlink(folder + "/loop-b", folder + "/loop-a");
    fs::create_symlink(folder + "/loop-a", folder + "/loop-b");
    EXPECT_TRUE(ArchiveUtils::getFilesInDirectory(folder).empty());
    // The warning names the folder that was asked for, not the entry that failed, and the eight
    // good entries are lost with it.
    EXPECT_EQ(std::vector<std::string>{listed(kListSource, "Exception while checking path: " + folder +
                                                               ". Authentication required?")},
              warnings(Log::instance().lines()));
}

TEST_F(Listing, FoldersTheCallerMayNotReadOrSearch)
{
    // The ordinary user must be able to pass through both parent folders; otherwise the calls
    // below would fail there and not at the permissions under test.
    fs::permissions(dir.path(), fs::perms(0755));
    fs::permissions(folder, fs::perms(0755));
    writeFile(dir / "noread/file", "");
    writeFile(dir / "nosearch/file", "");
    fs::permissions(dir / "noread", fs::perms(0311));   // entries cannot be listed
    fs::permissions(dir / "nosearch", fs::perms(0644)); // listed, but their status cannot be read
    for (const std::string& given : {dir / "noread", dir / "nosearch"}) {
        // Root is not held back by these modes, so the call runs as an ordinary user. Only an exit
        // code comes back, hence the mapping to 0 or 1; the warning is read from the log file
        // afterwards.
        EXPECT_EQ(0, qnl::test::exitCodeAsOrdinaryUser([&] { return ArchiveUtils::getFilesInDirectory(given).empty() ? 0 : 1; }))
            << given;
        EXPECT_EQ(std::vector<std::string>{listed(kListSource, "Exception while checking path: " + given +
                                                                   ". Authentication required?")},
                  warnings(Log::instance().lines()));
    }
    // A folder the caller can read and search is listed as usual.
    EXPECT_EQ(0, qnl::test::exitCodeAsOrdinaryUser([&] { return ArchiveUtils::getFilesInDirectory(folder).size() == 8 ? 0 : 1; }));
}

TEST(ListingWithoutLog, AnswersTheSameSilently)
{
    // Nothing in this test asks for Log::instance(), so when run by itself it has no log writer,
    // and the results must not depend on one.
    TempDir dir;
    writeFile(dir / "a", "");
    EXPECT_EQ(std::vector<std::string>{dir / "a"}, ArchiveUtils::getFilesInDirectory(dir.path()));
    EXPECT_TRUE(ArchiveUtils::getFilesInDirectory(dir / "a").empty());
    EXPECT_TRUE(ArchiveUtils::getFileContents(dir / "missing").empty());
}

// ---------------------------------------------------------------------------------------
// getFileContents

TEST(FileContents, EveryByteComesBack)
{
    TempDir dir;
    std::string allBytes;
    for (int round = 0; round < 3; ++round)
        for (int b = 0; b < 256; ++b)
            allBytes.push_back(static_cast<char>(b));
    // A fixed seed gives the same bytes in every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::string large(200000, '\0');
    for (char& c : large)
        c = static_cast<char>(random());
    // Strings with zero bytes need an explicit length, or they would end at the first zero. "\x1a"
    // is split from "after" because a and f are hex digits and would be read into the escape. The
    // lengths 8192 and 8193 test a round block size and one byte more.
    const std::string cases[] = {std::string(), "x", std::string("\0\0\0", 3), "line\r\nline\n\x1a" "after",
                                 allBytes, std::string(8192, 'b'), std::string(8193, 'c'), large};
    Log::instance().lines();
    int n = 0;
    for (const std::string& contents : cases) {
        const std::string path = dir / ("file" + std::to_string(n++));
        writeFile(path, contents);
        EXPECT_EQ(contents, ArchiveUtils::getFileContents(path)) << path;
    }
    EXPECT_EQ(std::vector<std::string>{}, warnings(Log::instance().lines()));
}

TEST(FileContents, WhatDoesNotOpenWarnsWhatDoesNotReadIsEmpty)
{
    TempDir dir;
    Log::instance().lines();
    // A missing file, an empty path and a missing parent folder must all give the same warning,
    // again with the path as given.
    for (const std::string& path : {dir / "missing", std::string(), dir / "missing/deeper"}) {
        EXPECT_EQ("", ArchiveUtils::getFileContents(path));
        EXPECT_EQ(std::vector<std::string>{listed(kContentsSource, "Error opening file: " + path)},
                  warnings(Log::instance().lines()));
    }
    // A folder opens but gives nothing to read: empty, without a warning.
    EXPECT_EQ("", ArchiveUtils::getFileContents(dir.path()));
    EXPECT_EQ(std::vector<std::string>{}, warnings(Log::instance().lines()));

    const std::string secret = dir / "secret";
    writeFile(secret, "not for everybody");
    // Opens the folder to everybody and keeps the file closed, so that the refusal comes from the
    // file's own mode 0600. Root could read it, which is why the call runs as an ordinary user.
    fs::permissions(dir.path(), fs::perms(0755));
    fs::permissions(secret, fs::perms(0600));
    EXPECT_EQ(0, qnl::test::exitCodeAsOrdinaryUser([&] { return ArchiveUtils::getFileContents(secret).empty() ? 0 : 1; }));
    EXPECT_EQ(std::vector<std::string>{listed(kContentsSource, "Error opening file: " + secret)},
              warnings(Log::instance().lines()));
}

// ---------------------------------------------------------------------------------------
// compress_string_gzip and compress_string_deflate

std::string inflated(const std::string& data, int windowBits)
{
    // Zeroed fields let zlib use its own allocation functions. windowBits selects the wrapper: 15
    // accepts only a zlib header, 31 (15 + 16) only a gzip header.
    z_stream stream{};
    if (inflateInit2(&stream, windowBits) != Z_OK)
        return "<no inflate>";
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char block[4096];
    int answer = Z_OK;
    // Goes on while zlib reports progress. Input that is cut short ends the loop too, because
    // inflate answers Z_BUF_ERROR once it can neither read nor write anything.
    while (answer == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(block);
        stream.avail_out = sizeof block;
        answer = inflate(&stream, Z_NO_FLUSH);
        // Only the filled part of the block counts: with 96 bytes still free, 4000 of the 4096 are
        // appended.
        out.append(block, sizeof block - stream.avail_out);
    }
    // Requires the end mark and no input left over, so extra bytes behind a valid stream count as
    // a failure.
    const bool whole = answer == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    return whole ? out : "<not one complete stream>";
}

// One input for the compressors; the name only labels failure messages.
struct Input {
    const char* name;
    std::string data;
};

// Called anew by several tests; the fixed seed makes every call return the same data.
std::vector<Input> inputs()
{
    std::mt19937 random(11);
    std::string noise(300000, '\0'); // stays about as long: several 32 KiB output steps
    for (char& c : noise)
        c = static_cast<char>(random());
    std::string allBytes;
    for (int b = 0; b < 256; ++b)
        allBytes.push_back(static_cast<char>(b));
    std::string text;
    // Spreads the numbers so that neighbouring lines differ: i = 1 gives 919, i = 2 gives 838. The
    // largest product, 19999 * 7919, still fits an int of 32 bits.
    for (int i = 0; i < 20000; ++i)
        text += "line " + std::to_string(i * 7919 % 1000) + " of the log\n";
    // The order matters: InflatesBackExactly picks "noise" by its index 5.
    return {{"empty", std::string()},
            {"one", "a"},
            {"nuls", std::string(1000, '\0')},
            {"allbytes", allBytes},
            {"text", text},
            {"noise", noise},
            {"repeats", std::string(5 * 1024 * 1024, 'z')}};
}

TEST(Compression, InflatesBackExactly)
{
    for (const Input& input : inputs()) {
        const std::string gzip = ArchiveUtils::compress_string_gzip(input.data);
        const std::string zlib = ArchiveUtils::compress_string_deflate(input.data);
        // Compared with == inside EXPECT_TRUE so that a failure does not print megabytes of data.
        EXPECT_TRUE(inflated(gzip, 31) == input.data) << input.name;
        EXPECT_TRUE(inflated(zlib, 15) == input.data) << input.name;
        // Each is its own wrapper only.
        EXPECT_EQ("<not one complete stream>", inflated(gzip, 15)) << input.name;
        EXPECT_EQ("<not one complete stream>", inflated(zlib, 31)) << input.name;
    }
    // Makes sure the noise really needs more than three output steps of 32768 bytes, that is more
    // than 98304 bytes; otherwise the case would not exercise repeated output.
    EXPECT_GT(ArchiveUtils::compress_string_gzip(inputs()[5].data).size(), 32768u * 3);
}

TEST(Compression, HeadersOfBestCompression)
{
    for (const Input& input : inputs()) {
        const std::string gzip = ArchiveUtils::compress_string_gzip(input.data);
        // A gzip stream has at least a 10-byte header and an 8-byte trailer. ASSERT stops the test
        // before shorter data is cut up.
        ASSERT_GE(gzip.size(), 18u);
        // Signature, method 8 (deflate), no flags, a zero time stamp and 2 for best compression.
        // The tenth byte names the operating system and is left out of the comparison.
        EXPECT_EQ(std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02", 9), gzip.substr(0, 9)) << input.name;
        const std::string zlib = ArchiveUtils::compress_string_deflate(input.data);
        // 0x78 stands for deflate with a 32 KiB window, and the top bits of 0xDA for the highest
        // level. The pair read as one number must divide by 31: 0x78DA = 30938 = 31 * 998.
        EXPECT_EQ("\x78\xda", zlib.substr(0, 2)) << input.name;
    }
}

TEST(Compression, EmptyInputIsACompleteStream)
{
    const std::string gzip = ArchiveUtils::compress_string_gzip(std::string());
    const std::string zlib = ArchiveUtils::compress_string_deflate(std::string());
    // 10 bytes of header, 2 for the empty block and 8 of trailer make 20; for zlib it is 2 + 2 + 4
    // = 8.
    EXPECT_EQ(20u, gzip.size());
    EXPECT_EQ(8u, zlib.size());
    // Empty deflate block, CRC-32 0 and length 0 / Adler-32 1.
    EXPECT_EQ(std::string("\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00", 10), gzip.substr(10));
    EXPECT_EQ(std::string("\x78\xda\x03\x00\x00\x00\x00\x01", 8), zlib);
}

// Python's modules decompress the results and compress the inputs with the settings the
// streams are meant to have; both must agree byte for byte.
TEST(Compression, PythonReadsAndRemakesTheStreams)
{
    TempDir dir;
    // Takes the folder as its argument and reads the files data, gz and zl from it. eof and
    // unused_data prove a single complete stream, which gzip.decompress alone would not, as it
    // accepts several in a row. The gzip stream is remade with memory level 9, the zlib stream
    // with Python's default, so changing either setting in the compressors can break the byte
    // comparison.
    const char* script = R"(
import gzip, sys, zlib
folder = sys.argv[1]
def read(name):
    with open(folder + '/' + name, 'rb') as f:
        return f.read()
data, gz, zl = read('data'), read('gz'), read('zl')
whole = zlib.decompressobj(31)
assert whole.decompress(gz) == data and whole.eof and not whole.unused_data, 'gzip stream'
assert gzip.decompress(gz) == data, 'gzip module'
whole = zlib.decompressobj(15)
assert whole.decompress(zl) == data and whole.eof and not whole.unused_data, 'zlib stream'
maker = zlib.compressobj(9, zlib.DEFLATED, 31, 9, zlib.Z_DEFAULT_STRATEGY)
assert maker.compress(data) + maker.flush() == gz, 'gzip settings'
assert zlib.compress(data, 9) == zl, 'zlib settings'
print('ok')
)";
    for (const Input& input : inputs()) {
        writeFile(dir / "data", input.data);
        writeFile(dir / "gz", ArchiveUtils::compress_string_gzip(input.data));
        writeFile(dir / "zl", ArchiveUtils::compress_string_deflate(input.data));
        // With -c, the argument after the script text becomes sys.argv[1].
        const qnl::test::ProcessResult result = qnl::test::runProcess({python(), "-c", script, dir.path()});
        // A failed assert ends Python with a nonzero exit code, and the input's name tells which
        // round it was.
        EXPECT_EQ(0, result.exitCode) << input.name << ": " << result.output;
        EXPECT_EQ("ok\n", result.output) << input.name;
    }
}

} // namespace
