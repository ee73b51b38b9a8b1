/*
 * Runs the support_archive_host program on a fake home and checks the zip file it writes. The
 * fixture first asks the host where its logs folder is; each test then fills that folder, runs the
 * "archive" command with a report text and a scan flag, and reads the result back with Python's
 * zipfile. With the scan, files are chosen by name pattern; without it, a fixed list is used whose
 * five logs depend on Varnick.log.txt being present. Several failures still end with exit code 0,
 * so the tests also look at which files exist afterwards.
 */
#include "TestUtils.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace fs = boost::filesystem;
using qnl::test::readFile;
using qnl::test::runProcess;
using qnl::test::writeFile;

namespace {

const std::string kUsbBanner = "-------------------------\n -USB Topology Snapshot- \n-------------------------\n";
const std::string kHidBanner = "-------------------------\n -HID Topology Snapshot- \n-------------------------\n";

// Equality covers name and contents, so comparing two vectors checks the order of the entries as
// well.
struct Entry {
    std::string name;
    std::string contents;
    bool operator==(const Entry& other) const { return name == other.name && contents == other.contents; }
};

// Prints the size instead of the contents, which keeps failure messages short for large or binary
// entries.
std::ostream& operator<<(std::ostream& out, const Entry& entry)
{
    return out << entry.name << " (" << entry.contents.size() << " bytes)";
}

// Turns each pair of digits into one byte: "4a6f" gives "Jo". An empty text gives no bytes, and an
// odd last digit is left out by the loop condition.
std::string fromHex(const std::string& hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The archive's entries as an independent reader sees them, in directory order: each name
// as it gives it to its caller, in UTF-8.
std::vector<Entry> readArchive(const std::string& archive)
{
    // Names and contents are printed in hex so that spaces, line breaks and zero bytes survive the
    // line-based output. z.read() also checks each entry's CRC, so damaged data ends the script
    // with an error.
    const char* script = "import sys, zipfile\n"
                         "with zipfile.ZipFile(sys.argv[1]) as z:\n"
                         "    for i in z.infolist():\n"
                         "        print(i.filename.encode('utf-8').hex() + ' ' + z.read(i).hex())\n";
    const auto result = runProcess({"/usr/bin/python3", "-c", script, archive});
    EXPECT_EQ(0, result.exitCode) << result.output;
    std::vector<Entry> entries;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t space = line.find(' ');
        // An entry without contents leaves nothing after the space. substr() then starts exactly
        // at the end of the line, which is allowed and gives an empty string.
        entries.push_back({fromHex(line.substr(0, space)), fromHex(line.substr(space + 1))});
    }
    return entries;
}

std::vector<std::string> names(const std::vector<Entry>& entries)
{
    std::vector<std::string> result;
    for (const auto& entry : entries)
        result.push_back(entry.name);
    return result;
}

// Names in the order the file system lists them, as the archive walks the folder.
std::vector<std::string> listingOrder(const std::string& folder)
{
    std::vector<std::string> result;
    // Deliberately unsorted: directory_iterator promises no particular order, so the expectation
    // has to come from the same folder.
    for (fs::directory_iterator it{fs::path(folder)}, end; it != end; ++it)
        result.push_back(it->path().filename().string());
    return result;
}

class SupportArchive : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto result = runProcess({host(), "logs"}, environment());
        ASSERT_EQ(0, result.exitCode) << result.output;
        logs = result.output;
        // The tests write files and links below this path, so nothing may go on unless it lies in
        // the fake home.
        ASSERT_EQ(0u, logs.find(home.path() + "/")) << logs;
        // "/Quenlar/Logs" has 13 characters. The check also shows that the output carries no
        // trailing line break, so it can be used as a path directly.
        ASSERT_EQ("/Quenlar/Logs", logs.substr(logs.size() - 13));
    }

    static std::string host() { return qnl::test::hostProgram("support_archive_host"); }
    std::map<std::string, std::optional<std::string>> environment() const { return {{"HOME", home.path()}}; }

    // The report travels to the host in a file, and that file stays in the work folder. This is
    // why listings of that folder contain report.txt.
    qnl::test::ProcessResult run(const std::string& archivePath, const std::string& report, bool scan)
    {
        const std::string reportFile = work / "report.txt";
        writeFile(reportFile, report);
        return runProcess({host(), "archive", archivePath, reportFile, scan ? "1" : "0"}, environment());
    }

    // Each file's contents include its own name, so contents stored under the wrong entry are
    // noticed.
    void createLogs(const std::vector<std::string>& files)
    {
        for (const auto& name : files)
            writeFile(logs + "/" + name, "contents of " + name + "\n");
    }

    qnl::test::TempDir home;
    qnl::test::TempDir work; // outside the fake home
    // Full path without a trailing slash. SetUp only learns it; tests that need the folder have to
    // create it.
    std::string logs;
};

