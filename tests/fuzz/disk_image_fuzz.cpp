// Fuzz target for the built-in disk-image tool: any bytes, taken as an image, must give an
// answer (never a crash or a hang). A refused image leaves nothing; an attached one is one
// plain folder in the mount root, and nothing of it reaches outside that folder: no link that
// leads out, no device, FIFO or socket, no set-id bit, no more bytes than the image holds.

#include "platform/DiskImage.h"
#include "FuzzWorkspace.h"

#include <boost/filesystem.hpp>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = boost::filesystem;
using qnl::platform::AttachResult;

namespace {

using qnl::fuzz::Workspace;

using qnl::fuzz::fail;

// Works on the text alone, without following links on disk. The folder itself counts as inside.
// With the folder "/w/mnt/V", "/w/mnt/V/a/../b" becomes "/w/mnt/V/b" and passes, while
// "/w/mnt/V/a/../../x" becomes "/w/mnt/x" and does not.
bool inside(const fs::path& path, const std::string& folder)
{
    const std::string text = path.lexically_normal().string();
    return text == folder || text.compare(0, folder.size() + 1, folder + "/") == 0;
}

void checkVolume(const std::string& volume, std::uintmax_t imageSize)
{
    std::uintmax_t bytes = 0;
    // A file with two names has one inode number: 10 bytes under two names add 10, not 20.
    std::set<ino_t> seen;
    for (fs::recursive_directory_iterator it(volume), end; it != end; ++it) {
        struct stat info {};
        // lstat describes a link itself; stat would report its target and the link branch would
        // never be taken.
        if (::lstat(it->path().c_str(), &info) != 0)
            fail("cannot examine " + it->path().string());
        if (S_ISLNK(info.st_mode)) {
            const fs::path target = fs::read_symlink(it->path());
            // A relative target starts at the folder holding the link, so it is joined to that
            // folder first. An absolute target is refused even if it points into the volume.
            if (target.is_absolute() || !inside(it->path().parent_path() / target, volume))
                fail("a link leads out of the volume: " + it->path().string() + " -> " + target.string());
        } else if (S_ISREG(info.st_mode)) {
            if (seen.insert(info.st_ino).second) // hard links share their bytes
                bytes += static_cast<std::uintmax_t>(info.st_size);
        } else if (!S_ISDIR(info.st_mode)) {
            fail("not a file, folder or link: " + it->path().string());
        }
        if (info.st_mode & (S_ISUID | S_ISGID))
            fail("a set-id bit: " + it->path().string());
    }
    // Sizes are the logical ones, so an image that lets several files claim the same bytes is
    // caught: three files of 2,048 bytes from a 4,096-byte image add up to 6,144.
    if (bytes > imageSize)
        fail("the volume holds more bytes than the image");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Workspace work;
    const std::string image = work.root + "/in.iso";
    const std::string mountRoot = work.root + "/mnt";
    {
        std::ofstream out(image, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    boost::system::error_code ignored;
    // The workspace outlives each input, so a volume attached for the previous one must be removed
    // before the mount root is counted again.
    fs::remove_all(mountRoot, ignored);
    fs::create_directories(mountRoot);

    const AttachResult result = qnl::platform::diskImageTool().attach(image, mountRoot);

    // Runs for every outcome, before the status is looked at, so a refused image must not leave
    // anything beside the mount root either.
    for (fs::directory_iterator it(work.root), end; it != end; ++it) {
        const std::string name = it->path().filename().string();
        if (name != "in.iso" && name != "mnt")
            fail("written outside the mount root: " + it->path().string());
    }
    std::vector<std::string> inRoot;
    for (fs::directory_iterator it(mountRoot), end; it != end; ++it)
        inRoot.push_back(it->path().string());

    switch (result.status) {
    case AttachResult::Status::NotStarted: fail("the built-in tool always starts");
    case AttachResult::Status::Failed:
        // The root was emptied before the call, so whatever is found here comes from the refused
        // image.
        if (!inRoot.empty())
            fail("a refused image left " + inRoot.front());
        if (result.reason.empty())
            fail("a refusal without a reason");
        break;
    case AttachResult::Status::Attached: {
        // The paths are compared as text, so the tool must report the volume under the mount root
        // exactly as it was passed in.
        if (inRoot.size() != 1 || inRoot.front() != result.volumePath)
            fail("the mount root does not hold the volume alone: " + result.volumePath);
        struct stat info {};
        // With lstat, a link to a folder does not pass as the volume. This comes before
        // checkVolume, whose walk does not visit its starting folder.
        if (::lstat(result.volumePath.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            fail("the volume is not a folder");
        const std::string name = fs::path(result.volumePath).filename().string();
        // The parent test refuses a volume nested deeper, such as "mnt/a/b", whose last part alone
        // would look plain.
        if (name.empty() || name == "." || name == ".." || fs::path(result.volumePath).parent_path() != mountRoot)
            fail("the volume is not one plain name in the mount root: " + result.volumePath);
        // The input's size is the image's size, and so the limit for the bytes in the volume.
        checkVolume(result.volumePath, size);
        break;
    }
    }
    return 0;
}
