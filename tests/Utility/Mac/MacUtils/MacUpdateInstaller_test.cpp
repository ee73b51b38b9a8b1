#include "platform/DiskImage.h"
#include "CaseName.h"
#include "platform/FileOpener.h"
#include "ImageTestSupport.h"
#include "LogWriter.h"
#include "platform/PrivilegedShell.h"
#include "platform/ProcessInfo.h"
#include "TestUtils.h"
#include "UpdateInstaller.h"
#include "ScopedOverrides.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

namespace fs = boost::filesystem;
using qnl::platform::AttachResult;
using qnl::platform::FileUrl;
using qnl::platform::PlatformError;
using qnl::platform::PrivilegedShell;
using qnl::test::TempDir;
namespace su = Quenlar::SystemUtils;

namespace {

// Relative to a mount root. The first part is the volume label given to the test image, because an
// image is attached in a folder named after its label; the second is the file in that volume.
const std::string kPackage = "Quenlar Software/Quenlar Software.pkg";
// Compared literally with the source part of the log lines, so a changed signature of that
// function has to be followed here.
const std::string kStartSource = "int Quenlar::SystemUtils::startInstallAndExitWithDMG(const std::string &, bool)";
// Upper limit for the installer record to appear. The silent command ends in "&", so the call may
// return before the stub has written anything.
const std::chrono::seconds kWait(20);

// Mount-root names that would change a command if they were not kept as one argument.
const std::vector<std::string> kHostileNames = {
    "plain",
    "with space",
    "it's",
    "''",
    "say \"hi\"",
    "back\\slash \\\" \\\\'",
    "$(touch pwned)",
    "`touch pwned`",
    "a; touch pwned; b",
    "'; touch pwned; '",
    "\"; touch pwned; \"",
    "line\nfeed & | > <",
    "${HOME} $0 * ?",
};

// A fake home and temporary folder for the library, stub programs first on PATH (the opener
// "xdg-open" and "installer" record their arguments) and an elevation stub that records its
// arguments and runs the command, so that the privileged road is taken even as root.
class UpdateInstall : public ::testing::Test {
public:
    // The stubs are found only because bin() comes first on PATH; with the old order a real
    // program of the same name would be started instead.
    void SetUp() override
    {
        fs::create_directories(home);
        fs::create_directories(tmp);
        overrides->environment = qnl::test::Environment{{"HOME", home}, {"TMPDIR", tmp}};
        // Copied into a string before setenv, since the pointer from getenv may become invalid
        // once the variable is replaced.
        const char* path = std::getenv("PATH");
        savedPath = path != nullptr ? path : "/usr/bin:/bin";
        ::setenv("PATH", (bin() + ":" + savedPath).c_str(), 1);
        qnl::test::writeRecordingProgram(bin() + "/xdg-open", openerRecord());
        qnl::test::writeRecordingProgram(bin() + "/installer", installerRecord());
        // The stub ends each argument with a NUL, so an argument with spaces or line feeds can
        // still be told from its neighbours. exec then replaces the stub with the command, whose
        // exit status therefore reaches the caller unchanged.
        qnl::test::writeProgram(dir / "elevate", "printf '%s\\0' \"$@\" > " +
                                                     qnl::test::shellQuoted(elevationRecord()) + "\nexec \"$@\"\n");
        overrides->alreadyAdministrator = false;
        overrides->elevationProgram = dir / "elevate";
    }
    // PATH belongs to the whole test process. Tests that cut it down to bin() rely on this to give
    // the next test its programs back.
    void TearDown() override { ::setenv("PATH", savedPath.c_str(), 1); }