// ---- Selection with the folder scan ----

struct NameCase {
    const char* name;
    // The table follows from regular-expression rules: a dot stands for one character, so
    // VarnickXlog is taken, and a star repeats the letter before it, so QNLSkyrela.log and
    // QNLSkyrelayyy.log are taken but QNLSkyrelay_2.log is not.
    bool taken;
};

// Whole-name regular expressions, not wildcards.
const NameCase kNames[] = {
    {"Varnick.log", true},        {"Varnick.log.1", true},     {"Varnick.log.txt", true},
    {"VarnickXlog", true},        {"varnick.log", false},      {"Varnick.lo", false},
    {"Varnick.xml", true},        {"Varnick.xml.1", true},     {"QuenlarDFU.log", true},
    {"QuenlarDFU.log.2", true},   {"Quenlar_Setup.log", true}, {"Quenlar_Setup.log.1", false},
    {"Quenlar_.log", true},       {"Quenlar_Setup.logx", false}, {"crashdump.dmp", true},
    {"crashdumpXdmp", true},      {"crashdump.dmp.1", false},  {"QNLSkyrelay.log", true},
    {"QNLSkyrelay.log.1", true},  {"QNLSkyrela.log", true},    {"QNLSkyrelayyy.log", true},
    {"QNLSkyrelay_2.log", false}, {"Unitkeeper.log.3", true},  {"Unitkeepe.log", true},
    {"Flashkeeper.log.1", true},  {"Tallykeeper.log", true},   {"Tallykeeper_x.log", false},
    {"notes.txt", false},         {"xVarnick.log", false},     {"UsbTopology.txt.bak", false},
};

TEST_F(SupportArchive, ScanTakesWholeNameMatchesInListingOrder)
{
    // The run itself writes these two files into the logs folder, and the scan then picks them up
    // like the others.
    std::set<std::string> taken = {"UsbTopology.txt", "FullSystemInfo.txt"};
    for (const auto& c : kNames) {
        createLogs({c.name});
        if (c.taken)
            taken.insert(c.name);
    }
    const std::string archive = work / "support.zip";
    const auto result = run(archive, "report text\n", true);
    ASSERT_EQ(0, result.exitCode) << result.output;

    std::vector<std::string> expected;
    // Listed only after the run, because the two generated files have to be in the folder to get
    // their place in the order.
    for (const auto& name : listingOrder(logs))
        if (taken.count(name))
            expected.push_back(name);
    const auto entries = readArchive(archive);
    EXPECT_EQ(expected, names(entries));
    for (const auto& entry : entries)
        EXPECT_EQ(readFile(logs + "/" + entry.name), entry.contents) << entry.name;
}

