// The library's text-producing paths on unusual hosts: a global C++ locale that groups digits
// (en_US.UTF-8 "10,000", de_DE.UTF-8 "10.000" with a decimal comma), an ordinary user instead
// of root, a thread with a 256 KiB stack. Every stored or logged text must come out exactly
// as on the main thread in the classic locale.
//
// One table of paths, one of environments; each test runs one path in one environment and
// compares it with the same path run first in the reference environment.

#include "platform/Clock.h"
#include "Converter.h"
#include "InternalUSBTopologyFormat.h"
#include "PathUtils.h"
#include "PathUtilsInternal.h"
#include "SysfsTree.h"
#include "SystemInfo.h"
#include "SystemInfoInternal.h"
#include "TestUtils.h"
#include "USBToplogyUtils.h"
#include "VarnickLogUtils.h"
#include "cpp/CppUtility.h"
#include "ScopedOverrides.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <functional>
#include <locale>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>

#include <sys/stat.h>

namespace fs = boost::filesystem;
using qnl::test::readFile;
using qnl::test::writeFile;

namespace {

// ---- The fixture every path reads ----

// A wall clock standing at 2024-03-05T06:07:08.009 UTC.
class StillClock final : public qnl::platform::Clock {
public:
    // The second field counts nanoseconds: 9000000 is the .009 of a second.
    qnl::platform::WallTime now() const override { return {1709618828, 9000000}; }
    uint64_t absoluteTime() const override { return 123456789012345; }
    qnl::platform::TimeBase timeBase() const override { return {1, 1}; }
};

// A machine with USB and HID devices whose numbers need grouping separators in a grouping
// locale (ids of 0x1000 and more, versions, many devices), and text facts read from /etc.
void buildMachine(const std::string& root)
{
    qnl::test::SysfsTree tree(root);
    // Ids are hexadecimal: 1395 is 5013 in decimal, which a grouping locale would print as "5,013"
    // wherever a stream wrote it as a decimal number.
    tree.usbDevice("1-1", {{"idVendor", "1395"}, {"idProduct", "c056"}, {"bcdDevice", "1234"},
                           {"product", "Sona 20"}, {"manufacturer", "Quenlar"}, {"serial", "A1B2"}});
    // This device has no product, manufacturer or serial, so the snapshot also covers missing text
    // attributes.
    tree.usbDevice("1-2", {{"idVendor", "046d"}, {"idProduct", "ffff"}, {"bcdDevice", "0100"}});
    tree.hidDevice("0003:1395:C056.0001", "1-1", "HID_ID=0003:00001395:0000C056\nHID_NAME=Sona 20\nHID_UNIQ=A1B2\n",
                   {{"input3", "1111"}});
    // Device numbers of four digits and more are the block writer's case below.
    for (int i = 2; i <= 3; ++i) {
        char name[64];
        // Gives the names ending in .0002 and .0003. snprintf adds no grouping without the ' flag,
        // so the fixture's own names stay the same in any locale.
        std::snprintf(name, sizeof name, "0005:04E8:7021.%04X", i);
        tree.hidDevice(name, "", "HID_ID=0005:0000ABCD:00001000\nHID_NAME=Keys\n");
    }
    writeFile(root + "/etc/os-release", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12.5\"\n");
    writeFile(root + "/proc/cpuinfo", "processor\t: 0\nmodel name\t: Intel(R) Core(TM) i7-4770HQ CPU @ 2.20GHz\n");
    writeFile(root + "/etc/machine-id", "5f0c4b2e8a1d4f3c9b7e6a5d4c3b2a19\n");
}

// ---- Paths that produce text ----

// Each path answers its text; `scratch` is a fresh folder it may write in, `root` the machine.
using Path = std::function<std::string(const std::string& root, const std::string& scratch)>;

std::string narrow(const std::wstring& text)
{
    return Converter::ConvertToUTF8String(text);
}

// Shared by capture and the TopologyErrorLogLines path, which clears it first; otherwise the
// second run in a process would also return the first run's lines.
std::string captured;
void capture(const std::string& message)
{
    captured += message + "\n";
}

struct PathCase {
    const char* name;
    Path run;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in messages
// instead of the raw bytes of the struct.
void PrintTo(const PathCase& path, std::ostream* out)
{
    *out << path.name;
}

// An entry runs once as reference and again in the tested environment, each time with a different
// scratch folder. Its text must therefore be repeatable and must not contain the scratch path or
// the real time. It must not be empty either, as the test rejects that.
const PathCase kPaths[] = {
    {"FirmwareMapNames",
     [](const std::string&, const std::string&) {
         std::string text;
         // The first pair spells out its type so that the list's element type can be deduced; the
         // others convert to it. The values run from 0 to 4294967295, the largest 32-bit number,
         // and 10000 is one that en_US would write as "10,000".
         for (const auto& [first, second] : {std::pair<unsigned, unsigned>{0x10000, 10000}, {0xFFFFFFF, 4294967295u},
                                              {0x1234, 1234}, {0, 0}}) {
             std::string name;
             Quenlar::PathUtilsInternal::getPstoreFilename(first, second, name);
             text += name + "\n";
         }
         return text;
     }},
    {"TopologySnapshotOnCallersStream",
     [](const std::string& root, const std::string&) {
         qnl::test::ScopedOverrides overrides;
         overrides->root = root;
         std::ostringstream out;
         Quenlar::USBToplogyUtils::writeUSBTopologyToFile(out);
         return out.str();
     }},
    {"TopologyBlocksWithLargeNumbers",
     [](const std::string&, const std::string&) {
         std::ostringstream out;
         qnl::topology::UsbBlock usb;
         usb.idVendor = 0xFFFF;
         usb.idProduct = 0x1000;
         usb.bcdDevice = 0x12345;
         // The block number 1234567 would come out as "1,234,567" from a grouping stream, and
         // bcdDevice 0x12345 has five hex digits, more than a 16-bit field would hold.
         qnl::topology::writeUsbBlock(out, 1234567, usb);
         qnl::topology::HidBlock hid;
         hid.vendorId = 0xABCDE;
         hid.versionNumber = 0x1111;
         qnl::topology::writeHidBlock(out, 4294967295u, hid);
         return out.str();
     }},
    {"TopologyErrorLogLines",
     [](const std::string&, const std::string&) {
         captured.clear();
         std::ostringstream out;
         qnl::platform::UsbRegistryListing failed;
         // As a 32-bit int this is -536870206, so the error text is also tried with a negative
         // number that has several digit groups.
         failed.error = static_cast<int>(0xE00002C2);
         qnl::topology::writeUsbSection(out, failed, capture);
         qnl::platform::UsbRegistryListing partly;
         // Here the error sits on a single entry rather than on the listing, which exercises the
         // per-entry message.
         partly.entries.resize(1);
         partly.entries[0].error = 123456;
         qnl::topology::writeUsbSection(out, partly, capture);
         // The section text written to out is dropped; the lines passed to the callback are what
         // gets compared.
         return captured;
     }},
    {"SupportArchiveTextFiles",
     [](const std::string& root, const std::string& scratch) {
         qnl::test::ScopedOverrides overrides;
         overrides->root = root;
         // HOME points into the fresh scratch folder, so the real user's files stay out of the run
         // and the walk below starts from known contents.
         overrides->environment = qnl::test::Environment{{"HOME", scratch}};
         std::string appData;
         Quenlar::PathUtils::getUserAppDataDirectory(appData);
         fs::create_directories(appData + "/Quenlar/Logs");
         Quenlar::VarnickLogUtils::createLogArchive(Converter::ConvertUTF8ToWString(scratch + "/support.zip"),
                                                    L"Report 10000 \u00e9\n", true);
         // Directory iteration has no fixed order. The map sorts by file name, so
         // FullSystemInfo.txt precedes UsbTopology.txt in both runs.
         std::map<std::string, std::string> files;
         for (const auto& entry : fs::recursive_directory_iterator(scratch)) {
             const std::string name = entry.path().filename().string();
             // Just these two text files are compared; the zip itself is left out of the answer.
             if (name == "UsbTopology.txt" || name == "FullSystemInfo.txt")
                 files[name] = readFile(entry.path().string());
         }
         std::string text;
         for (const auto& [name, contents] : files)
             text += name + ":\n" + contents;
         return text;
     }},
    {"SystemFacts",
     [](const std::string& root, const std::string&) {
         qnl::test::ScopedOverrides overrides;
         overrides->root = root;
         std::wstring name, version, processor;
         Quenlar::SystemInfo::getOSInfo(name, version);
         Quenlar::SystemInfo::getProcessorInfo(processor);
         return narrow(name) + "\n" + narrow(version) + "\n" + narrow(processor) + "\n";
     }},
    {"Identifiers",
     [](const std::string& root, const std::string&) {
         std::wstring systemId;
         {
             // The inner block ends the overrides once the system id exists. The client id is then
             // computed from explicit arguments: caller text, user and that system id.
             qnl::test::ScopedOverrides overrides;
             overrides->root = root;
             systemId = Quenlar::SystemInfoInternal::generateNewSystemIDValue();
         }
         std::wstring clientId;
         Quenlar::SystemInfoInternal::getClientIdForUser(clientId, L"app", L"user", systemId, false);
         return narrow(systemId) + " " + narrow(clientId);
     }},
    {"NumberTexts",
     [](const std::string&, const std::string&) {
         // Each number would betray a locale: 1234567 and 10000 through grouping, and 2.5 through
         // the decimal comma, "2,5" in de_DE.
         return Converter::ConvertToFormattedStr(1234567) + " " + Converter::ConvertToHexFormattedStr(0x7FFFFFFF) + " " +
                narrow(Converter::ConvertToHexFormattedWStr(65536)) + " " +
                CppUtility::StreamToString("open library ", 10000, ' ', 2.5, '\n');
     }},
    {"DateTimeText",
     [](const std::string&, const std::string&) {
         // Static because the overrides are given only its address; the clock has to outlive them.
         static const StillClock still;
         qnl::test::ScopedOverrides overrides;
         overrides->clock = &still;
         const std::string text = narrow(Quenlar::SystemInfo::getDateTime()) + " " +
                                  narrow(Quenlar::SystemInfo::getDateTimeTZ()) + " " +
                                  std::to_string(Quenlar::SystemInfo::getCurrentTZBias());
         return text;
     }},
};

// ---- Environments ----

// A fresh folder every account may write in.
std::string openFolder(const std::string& path)
{
    // The mode of a new directory is cut down by the umask, so the chmod that follows is what lets
    // the ordinary user write here. It applies to the last folder of the path, not to parents
    // created on the way.
    fs::create_directories(path);
    ::chmod(path.c_str(), 0777);
    return path;
}

// The global C++ locale (and with it the C locale) for the duration of one run.
class GlobalLocale {
public:
    // std::locale::global returns the locale it replaces, which the destructor puts back. The
    // setting is process-wide, so other threads see it too while this object lives.
    explicit GlobalLocale(const std::locale& locale) : m_previous(std::locale::global(locale)) {}
    ~GlobalLocale() { std::locale::global(m_previous); }

private:
    std::locale m_previous;
};

// Runs body on a thread with a 256 KiB stack and hands back its answer. An exception leaving a
// thread's function would end the process, so its message is carried across and thrown again here
// as a runtime_error; the original type is lost. The locals are captured by reference, which
// requires the thread to be finished when runOnThreadWithStack returns.
std::string onSmallStack(const std::function<std::string()>& body)
{
    std::string answer;
    std::string failure;
    qnl::test::runOnThreadWithStack(256 * 1024, [&] {
        try {
            answer = body();
        } catch (const std::exception& e) {
            failure = e.what();
        }
    });
    if (!failure.empty())
        throw std::runtime_error(failure);
    return answer;
}

enum class Host { GroupingLocaleEnUs, GroupingLocaleDeDe, OrdinaryUser, SmallStackThread };

const char* hostName(Host host)
{
    switch (host) {
    case Host::GroupingLocaleEnUs:
        return "en_US_UTF8";
    case Host::GroupingLocaleDeDe:
        return "de_DE_UTF8";
    case Host::OrdinaryUser:
        return "OrdinaryUser";
    case Host::SmallStackThread:
        return "Stack256KiB";
    }
    // Not reached for the four enumerators; it gives the function a return value on every path.
    return "?";
}

void PrintTo(Host host, std::ostream* out)
{
    *out << hostName(host);
}

// Holds one machine tree for the whole suite, since the paths only need to read it, and one work
// folder per test, since GoogleTest builds a new fixture object for each. Both get their mode
// widened, because the OrdinaryUser case must reach them from another account.
class HostEnvironment : public ::testing::TestWithParam<std::tuple<PathCase, Host>> {
protected:
    static void SetUpTestSuite()
    {
        s_machine = std::make_unique<qnl::test::TempDir>();
        ::chmod(s_machine->path().c_str(), 0755);
        buildMachine(s_machine->path() + "/root");
    }
    static void TearDownTestSuite() { s_machine.reset(); }

