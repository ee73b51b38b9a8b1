/*
 * Writes ISO 9660 images and attaches them, to check that a good one appears as a folder below the
 * mount root and that a bad one leaves nothing behind. The fixture provides an image path and a
 * mount root in a folder of its own, and the results are inspected with ordinary file calls.
 * Tables supply volume names, entries that try to leave the volume, and files that are no usable
 * image; some names are patched into the image after it has been written. The last test attaches
 * two images from two threads.
 */
#include "platform/DiskImage.h"
#include "ImageTestSupport.h"
#include "TestUtils.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <thread>

namespace fs = boost::filesystem;
using qnl::platform::AttachResult;
using qnl::platform::diskImageTool;
using qnl::test::ImageEntry;
using qnl::test::TempDir;

namespace {

// Everything below a folder, as "name" for files, "name/" for folders, "name -> target" for
// links, sorted.
std::vector<std::string> tree(const std::string& root)
{
    std::vector<std::string> entries;
    // A missing root counts as empty, where the iterator would throw.
    if (!fs::exists(fs::symlink_status(root)))
        return entries;
    // By default the iterator does not enter folders through links, so a link is listed as one
    // entry and cannot lead out of the tree or round in a loop.
    for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
        // The + 1 drops the slash after the root: "/t/area/mnt" below "/t/area" gives "mnt". The
        // root must therefore come without a trailing slash.
        std::string name = it->path().string().substr(root.size() + 1);
        // Taken from the entry itself and not from its target, or a link to a folder would be
        // listed as a folder.
        const fs::file_status status = fs::symlink_status(it->path());
        if (fs::is_symlink(status))
            name += " -> " + fs::read_symlink(it->path()).string();
        else if (fs::is_directory(status))
            name += "/";
        entries.push_back(name);
    }
    // The iterator promises no order, and the expected lists are written in byte order.
    std::sort(entries.begin(), entries.end());
    return entries;
}

// An image in a temporary folder and a mount root beside it, in a folder of its own so that
// anything written next to the mount root shows.
class DiskImageTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(mountRoot()); }

    // SetUp does not create it: a test writes it, or leaves it missing on purpose.
    std::string image() const { return dir / "image.iso"; }
    std::string area() const { return dir / "area"; }
    std::string mountRoot() const { return dir / "area/mnt"; }

    AttachResult attach() { return diskImageTool().attach(image(), mountRoot()); }

    // Nothing of a refused image is left, inside or beside the mount root.
    void expectNothingLeft()
    {
        // Seen from a volume folder below mnt, climbing one level lands in mnt, two in area and
        // three in the temporary folder. The two lists together cover all three, so an escaped
        // file or a leftover working folder would show.
        EXPECT_EQ(std::vector<std::string>{"mnt/"}, tree(area()));
        EXPECT_EQ((std::vector<std::string>{"area", "image.iso"}), qnl::test::listFolder(dir.path()));
    }

    TempDir dir;
};

TEST_F(DiskImageTest, VolumeAppearsWholeUnderItsName)
{
    // The 70000-byte file is larger than 64 KiB, so a copy in blocks of that size or less takes
    // more than one round. The link docs/deep/up climbs two levels from docs/deep, exactly to the
    // top of the volume, and is still allowed.
    qnl::test::writeIsoImage(image(), "Quenlar Software",
                             {qnl::test::folder("Quenlar Software"),
                              qnl::test::file("Quenlar Software/Quenlar Software.pkg", "package bytes"),
                              qnl::test::folder("docs"), qnl::test::folder("docs/deep"),
                              qnl::test::file("docs/deep/read me.txt", std::string(70000, 'r')),
                              qnl::test::file("empty", ""),
                              qnl::test::link("docs/deep/up", "../../empty"),
                              qnl::test::link("pkg", "Quenlar Software/Quenlar Software.pkg")});
    const AttachResult result = attach();
    ASSERT_EQ(AttachResult::Status::Attached, result.status) << result.reason;
    const std::string volume = mountRoot() + "/Quenlar Software";
    // The reported path has its links resolved, so the expected one is resolved as well; the
    // temporary folder may itself be reached through a link.
    EXPECT_EQ(fs::canonical(volume).string(), result.volumePath);
    EXPECT_EQ((std::vector<std::string>{"Quenlar Software/", "Quenlar Software/Quenlar Software.pkg", "docs/",
                                        "docs/deep/", "docs/deep/read me.txt", "docs/deep/up -> ../../empty",
                                        "empty", "pkg -> Quenlar Software/Quenlar Software.pkg"}),
              tree(volume));
    EXPECT_EQ("package bytes", qnl::test::readFile(volume + "/Quenlar Software/Quenlar Software.pkg"));
    EXPECT_EQ(std::string(70000, 'r'), qnl::test::readFile(volume + "/docs/deep/read me.txt"));
    // The hidden folder it was filled in is gone.
    EXPECT_EQ(std::vector<std::string>{"Quenlar Software"}, qnl::test::listFolder(mountRoot()));
    struct stat info {};
    ASSERT_EQ(0, ::stat(volume.c_str(), &info));
    // The mask 07777 takes in the set-id and sticky bits, so the mode must be 0755 exactly. A
    // narrower mode left over from the filling would fail here.
    EXPECT_EQ(0755u, info.st_mode & 07777);
}