TEST_F(SupportArchive, ScanTakesRegularFilesOnlyFollowingLinks)
{
    // old/Varnick.log.5 has a matching name but lies in a subfolder, which the scan does not
    // enter.
    createLogs({"Varnick.log", "Varnick.log.1", "Varnick.xml", "QNLSkyrelay.log", "notes.txt", "old/Varnick.log.5"});
    writeFile(work / "dump.bin", "crash dump");
    fs::create_symlink(work / "dump.bin", logs + "/crashdump.dmp");   // taken under the link's name
    fs::create_directories(work / "folder");
    fs::create_symlink(work / "folder", logs + "/Varnick.log.2");     // a folder: passed over
    fs::create_symlink(work / "missing", logs + "/Varnick.log.3");    // broken: passed over
    fs::create_directories(logs + "/Varnick.log.d");                  // a folder: passed over
    const std::string archive = work / "support.zip";
    ASSERT_EQ(0, run(archive, "r", true).exitCode);

    const std::set<std::string> taken = {"Varnick.log", "Varnick.log.1", "Varnick.xml", "QNLSkyrelay.log",
                                         "crashdump.dmp", "UsbTopology.txt", "FullSystemInfo.txt"};
    std::vector<std::string> expected;
    for (const auto& name : listingOrder(logs))
        if (taken.count(name))
            expected.push_back(name);
    const auto entries = readArchive(archive);
    EXPECT_EQ(expected, names(entries));
    for (const auto& entry : entries) {
        // The entry carries the link's name and the contents of the file it points to.
        if (entry.name == "crashdump.dmp") {
            EXPECT_EQ("crash dump", entry.contents);
        }
    }
}

// Log files named after a host or a user with letters beyond ASCII reach the receiving
// side under their own names.
TEST_F(SupportArchive, NamesBeyondAsciiAreReadBackExactly)
{
    // Python's zipfile reads a name as code page 437 unless the entry is marked as UTF-8, so these
    // names come back unchanged only if the archive sets that mark.
    const std::vector<std::string> logNames = {"Quenlar_Ünïcödé Host.log", "Quenlar_日本語のログ.log",
                                               "Varnick.log.Thème ✓", "Quenlar_emoji 😀.log"};
    createLogs(logNames);
    const std::string archive = work / "support.zip";
    ASSERT_EQ(0, run(archive, "report", true).exitCode);
    std::set<std::string> expected(logNames.begin(), logNames.end());
    expected.insert({"UsbTopology.txt", "FullSystemInfo.txt"});
    const auto entries = readArchive(archive);
    const auto seen = names(entries);
    EXPECT_EQ(expected, std::set<std::string>(seen.begin(), seen.end()));
    for (const auto& entry : entries) {
        // Passes over the two generated files, whose contents do not follow the createLogs()
        // pattern.
        if (logNames.end() != std::find(logNames.begin(), logNames.end(), entry.name)) {
            EXPECT_EQ("contents of " + entry.name + "\n", entry.contents);
        }
    }
}

TEST_F(SupportArchive, ScanWritesReportAndSnapshotAndArchivesBoth)
{
    fs::create_directories(logs);
    // Longer than the new report on purpose: writing over it without truncating would leave a tail
    // of x characters.
    writeFile(logs + "/FullSystemInfo.txt", std::string(5000, 'x')); // an older, longer report
    const std::string archive = work / "support.zip";
    ASSERT_EQ(0, run(archive, "OS: Debian 12\nCPU: x86_64\n", true).exitCode);

    EXPECT_EQ("OS: Debian 12\nCPU: x86_64\n", readFile(logs + "/FullSystemInfo.txt"));
    const std::string snapshot = readFile(logs + "/UsbTopology.txt");
    EXPECT_EQ(0u, snapshot.find(kUsbBanner));
    EXPECT_NE(std::string::npos, snapshot.find(kHidBanner));
    const auto entries = readArchive(archive);
    // Just the report and the snapshot, as the folder holds no logs.
    EXPECT_EQ(2u, entries.size());
    for (const auto& entry : entries)
        EXPECT_EQ(readFile(logs + "/" + entry.name), entry.contents) << entry.name;
}

TEST_F(SupportArchive, EmptyReportGivesAnEmptyArchivedFile)
{
    fs::create_directories(logs);
    const std::string archive = work / "support.zip";
    ASSERT_EQ(0, run(archive, "", false).exitCode);
    EXPECT_TRUE(qnl::test::exists(logs + "/FullSystemInfo.txt"));
    // The entry must be listed with zero bytes, not left out.
    EXPECT_EQ((std::vector<Entry>{{"FullSystemInfo.txt", ""}}), readArchive(archive));
}

