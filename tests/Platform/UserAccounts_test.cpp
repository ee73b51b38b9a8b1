// The local account list: which lines of the account file count, in which order, and how
// the user-id range of login.defs moves the boundary.

#include "TestUtils.h"
#include "platform/UserAccounts.h"
#include "ScopedOverrides.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

using qnl::platform::localUserNames;
using qnl::test::TempDir;
using qnl::test::writeFile;

namespace {

// Each line that should drop out has an id inside the default range where it has an id at all, so
// only its form can exclude it: "10x1" is no number, "short" has no id field, and id 1006 has no
// name. zoe (1002) stands before ann (1000) so that file order differs from id order, and 60000
// and 60001 sit on either side of the default upper bound.
const char kPasswd[] = "root:x:0:0:root:/root:/bin/bash\n"
                       "daemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n"
                       "zoe:x:1002:1002:Zoe:/home/zoe:/bin/bash\n"
                       "# ann:x:1003:1003::/home/ann:/bin/sh\n"
                       "\n"
                       "+nis:x:1004:1004::/home/nis:/bin/sh\n"
                       "-blocked:x:1005:1005::/home/blocked:/bin/sh\n"
                       "broken:x:10x1:1:::\n"
                       "short:x\n"
                       ":x:1006:1006::/home/none:/bin/sh\n"
                       "ann:x:1000:1000:Ann:/home/ann:/bin/bash\n"
                       "edge:x:60000:60000::/srv/edge:/bin/sh\n"
                       "beyond:x:60001:60001::/home/beyond:/bin/sh\n"
                       "nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n";

class Accounts : public ::testing::Test {
protected:
    // Tests write under root before calling localUserNames. As a later member, overrides is
    // destroyed before the folder it points at.
    void SetUp() override { overrides->root = root.path(); }
    TempDir root;
    qnl::test::ScopedOverrides overrides;
};

TEST_F(Accounts, UserRangeInFileOrderWithDefaultBounds)
{
    writeFile(root / "etc/passwd", kPasswd);
    // No login.defs: 1000..60000, both ends included; the home folder named in the file
    // plays no part.
    EXPECT_EQ((std::vector<std::string>{"zoe", "ann", "edge"}), localUserNames());
}

TEST_F(Accounts, LoginDefsMovesTheBounds)
{
    writeFile(root / "etc/passwd", kPasswd);
    // kPasswd stays in place while each case overwrites login.defs, so a changed result comes from
    // the bounds alone.
    struct Case {
        const char* defs;
        std::vector<std::string> names;
    };
    // The first case narrows the range to 1001..1002: zoe (1002) stays, ann (1000) falls below it.
    // UID_MIN 0 lets in root and daemon while the default maximum still stops 60001; UID_MAX 70000
    // admits 60001 and 65534 but keeps the default minimum.
    const Case cases[] = {
        {"UID_MIN 1001\nUID_MAX 1002\n", {"zoe"}},
        {"# UID_MIN 2000\nUID_MIN\t\t 0\n", {"root", "daemon", "zoe", "ann", "edge"}},
        {"UID_MAX 70000\n", {"zoe", "ann", "edge", "beyond", "nobody"}},
        {"UID_MIN 1000x\nSUB_UID_MIN 1\n", {"zoe", "ann", "edge"}}, // malformed and other keys ignored
    };
    for (const Case& c : cases) {
        writeFile(root / "etc/login.defs", c.defs);
        EXPECT_EQ(c.names, localUserNames()) << c.defs;
    }
}

TEST_F(Accounts, NoAccountFileNoAccounts)
{
    // With an empty root the home folder prefix is still answered, since it does not depend on any
    // account being found.
    EXPECT_TRUE(localUserNames().empty());
    EXPECT_EQ(root.path() + "/home/", qnl::platform::userHomeRoot());
}

TEST_F(Accounts, FilesThatAreNoRegularFilesAreReadAsMissing)
{
    // A FIFO without a writer must not hold the search; a device would never end.
    writeFile(root / "etc/passwd", kPasswd);
    // mkfifo needs the etc folder, which writing passwd has just created.
    ASSERT_EQ(0, ::mkfifo((root / "etc/login.defs").c_str(), 0644));
    EXPECT_EQ((std::vector<std::string>{"zoe", "ann", "edge"}), localUserNames());
    boost::filesystem::remove(root / "etc/login.defs");
    // The link leads to a device that yields zero bytes without end, so the check must look at
    // what the link points to.
    boost::filesystem::create_symlink("/dev/zero", root / "etc/login.defs");
    EXPECT_EQ((std::vector<std::string>{"zoe", "ann", "edge"}), localUserNames());
    boost::filesystem::remove(root / "etc/passwd");
    ASSERT_EQ(0, ::mkfifo((root / "etc/passwd").c_str(), 0644));
    EXPECT_TRUE(localUserNames().empty());
    boost::filesystem::remove(root / "etc/passwd");
    boost::filesystem::create_directories(root / "etc/passwd");
    EXPECT_TRUE(localUserNames().empty());
}

TEST_F(Accounts, LinesWithoutFinalNewlineOrWithCarriageReturns)
{
    // If the carriage return stayed in "500", the value would be malformed like "1000x" above, the
    // minimum would fall back to 1000, and ann and bob would vanish. cy sits exactly on the
    // maximum and shows that a line may end right after its id.
    writeFile(root / "etc/login.defs", "UID_MIN\t500\r\nUID_MAX 2000");
    writeFile(root / "etc/passwd", "ann:x:500:500::/home/ann:/bin/sh\r\nbob:x:501:501::/home/bob:/bin/sh\r\n"
                                   "cy:x:2000");
    EXPECT_EQ((std::vector<std::string>{"ann", "bob", "cy"}), localUserNames());
}

} // namespace