TEST_F(DiskImageTest, SetIdBitsAreDroppedAndExecuteBitsKept)
{
    // 06755 is the set-user-ID and set-group-ID bits, 06000, on top of 0755. The first part must
    // go and the execute bits of the second must stay.
    qnl::test::writeIsoImage(image(), "V", {qnl::test::file("tool", "#!/bin/sh\n", 06755)});
    ASSERT_EQ(AttachResult::Status::Attached, attach().status);
    struct stat info {};
    ASSERT_EQ(0, ::stat((mountRoot() + "/V/tool").c_str(), &info));
    EXPECT_EQ(0u, info.st_mode & (S_ISUID | S_ISGID));
    EXPECT_NE(0u, info.st_mode & S_IXUSR);
}

// ---- The volume's name ----

struct NameCase {
    const char* name;
    const char* volumeId;
    bool joliet;
    std::function<void(const std::string& image)> patch; // may be empty
    const char* expected;                                // folder name; null: refused
};

// gtest finds this overload when it prints a parameter. Without it the raw bytes of the struct
// would be printed, pointers included, and they differ from run to run.
void PrintTo(const NameCase& c, std::ostream* out)
{
    *out << c.name;
}

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second
// ::testing::Test beside the one the image fixture already has.
class DiskImageName : public DiskImageTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(DiskImageName, VolumeFolderIsOnePlainName)
{
    const NameCase& c = GetParam();
    qnl::test::writeIsoImage(image(), c.volumeId, {qnl::test::file("f", "x")}, c.joliet);
    // Calling an empty std::function throws, so cases whose volume name is used as written skip
    // this step.
    if (c.patch)
        c.patch(image());
    const AttachResult result = attach();
    if (c.expected == nullptr) {
        EXPECT_EQ(AttachResult::Status::Failed, result.status);
        EXPECT_FALSE(result.reason.empty());
        expectNothingLeft();
    } else {
        ASSERT_EQ(AttachResult::Status::Attached, result.status) << result.reason;
        // The listing must hold this one name, which also shows that no working folder is left and
        // that the name did not become several nested folders.
        EXPECT_EQ(std::vector<std::string>{c.expected}, qnl::test::listFolder(mountRoot()));
        EXPECT_EQ("x", qnl::test::readFile(mountRoot() + "/" + c.expected + "/f"));
    }
}

// The text is captured by value, as the argument is gone by the time the test calls the patch. In
// ISO 9660 a descriptor of type 2 is the supplementary one, which Joliet uses, and type 1 is the
// primary one.
std::function<void(const std::string&)> joliet(const std::string& raw)
{
    return [raw](const std::string& image) { qnl::test::setVolumeField(image, 2, raw); };
}

std::function<void(const std::string&)> primary(const std::string& raw)
{
    return [raw](const std::string& image) { qnl::test::setVolumeField(image, 1, raw); };
}

using qnl::test::utf16be;