TEST_F(SupportArchive, ReportIsWrittenAsUtf8WhateverTheLocale)
{
    fs::create_directories(logs);
    // Holds characters of two, three and four bytes in UTF-8; the last kind needs a surrogate pair
    // wherever text passes through UTF-16.
    const std::string report = "Benutzer: J\xC3\xBCrgen \xE2\x80\x93 \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x8E\xA7\n";
    ASSERT_EQ(0, run(work / "support.zip", report, false).exitCode);
    EXPECT_EQ(report, readFile(logs + "/FullSystemInfo.txt"));
}

// ---- The fixed list without the scan ----

TEST_F(SupportArchive, WithoutScanOrGateOnlyTheReport)
{
    // All five logs exist, but without Varnick.log.txt none of them is listed.
    createLogs({"Varnick.log", "QNLSkyrelay.log", "Unitkeeper.log", "Flashkeeper.log", "Tallykeeper.log"});
    const std::string archive = work / "support.zip";
    ASSERT_EQ(0, run(archive, "report", false).exitCode);
    EXPECT_EQ((std::vector<Entry>{{"FullSystemInfo.txt", "report"}}), readArchive(archive));
    EXPECT_FALSE(qnl::test::exists(logs + "/UsbTopology.txt"));
}

struct GateCase {
    const char* name;
    bool logsPresent;
};

std::ostream& operator<<(std::ostream& out, const GateCase& c)
{
    return out << c.name;
}

// SupportArchive already derives from ::testing::Test, so only the parameter interface is added.
class SupportArchiveGate : public SupportArchive, public ::testing::WithParamInterface<GateCase> {};

// The five logs are listed on the gate alone, present or not; a missing one cannot be
// opened and gives an empty entry.
TEST_P(SupportArchiveGate, GateListsTheFiveLogsInOrder)
{
    const std::vector<std::string> five = {"Varnick.log", "QNLSkyrelay.log", "Unitkeeper.log", "Flashkeeper.log",
                                           "Tallykeeper.log"};
    // Varnick.log.txt opens the gate but is not archived itself. Varnick.log.1 would match the
    // scan's patterns, yet the fixed list does not contain it.
    createLogs({"Varnick.log.txt", "Varnick.log.1"});
    if (GetParam().logsPresent)
        createLogs(five);
    const std::string archive = work / "support.zip";
    ASSERT_EQ(0, run(archive, "report", false).exitCode);

    std::vector<Entry> expected = {{"FullSystemInfo.txt", "report"}};
    for (const auto& name : five)
        expected.push_back({name, GetParam().logsPresent ? "contents of " + name + "\n" : ""});
    // Compared as vectors, so the report must come first and the five logs in their fixed order.
    EXPECT_EQ(expected, readArchive(archive));
}

INSTANTIATE_TEST_SUITE_P(Cases, SupportArchiveGate,
                         ::testing::Values(GateCase{"LogsPresent", true}, GateCase{"LogsMissing", false}),
                         [](const ::testing::TestParamInfo<GateCase>& param) { return std::string(param.param.name); });

TEST_F(SupportArchive, GateIsTheTxtFileNotTheLog)
{
    createLogs({"Varnick.log"});
    // The presence check follows the link, and its target does not exist.
    fs::create_symlink(work / "missing", logs + "/Varnick.log.txt"); // a broken link counts as absent
    const std::string archive = work / "support.zip";
    ASSERT_EQ(0, run(archive, "report", false).exitCode);
    EXPECT_EQ(std::vector<std::string>{"FullSystemInfo.txt"}, names(readArchive(archive)));
}

TEST_F(SupportArchive, LaterCallWithoutScanLeavesTheSnapshotAlone)
{
    fs::create_directories(logs);
    ASSERT_EQ(0, run(work / "first.zip", "first", true).exitCode);
    const std::string snapshotFile = logs + "/UsbTopology.txt";
    writeFile(snapshotFile, "kept\n"); // marks the file: a rewrite would lose this
    const auto written = fs::last_write_time(snapshotFile);

    ASSERT_EQ(0, run(work / "second.zip", "second", false).exitCode);
    EXPECT_EQ("kept\n", readFile(snapshotFile));
    EXPECT_EQ(written, fs::last_write_time(snapshotFile));
    // The snapshot still lies in the folder, but without the scan it is not archived either.
    EXPECT_EQ((std::vector<Entry>{{"FullSystemInfo.txt", "second"}}), readArchive(work / "second.zip"));
}