    std::string root() const { return s_machine->path() + "/root"; }
    std::string scratch(const std::string& name) const { return openFolder(work.path() + "/" + name); }

    qnl::test::TempDir work;
    static std::unique_ptr<qnl::test::TempDir> s_machine;
};

std::unique_ptr<qnl::test::TempDir> HostEnvironment::s_machine;

// Skips, naming the locale, where the host lacks it: a missing locale must not pass silently.
std::locale localeOrSkip(const char* name, bool& missing)
{
    // Reports through the flag instead of skipping itself: GTEST_SKIP returns from the function it
    // stands in, so it has to be used in the test body. std::locale throws runtime_error for a
    // name the host does not know, and the classic locale returned then is just a placeholder.
    try {
        missing = false;
        return std::locale(name);
    } catch (const std::runtime_error&) {
        missing = true;
        return std::locale::classic();
    }
}

TEST_P(HostEnvironment, TextIsTheClassicMainThreadText)
{
    const PathCase& path = std::get<0>(GetParam());
    const Host host = std::get<1>(GetParam());
    ::chmod(work.path().c_str(), 0777);

    // The reference runs before the locale, user or stack is changed. Its folder is a sibling of
    // "run", so files it leaves cannot show up in the second run.
    const std::string expected = path.run(root(), scratch("reference"));
    // Without this, a path that produced nothing in both runs would compare equal and pass.
    ASSERT_FALSE(expected.empty());

    std::string actual;
    switch (host) {
    case Host::GroupingLocaleEnUs:
    case Host::GroupingLocaleDeDe: {
        const char* name = host == Host::GroupingLocaleEnUs ? "en_US.UTF-8" : "de_DE.UTF-8";
        bool missing = false;
        const std::locale locale = localeOrSkip(name, missing);
        if (missing)
            GTEST_SKIP() << "locale " << name << " is not installed on this host (scripts/deps.sh generates it)";
        // The fixture's own check that the locale does group: otherwise the case proves nothing.
        std::ostringstream probe;
        // The locale is tried on this one stream first; the global locale changes only once
        // grouping is confirmed. For en_US the probe reads "10,000".
        probe.imbue(locale);
        probe << 10000;
        ASSERT_NE("10000", probe.str()) << name << " does not group digits";
        // Lives until the end of this case's block, so the previous locale is back before the
        // comparison below.
        const GlobalLocale global(locale);
        actual = path.run(root(), scratch("run"));
        break;
    }
    case Host::OrdinaryUser: {
        const std::string folder = scratch("run");
        const std::string answer = folder + "/answer";
        // The callback hands back only an exit code, so the text travels through a file in the
        // world-writable run folder. The path's scratch folder is created inside the callback, so
        // it belongs to the ordinary user.
        const int code = qnl::test::exitCodeAsOrdinaryUser([&] {
            writeFile(answer, path.run(root(), openFolder(folder + "/scratch")));
            return 0;
        });
        // Checked before reading, so a failed run is reported as such and not as a text mismatch.
        ASSERT_EQ(0, code);
        actual = readFile(answer);
        break;
    }
    case Host::SmallStackThread:
        // scratch is evaluated inside the callback too, so creating the folder also happens on the
        // small stack.
        actual = onSmallStack([&] { return path.run(root(), scratch("run")); });
        break;
    }
    EXPECT_EQ(expected, actual);
}

// Nine paths times four environments give 36 tests. A new entry in kPaths is picked up by itself,
// while a new Host value must be added here, in hostName and in the test's switch.
INSTANTIATE_TEST_SUITE_P(Matrix, HostEnvironment,
                         ::testing::Combine(::testing::ValuesIn(kPaths),
                                            ::testing::Values(Host::GroupingLocaleEnUs, Host::GroupingLocaleDeDe,
                                                              Host::OrdinaryUser, Host::SmallStackThread)),
                         [](const ::testing::TestParamInfo<std::tuple<PathCase, Host>>& param) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and requires them to be unique, which is why hostName writes
                             // "de_DE_UTF8" without the dot and dash. An example is
                             // SystemFacts_de_DE_UTF8.
                             return std::string(std::get<0>(param.param).name) + "_" +
                                    hostName(std::get<1>(param.param));
                         });

} // namespace