    std::string bin() const { return dir / "bin"; }
    std::string openerRecord() const { return dir / "opener-args"; }
    std::string installerRecord() const { return dir / "installer-args"; }
    std::string elevationRecord() const { return dir / "elevation-args"; }
    // Written anew on each call, to the same path. The label becomes the first folder of kPackage,
    // so changing one without the other makes the package unfindable.
    std::string goodImage()
    {
        const std::string image = dir / "update.iso";
        qnl::test::writeIsoImage(image, "Quenlar Software",
                                 {qnl::test::file("Quenlar Software.pkg", "package"), qnl::test::file("readme", "x")});
        return image;
    }
    // A mount root holding the package, as an attached image leaves it.
    FileUrl rootWithPackage(const std::string& name)
    {
        // The name is appended as raw text, so quotes, line feeds and dollar signs stay in the
        // folder name: "it's" gives <dir>/roots/it's.
        const std::string root = dir / "roots/" + name;
        qnl::test::writeFile(root + "/" + kPackage, "package");
        return FileUrl(root, true);
    }
    // The application's "temporary" folder of the fake home.
    std::string appTemporary() const
    {
        // The folder below Quenlar is taken from the running test program, so the expected path
        // holds whatever that program is called.
        return home + "/Library/Application Support/Quenlar/" + qnl::platform::processName() + "/temporary";
    }