// A volume name must be one plain folder name; dots, slashes, blanks and an inner NUL refuse the
// image instead of being altered. Joliet names are big-endian UTF-16, so the pair 00 e9 becomes c3
// a9 in UTF-8. Such strings are given with their length, 6 here, because they begin with a NUL. A
// lone surrogate is no text, so the primary name X is used; a primary name that is no text has
// nothing to fall back on.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiskImageName,
    ::testing::Values(
        NameCase{"JolietKeepsCaseAndSpaces", "Quenlar Software", true, {}, "Quenlar Software"},
        NameCase{"PrimaryOnlyIsUpperCase", "Quenlar Software", false, {}, "QUENLAR_SOFTWARE"},
        NameCase{"JolietDotDot", "X", true, joliet(utf16be("..")), nullptr},
        NameCase{"JolietDot", "X", true, joliet(utf16be(".")), nullptr},
        NameCase{"JolietSlash", "X", true, joliet(utf16be("a/b")), nullptr},
        NameCase{"JolietClimbing", "X", true, joliet(utf16be("../../evil")), nullptr},
        NameCase{"JolietAbsolute", "X", true, joliet(utf16be("/tmp/evil")), nullptr},
        NameCase{"JolietBlank", "X", true, joliet(utf16be("  ")), nullptr},
        NameCase{"JolietInnerNul", "X", true, joliet(utf16be("a") + std::string(2, '\0') + utf16be("b")), nullptr},
        NameCase{"JolietNonAscii", "X", true, joliet(std::string("\x00\xe9\x00t\x00\xe9", 6)), "\xc3\xa9t\xc3\xa9"},
        NameCase{"JolietLoneSurrogateFallsBackToPrimary", "X", true, joliet(std::string("\xd8\x00", 2)), "X"},
        NameCase{"PrimaryDotDot", "X", false, primary(".."), nullptr},
        NameCase{"PrimaryClimbing", "X", false, primary("../x"), nullptr},
        NameCase{"PrimaryNotText", "X", false, primary("\xff\xfe"), nullptr}),
    [](const auto& tc) { return std::string(tc.param.name); });

// ---- Entries that would leave the volume ----

struct HostileCase {
    const char* name;
    std::vector<ImageEntry> entries;
    // Old and new names have the same length, as "zz" and ".." or "zzz" and "/qq", so nothing else
    // in the image has to move.
    std::vector<std::pair<std::string, std::string>> renames; // Rock Ridge names patched afterwards
};

void PrintTo(const HostileCase& c, std::ostream* out)
{
    *out << c.name;
}

class DiskImageHostile : public DiskImageTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(DiskImageHostile, ImageIsRefusedAndNothingIsWritten)
{
    const HostileCase& c = GetParam();
    // Joliet is left out, as it would carry a second set of names beside the Rock Ridge ones that
    // are patched.
    qnl::test::writeIsoImage(image(), "Quenlar Software", c.entries, false);
    for (const auto& [from, to] : c.renames)
        qnl::test::renameInImage(image(), from, to);
    const AttachResult result = attach();
    EXPECT_EQ(AttachResult::Status::Failed, result.status);
    EXPECT_FALSE(result.reason.empty());
    expectNothingLeft();
    // This is where the AbsoluteName case would write if its name were taken as it stands. The
    // status is taken without following links, so even a dangling link there would be noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status("/qq")));
}

ImageEntry special(ImageEntry::Kind kind, const char* name)
{
    // A FIFO or a device carries no data in the image, so only the kind and the name vary.
    return {kind, name, {}, 0};
}

// One bad entry refuses the whole image: in the Fifo case the ordinary file "ok" must not remain
// either. Link targets are judged by the way they take. From folder a, "../../x" climbs two levels
// where there is one. "a/../x" is refused although its text stays inside, since what ".." means
// after a name depends on whether that name is itself a link.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiskImageHostile,
    ::testing::Values(
        HostileCase{"ClimbingName", {qnl::test::folder("zz"), qnl::test::file("zz/f", "x")}, {{"zz", ".."}}},
        HostileCase{"ClimbingTwiceFromAFolder",
                    {qnl::test::folder("aa"), qnl::test::folder("aa/zz"), qnl::test::folder("aa/zz/yy"),
                     qnl::test::file("aa/zz/yy/f", "x")},
                    {{"zz", ".."}, {"yy", ".."}}},
        HostileCase{"AbsoluteName", {qnl::test::folder("zzz"), qnl::test::file("zzz/f", "x")}, {{"zzz", "/qq"}}},
        HostileCase{"AbsoluteLink", {qnl::test::link("l", "/etc")}, {}},
        HostileCase{"LinkClimbingFromTop", {qnl::test::link("l", "../outside")}, {}},
        HostileCase{"LinkClimbingFromFolder", {qnl::test::folder("a"), qnl::test::link("a/l", "../../x")}, {}},
        HostileCase{"LinkClimbingAfterAName", {qnl::test::folder("a"), qnl::test::link("l", "a/../x")}, {}},
        HostileCase{"LinkToNothing", {qnl::test::link("l", "")}, {}},
        HostileCase{"Fifo", {qnl::test::file("ok", "x"), special(ImageEntry::Kind::Fifo, "pipe")}, {}},
        HostileCase{"CharacterDevice", {special(ImageEntry::Kind::CharDevice, "null")}, {}}),
    [](const auto& tc) { return std::string(tc.param.name); });

