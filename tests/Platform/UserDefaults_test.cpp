#include "platform/UserDefaults.h"

#include "TestUtils.h"

#include "PlistText.h"
#include "HexText.h"
#include "ScopedOverrides.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

using qnl::platform::UserDefaults;
using qnl::test::hexOf;
using qnl::test::TempDir;

namespace {

const std::string kHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";

// The body goes in unescaped, so callers must pass well-formed entries, or broken ones on purpose.
std::string plistFile(const std::string& dictBody)
{
    return kHeader + "<plist version=\"1.0\">\n<dict>\n" + dictBody + "</dict>\n</plist>\n";
}

// The file's dictionary as XML, after removing `without`; empty when it does not parse.
std::string canonical(const std::string& path, const std::string& without = "")
{
    return qnl::test::plistAsXml(qnl::test::readFile(path), without);
}

// rfind with position 0 can match only at the start, so this is a prefix test. Full paths are
// returned so that callers can read the files directly.
std::vector<std::string> keptAside(const std::string& folder, const std::string& domain)
{
    std::vector<std::string> kept;
    for (const std::string& name : qnl::test::listFolder(folder))
        if (name.rfind(domain + ".plist.unreadable-", 0) == 0)
            kept.push_back(folder + "/" + name);
    return kept;
}

// Members initialize in declaration order: folder needs dir, and defaults needs folder. The
// Preferences folder is only named here, not created, which lets tests observe when the store
// creates it.
class UserDefaultsFile : public ::testing::Test {
protected:
    TempDir dir;
    std::string folder = dir / "Preferences";
    UserDefaults defaults{folder, "com.example.tool"};
};

TEST_F(UserDefaultsFile, FirstChangeCreatesFolderAndFileAndLeavesNoTemporaryBehind)
{
    EXPECT_FALSE(defaults.objectForKey("k"));
    ASSERT_TRUE(defaults.setString("k", "v"));
    ASSERT_TRUE(defaults.setString("k", "w"));
    EXPECT_EQ(folder + "/com.example.tool.plist", defaults.filePath());
    // The lock file remains after a change, so it belongs in the expected listing; any other name
    // would be a temporary left behind.
    EXPECT_EQ((std::vector<std::string>{"com.example.tool.plist", "com.example.tool.plist.lock"}),
              qnl::test::listFolder(folder));
    const auto value = defaults.objectForKey("k");
    ASSERT_TRUE(value);
    EXPECT_EQ("w", std::get<std::string>(*value));
    // Readable by any property-list reader, not only by this class.
    EXPECT_NE(std::string::npos, canonical(defaults.filePath()).find("<key>k</key>"));
}

TEST_F(UserDefaultsFile, ChangesKeepEveryOtherEntryWithItsType)
{
    qnl::test::writeFile(defaults.filePath(),
                         plistFile("<key>count</key><integer>42</integer>\n"
                                   "<key>on</key><true/>\n"
                                   "<key>ratio</key><real>0.5</real>\n"
                                   "<key>when</key><date>2024-03-07T09:05:02Z</date>\n"
                                   "<key>blob</key><data>AAEC</data>\n"
                                   "<key>list</key><array><string>a</string><integer>1</integer></array>\n"
                                   "<key>nested</key><dict><key>x</key><false/></dict>\n"
                                   "<key>text</key><string>old</string>\n"));
    const std::string before = canonical(defaults.filePath());
    // canonical answers an empty string for a file that does not parse, so without this check two
    // unparsable files would compare as equal below.
    ASSERT_FALSE(before.empty());

    ASSERT_TRUE(defaults.setString("added", "new"));
    EXPECT_EQ(before, canonical(defaults.filePath(), "added"));
    ASSERT_TRUE(defaults.removeObject("added"));
    EXPECT_EQ(before, canonical(defaults.filePath()));

    // Replacing a value of another type with a string changes that entry alone.
    const std::string original = dir / "original.plist";
    // The original is copied because "count" must be left out on both sides, and canonical works
    // on a file path. What remains after dropping that key has to be identical.
    qnl::test::writeFile(original, qnl::test::readFile(defaults.filePath()));
    ASSERT_TRUE(defaults.setString("count", "many"));
    EXPECT_EQ(canonical(original, "count"), canonical(defaults.filePath(), "count"));
    EXPECT_EQ("many", std::get<std::string>(*defaults.objectForKey("count")));
}

TEST_F(UserDefaultsFile, TypedValuesAreAnsweredWithTheirType)
{
    qnl::test::writeFile(defaults.filePath(), plistFile("<key>n</key><integer>42</integer>\n"
                                                        "<key>b</key><false/>\n"
                                                        "<key>a</key><array/>\n"
                                                        "<key>s</key><string>x</string>\n"));
    EXPECT_EQ(42, std::get<std::int64_t>(*defaults.objectForKey("n")));
    EXPECT_FALSE(std::get<bool>(*defaults.objectForKey("b")));
    // Types without a native counterpart in the variant, such as arrays, are answered as Other:
    // present, but without their content.
    EXPECT_TRUE(std::holds_alternative<qnl::platform::PropertyDictionary::Other>(*defaults.objectForKey("a")));
    EXPECT_EQ("x", std::get<std::string>(*defaults.objectForKey("s")));
    EXPECT_FALSE(defaults.objectForKey("missing"));
}

// A store that a keyed-archive writer made: object numbers (UIDs) and a list referred to from
// two keys. Its strings answer, and a change keeps every other value with its type: a UID
// stays a UID, the shared list comes back as two equal copies.
TEST_F(UserDefaultsFile, ArchiveValuesAndSharedObjectsSurviveAChange)
{
    const std::string store = qnl::test::readFile(qnl::test::fixture("plist/keyed-archive-store.bplist"));
    qnl::test::writeFile(defaults.filePath(), store);
    ASSERT_EQ("kept", std::get<std::string>(*defaults.objectForKey("name")));
    EXPECT_TRUE(std::holds_alternative<qnl::platform::PropertyDictionary::Other>(*defaults.objectForKey("archive")));

    ASSERT_TRUE(defaults.setString("other", "v"));
    EXPECT_TRUE(keptAside(folder, "com.example.tool").empty());
    const std::string original = dir / "original.plist";
    qnl::test::writeFile(original, store);
    EXPECT_EQ(canonical(original), canonical(defaults.filePath(), "other"));

    const std::string written = qnl::test::readFile(defaults.filePath());
    const auto root = qnl::platform::parsePropertyList(written.data(), written.size());
    ASSERT_TRUE(root);
    const auto entry = [&](const qnl::platform::PropertyListNode& dict, const std::string& key) {
        const auto at = std::find(dict.keys.begin(), dict.keys.end(), key);
        EXPECT_NE(dict.keys.end(), at) << key;
        return dict.items.at(static_cast<std::size_t>(at - dict.keys.begin()));
    };
    using Kind = qnl::platform::PropertyListNode::Kind;
    const auto top = entry(entry(*root, "archive"), "$top");
    EXPECT_EQ(Kind::Uid, entry(top, "root").kind);
    EXPECT_EQ(1, entry(top, "root").integer);
    const auto objects = entry(entry(*root, "archive"), "$objects");
    EXPECT_EQ(Kind::Uid, entry(objects.items.at(1), "v").kind);
    EXPECT_EQ(300, entry(objects.items.at(1), "v").integer);
    EXPECT_EQ(entry(*root, "a").items.size(), 2u);
    EXPECT_EQ(entry(*root, "a").items.at(1).text, entry(*root, "b").items.at(1).text);
}

// Binary documents of the given objects, object 0 on top, one-byte offsets and references.
std::string binaryDocument(const std::vector<std::string>& objects)
{
    std::string out = "bplist00";
    std::string offsets;
    for (const std::string& object : objects) {
        offsets += static_cast<char>(out.size());
        out += object;
    }
    const std::size_t table = out.size();
    out += offsets + std::string(6, '\0') + "\x01\x01";
    for (const std::size_t v : {objects.size(), std::size_t{0}, table})
        for (int i = 7; i >= 0; --i)
            out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

// {"k": arrays that each hold the next twice}: 2^depth nodes from a few hundred bytes.
std::string doublingChain(std::size_t depth)
{
    std::vector<std::string> objects = {"\xD1\x01\x02", "\x51k"};
    for (std::size_t i = 2; i < depth + 2; ++i)
        objects.push_back(std::string("\xA2") + static_cast<char>(i + 1) + static_cast<char>(i + 1));
    objects.push_back(std::string("\x10\x01", 2));
    return binaryDocument(objects);
}

struct UnreadableCase {
    const char* name;
    std::string content;
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages; otherwise it
// would dump the raw bytes of the struct.
void PrintTo(const UnreadableCase& c, std::ostream* os)
{
    *os << c.name;
}


const UnreadableCase kUnreadable[] = {
    {"Garbage", "this is not a property list\n"},
    {"TruncatedXml", plistFile("<key>k</key><string>v</string>\n").substr(0, 150)},
    {"ArrayAtTop", kHeader + "<plist version=\"1.0\"><array><string>x</string></array></plist>\n"},
    {"Empty", ""},
    {"BinaryHeaderOnly", "bplist00"},
    {"ReferenceCycle", binaryDocument({"\xD1\x01\x02", "\x51k", "\xA1\x03", "\xA1\x02"})},
    {"ExpansionBeyondTheCap", doublingChain(40)},
};

// Each case runs with a fresh fixture and so a fresh folder, which lets the tests count the kept
// files exactly.
class UserDefaultsUnreadable : public UserDefaultsFile, public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UserDefaultsUnreadable, ChangeKeepsTheOldFileAsideUntouched)
{
    qnl::test::writeFile(defaults.filePath(), GetParam().content);
    EXPECT_FALSE(defaults.objectForKey("k"));

    // The change succeeds even though the old content could not be read: that content is moved
    // aside and the store starts anew with this one key.
    ASSERT_TRUE(defaults.setString("k", "v"));
    const auto kept = keptAside(folder, "com.example.tool");
    ASSERT_EQ(1u, kept.size());
    EXPECT_EQ(GetParam().content, qnl::test::readFile(kept[0]));
    EXPECT_EQ("v", std::get<std::string>(*defaults.objectForKey("k")));

    // A second broken file gets a place of its own: the first one kept is not replaced.
    qnl::test::writeFile(defaults.filePath(), GetParam().content + "again");
    ASSERT_TRUE(defaults.setString("k", "w"));
    const auto keptNow = keptAside(folder, "com.example.tool");
    ASSERT_EQ(2u, keptNow.size());
    std::vector<std::string> contents;
    for (const auto& path : keptNow)
        contents.push_back(qnl::test::readFile(path));
    // The names of kept files promise no order, so the contents are sorted instead. A string sorts
    // before any longer string it begins, which puts the plain content ahead of the one ending in
    // "again".
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ((std::vector<std::string>{GetParam().content, GetParam().content + "again"}), contents);
}

TEST_P(UserDefaultsUnreadable, RemovalLeavesTheFileAlone)
{
    qnl::test::writeFile(defaults.filePath(), GetParam().content);
    // Removal reports success because an unreadable file holds no such key to remove. With nothing
    // to write, there is no reason to move the file aside.
    EXPECT_TRUE(defaults.removeObject("k"));
    EXPECT_EQ(GetParam().content, qnl::test::readFile(defaults.filePath()));
    EXPECT_TRUE(keptAside(folder, "com.example.tool").empty());
}

// The generated names become part of the test names, so the name of a case must consist of letters
// and digits and be unique.
INSTANTIATE_TEST_SUITE_P(Cases, UserDefaultsUnreadable, ::testing::ValuesIn(kUnreadable),
                         [](const ::testing::TestParamInfo<UnreadableCase>& c) { return std::string(c.param.name); });

TEST_F(UserDefaultsFile, RemovingAnAbsentKeyWritesNothing)
{
    EXPECT_TRUE(defaults.removeObject("k"));
    EXPECT_FALSE(qnl::test::exists(folder)); // nothing created for nothing

    qnl::test::writeFile(defaults.filePath(), plistFile("<key>other</key><string>x</string>\n"));
    // Raw bytes are compared here, not canonical XML, so that a rewrite with the same meaning but
    // another layout would also be noticed.
    const std::string before = qnl::test::readFile(defaults.filePath());
    EXPECT_TRUE(defaults.removeObject("k"));
    EXPECT_EQ(before, qnl::test::readFile(defaults.filePath()));
}

TEST_F(UserDefaultsFile, ZeroBytesAreRefusedAndNothingIsWritten)
{
    ASSERT_TRUE(defaults.setString("k", "v"));
    const std::string before = qnl::test::readFile(defaults.filePath());
    // The explicit lengths keep the zero byte in the string; built from the literal alone, the
    // value would end at "a" and be accepted.
    EXPECT_FALSE(defaults.setString("k", std::string("a\0b", 3)));
    EXPECT_FALSE(defaults.setString(std::string("k\0x", 3), "v"));
    EXPECT_FALSE(defaults.removeObject(std::string("k\0", 2)));
    EXPECT_EQ(before, qnl::test::readFile(defaults.filePath()));
}

TEST_F(UserDefaultsFile, AFileThatCannotBeReadIsNeverReplaced)
{
    // A folder where the file should be: it cannot be read, so it must not be replaced.
    qnl::test::writeFile(defaults.filePath() + "/inside", "keep");
    // Unlike unreadable content, for which removal succeeds, a path that cannot be read at all
    // makes both calls fail: nobody can tell whether the key is there.
    EXPECT_FALSE(defaults.setString("k", "v"));
    EXPECT_FALSE(defaults.removeObject("k"));
    EXPECT_EQ("keep", qnl::test::readFile(defaults.filePath() + "/inside"));
    EXPECT_TRUE(keptAside(folder, "com.example.tool").empty());
}

TEST(UserDefaultsFailure, FolderThatCannotBeMadeFailsTheChange)
{
    TempDir dir;
    // A regular file occupies the folder's name, so creating the folder fails and the change has
    // to report it.
    qnl::test::writeFile(dir / "Preferences", "a file, not a folder");
    UserDefaults defaults(dir / "Preferences", "d");
    EXPECT_FALSE(defaults.setString("k", "v"));
    EXPECT_FALSE(defaults.objectForKey("k"));
}

TEST(UserDefaultsDomain, BundleIdentifierElseProcessName)
{
    // The identifier wins if it can serve as a file name, otherwise the process name is tried
    // under the same rule, and if neither fits there is no domain. Empty strings, ".", "..",
    // slashes and zero bytes are refused, since the domain becomes part of a path; a leading dot
    // alone is accepted.
    const std::tuple<std::optional<std::string>, std::string, std::optional<std::string>> cases[] = {
        {"com.example.tool", "tool", "com.example.tool"},
        {std::nullopt, "tool", "tool"},
        {"", "tool", "tool"},
        {"../x", "tool", "tool"},
        {"a/b", "tool", "tool"},
        {"..", "tool", "tool"},
        {".", "tool", "tool"},
        {std::string("a\0b", 3), "tool", "tool"},
        {std::nullopt, "", std::nullopt},
        {"..", "..", std::nullopt},
        {".hidden", "tool", ".hidden"},
    };
    for (const auto& [identifier, process, expected] : cases)
        EXPECT_EQ(expected, UserDefaults::domainFor(identifier, process))
            << (identifier ? *identifier : "(none)") << " / " << process;
}

TEST(UserDefaultsStandard, LivesInTheHomeFoldersPreferences)
{
    TempDir home;
    qnl::test::ScopedOverrides overrides;
    // HOME comes from the override, so the standard store resolves inside the temporary folder and
    // not in the real home of whoever runs the tests.
    overrides->environment = qnl::test::Environment{{"HOME", home.path()}};
    const auto defaults = UserDefaults::standard();
    ASSERT_TRUE(defaults);
    // The test program has no bundle identifier: its process name is the domain.
    EXPECT_EQ("UserDefaults_test", defaults->domain());
    EXPECT_EQ(home / "Library/Preferences/UserDefaults_test.plist", defaults->filePath());
}

// Writers in separate processes, each adding keys of its own: the lock must keep every
// read-change-write whole, or some processes' keys go missing.
TEST(UserDefaultsProcesses, ConcurrentWritersLoseNoChange)
{
    TempDir dir;
    const std::string folder = dir / "Preferences";
    constexpr int kWriters = 4;
    constexpr int kKeys = 40;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child leaves through _exit, which skips destructors and exit handlers. A normal
        // return would run the remaining tests a second time and let the child's copy of dir
        // delete the folder the others still write to.
        if (pid == 0) {
            UserDefaults defaults(folder, "shared");
            int failures = 0;
            for (int k = 0; k < kKeys; ++k)
                failures += defaults.setString("w" + std::to_string(w) + "k" + std::to_string(k), "v") ? 0 : 1;
            ::_exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    // Every child is reaped before the store is examined. Exit status 0 means that each of its 40
    // setString calls reported success, so a key lost later cannot be put down to a refused write.
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // A new object has nothing in memory and must take all 160 keys from the file.
    UserDefaults defaults(folder, "shared");
    int missing = 0;
    for (int w = 0; w < kWriters; ++w)
        for (int k = 0; k < kKeys; ++k)
            missing += defaults.objectForKey("w" + std::to_string(w) + "k" + std::to_string(k)) ? 0 : 1;
    EXPECT_EQ(0, missing);
    EXPECT_EQ((std::vector<std::string>{"shared.plist", "shared.plist.lock"}), qnl::test::listFolder(folder));
}

TEST(UserDefaultsConcurrency, ThreadsWritingAndReadingLoseNoChange)
{
    TempDir dir;
    const std::string folder = dir / "Preferences";
    constexpr int kThreads = 4;
    constexpr int kKeys = 25;
    std::vector<std::thread> threads;
    // Each thread touches only its own int, so no lock is needed. Separate elements of a
    // vector<int> are separate memory locations, which would not hold for vector<bool>.
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while threads run; the other captures
        // are references and stay valid until the joins below.
        threads.emplace_back([&, t] {
            // Each thread has its own object, so the objects meet only through the file. This adds
            // to the process test, since some kinds of file lock belong to a whole process and
            // would not hold its threads apart.
            UserDefaults defaults(folder, "shared");
            for (int k = 0; k < kKeys; ++k) {
                const std::string key = "t" + std::to_string(t) + "k" + std::to_string(k);
                if (!defaults.setString(key, key))
                    ++failures[t];
                // A reader between writers must always find a whole file.
                const auto value = defaults.objectForKey(key);
                // The empty check has to come first, because reading an empty optional is
                // undefined.
                if (!value || std::get<std::string>(*value) != key)
                    ++failures[t];
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(std::vector<int>(kThreads, 0), failures);
    UserDefaults defaults(folder, "shared");
    int missing = 0;
    for (int t = 0; t < kThreads; ++t)
        for (int k = 0; k < kKeys; ++k)
            missing += defaults.objectForKey("t" + std::to_string(t) + "k" + std::to_string(k)) ? 0 : 1;
    EXPECT_EQ(0, missing);
}

// What is not a regular file at the store's path reads as no file and is never waited on
// (a FIFO without a writer would block an ordinary open for ever) nor replaced.
TEST_F(UserDefaultsFile, WhatIsNoRegularFileReadsAsNoneAndIsLeftAlone)
{
    const std::string path = defaults.filePath();
    for (const std::string kind : {"folder", "fifo"}) {
        // Writing a neighbour file creates the folder, which neither mkdir nor mkfifo would do for
        // its parent.
        qnl::test::writeFile(folder + "/keep", "");
        if (kind == "folder")
            ASSERT_EQ(0, ::mkdir(path.c_str(), 0700));
        else
            ASSERT_EQ(0, ::mkfifo(path.c_str(), 0600));
        EXPECT_FALSE(defaults.objectForKey("k")) << kind;
        EXPECT_FALSE(defaults.setString("k", "v")) << kind;
        EXPECT_FALSE(defaults.removeObject("k")) << kind;
        struct stat st {};
        // lstat examines the entry itself and does not follow links, so a replacement of any other
        // type would show.
        ASSERT_EQ(0, ::lstat(path.c_str(), &st));
        EXPECT_EQ(kind == "folder", S_ISDIR(st.st_mode)) << kind;
        EXPECT_EQ(kind == "fifo", S_ISFIFO(st.st_mode)) << kind;
        EXPECT_TRUE(keptAside(folder, "com.example.tool").empty()) << kind;
        // The path must be free for the next kind. rmdir works only on an empty folder, so it also
        // proves that nothing was written inside.
        ASSERT_EQ(0, kind == "folder" ? ::rmdir(path.c_str()) : ::unlink(path.c_str()));
    }
}

// "k" comes after the nested arrays, so finding it requires the reader to get through every level
// first. A depth of 2 gives two opening and two closing tags in "deep".
std::string nestedArrays(std::size_t depth)
{
    std::string doc = kHeader + "<plist version=\"1.0\">\n<dict><key>deep</key>";
    for (std::size_t i = 0; i < depth; ++i)
        doc += "<array>";
    for (std::size_t i = 0; i < depth; ++i)
        doc += "</array>";
    return doc + "<key>k</key><string>v</string></dict>\n</plist>\n";
}

// Well-formed but nested past any store's needs: unreadable (not a crash in a recursive
// parser), and kept aside whole by the next change.
TEST_F(UserDefaultsFile, DeepNestingIsUnreadableAndKeptAside)
{
    // The opening and closing tags balance at 200000 levels, so depth is the sole reason to refuse
    // this file. The same generator with 100 levels must still be read.
    const std::string deep = nestedArrays(200000);
    qnl::test::writeFile(defaults.filePath(), deep);
    EXPECT_FALSE(defaults.objectForKey("k"));
    ASSERT_TRUE(defaults.setString("k", "w"));
    const auto kept = keptAside(folder, "com.example.tool");
    ASSERT_EQ(1u, kept.size());
    EXPECT_EQ(deep, qnl::test::readFile(kept[0]));
    EXPECT_EQ("w", std::get<std::string>(*defaults.objectForKey("k")));

    // Nesting that real files have still reads, and survives a change.
    qnl::test::writeFile(defaults.filePath(), nestedArrays(100));
    EXPECT_EQ("v", std::get<std::string>(*defaults.objectForKey("k")));
    ASSERT_TRUE(defaults.setString("x", "y"));
    EXPECT_TRUE(std::holds_alternative<qnl::platform::PropertyDictionary::Other>(*defaults.objectForKey("deep")));
}

// Millions of entities in one value: read in time linear in the file (the reader this
// replaced took minutes here), and given back exactly.
TEST_F(UserDefaultsFile, EntityFloodReadsBackExactly)
{
    // 4194304 entities of five bytes each make a value of 20 MiB that decodes to 4 MiB. The
    // numeric reference and "&lt;" at the end check that decoding is still right after the long
    // run.
    std::string escaped;
    for (int i = 0; i < (1 << 22); ++i)
        escaped += "&amp;";
    qnl::test::writeFile(defaults.filePath(), plistFile("<key>k</key><string>" + escaped + "&#x41;&lt;</string>\n"));
    const auto value = defaults.objectForKey("k");
    ASSERT_TRUE(value);
    EXPECT_EQ(std::string(1 << 22, '&') + "A<", std::get<std::string>(*value));
    // Changing another key forces the large value through a full write, so the last check covers
    // escaping as well as reading.
    ASSERT_TRUE(defaults.setString("other", "x"));
    EXPECT_EQ(std::string(1 << 22, '&') + "A<", std::get<std::string>(*defaults.objectForKey("k")));
}

// Every value the store accepts leaves a file that a standard reader loads whole and gives
// back exactly: control characters, carriage returns, noncharacters, astral characters.
TEST_F(UserDefaultsFile, EveryAcceptedValueLoadsWholeInAStandardReader)
{
    std::vector<std::string> values;
    // Zero is left out because the store refuses it; the loop covers 1 to 31, including tab, line
    // feed and carriage return, which XML readers may normalize.
    for (char c = 1; c < 0x20; ++c)
        values.push_back(std::string("a") + c + "b");
    values.push_back("\r\n\r");
    values.push_back("\xEF\xBF\xBE\xEF\xBF\xBF"); // U+FFFE U+FFFF
    values.push_back("\xF0\x9F\x98\x80 caf\xC3\xA9");
    // This value has the characters that XML treats as markup, and the sequences that open and
    // close a CDATA section.
    values.push_back("<&>\"' ]]> <![CDATA[");
    values.push_back("");
    std::string expected;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Starting at 100 keeps every number at three digits (k100 to k135), so Python's sorted
        // order is the insertion order of the expected text. The value is appended to the key so
        // that keys face the same characters.
        const std::string key = "k" + std::to_string(100 + i) + values[i];
        ASSERT_TRUE(defaults.setString(key, values[i])) << i;
        expected += hexOf(key) + " " + hexOf(values[i]) + "\n";
    }
    // Hex output keeps control characters and the terminal encoding out of the comparison. env
    // exits with 127 when it cannot find python3, which is what the skip below relies on.
    const auto result = qnl::test::runProcess(
        {"/usr/bin/env", "python3", "-c",
         "import plistlib,sys\n"
         "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
         "for k in sorted(d): print(k.encode().hex(), d[k].encode().hex())\n",
         defaults.filePath()});
    if (result.exitCode == 127)
        GTEST_SKIP() << "no python3 on this machine";
    ASSERT_EQ(0, result.exitCode) << result.output;
    EXPECT_EQ(expected, result.output);
    // The position is recovered from the element's address, which works because value refers into
    // the vector's contiguous storage and is no copy.
    for (const std::string& value : values)
        EXPECT_EQ(value, std::get<std::string>(*defaults.objectForKey("k" + std::to_string(100 + (&value - values.data())) + value)));
}

// A writer killed at any moment leaves no copy of the store behind: at most the one fixed
// temporary name that a killed writer can leave in the instant between naming and renaming,
// which the next writer replaces. Every kill leaves a whole store.
TEST(UserDefaultsProcesses, KilledWritersLeaveNoCopiesBehind)
{
    TempDir dir;
    const std::string folder = dir / "Preferences";
    UserDefaults defaults(folder, "killed");
    // The 2 MiB value makes each rewrite long enough that a kill is likely to land in the middle
    // of one.
    ASSERT_TRUE(defaults.setString("big", std::string(1 << 21, 'x')));
    // A fixed seed gives the same sequence of delays on each run, from 2000 to 21999 microseconds,
    // though where a kill lands still depends on scheduling.
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            UserDefaults writer(folder, "killed");
            // The child never leaves this loop by itself; the parent's SIGKILL ends it, which no
            // handler or destructor can intercept.
            for (int n = 0;; ++n)
                writer.setString("n", std::to_string(n));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 20000));
        ::kill(pid, SIGKILL);
        int status = 0;
        // Waiting first makes sure the writer is gone, along with any file lock it held, before
        // the store is read. "big" was set once, so losing it would mean a partial or replaced
        // store.
        ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
        ASSERT_TRUE(defaults.objectForKey("big")) << round;
    }
    const auto temporaries = [&] {
        std::vector<std::string> found;
        for (const std::string& name : qnl::test::listFolder(folder))
            if (name != "killed.plist" && name != "killed.plist.lock")
                found.push_back(name);
        return found;
    };
    // Twenty kills may leave one file at most, because leftovers share a single name and do not
    // pile up. The change that follows must clear even that one.
    EXPECT_LE(temporaries().size(), 1u);
    ASSERT_TRUE(defaults.setString("after", "x"));
    EXPECT_EQ(std::vector<std::string>{}, temporaries());
}

// Copies that writers of earlier versions left behind are swept by the next change.
TEST_F(UserDefaultsFile, EarlierLeftoversAreSweptByAChange)
{
    // Only the first name should go. It carries this domain and a six-character suffix, the form
    // mkstemp produces; "keep" has four characters and the third file belongs to another domain,
    // so sweeping by prefix alone would be too broad.
    qnl::test::writeFile(folder + "/.com.example.tool.plist.a1B2c3", "old copy");
    qnl::test::writeFile(folder + "/.com.example.tool.plist.keep", "not ours");
    qnl::test::writeFile(folder + "/.other.plist.a1B2c3", "another domain's");
    ASSERT_TRUE(defaults.setString("k", "v"));
    EXPECT_EQ((std::vector<std::string>{".com.example.tool.plist.keep", ".other.plist.a1B2c3", "com.example.tool.plist",
                                         "com.example.tool.plist.lock"}),
              qnl::test::listFolder(folder));
}

// The reading kept in memory is used only while the file is the same: a change made in
// place by another program, even of the same size, is seen at once.
TEST_F(UserDefaultsFile, ChangeInPlaceBySomeoneElseIsSeen)
{
    ASSERT_TRUE(defaults.setString("k", "aaaa"));
    EXPECT_EQ("aaaa", std::get<std::string>(*defaults.objectForKey("k")));
    for (const char* next : {"bbbb", "cccc"}) {
        const std::string xml = plistFile(std::string("<key>k</key><string>") + next + "</string>\n");
        // Once the file has settled, its reading is kept; the change right after must show.
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        // This read fills the kept reading just before the file changes; without it the next read
        // would go to disk anyway and prove nothing.
        ASSERT_TRUE(defaults.objectForKey("k"));
        qnl::test::writeFile(defaults.filePath(), xml); // same inode, same size each time
        EXPECT_EQ(next, std::get<std::string>(*defaults.objectForKey("k")));
    }
    UserDefaults other(folder, "com.example.tool");
    // This change comes from a second object, so the first one cannot know of it except by looking
    // at the file again.
    ASSERT_TRUE(other.setString("k", "dddd"));
    EXPECT_EQ("dddd", std::get<std::string>(*defaults.objectForKey("k")));
    ::unlink(defaults.filePath().c_str());
    // A kept reading must not outlive its file: once the file is gone, the key is gone too.
    EXPECT_FALSE(defaults.objectForKey("k"));
}

} // namespace