    // Declared first because home and tmp are initialised from it. It is also destroyed last,
    // after the overrides that point into it are gone.
    TempDir dir;
    std::string home = dir / "home";
    std::string tmp = dir / "tmp";
    std::string savedPath;
    qnl::test::ScopedOverrides overrides;
};

// ---- createUniqueTemporaryDirectory ----

TEST_F(UpdateInstall, UniqueDirectoryIsNewInTheSystemTemporaryFolder)
{
    // Shared by both calls, so one check afterwards covers the two of them.
    std::optional<PlatformError> error;
    const FileUrl first = su::createUniqueTemporaryDirectory(&error);
    const FileUrl second = su::createUniqueTemporaryDirectory(&error);
    EXPECT_FALSE(error.has_value());
    EXPECT_TRUE(first.isDirectory());
    EXPECT_NE(first.path(), second.path());
    for (const FileUrl& url : {first, second}) {
        EXPECT_EQ(tmp, fs::path(url.path()).parent_path().string());
        EXPECT_TRUE(fs::is_directory(url.path()));
    }
}

// The folder name goes beyond ASCII and must come back exactly as given; a conversion of the path
// on the way would show in the comparison.
TEST_F(UpdateInstall, UniqueDirectoryInATemporaryFolderNamedByBytes)
{
    const std::string bytes = dir / "tÿþ";
    fs::create_directories(bytes);
    overrides->environment = qnl::test::Environment{{"HOME", home}, {"TMPDIR", bytes}};
    std::optional<PlatformError> error;
    const FileUrl url = su::createUniqueTemporaryDirectory(&error);
    EXPECT_FALSE(error.has_value());
    EXPECT_EQ(bytes, fs::path(url.path()).parent_path().string());
    EXPECT_TRUE(fs::is_directory(url.path()));
}

TEST_F(UpdateInstall, UniqueDirectoryUrlIsAnsweredWhenItCannotBeMade)
{
    // TMPDIR names an ordinary file, so making a folder below it fails with ENOTDIR.
    qnl::test::writeFile(dir / "plain", "");
    overrides->environment = qnl::test::Environment{{"HOME", home}, {"TMPDIR", dir / "plain"}};
    std::optional<PlatformError> error;
    const FileUrl url = su::createUniqueTemporaryDirectory(&error);
    // The URL is filled in even though no folder exists there. A caller must look at the error,
    // not at the URL, to learn whether the folder was made.
    EXPECT_EQ(dir / "plain", fs::path(url.path()).parent_path().string());
    EXPECT_FALSE(fs::exists(url.path()));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(PlatformError::posixDomain, error->domain);
    EXPECT_EQ(ENOTDIR, error->code);
    // Not asked for the error: the same URL form, nothing else.
    EXPECT_EQ(dir / "plain", fs::path(su::createUniqueTemporaryDirectory(nullptr).path()).parent_path().string());
}

// ---- mountDMG ----

class RecordingTool : public qnl::platform::DiskImageTool {
public:
    // Answers each attach with the same status and mounts nothing, so the paths used with it need
    // not exist.
    explicit RecordingTool(AttachResult::Status status) : m_status(status) {}
    AttachResult attach(const std::string& imagePath, const std::string& mountRoot) override
    {
        calls.emplace_back(imagePath, mountRoot);
        AttachResult result;
        result.status = m_status;
        return result;
    }
    // Image path first, mount root second, in the order of the calls.
    std::vector<std::pair<std::string, std::string>> calls;

private:
    AttachResult::Status m_status;
};

// The name becomes the suffix of the test name, so it may hold only letters, digits and
// underscores.
struct ToolCase {
    const char* name;
    AttachResult::Status status;
    bool fails;
};

// Lets a failing case print its name instead of the raw bytes of the struct. The test library
// finds it by argument type, so it has to stay in the namespace of ToolCase.
void PrintTo(const ToolCase& c, std::ostream* out)
{
    *out << c.name;
}

class UpdateInstallTool : public UpdateInstall, public ::testing::WithParamInterface<ToolCase> {};

TEST_P(UpdateInstallTool, AttachErrorUnlessTheImageIsAttached)
{
    RecordingTool tool(GetParam().status);
    // The override keeps a plain pointer to a local that dies before the fixture does, so nothing
    // may attach an image after the test body.
    overrides->diskImageTool = &tool;
    std::optional<PlatformError> error;
    su::mountDMG("/images/u p.iso", FileUrl(dir / "root", true), &error);
    // The space in "u p.iso" must reach the tool as it is, with no quoting added.
    ASSERT_EQ((std::vector<std::pair<std::string, std::string>>{{"/images/u p.iso", dir / "root"}}), tool.calls);
    EXPECT_EQ(GetParam().fails, error.has_value());
    if (error) {
        // The domain and code are the same for both failing states, so a caller cannot tell a tool
        // that did not start from one that attached nothing.
        EXPECT_EQ("dmg attach error", error->domain);
        EXPECT_EQ(0, error->code);
        EXPECT_TRUE(error->userInfo.empty());
    }
    su::mountDMG("/images/u p.iso", FileUrl(dir / "root", true), nullptr); // nothing to tell, nothing breaks
    EXPECT_EQ(2u, tool.calls.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdateInstallTool,
                         ::testing::Values(ToolCase{"NotStarted", AttachResult::Status::NotStarted, true},
                                           ToolCase{"AttachedNothing", AttachResult::Status::Failed, true},
                                           ToolCase{"Attached", AttachResult::Status::Attached, false}),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(UpdateInstall, ImagePathIsTakenAsACString)
{
    RecordingTool tool(AttachResult::Status::Attached);
    overrides->diskImageTool = &tool;
    std::optional<PlatformError> error;
    // The length is given so that the NUL gets into the string: 6 characters, the NUL and 6 more
    // make 13. The path ends at the NUL, so the tool sees "/a.iso".
    su::mountDMG(std::string("/a.iso\0/b.iso", 13), FileUrl(dir.path(), true), &error);
    EXPECT_FALSE(error.has_value());
    // The byte 0xff cannot occur in UTF-8. Such a path gives the usual attach error without the
    // tool being asked, which is why the list below still holds a single call.
    su::mountDMG("/not-\xff-utf8.iso", FileUrl(dir.path(), true), &error);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ("dmg attach error", error->domain);
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"/a.iso", dir.path()}}), tool.calls);
}

// No tool is substituted here, so a real image goes through the real attach code.
TEST_F(UpdateInstall, RealImageIsAttachedBelowTheMountRoot)
{
    const std::string root = dir / "mount";
    fs::create_directories(root);
    std::optional<PlatformError> error;
    su::mountDMG(goodImage(), FileUrl(root, true), &error);
    EXPECT_FALSE(error.has_value());
    EXPECT_EQ("package", qnl::test::readFile(root + "/" + kPackage));

    qnl::test::writeFile(dir / "not-an-image", "text");
    // The error was empty after the first mount, so a value found now can only come from this one.
    su::mountDMG(dir / "not-an-image", FileUrl(dir / "mount2", true), &error);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ("dmg attach error", error->domain);
}