// ---- Failures ----

struct FolderCase {
    const char* name;
    bool scan;
    int layout; // 0: no logs folder, 1: a file in its place, 2: a link to itself
};

std::ostream& operator<<(std::ostream& out, const FolderCase& c)
{
    return out << c.name;
}

class SupportArchiveFolder : public SupportArchive, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(SupportArchiveFolder, UnusableLogsFolder)
{
    // Creates only the parent, so each layout decides for itself what stands in the place of the
    // logs folder.
    fs::create_directories(fs::path(logs).parent_path());
    if (GetParam().layout == 1)
        writeFile(logs, "not a folder");
    // Resolving a link to itself fails with "too many levels of symbolic links", which is an error
    // and not a plain "does not exist".
    if (GetParam().layout == 2)
        fs::create_symlink(logs, logs);
    const std::string archive = work / "support.zip";
    // Makes a difference between an archive that was removed and one that was never written.
    writeFile(archive, "old archive");
    const auto result = run(archive, "report", GetParam().scan);

    // A scan has to open the folder, so it throws for all three layouts. The fixed list only asks
    // whether Varnick.log.txt exists: a missing folder or a file in its place answers no, while
    // the link loop makes the question itself fail.
    const bool throws = GetParam().scan || GetParam().layout == 2;
    // The host ends with code 3 when an exception reaches it, and its output then starts with the
    // exception's kind.
    EXPECT_EQ(throws ? 3 : 0, result.exitCode) << result.output;
    if (throws) {
        EXPECT_EQ(0u, result.output.find("filesystem_error: ")) << result.output;
        EXPECT_FALSE(qnl::test::exists(archive));
    } else {
        // The report cannot be written, yet it is listed; the archive holds it empty.
        EXPECT_EQ((std::vector<Entry>{{"FullSystemInfo.txt", ""}}), readArchive(archive));
    }
    if (GetParam().layout == 0) {
        EXPECT_FALSE(qnl::test::exists(logs)); // nothing created
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SupportArchiveFolder,
                         ::testing::Values(FolderCase{"ScanMissing", true, 0}, FolderCase{"ScanNotAFolder", true, 1},
                                           FolderCase{"ScanLoop", true, 2}, FolderCase{"FixedMissing", false, 0},
                                           FolderCase{"FixedNotAFolder", false, 1}, FolderCase{"FixedLoop", false, 2}),
                         [](const ::testing::TestParamInfo<FolderCase>& param) { return std::string(param.param.name); });

TEST_F(SupportArchive, ArchiveFolderMissingGivesNoArchiveAndNoError)
{
    fs::create_directories(logs);
    const std::string archive = work / "no/such/folder/support.zip";
    const auto result = run(archive, "report", true);
    // The exit code does not tell the caller about the failure; only the absent archive does. The
    // report has been written to the logs folder all the same.
    EXPECT_EQ(0, result.exitCode) << result.output;
    EXPECT_FALSE(qnl::test::exists(archive));
    EXPECT_EQ("report", readFile(logs + "/FullSystemInfo.txt"));
}

TEST_F(SupportArchive, DiskThatFillsLeavesNoArchive)
{
    std::string noise;
    // A linear congruential generator; unsigned arithmetic wraps at 32 bits. Its low bits repeat
    // after short periods, so the byte is taken from bits 23 to 30. The first step turns 7 into
    // 3429651764, which shifted by 23 is 408 and as a byte 0x98.
    for (unsigned state = 7; noise.size() < 300000;) {
        state = state * 1103515245u + 12345u;
        noise += static_cast<char>(state >> 23);
    }
    writeFile(logs + "/Varnick.log", noise); // does not compress: the archive outgrows the limit
    const std::string archive = work / "support.zip";
    writeFile(archive, "old archive");
    // The log of 300000 bytes is written before the limit of 100000 applies; only the host's own
    // writing runs into it.
    const int code = qnl::test::exitCodeWithFileSizeLimit(100000, [&] { return run(archive, "report", true).exitCode; });
    EXPECT_EQ(0, code);
    EXPECT_FALSE(qnl::test::exists(archive));
    // Neither the old archive nor a partial or temporary file may remain beside the report.
    EXPECT_EQ(std::vector<std::string>{"report.txt"}, qnl::test::listFolder(work.path()));
}

// ---- Archive paths ----

TEST_F(SupportArchive, NonAsciiArchivePathIsUsedExactly)
{
    createLogs({"Varnick.log"});
    const std::string archive = work / "Supp\xC3\xB6rt \xE6\x9D\xB1\xE4\xBA\xAC.zip";
    writeFile(archive, "not a zip"); // replaced, not appended to
    ASSERT_EQ(0, run(archive, "r", true).exitCode);
    // Varnick.log, the report and the snapshot.
    EXPECT_EQ(3u, readArchive(archive).size());
    // The full listing also rules out a second archive under a wrongly converted name.
    EXPECT_EQ((std::vector<std::string>{"Supp\xC3\xB6rt \xE6\x9D\xB1\xE4\xBA\xAC.zip", "report.txt"}),
              qnl::test::listFolder(work.path()));
}

TEST_F(SupportArchive, ArchiveInsideLogsFolderIsNotTakenIntoItself)
{
    createLogs({"Varnick.log"});
    const std::string archive = logs + "/Varnick.log.zip"; // matches "Varnick.log.*"
    // The old archive lies in the scanned folder under a matching name, so it would be picked up
    // if it were still there and not passed over.
    writeFile(archive, "old archive");
    ASSERT_EQ(0, run(archive, "r", true).exitCode);
    const auto entryNames = names(readArchive(archive));
    EXPECT_EQ(3u, entryNames.size());
    EXPECT_EQ(entryNames.end(), std::find(entryNames.begin(), entryNames.end(), "Varnick.log.zip"));
}

// A path that is not valid Unicode names no file: nothing is removed and no archive is
// written, in particular not at the path its valid parts would spell.
TEST_F(SupportArchive, ArchivePathWithLoneSurrogateWritesNoArchive)
{
    fs::create_directories(logs);
    writeFile(logs + "/FullSystemInfo.txt", "old report");
    // Dropping the invalid unit from the path used below would leave "ab.zip", so this file would
    // be removed or overwritten by a lenient conversion.
    writeFile(work / "ab.zip", "someone else's file");
    // The text between the at signs stands for the lone surrogate D800, which cannot be written in
    // a valid UTF-8 argument.
    const auto result = run(work / "a@D800@b.zip", "new report", false);
    EXPECT_EQ(0, result.exitCode) << result.output;
    EXPECT_EQ("someone else's file", readFile(work / "ab.zip"));
    EXPECT_EQ((std::vector<std::string>{"ab.zip", "report.txt"}), qnl::test::listFolder(work.path()));
    // Only the archive is given up; the report file is still replaced.
    EXPECT_EQ("new report", readFile(logs + "/FullSystemInfo.txt"));
}

} // namespace

