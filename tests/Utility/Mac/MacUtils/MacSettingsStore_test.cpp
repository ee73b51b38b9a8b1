/*
 * Checks storing, reading and removing texts in a property-list file below HOME, first inside this
 * process and then across separate processes. The in-process cases share a fixture that points
 * HOME at a temporary folder, call the three store functions through thin wrappers, and compare
 * both the answers and the file's content. The process cases start the settings_host program with
 * a HOME of their own and parse the name=value lines it prints. The last case overlaps several
 * hosts and reads their file through UserDefaults, so a lost update shows up as a missing key.
 */
#include "SettingsStore.h"
#include "SystemInfo.h"

#include "PlistText.h"
#include "TestUtils.h"
#include "platform/UserDefaults.h"
#include "ScopedOverrides.h"

#include <gtest/gtest.h>


#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <vector>

using Quenlar::SystemUtils::GetRegValueForKey;
using Quenlar::SystemUtils::RegType;
using Quenlar::SystemUtils::RemoveRegValueForKey;
using Quenlar::SystemUtils::SetRegValueForKey;
using qnl::test::TempDir;

namespace {

// Together with the footer this wraps bare key and value elements into a whole document, both for
// planted stores and for a bundle's Info.plist.
const std::string kPlistHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
const std::string kPlistFooter = "</dict>\n</plist>\n";

// The store of this test program, in a fake home.
class SettingsStore : public ::testing::Test {
protected:
    void SetUp() override { overrides->environment = qnl::test::Environment{{"HOME", home.path()}}; }

    // The test program has no bundle, so its process name is the domain.
    std::string file() const { return home / "Library/Preferences/MacSettingsStore_test.plist"; }
    // A missing file gets a text of its own, so a before-and-after comparison also notices a file
    // that was created or deleted.
    std::string fileText() const { return qnl::test::exists(file()) ? qnl::test::readFile(file()) : "(none)"; }
    // The file as XML, read by a property-list reader other than the store's own.
    std::string fileAsXml() const
    {
        const std::string xml = qnl::test::plistAsXml(fileText());
        return xml.empty() ? "(unreadable)" : xml;
    }
    // Puts the body into the file verbatim, which lets a test plant kinds and bytes that the
    // text-only setter cannot produce. The body must be complete key and value elements.
    void writeStore(const std::string& dictBody) const
    {
        qnl::test::writeFile(file(), kPlistHeader + dictBody + kPlistFooter);
    }
    // The selector is a plain int in all three wrappers so that tests can pass numbers that are
    // neither 0 nor 1.
    bool set(int type, std::wstring key, std::wstring value)
    {
        return SetRegValueForKey(static_cast<RegType>(type), key, value);
    }
    bool get(int type, std::wstring key, std::wstring& output)
    {
        return GetRegValueForKey(static_cast<RegType>(type), key, output);
    }
    bool remove(int type, std::wstring key) { return RemoveRegValueForKey(static_cast<RegType>(type), key); }