// ---- The two installer steps, with hostile mount-root names ----

class UpdateInstallNames : public UpdateInstall, public ::testing::WithParamInterface<std::string> {};

TEST_P(UpdateInstallNames, OpenerGetsThePackageAsOneArgument)
{
    const FileUrl root = rootWithPackage(GetParam());
    std::optional<PlatformError> error;
    su::runInstallerForVolumePath(root, &error);
    EXPECT_FALSE(error.has_value());
    // Read without waiting: the opener has to be finished when the call returns. A name split at a
    // space or line feed would give more than one element.
    EXPECT_EQ(std::vector<std::string>{root.path() + "/" + kPackage}, qnl::test::recordedArguments(openerRecord()));
    EXPECT_FALSE(fs::exists(dir / "pwned")) << "the name ran a command";
}

TEST_P(UpdateInstallNames, SilentInstallerGetsThePackageAsOneArgument)
{
    const FileUrl root = rootWithPackage(GetParam());
    std::optional<PlatformError> error;
    su::runSilentInstallerForVolumePath(root, &error);
    EXPECT_FALSE(error.has_value());
    // The path must be the second of exactly four arguments, whatever the name contains.
    EXPECT_EQ((std::vector<std::string>{"-package", root.path() + "/" + kPackage, "-target", "/"}),
              qnl::test::recordedArguments(installerRecord(), kWait));
    // Looked for after the record has arrived; before that, the absence of the file could just
    // mean that the shell had not run yet.
    EXPECT_FALSE(fs::exists(dir / "pwned")) << "the name ran a command";
    // "touch pwned" gives no folder, so the file would land in the current folder of whichever
    // shell ran it.
    EXPECT_FALSE(fs::exists("pwned"));
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdateInstallNames, ::testing::ValuesIn(kHostileNames),
                         [](const auto& row) { return qnl::test::caseName(row.param); });

TEST_F(UpdateInstall, SilentCommandIsOneBackgroundShellLine)
{
    const FileUrl root = rootWithPackage("it's here");
    su::runSilentInstallerForVolumePath(root, nullptr);
    const std::string package = root.path() + "/" + kPackage;
    // A single quote cannot stand inside single quotes in the shell, so the text is closed, an
    // escaped quote added and the text opened again: it's here becomes 'it'\''s here'. Only the
    // first quote of the path is treated, which fits this name with its one quote.
    const std::string quoted = "'" + package.substr(0, package.find('\'')) + "'\\''" +
                               package.substr(package.find('\'') + 1) + "'";
    // The "&" applies only to the last command. The search for the installer runs in the
    // foreground before it, so a missing program still ends the shell with 127 instead of being
    // lost in the background.
    EXPECT_EQ((std::vector<std::string>{"/bin/sh", "-c",
                                        "command -v installer >/dev/null 2>&1 || { echo 'installer: not found' >&2; "
                                        "exit 127; }; installer -package " +
                                            quoted + " -target / >/dev/null 2>&1 &"}),
              qnl::test::recordedArguments(elevationRecord()));
    // Waiting here also keeps the temporary folder in place until the background stub has written
    // its record.
    EXPECT_TRUE(qnl::test::recordedArguments(installerRecord(), kWait).has_value());
}

TEST_F(UpdateInstall, SilentInstallerRunsDirectlyForTheAdministrator)
{
    // The command is then run without the elevation stub. The quote in the name shows that this
    // road needs the same quoting.
    overrides->alreadyAdministrator = true;
    const FileUrl root = rootWithPackage("admin's");
    std::optional<PlatformError> error;
    su::runSilentInstallerForVolumePath(root, &error);
    EXPECT_FALSE(error.has_value());
    EXPECT_EQ((std::vector<std::string>{"-package", root.path() + "/" + kPackage, "-target", "/"}),
              qnl::test::recordedArguments(installerRecord(), kWait));
    // The elevation stub writes its record before anything else, so a missing record means it was
    // not started.
    EXPECT_FALSE(fs::exists(elevationRecord()));
}