// ---- Files that are no image, and places that cannot take one ----

struct BadImageCase {
    const char* name;
    // Puts at the image path whatever the case needs; Missing does nothing, so there is no file at
    // all.
    std::function<void(const std::string& image)> make;
};

void PrintTo(const BadImageCase& c, std::ostream* out)
{
    *out << c.name;
}

class DiskImageUnreadable : public DiskImageTest, public ::testing::WithParamInterface<BadImageCase> {};

TEST_P(DiskImageUnreadable, NothingIsAttached)
{
    GetParam().make(image());
    // Captured around the attach alone, because a failure must be reported on standard error as
    // well as in the result.
    testing::internal::CaptureStderr();
    const AttachResult result = attach();
    const std::string diagnostics = testing::internal::GetCapturedStderr();
    EXPECT_EQ(AttachResult::Status::Failed, result.status);
    EXPECT_NE(std::string::npos, diagnostics.find("attach failed - ")) << diagnostics;
    // expectNothingLeft() does not fit here: it wants image.iso to exist, which the Missing case
    // does not provide.
    EXPECT_TRUE(qnl::test::listFolder(mountRoot()).empty());
}

void truncatedImage(const std::string& image)
{
    qnl::test::writeIsoImage(image, "V", {qnl::test::file("big", std::string(200000, 'b'))});
    // Cut in the middle of the file's data.
    const std::string bytes = qnl::test::readBytes(image);
    // So long a run of one letter is not to be expected in the headers, so the match is the file's
    // own data.
    const std::size_t data = bytes.find(std::string(1000, 'b'));
    ASSERT_NE(std::string::npos, data);
    // Keeps 1000 of the 200000 bytes. Everything in front of the data is intact, so the fault can
    // appear as late as the copying of the file, when a part already written has to be removed
    // again.
    qnl::test::writeBytes(image, bytes.substr(0, data + 1000));
}

// zisofs-compressed files expand on reading: 8 MiB of zeros in an image of a few KiB must
// not fill the disk.
void compressedImage(const std::string& image)
{
    archive* a = archive_write_new();
    // libarchive wants the format and its options settled before the file is opened, and the size
    // of an entry set before its header is written.
    ASSERT_EQ(ARCHIVE_OK, archive_write_set_format_iso9660(a));
    ASSERT_EQ(ARCHIVE_OK, archive_write_set_option(a, "iso9660", "zisofs", "direct")) << archive_error_string(a);
    ASSERT_EQ(ARCHIVE_OK, archive_write_open_filename(a, image.c_str()));
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, "zeros");
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    const std::string zeros(8 << 20, '\0');
    archive_entry_set_size(e, static_cast<la_int64_t>(zeros.size()));
    ASSERT_EQ(ARCHIVE_OK, archive_write_header(a, e));
    ASSERT_EQ(static_cast<la_ssize_t>(zeros.size()), archive_write_data(a, zeros.data(), zeros.size()));
    archive_entry_free(e);
    // The ISO writer needs all entries before it can lay out the image, so the file is complete
    // only after the close.
    ASSERT_EQ(ARCHIVE_OK, archive_write_close(a));
    archive_write_free(a);
    // Proves that the compression took effect: 8 MiB stored as they are could not fit below 1 MiB,
    // and the case would then test an ordinary image.
    ASSERT_LT(fs::file_size(image), 1u << 20);
}