    // Declared before the overrides and therefore destroyed after them: the folder outlives the
    // environment that names it.
    TempDir home;
    qnl::test::ScopedOverrides overrides;
};

TEST_F(SettingsStore, BothSelectorsAddressOneStore)
{
    for (int writer : {0, 1}) {
        for (int reader : {0, 1}) {
            // The value names its pair, for example "v10" for writer 1 and reader 0, so a value
            // left over from an earlier pair cannot pass for the new one.
            const std::wstring value = L"v" + std::to_wstring(writer) + std::to_wstring(reader);
            ASSERT_TRUE(set(writer, L"Key", value));
            std::wstring out;
            EXPECT_TRUE(get(reader, L"Key", out)) << writer << "->" << reader;
            EXPECT_EQ(value, out) << writer << "->" << reader;
        }
        // Removed through one selector, gone for the other.
        EXPECT_TRUE(remove(writer, L"Key"));
        // 1 - writer is the other selector. The prefilled text shows that a failed read leaves the
        // output alone instead of clearing it.
        std::wstring out = L"kept";
        EXPECT_FALSE(get(1 - writer, L"Key", out));
        EXPECT_EQ(L"kept", out);
    }
}

TEST_F(SettingsStore, RefusedArgumentsTouchNeitherStoreNorOutput)
{
    ASSERT_TRUE(set(1, L"Key", L"stored"));
    const std::string before = fileText();
    struct Case {
        int type;
        std::wstring key;
    };
    // Three selectors outside 0 and 1 with a good key, an empty key under both good selectors, and
    // one case where both arguments are bad.
    const Case cases[] = {{2, L"Key"}, {-1, L"Key"}, {99, L"Key"}, {0, L""}, {1, L""}, {2, L""}};
    for (const Case& c : cases) {
        std::wstring out = L"untouched";
        EXPECT_FALSE(set(c.type, c.key, L"new")) << c.type;
        EXPECT_FALSE(get(c.type, c.key, out)) << c.type;
        EXPECT_EQ(L"untouched", out) << c.type;
        EXPECT_FALSE(remove(c.type, c.key)) << c.type;
    }
    // The file must match to the byte, so even a rewrite with equal content in another layout
    // would fail here.
    EXPECT_EQ(before, fileText());
    std::wstring out;
    EXPECT_TRUE(get(1, L"Key", out));
    EXPECT_EQ(L"stored", out);
}

TEST_F(SettingsStore, ValuesReadBackUnchanged)
{
    // All of these go under one key, so each write also replaces the previous value. wchar_t has
    // 32 bits here, which is why U+1F600 fits in one element.
    const std::wstring values[] = {
        L"",                                   // an empty text is a value, not an absence
        L"plain",
        std::wstring(1, wchar_t(0xE9)),        // é
        std::wstring(1, wchar_t(0x1F600)),     // beyond the 16-bit range
        L"<&>\"' \t\r\n  spaced  ",            // markup characters and white space of the file format
        std::wstring(1, wchar_t(0x01)) + L"x", // a control character
        std::wstring(3000, L'z'),
    };
    for (const std::wstring& value : values) {
        ASSERT_TRUE(set(1, L"Key", value));
        // Starting from a non-empty text matters for the empty value: a read that answered true
        // without assigning would leave "previous" and fail.
        std::wstring out = L"previous";
        EXPECT_TRUE(get(1, L"Key", out));
        EXPECT_EQ(value, out) << value.size();
    }
}

TEST_F(SettingsStore, KeysAreDistinctTextsAndReadBackUnchanged)
{
    const std::wstring keys[] = {L"a", L"A", L"a ", std::wstring(1, wchar_t(0xE9)), std::wstring(1, wchar_t(0x1F600)),
                                 L"<key>"};
    // All keys are stored before the first is read. If "a" and "A" fell together, reading "a"
    // would give "value of A".
    for (const std::wstring& key : keys)
        ASSERT_TRUE(set(1, key, L"value of " + key));
    for (const std::wstring& key : keys) {
        std::wstring out;
        EXPECT_TRUE(get(1, key, out));
        EXPECT_EQ(L"value of " + key, out);
    }
}

TEST_F(SettingsStore, TextThatCannotBeStoredIsRefusedWithNothingWritten)
{
    ASSERT_TRUE(set(1, L"Key", L"stored"));
    const std::string before = fileText();
    const std::wstring bad[] = {
        std::wstring(1, wchar_t(0xD800)),   // a surrogate is no code point
        std::wstring(1, wchar_t(0x110000)), // above the code space
        std::wstring(1, wchar_t(-1)),
        std::wstring(L"a\0b", 3),           // the file format holds no U+0000
    };
    // Each text is tried as a value and as a key. Removing such a key answers false, unlike
    // removing a well-formed key that is merely absent, which answers true.
    for (const std::wstring& text : bad) {
        EXPECT_FALSE(set(1, L"Key", text));
        EXPECT_FALSE(set(1, text, L"value"));
        std::wstring out = L"untouched";
        EXPECT_FALSE(get(1, text, out));
        EXPECT_EQ(L"untouched", out);
        EXPECT_FALSE(remove(1, text));
    }
    EXPECT_EQ(before, fileText());
}

// One foreign value. `name` becomes part of the test's name, so it may hold only letters, digits
// and underscores; `element` is planted in the file as it stands.
struct TypedCase {
    const char* name;
    const char* element;
    const char* writtenBack = nullptr; // as another reader prints it after our write, when not `element`
};

// GoogleTest finds this overload by argument type and prints the name in failure messages instead
// of the raw bytes of the struct.
void PrintTo(const TypedCase& c, std::ostream* os)
{
    *os << c.name;
}

// Two entries come back in another form: the date gains its ":00" seconds, and 1e400, beyond the
// largest double of about 1.8e308, becomes infinity.
const TypedCase kTypedValues[] = {
    {"Integer", "<integer>7</integer>"}, {"Zero", "<integer>0</integer>"}, {"True", "<true/>"},
    {"False", "<false/>"},               {"Real", "<real>1.5</real>"},    {"Date", "<date>2024-03-07T09:05:02Z</date>"},
    {"Data", "<data>AAEC</data>"},       {"Array", "<array><string>x</string></array>"},
    {"Dictionary", "<dict><key>k</key><string>x</string></dict>"},
    {"DateWithoutSeconds", "<date>2021-03-04T05:06Z</date>", "<date>2021-03-04T05:06:00Z</date>"},
    {"RealBeyondRange", "<real>1e400</real>", "<real>+infinity</real>"},
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one the fixture already has.
class SettingsStoreTyped : public SettingsStore, public ::testing::WithParamInterface<TypedCase> {};

// Values of other kinds, written by another tool, read as absent and survive our writes.
TEST_P(SettingsStoreTyped, ValueOfAnotherKindReadsAsAbsent)
{
    // The text entry beside the foreign value proves that the file as a whole was readable, so the
    // false answer for "Key" comes from the value's kind.
    writeStore(std::string("<key>Key</key>") + GetParam().element + "\n<key>Text</key><string>t</string>\n");
    std::wstring out = L"untouched";
    EXPECT_FALSE(get(1, L"Key", out));
    EXPECT_EQ(L"untouched", out);
    EXPECT_TRUE(get(1, L"Text", out));
    EXPECT_EQ(L"t", out);

    // Setting an unrelated key makes the store write its file again, with the foreign value having
    // to pass through.
    ASSERT_TRUE(set(1, L"Other", L"x"));
    // The writer lays the file out its own way; compare without the layout.
    const auto compact = [](std::string text) {
        text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\t'; }),
                   text.end());
        return text;
    };
    const char* expected = GetParam().writtenBack ? GetParam().writtenBack : GetParam().element;
    EXPECT_NE(std::string::npos, compact(fileAsXml()).find(std::string("<key>Key</key>") + expected)) << fileAsXml();
    EXPECT_FALSE(get(1, L"Key", out));
}

INSTANTIATE_TEST_SUITE_P(Kinds, SettingsStoreTyped, ::testing::ValuesIn(kTypedValues),
                         [](const ::testing::TestParamInfo<TypedCase>& c) { return std::string(c.param.name); });

// A folder or a FIFO at the store's path: every call answers (no exception escapes, no
// open waits for a writer) and the thing at the path stays as it is.
TEST_F(SettingsStore, WhatIsNoRegularFileAtThePathGivesCleanAnswers)
{
    for (const bool fifo : {false, true}) {
        // mkdir and mkfifo need the parent folder to exist, and writing this neighbour file
        // provides it.
        qnl::test::writeFile(home / "Library/Preferences/keep", "");
        ASSERT_EQ(0, fifo ? ::mkfifo(file().c_str(), 0600) : ::mkdir(file().c_str(), 0700));
        std::wstring out = L"untouched";
        EXPECT_FALSE(get(1, L"Key", out)) << fifo;
        EXPECT_EQ(L"untouched", out);
        EXPECT_FALSE(set(1, L"Key", L"v")) << fifo;
        EXPECT_FALSE(remove(1, L"Key")) << fifo;
        std::wstring id = L"";
        Quenlar::SystemInfo::getSystemId(id);
        EXPECT_EQ(L"", id) << fifo;
        // rmdir succeeds only on an empty folder, so this also shows that nothing replaced the
        // folder or was put into it. The path is then free for the FIFO round.
        ASSERT_EQ(0, fifo ? ::unlink(file().c_str()) : ::rmdir(file().c_str()));
    }
}

TEST_F(SettingsStore, StoredTextThatIsNoUtf8IsFoundButLeavesTheOutput)
{
    // The bytes 0xFF and 0xFE occur in no UTF-8 text. The read still answers true, so true alone
    // does not tell a caller that the output was assigned.
    writeStore("<key>Key</key><string>\xff\xfe</string>\n");
    std::wstring out = L"previous";
    EXPECT_TRUE(get(1, L"Key", out));
    EXPECT_EQ(L"previous", out);
}

TEST_F(SettingsStore, RemovingAbsentKeyAnswersTrue)
{
    // No store file exists yet at this point; the second removal below meets a file whose key has
    // already gone.
    EXPECT_TRUE(remove(1, L"Never"));
    ASSERT_TRUE(set(1, L"Key", L"v"));
    EXPECT_TRUE(remove(1, L"Key"));
    EXPECT_TRUE(remove(1, L"Key"));
    std::wstring out = L"untouched";
    EXPECT_FALSE(get(1, L"Key", out));
    EXPECT_EQ(L"untouched", out);
}

TEST_F(SettingsStore, StoreThatCannotBeWrittenAnswersFalse)
{
    // The preferences folder cannot be made: a file is in its place.
    qnl::test::writeFile(home / "Library/Preferences", "not a folder");
    EXPECT_FALSE(set(1, L"Key", L"v"));
    std::wstring out = L"untouched";
    EXPECT_FALSE(get(1, L"Key", out));
    EXPECT_EQ(L"untouched", out);
}

// ---------------------------------------------------------------------------------------
// Other processes: the values persist, and each defaults domain has its own.

using Answers = std::map<std::string, std::string>;

// Splits the output at line ends and each line at its first '=', so "value=a=b" gives "a=b". Lines
// without '=' are skipped, a repeated name keeps its last value, and the final line needs no line
// end.
Answers parse(const std::string& output)
{
    Answers answers;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        const std::string line = output.substr(start, end - start);
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos)
            answers[line.substr(0, eq)] = line.substr(eq + 1);
        start = end + 1;
    }
    return answers;
}