TEST_F(UpdateInstall, SilentInstallerErrorCarriesTheScriptError)
{
    // Refuses without running the command it was given. The error output and the exit status are
    // what the caller gets to see in userInfo.
    qnl::test::writeProgram(dir / "elevate", "echo 'Not authorized' >&2\nexit 126\n");
    std::optional<PlatformError> error;
    su::runSilentInstallerForVolumePath(rootWithPackage("p"), &error);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ("Can't launch silent update with applescript", error->domain);
    // The code stays 0; the exit status 126 is handed on only as text in userInfo. The message
    // comes without the line feed that echo adds.
    EXPECT_EQ(0, error->code);
    EXPECT_EQ((std::map<std::string, std::string>{{PrivilegedShell::messageKey, "Not authorized"},
                                                  {PrivilegedShell::numberKey, "126"}}),
              error->userInfo);
    su::runSilentInstallerForVolumePath(rootWithPackage("p"), nullptr);
    EXPECT_FALSE(fs::exists(installerRecord()));
}

// No installer program where the shell looks for it: nothing can be installed, and the
// background start must not hide that.
TEST_F(UpdateInstall, SilentInstallerMissingIsAnError)
{
    // Both steps are needed: the stub is removed, and PATH is cut so that an installer elsewhere
    // on the machine is not found either. The command still starts, since it names its shell as
    // /bin/sh.
    fs::remove(bin() + "/installer");
    ::setenv("PATH", bin().c_str(), 1);
    std::optional<PlatformError> error;
    su::runSilentInstallerForVolumePath(rootWithPackage("p"), &error);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ("Can't launch silent update with applescript", error->domain);
    // These are the text and status of the search that runs before the background start.
    EXPECT_EQ((std::map<std::string, std::string>{{PrivilegedShell::messageKey, "installer: not found"},
                                                  {PrivilegedShell::numberKey, "127"}}),
              error->userInfo);
}

TEST_F(UpdateInstall, OpenerErrors)
{
    std::optional<PlatformError> error;
    // This root was not created, so the package is missing from it.
    su::runInstallerForVolumePath(FileUrl(dir / "roots/empty", true), &error);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ("Can't open 'Quenlar Software.pkg'", error->domain);
    EXPECT_EQ(0, error->code);
    EXPECT_TRUE(error->userInfo.empty());
    EXPECT_FALSE(fs::exists(openerRecord())); // nothing to open: the opener is not started

    // Now the package exists and the opener itself fails. Both causes give the same domain, so the
    // caller cannot tell them apart.
    qnl::test::writeRecordingProgram(bin() + "/xdg-open", openerRecord(), 3);
    // Without this the error of the first call would satisfy the check below even if the second
    // call reported nothing.
    error.reset();
    su::runInstallerForVolumePath(rootWithPackage("p"), &error);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ("Can't open 'Quenlar Software.pkg'", error->domain);
    su::runInstallerForVolumePath(rootWithPackage("p"), nullptr);
}

// ---- startInstallAndExitWithDMG ----

