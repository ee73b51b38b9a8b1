/*
 * Checks how the system id and the client id come about and when they are stored. getSystemId
 * takes a non-empty text from the settings store first; failing that, with an empty output and no
 * "false" under SystemEnabled, it hashes the machine id and saves the result. The client id is a
 * hash of application, user and system id joined together, so the forms that are given no system
 * id depend on that first step. The fixture redirects the file root and HOME to temporary folders,
 * and the tests judge failures by the untouched output and by counting log lines.
 */
#include "SystemInfo.h"
#include "SystemInfoInternal.h"

#include "LogWriter.h"
#include "SettingsStore.h"
#include "TestUtils.h"
#include "platform/UserDefaults.h"
#include "ScopedOverrides.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

using Quenlar::SystemInfo;
namespace SystemInfoInternal = Quenlar::SystemInfoInternal;
using qnl::platform::UserDefaults;
using qnl::test::TempDir;

namespace {

const std::string kPlistHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
const std::string kPlistFooter = "</dict>\n</plist>\n";
// The expected id is written out below and not calculated, so a change in the way ids are made
// fails here instead of altering both sides of the comparison.
const std::string kMachineId = "5c1e6d7f9a8b4c3d2e1f0a9b8c7d6e5f";
const std::wstring kAbcId = L"4002917686"; // the system id of the machine id above

// The main log of this test process, started once whatever the order of the tests.
std::string logText()
{
    // Function statics: the first call starts the log, later ones just read it. The folder comes
    // first because the start needs its path.
    static TempDir logs;
    static const int started =
        LogWriter_init(QNL_SOURCE_DIR "/examples/config/log4cxx.xml", logs.path().c_str(), "Host", nullptr);
    EXPECT_EQ(0, started);
    const std::string file = logs / "Host.log";
    // Until the log file exists there are no lines to count, so the text is empty and not an
    // error.
    return qnl::test::exists(file) ? qnl::test::readFile(file) : "";
}

// Counts matches that do not overlap, "aa" once in "aaa". The log is shared by the tests of this
// process, so they compare counts before and after a call. The text sought must not be empty, or
// the search would stay at one place.
std::size_t countOf(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

const std::string kStoreFailed = "] getSystemId - Failed to set SystemId to Defaults";
const std::string kNoSystemId = "] getClientIdForUser - SystemId empty, skipping clientinstanceId generation";

// A machine whose machine id is `serial` (none when nullopt), and a fake home whose
// settings store starts with the entries given.
class Identifiers : public ::testing::Test {
protected:
    // The log is started first, before a call under test can write to it. The machine's files and
    // the home are separate folders, so a test can change the serial number without touching the
    // store, and the other way round.
    void SetUp() override
    {
        logText();
        overrides->root = machine.path();
        overrides->environment = qnl::test::Environment{{"HOME", home.path()}, {"USER", "ann"}, {"LOGNAME", "ann"}};
        setSerial(kMachineId);
    }
    // Absence has two forms: nullopt removes the file, while an empty text leaves a file with a
    // lone line break. The result of unlink is ignored because the file may be gone already.
    void setSerial(const std::optional<std::string>& serial)
    {
        const std::string file = machine / "etc/machine-id";
        if (serial)
            qnl::test::writeFile(file, *serial + "\n");
        else
            ::unlink(file.c_str());
    }
    std::string storeFile() const { return home / "Library/Preferences/MacSystemInfoIdentifiers_test.plist"; }
    void writeStore(const std::string& dictBody) const
    {
        qnl::test::writeFile(storeFile(), kPlistHeader + dictBody + kPlistFooter);
    }
    // The text stored under key; nullopt when absent or of another kind.
    std::optional<std::string> stored(const std::string& key) const
    {
        // Opens the file by folder and domain on each call, so the check does not pass through the
        // calls under test.
        const auto value = UserDefaults(home / "Library/Preferences", "MacSystemInfoIdentifiers_test").objectForKey(key);
        if (!value || !std::holds_alternative<std::string>(*value))
            return std::nullopt;
        return std::get<std::string>(*value);
    }
    // The answer of the call is dropped; a failure shows as an empty name, which the caller has to
    // check.
    std::wstring currentUser() const
    {
        std::wstring user;
        SystemInfo::getCurrentUserId(user);
        return user;
    }

    TempDir machine;
    TempDir home;
    qnl::test::ScopedOverrides overrides;
};

TEST_F(Identifiers, SystemIdIsTheHashOfTheSerialNumber)
{
    EXPECT_EQ(kAbcId, SystemInfoInternal::generateNewSystemIDValue());
    EXPECT_EQ(kAbcId, SystemInfoInternal::generateNewSystemIDValue()); // same machine, same id
    // Only the last two characters differ from the usual serial number. That the answer changes
    // also shows that this function does not take a stored id.
    setSerial("5c1e6d7f9a8b4c3d2e1f0a9b8c7d6e60");
    EXPECT_NE(kAbcId, SystemInfoInternal::generateNewSystemIDValue());
}

// One row of the decision table: what the store and the output hold before the call, and what each
// holds after it. A storedAfter of nullopt means that no text is stored under SystemId.
struct SystemIdCase {
    const char* name;
    std::string store;          // entries of the store at the start
    std::wstring entry;         // the output on entry
    std::wstring answer;        // the output afterwards
    std::optional<std::string> storedAfter;
};

void PrintTo(const SystemIdCase& c, std::ostream* os)
{
    *os << c.name;
}

const std::string kDisabled = "<key>SystemEnabled</key><string>false</string>\n";

// The rows fix an order of decision. A stored non-empty text wins, even over SystemEnabled and
// over the entry: 999 becomes 123. Next, a non-empty entry stays and nothing is stored. Next, the
// exact lower-case text "false" stops the call; "False", "false " and a boolean false do not.
// Otherwise an id is generated and saved. A stored number or an empty text counts as no id, so the
// integer 5 is replaced by the generated text.
const SystemIdCase kSystemIdCases[] = {
    {"NothingStoredGenerates", "", L"", kAbcId, "4002917686"},
    {"DisabledGeneratesNothing", kDisabled, L"", L"", std::nullopt},
    {"EnabledTrue", "<key>SystemEnabled</key><string>true</string>\n", L"", kAbcId, "4002917686"},
    {"CapitalFalseDoesNotDisable", "<key>SystemEnabled</key><string>False</string>\n", L"", kAbcId, "4002917686"},
    {"UpperFalseDoesNotDisable", "<key>SystemEnabled</key><string>FALSE</string>\n", L"", kAbcId, "4002917686"},
    {"PaddedFalseDoesNotDisable", "<key>SystemEnabled</key><string>false </string>\n", L"", kAbcId, "4002917686"},
    {"ZeroTextDoesNotDisable", "<key>SystemEnabled</key><string>0</string>\n", L"", kAbcId, "4002917686"},
    {"NoDoesNotDisable", "<key>SystemEnabled</key><string>no</string>\n", L"", kAbcId, "4002917686"},
    {"BooleanFalseDoesNotDisable", "<key>SystemEnabled</key><false/>\n", L"", kAbcId, "4002917686"},
    {"NumberZeroDoesNotDisable", "<key>SystemEnabled</key><integer>0</integer>\n", L"", kAbcId, "4002917686"},
    {"StoredIdWinsOverDisabled", "<key>SystemId</key><string>123</string>\n" + kDisabled, L"", L"123", "123"},
    {"StoredIdReplacesEntry", "<key>SystemId</key><string>123</string>\n", L"999", L"123", "123"},
    {"EntryKeptWhenNothingStored", "", L"999", L"999", std::nullopt},
    {"EntryKeptWhenDisabled", kDisabled, L"999", L"999", std::nullopt},
    {"StoredNumberIsNoIdAndIsReplaced", "<key>SystemId</key><integer>5</integer>\n", L"", kAbcId, "4002917686"},
    {"StoredEmptyTextIsNoId", "<key>SystemId</key><string></string>\n", L"", kAbcId, "4002917686"},
};

class IdentifiersSystemId : public Identifiers, public ::testing::WithParamInterface<SystemIdCase> {};

TEST_P(IdentifiersSystemId, StoredGeneratedOrLeft)
{
    const SystemIdCase& c = GetParam();
    // Without entries no file is written at all, so such a case starts from a missing store and
    // not from an empty dictionary.
    if (!c.store.empty())
        writeStore(c.store);
    std::wstring output = c.entry;
    SystemInfo::getSystemId(output);
    EXPECT_EQ(c.answer, output);
    EXPECT_EQ(c.storedAfter, stored("SystemId"));
}

INSTANTIATE_TEST_SUITE_P(Cases, IdentifiersSystemId, ::testing::ValuesIn(kSystemIdCases),
                         [](const ::testing::TestParamInfo<SystemIdCase>& c) { return std::string(c.param.name); });

TEST_F(Identifiers, StoredIdIsKeptEvenWhenTheSerialNumberChanges)
{
    std::wstring first;
    SystemInfo::getSystemId(first);
    // The first call has already saved the id, so the new serial number is not looked at.
    // Generating again would give a different value.
    setSerial("00000000000000000000000000000001");
    std::wstring second;
    SystemInfo::getSystemId(second);
    EXPECT_EQ(first, second);
}

TEST_F(Identifiers, RemovedIdComesBackTheSame)
{
    std::wstring first;
    SystemInfo::getSystemId(first);
    ASSERT_EQ(kAbcId, first);
    std::wstring key = L"SystemId";
    ASSERT_TRUE(Quenlar::SystemUtils::RemoveRegValueForKey(Quenlar::SystemUtils::RegTypeMachine, key));
    // Confirms that the store is empty again; otherwise the call below could simply read the old
    // id. It hashes the same serial number and so arrives at the same value.
    EXPECT_FALSE(stored("SystemId"));
    std::wstring again;
    SystemInfo::getSystemId(again);
    EXPECT_EQ(first, again);
    EXPECT_EQ("4002917686", stored("SystemId"));
}

TEST_F(Identifiers, StoreThatCannotBeWrittenLogsAndLeavesTheOutputEmpty)
{
    qnl::test::writeFile(home / "Library/Preferences", "not a folder");
    const std::size_t before = countOf(logText(), kStoreFailed);
    std::wstring output;
    SystemInfo::getSystemId(output);
    EXPECT_EQ(L"", output);
    // The generated id is not handed out when it cannot be saved, and the failure leaves exactly
    // one log line.
    EXPECT_EQ(before + 1, countOf(logText(), kStoreFailed));
}

TEST_F(Identifiers, NoSerialNumberGivesNoIdAndNoSharedOne)
{
    setSerial(std::nullopt);
    EXPECT_EQ(L"", SystemInfoInternal::generateNewSystemIDValue());
    // The file now exists but holds just a line break. That too gives no id; hashing the empty
    // text would give every such machine the same one.
    setSerial("");
    EXPECT_EQ(L"", SystemInfoInternal::generateNewSystemIDValue());

    const std::size_t before = countOf(logText(), kNoSystemId);
    std::wstring output;
    SystemInfo::getSystemId(output);
    EXPECT_EQ(L"", output);
    std::wstring client = L"untouched";
    SystemInfo::getClientId(client, L"app", false);
    EXPECT_EQ(L"untouched", client);
    // One line, not two: the message comes from the client id call, and getSystemId stays silent
    // about it.
    EXPECT_EQ(before + 1, countOf(logText(), kNoSystemId));

    // Once a serial number can be read, the next call makes the id.
    setSerial(kMachineId);
    // The output is still empty from the call above, which is what lets this call generate; a
    // non-empty entry would have been kept.
    SystemInfo::getSystemId(output);
    EXPECT_EQ(kAbcId, output);
}

TEST_F(Identifiers, ClientIdHashesTheConcatenatedUnits)
{
    // The flag has no influence on the result. Unlike getSystemId, this call replaces a non-empty
    // output.
    for (bool flag : {false, true}) {
        std::wstring output = L"old";
        SystemInfoInternal::getClientIdForUser(output, L"a", L"b", L"c", flag);
        EXPECT_EQ(L"1053976129", output) << flag;
    }
    // Only the concatenation counts.
    std::wstring split1;
    std::wstring split2;
    // Both calls join to "abc7", so the borders between the parts leave no trace in the id.
    SystemInfoInternal::getClientIdForUser(split1, L"ab", L"c", L"7", false);
    SystemInfoInternal::getClientIdForUser(split2, L"a", L"bc", L"7", false);
    EXPECT_EQ(split1, split2);
    // Each unit counts as four bytes: U+00E9 is not the byte 0xE9, nor dropped.
    std::wstring high;
    SystemInfoInternal::getClientIdForUser(high, std::wstring(1, wchar_t(0xE9)), L"", L"x", false);
    std::wstring plain;
    SystemInfoInternal::getClientIdForUser(plain, L"", L"", L"x", false);
    EXPECT_NE(plain, high);
}

TEST_F(Identifiers, EmptySystemIdLeavesClientIdAndLogs)
{
    const std::size_t before = countOf(logText(), kNoSystemId);
    std::wstring output = L"untouched";
    // The fixture's machine has a serial number, so an id could be generated here. An empty system
    // id given by the caller is nevertheless taken as it is and not replaced by the stored one.
    SystemInfoInternal::getClientIdForUser(output, L"a", L"b", L"", false);
    SystemInfoInternal::getClientId(output, L"a", L"", true);
    EXPECT_EQ(L"untouched", output);
    EXPECT_EQ(before + 2, countOf(logText(), kNoSystemId));
}

TEST_F(Identifiers, EveryFormAgreesWithTheFiveArgumentOne)
{
    const std::wstring user = currentUser();
    ASSERT_FALSE(user.empty());
    // The form that takes all the parts sets the expected values. The shorter forms must reach the
    // same ones by filling in the current user, the stored system id or both.
    std::wstring expectedGiven;
    SystemInfoInternal::getClientIdForUser(expectedGiven, L"app", user, L"42", false);
    std::wstring expectedStored;
    SystemInfoInternal::getClientIdForUser(expectedStored, L"app", user, kAbcId, false);
    std::wstring expectedOtherUser;
    SystemInfoInternal::getClientIdForUser(expectedOtherUser, L"app", L"bob", kAbcId, false);

    for (bool flag : {false, true}) {
        std::wstring output;
        SystemInfoInternal::getClientId(output, L"app", L"42", flag);
        EXPECT_EQ(expectedGiven, output) << flag;
        // This loop has to run before the next one, whose calls read the system id and thereby
        // store it.
        EXPECT_FALSE(stored("SystemId")) << "an id given is not stored";
    }
    for (bool flag : {false, true}) {
        std::wstring output;
        SystemInfoInternal::getClientIdForUser(output, L"app", L"bob", flag);
        EXPECT_EQ(expectedOtherUser, output) << flag;
        std::wstring current;
        SystemInfo::getClientId(current, L"app", flag);
        EXPECT_EQ(expectedStored, current) << flag;
    }
    EXPECT_EQ("4002917686", stored("SystemId")); // made on first use
}

TEST_F(Identifiers, DisabledSystemIdStopsTheFormsThatReadIt)
{
    writeStore(kDisabled);
    const std::size_t before = countOf(logText(), kNoSystemId);
    std::wstring output = L"untouched";
    // Nothing is stored and generating is switched off, so the system id comes out empty and both
    // calls log and leave the output alone.
    SystemInfo::getClientId(output, L"app", false);
    SystemInfoInternal::getClientIdForUser(output, L"app", L"bob", true);
    EXPECT_EQ(L"untouched", output);
    EXPECT_EQ(before + 2, countOf(logText(), kNoSystemId));
    // A system id given by the caller still works.
    SystemInfoInternal::getClientId(output, L"app", L"42", false);
    EXPECT_NE(L"untouched", output);
    EXPECT_FALSE(stored("SystemId"));
}

// The ids in other processes of the same user: stored once, answered the same by each.
TEST(IdentifiersProcesses, SystemIdIsStoredOnceAndSharedByLaterProcesses)
{
    TempDir home;
    const std::string host = qnl::test::hostProgram("settings_host");
    // Runs several commands in one host process and gathers the name=value lines of all of them in
    // one map, splitting each line at its first '='.
    const auto run = [&](const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{host};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const qnl::test::ProcessResult result = qnl::test::runProcess(argv, {{"HOME", home.path()}});
        EXPECT_EQ(0, result.exitCode) << result.output;
        std::map<std::string, std::string> answers;
        std::size_t start = 0;
        while (start < result.output.size()) {
            std::size_t end = result.output.find('\n', start);
            if (end == std::string::npos)
                end = result.output.size();
            const std::string line = result.output.substr(start, end - start);
            if (const std::size_t eq = line.find('='); eq != std::string::npos)
                answers[line.substr(0, eq)] = line.substr(eq + 1);
            start = end + 1;
        }
        return answers;
    };
    auto first = run({"systemid", "clientid", "app"});
    // The second process also prints the raw stored entry, which ties the id it answers to the one
    // that the first process saved.
    auto second = run({"systemid", "clientid", "app", "get", "SystemId"});
    // The host reads the real machine's serial number, since the overrides hold in the test
    // process alone. A machine without one has nothing to compare.
    if (first["systemid"].empty())
        GTEST_SKIP() << "this machine has no serial number source";
    EXPECT_EQ(first["systemid"], second["systemid"]);
    EXPECT_EQ(first["systemid"], second["value"]);
    EXPECT_EQ(first["clientid"], second["clientid"]);
    EXPECT_FALSE(first["clientid"].empty());
    // Together the two checks ask for a non-empty text of decimal digits: the first finds a digit,
    // the second finds nothing else.
    EXPECT_NE(std::string::npos, first["systemid"].find_first_of("0123456789"));
    EXPECT_EQ(std::string::npos, first["systemid"].find_first_not_of("0123456789"));
}

} // namespace
