/*
 * Exercises the file operations on real temporary folders, looking at both the result and the
 * error each one reports. Success is told by the return value; the optional error is filled on
 * failure and left as it was otherwise. The last test covers the choice of the temporary folder
 * from the environment.
 */
#include "platform/FileManager.h"
#include "ScopedOverrides.h"
#include "TestUtils.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <cerrno>

namespace fs = boost::filesystem;
using qnl::platform::FileManager;
using qnl::platform::PlatformError;
using qnl::test::TempDir;

namespace {

TEST(FileManager, CreateDirectoryWithParentsAndExistingFolder)
{
    TempDir dir;
    std::optional<PlatformError> error;
    EXPECT_TRUE(FileManager::createDirectory(dir / "a/b/c", true, &error));
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
    // Asking again for an existing folder succeeds when parents are allowed, and the error stays
    // empty.
    EXPECT_TRUE(FileManager::createDirectory(dir / "a/b/c", true, &error));
    EXPECT_FALSE(error.has_value());
    // Without parents, the missing x makes the call fail with ENOENT.
    EXPECT_FALSE(FileManager::createDirectory(dir / "x/y", false, &error));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(ENOENT, error->code);
}

struct BlockedCase {
    const char* name;
    const char* file;   // an ordinary file made first
    const char* folder; // then asked for
    // EEXIST when the file stands at the very path asked for, ENOTDIR when it stands where a
    // parent folder is needed, as with d in d/temporary.
    int code;
};

void PrintTo(const BlockedCase& c, std::ostream* out)
{
    *out << c.name;
}

class FileManagerBlocked : public ::testing::TestWithParam<BlockedCase> {};

TEST_P(FileManagerBlocked, OrdinaryFileInTheWayIsAnError)
{
    TempDir dir;
    qnl::test::writeFile(dir / GetParam().file, "x");
    std::optional<PlatformError> error;
    EXPECT_FALSE(FileManager::createDirectory(dir / GetParam().folder, true, &error));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(PlatformError::posixDomain, error->domain);
    EXPECT_EQ(GetParam().code, error->code);
    // The error names the folder that was asked for, not the file in the way: d/temporary, not d.
    EXPECT_EQ(dir / GetParam().folder, error->userInfo.at(PlatformError::pathKey));
    EXPECT_EQ("x", qnl::test::readFile(dir / GetParam().file));
}

INSTANTIATE_TEST_SUITE_P(Cases, FileManagerBlocked,
                         ::testing::Values(BlockedCase{"AtTheFolder", "d", "d", EEXIST},
                                           BlockedCase{"AtAParent", "d", "d/temporary", ENOTDIR}),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST(FileManager, ErrorLeftUntouchedOnSuccess)
{
    TempDir dir;
    // An old error survives a successful call, so callers must go by the return value and not by
    // whether an error is set.
    std::optional<PlatformError> error = PlatformError{"earlier", 5, {}};
    EXPECT_TRUE(FileManager::createDirectory(dir / "n", true, &error));
    EXPECT_EQ("earlier", error->domain);
}

TEST(FileManager, CopyAndRemove)
{
    TempDir dir;
    qnl::test::writeFile(dir / "src/f.txt", "data");
    std::optional<PlatformError> error;
    EXPECT_TRUE(FileManager::copyItem(dir / "src", dir / "dst", &error));
    EXPECT_EQ("data", qnl::test::readFile(dir / "dst/f.txt"));
    // An existing destination is refused, not overwritten.
    EXPECT_FALSE(FileManager::copyItem(dir / "src/f.txt", dir / "dst/f.txt", &error)) << "destination exists";
    // A caller that does not want the reason may pass null.
    EXPECT_FALSE(FileManager::copyItem(dir / "none", dir / "other", nullptr));
    EXPECT_FALSE(qnl::test::exists(dir / "other"));
    EXPECT_TRUE(FileManager::removeItem(dir / "dst", nullptr));
    EXPECT_FALSE(qnl::test::exists(dir / "dst"));
    // The refused copy may have left its error here; clearing it makes sure that the code below
    // comes from removeItem().
    error.reset();
    EXPECT_FALSE(FileManager::removeItem(dir / "dst", &error));
    EXPECT_EQ(ENOENT, error->code);
}

TEST(FileManager, AttributesDoNotFollowLinksButExistenceDoes)
{
    TempDir dir;
    // The target does not exist: the link itself has attributes, but following it finds nothing.
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    EXPECT_TRUE(FileManager::attributesOfItem(dir / "dangling").has_value());
    EXPECT_FALSE(FileManager::fileExists(dir / "dangling"));
    bool isDirectory = false;
    EXPECT_TRUE(FileManager::fileExists(dir.path(), isDirectory));
    EXPECT_TRUE(isDirectory);
}

TEST(TemporaryDirectory, EndsInSlashAndDefaultsToTmp)
{
    qnl::test::ScopedOverrides overrides;
    // The whole environment is replaced, so the machine's own TMPDIR cannot show through. An empty
    // value counts the same as a missing one.
    overrides->environment = qnl::test::Environment{{"TMPDIR", "/var/t"}};
    EXPECT_EQ("/var/t/", qnl::platform::temporaryDirectory());
    overrides->environment = qnl::test::Environment{{"TMPDIR", ""}};
    EXPECT_EQ("/tmp/", qnl::platform::temporaryDirectory());
    overrides->environment = qnl::test::Environment{};
    EXPECT_EQ("/tmp/", qnl::platform::temporaryDirectory());
}

} // namespace