class UpdateInstallStart : public UpdateInstall {
public:
    // The test library calls only the most derived SetUp, so the base one must be called by hand,
    // and first: the home folder and stubs have to exist before a start is tried.
    void SetUp() override
    {
        UpdateInstall::SetUp();
        ASSERT_EQ(0, LogWriter_init(QNL_SOURCE_DIR "/examples/config/log4cxx.xml", logs.path().c_str(), "Host",
                                    nullptr));
    }
    // "<source> - <message>" of the error lines.
    std::vector<std::string> errorLines()
    {
        // A line counts when it has both the ERROR level and a RefId. The text after the bracket
        // closing the RefId is kept, so "... ERROR ... RefId:[7] f() - text" gives "f() - text".
        std::vector<std::string> lines;
        for (const std::string& line : qnl::test::readLines(logs / "Host.log")) {
            const std::size_t ref = line.find("RefId:[");
            if (line.find(" ERROR ") == std::string::npos || ref == std::string::npos)
                continue;
            lines.push_back(line.substr(line.find("] ", ref) + 2));
        }
        return lines;
    }
    // The unique folders made inside the application's "temporary" folder.
    std::vector<std::string> uniqueFolders() { return qnl::test::listFolder(appTemporary()); }

    TempDir logs;
};

TEST_F(UpdateInstallStart, InteractiveStartOpensThePackageAndLeavesTheVolume)
{
    // On failure the logged errors are printed too, since the answer alone does not tell which
    // step failed.
    ASSERT_EQ(0, su::startInstallAndExitWithDMG(goodImage(), true)) << ::testing::PrintToString(errorLines());
    const std::vector<std::string> folders = uniqueFolders();
    // Must stop the test when it fails, because folders[0] is read next.
    ASSERT_EQ(1u, folders.size());
    const std::string package = appTemporary() + "/" + folders[0] + "/" + kPackage;
    EXPECT_EQ(std::vector<std::string>{package}, qnl::test::recordedArguments(openerRecord()));
    // Readable after the call has returned, so the volume is still attached; the opened package
    // lives on it.
    EXPECT_EQ("package", qnl::test::readFile(package));
    EXPECT_TRUE(errorLines().empty());
}

TEST_F(UpdateInstallStart, SilentStartRunsTheInstallerInTheBackground)
{
    ASSERT_EQ(0, su::startInstallAndExitWithDMG(goodImage(), false)) << ::testing::PrintToString(errorLines());
    const std::vector<std::string> folders = uniqueFolders();
    ASSERT_EQ(1u, folders.size());
    const std::string package = appTemporary() + "/" + folders[0] + "/" + kPackage;
    // The package path lies in the volume, which must stay attached because the installer may
    // still be starting after the answer 0.
    EXPECT_EQ((std::vector<std::string>{"-package", package, "-target", "/"}),
              qnl::test::recordedArguments(installerRecord(), kWait));
    EXPECT_TRUE(fs::exists(package));
    EXPECT_TRUE(errorLines().empty());
}

struct StartFailure {
    const char* name;
    bool interactive;
    // Run from the test body, because the cases are built before a fixture exists. These functions
    // are not members, so what they touch in the fixture has to be public.
    std::function<std::string(UpdateInstallStart&)> prepare; // answers the image path
    const char* domain;
};

void PrintTo(const StartFailure& c, std::ostream* out)
{
    *out << c.name;
}

class UpdateInstallStartFailure : public UpdateInstallStart, public ::testing::WithParamInterface<StartFailure> {};

// The failures arise at different steps but must look alike from outside: the answer -1 and a
// single error line that differs only in its domain.
TEST_P(UpdateInstallStartFailure, LogsTheErrorAndAnswersMinusOne)
{
    const StartFailure& c = GetParam();
    const std::string image = c.prepare(*this);
    EXPECT_EQ(-1, su::startInstallAndExitWithDMG(image, c.interactive));
    // The whole list is compared, so a second error line for the same failure breaks the test as
    // well.
    EXPECT_EQ(std::vector<std::string>{kStartSource + " - Dorvel update error: " + c.domain}, errorLines());
    EXPECT_FALSE(fs::exists(installerRecord()));
}