class SettingsStoreProcesses : public ::testing::Test {
protected:
    // Uses EXPECT because an ASSERT cannot return from a function with a result. An answer the
    // host did not print reads as an empty text through operator[], which matches neither "true"
    // nor "false".
    Answers run(const std::string& program, const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const qnl::test::ProcessResult result = qnl::test::runProcess(argv, {{"HOME", home.path()}});
        EXPECT_EQ(0, result.exitCode) << result.output;
        return parse(result.output);
    }
    // A copy of the host inside an application bundle whose identifier is `identifier`.
    std::string bundledHost(const std::string& name, const std::string& identifier)
    {
        const std::string contents = dir / (name + ".app/Contents");
        qnl::test::writeFile(contents + "/Info.plist",
                             kPlistHeader + "<key>CFBundleIdentifier</key><string>" + identifier + "</string>\n" +
                                 kPlistFooter);
        const std::string program = contents + "/MacOS/" + name;
        qnl::test::writeFile(program, qnl::test::readFile(qnl::test::hostProgram("settings_host")));
        // The copy is written as ordinary file content, so the permission to execute has to be set
        // separately.
        EXPECT_EQ(0, ::chmod(program.c_str(), 0755));
        return program;
    }

    TempDir dir;
    TempDir home;
};

TEST_F(SettingsStoreProcesses, ValueWrittenByOneProcessIsReadByTheNext)
{
    const std::string host = qnl::test::hostProgram("settings_host");
    const std::string value = "caf\xC3\xA9 \xF0\x9F\x98\x80";
    EXPECT_EQ("true", run(host, {"set", "Greeting", value})["set"]);
    EXPECT_TRUE(qnl::test::exists(home / "Library/Preferences/settings_host.plist"));

    Answers next = run(host, {"get", "Greeting"});
    EXPECT_EQ("true", next["get"]);
    EXPECT_EQ(value, next["value"]);

    EXPECT_EQ("true", run(host, {"remove", "Greeting"})["remove"]);
    EXPECT_EQ("false", run(host, {"get", "Greeting"})["get"]);
}