// The 40000 bytes of Text reach past the 32768 bytes, 16 sectors of 2048, that precede the first
// descriptor of an ISO image. The reader thus finds wrong content in the descriptor's place and
// not merely a file that is too short.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiskImageUnreadable,
    ::testing::Values(BadImageCase{"Missing", [](const std::string&) {}},
                      BadImageCase{"Empty", [](const std::string& p) { qnl::test::writeBytes(p, ""); }},
                      BadImageCase{"Text", [](const std::string& p) { qnl::test::writeBytes(p, std::string(40000, 't')); }},
                      BadImageCase{"Folder", [](const std::string& p) { fs::create_directory(p); }},
                      // A FIFO without a writer once held the attach for ever.
                      BadImageCase{"Fifo", [](const std::string& p) { ASSERT_EQ(0, ::mkfifo(p.c_str(), 0600)); }},
                      BadImageCase{"Compressed", compressedImage},
                      BadImageCase{"Truncated", truncatedImage}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(DiskImageTest, ExistingVolumeFolderIsLeftAlone)
{
    qnl::test::writeIsoImage(image(), "V", {qnl::test::file("f", "new")});
    // The volume's folder is taken before the attach. It must be neither replaced nor merged into,
    // and no working folder may stay beside it.
    qnl::test::writeFile(mountRoot() + "/V/f", "old");
    EXPECT_EQ(AttachResult::Status::Failed, attach().status);
    EXPECT_EQ("old", qnl::test::readFile(mountRoot() + "/V/f"));
    EXPECT_EQ(std::vector<std::string>{"V"}, qnl::test::listFolder(mountRoot()));
}

TEST_F(DiskImageTest, MountRootMustBeAFolder)
{
    qnl::test::writeIsoImage(image(), "V", {qnl::test::file("f", "x")});
    // A missing mount root is an error and is not created on demand, which the last check
    // confirms. A plain file in its place is refused too.
    EXPECT_EQ(AttachResult::Status::Failed, diskImageTool().attach(image(), dir / "area/missing").status);
    qnl::test::writeFile(dir / "area/plain", "");
    EXPECT_EQ(AttachResult::Status::Failed, diskImageTool().attach(image(), dir / "area/plain").status);
    EXPECT_FALSE(fs::exists(dir / "area/missing"));
}

TEST_F(DiskImageTest, MountRootReachedThroughALink)
{
    qnl::test::writeIsoImage(image(), "V", {qnl::test::folder("d"), qnl::test::file("d/f", "x")});
    // Links inside an image are restricted, but this one belongs to the path the caller gave, so
    // it is followed and the files appear in the real folder.
    fs::create_symlink(mountRoot(), dir / "area/via");
    const AttachResult result = diskImageTool().attach(image(), dir / "area/via");
    ASSERT_EQ(AttachResult::Status::Attached, result.status) << result.reason;
    EXPECT_EQ("x", qnl::test::readFile(mountRoot() + "/V/d/f"));
}

TEST(DiskImageConcurrency, TwoImagesAttachAtOnce)
{
    TempDir dir;
    for (const char* name : {"a", "b"}) {
        fs::create_directories(dir / (std::string("mnt-") + name));
        qnl::test::writeIsoImage(dir / (std::string(name) + ".iso"), std::string("Vol ") + name,
                                 {qnl::test::file("f", std::string(100000, name[0]))});
    }
    // Each thread has an image, a mount root and a result slot of its own, so the test needs no
    // lock; only state inside the tool could bring the two into conflict.
    AttachResult results[2];
    std::thread first([&] { results[0] = diskImageTool().attach(dir / "a.iso", dir / "mnt-a"); });
    std::thread second([&] { results[1] = diskImageTool().attach(dir / "b.iso", dir / "mnt-b"); });
    // The results are read after both joins, which make the threads' writes visible here.
    first.join();
    second.join();
    EXPECT_EQ(AttachResult::Status::Attached, results[0].status) << results[0].reason;
    EXPECT_EQ(AttachResult::Status::Attached, results[1].status) << results[1].reason;
    // The two files are filled with different letters, so data mixed up between the attaches would
    // fail the comparison.
    EXPECT_EQ(std::string(100000, 'a'), qnl::test::readFile(dir / "mnt-a/Vol a/f"));
    EXPECT_EQ(std::string(100000, 'b'), qnl::test::readFile(dir / "mnt-b/Vol b/f"));
}

} // namespace