std::string unreadableImage(UpdateInstallStart& fixture)
{
    qnl::test::writeFile(fixture.dir / "broken.iso", "not an image");
    return fixture.dir / "broken.iso";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateInstallStartFailure,
    ::testing::Values(
        StartFailure{"UnreadableImageInteractive", true, unreadableImage, "dmg attach error"},
        StartFailure{"UnreadableImageSilent", false, unreadableImage, "dmg attach error"},
        StartFailure{"MissingImage", false, [](UpdateInstallStart& fixture) { return fixture.dir / "none.iso"; },
                     "dmg attach error"},
        StartFailure{"NoApplicationDataFolder", true,
                     [](UpdateInstallStart& fixture) {
                         // A file stands in for the home folder, so nothing can be made below it.
                         // The image is good, which leaves the folder step as the one to fail.
                         qnl::test::writeFile(fixture.dir / "plain", "");
                         // Replaces the environment as a whole, so TMPDIR has to be given again.
                         fixture.overrides->environment =
                             qnl::test::Environment{{"HOME", fixture.dir / "plain"}, {"TMPDIR", fixture.tmp}};
                         return fixture.goodImage();
                     },
                     "Can't create unique temporary folder"},
        StartFailure{"NoTemporaryFolder", false,
                     [](UpdateInstallStart& fixture) {
                         // Here the application's folder can be made, but a file already holds the
                         // name "temporary" inside it.
                         qnl::test::writeFile(fixture.appTemporary(), "");
                         return fixture.goodImage();
                     },
                     "Can't create unique temporary folder"},
        StartFailure{"ImageWithoutThePackage", true,
                     [](UpdateInstallStart& fixture) {
                         // The label is right and the image attaches; only the package is missing,
                         // so the failure moves on to the opening step.
                         qnl::test::writeIsoImage(fixture.dir / "other.iso", "Quenlar Software",
                                                  {qnl::test::file("readme", "x")});
                         return fixture.dir / "other.iso";
                     },
                     "Can't open 'Quenlar Software.pkg'"},
        StartFailure{"OpenerFails", true,
                     [](UpdateInstallStart& fixture) {
                         qnl::test::writeRecordingProgram(fixture.bin() + "/xdg-open", fixture.openerRecord(), 4);
                         return fixture.goodImage();
                     },
                     "Can't open 'Quenlar Software.pkg'"},
        StartFailure{"NoInstallerProgram", false,
                     [](UpdateInstallStart& fixture) {
                         // PATH is cut as well, so that no other installer is found; TearDown puts
                         // it back.
                         fs::remove(fixture.bin() + "/installer");
                         ::setenv("PATH", fixture.bin().c_str(), 1);
                         return fixture.goodImage();
                     },
                     "Can't launch silent update with applescript"},
        StartFailure{"ElevationRefused", false,
                     [](UpdateInstallStart& fixture) {
                         // Refuses without any error text, and the logged line is still complete
                         // because it carries only the domain.
                         qnl::test::writeProgram(fixture.dir / "elevate", "exit 126\n");
                         return fixture.goodImage();
                     },
                     "Can't launch silent update with applescript"}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(UpdateInstallStart, ConcurrencyTwoStartsUseTwoFolders)
{
    // Made once before the threads start, since goodImage writes the file and would otherwise
    // change it under the other thread.
    const std::string image = goodImage();
    // Neither 0 nor -1, so a thread that stored no answer is noticed. Each thread writes its own
    // element and both are read after the joins, so no lock is needed.
    int answers[2] = {1, 1};
    std::thread first([&] { answers[0] = su::startInstallAndExitWithDMG(image, true); });
    std::thread second([&] { answers[1] = su::startInstallAndExitWithDMG(image, true); });
    first.join();
    second.join();
    EXPECT_EQ(0, answers[0]);
    EXPECT_EQ(0, answers[1]);
    const std::vector<std::string> folders = uniqueFolders();
    // Both starts read one image, yet each must attach it in a folder of its own; a shared mount
    // root would leave one folder here.
    ASSERT_EQ(2u, folders.size());
    for (const std::string& folder : folders)
        EXPECT_EQ("package", qnl::test::readFile(appTemporary() + "/" + folder + "/" + kPackage));
}

} // namespace