namespace {

// Without an application-data directory there is no logs folder to work on; a stale
// archive must still not pass for a new one.
TEST(SupportArchiveNoAppData, RemovesTheOldArchiveAndWritesNothing)
{
    qnl::test::TempDir work;
    const std::string home = work / "home-is-a-file";
    // An ordinary file as HOME means that no folder can be created below it.
    writeFile(home, "");
    const std::map<std::string, std::optional<std::string>> environment = {{"HOME", home}};
    const std::string host = qnl::test::hostProgram("support_archive_host");
    ASSERT_EQ(1, runProcess({host, "logs"}, environment).exitCode); // the directory cannot be made

    const std::string archive = work / "support.zip";
    writeFile(archive, "old archive");
    writeFile(work / "report.txt", "report");
    // Asks for the scan, yet ends with 0: unlike an unusable logs folder, a missing base directory
    // does not lead to an exception.
    const auto result = runProcess({host, "archive", archive, work / "report.txt", "1"}, environment);
    EXPECT_EQ(0, result.exitCode) << result.output;
    // The exact listing shows that the old archive is gone and that nothing was written in its
    // place.
    EXPECT_EQ((std::vector<std::string>{"home-is-a-file", "report.txt"}), qnl::test::listFolder(work.path()));
}

} // namespace