TEST_F(SettingsStoreProcesses, BundleIdentifierNamesTheDomainAndDomainsDoNotShare)
{
    // Both bundles and the plain host run with the same HOME, so only the domain name keeps their
    // values apart.
    const std::string first = bundledHost("First", "com.example.first");
    const std::string second = bundledHost("Second", "com.example.second");
    EXPECT_EQ("true", run(first, {"set", "Key", "one"})["set"]);
    EXPECT_TRUE(qnl::test::exists(home / "Library/Preferences/com.example.first.plist"));

    EXPECT_EQ("false", run(second, {"get", "Key"})["get"]);
    EXPECT_EQ("false", run(qnl::test::hostProgram("settings_host"), {"get", "Key"})["get"]);
    EXPECT_EQ("one", run(first, {"get", "Key"})["value"]);
}

// Four host processes at once, each setting keys of its own (started from threads so that
// they overlap): the store's lock must keep every change.
TEST(SettingsStoreConcurrency, ProcessesWritingAtOnceLoseNoValue)
{
    TempDir home;
    const std::string host = qnl::test::hostProgram("settings_host");
    constexpr int kProcesses = 4;
    constexpr int kKeys = 30;
    // Sized before the threads start: each thread assigns only its own element, so no lock is
    // needed and no element moves.
    std::vector<std::string> outcomes(kProcesses);
    std::vector<std::thread> threads;
    for (int p = 0; p < kProcesses; ++p)
        threads.emplace_back([&, p] {
            // Process 2 gets the prefix "p2k" and so owns "p2k0" to "p2k29". No two processes
            // share a key, so none can overwrite another's value by intent.
            outcomes[p] = qnl::test::runProcess({host, "setmany", "p" + std::to_string(p) + "k", std::to_string(kKeys)},
                                                {{"HOME", home.path()}})
                              .output;
        });
    for (auto& thread : threads)
        thread.join();
    for (const std::string& outcome : outcomes)
        EXPECT_EQ("0", parse(outcome)["setmany"]) << outcome;

    const qnl::platform::UserDefaults written(home / "Library/Preferences", "settings_host");
    // Counts over all 4 * 30 = 120 keys, so a failure reports how many values were lost.
    int missing = 0;
    for (int p = 0; p < kProcesses; ++p)
        for (int k = 0; k < kKeys; ++k)
            missing += written.objectForKey("p" + std::to_string(p) + "k" + std::to_string(k)) ? 0 : 1;
    EXPECT_EQ(0, missing);
}

} // namespace
