/*
 * Attaches an ISO 9660 image by unpacking it into a folder named after its volume; nothing is
 * mounted. attachVolume reads the name from the volume descriptors, lets extract fill a hidden
 * staging folder under the mount root and renames that folder into place last, so the volume
 * appears complete or not at all. Names and links come from the image, so extract checks that an
 * entry stays inside the volume before writing it. The step that fails puts its reason into a
 * shared Refusal, which attach reports.
 */
#include "platform/DiskImage.h"

#include "FileDescriptor.h"
#include "PlainText.h"
#include "PlatformString.h"
#include "platform/Overrides.h"
#include "platform/ProcessInfo.h"

#include <archive.h>
#include <archive_entry.h>
#include <boost/filesystem.hpp>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qnl::platform {

namespace {

constexpr std::size_t kSector = 2048;
constexpr std::size_t kFirstDescriptor = 16;
// Bounds the scan for an image whose descriptor list has no terminator: sectors 16 to 79 at most.
constexpr std::size_t kMaxDescriptors = 64;

struct Refusal {
    std::string reason;
};

// Trailing spaces and NUL characters pad the identifier fields.
void trimPadding(std::u32string& text)
{
    // A name made up of padding alone ends up empty; isPlainComponent refuses it later.
    while (!text.empty() && (text.back() == U' ' || text.back() == U'\0'))
        text.pop_back();
}

// Reads one whole sector; false at the end of the image or on an error.
bool readSector(int image, std::size_t index, unsigned char* sector)
{
    std::size_t done = 0;
    while (done < kSector) {
        // pread leaves the file offset where it is, at the start, and libarchive later reads the
        // same descriptor from there. It may return less than asked for, hence the loop. Sector 16
        // begins at byte 32768.
        const ssize_t got = ::pread(image, sector + done, kSector - done, static_cast<off_t>(index * kSector + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// The volume name of an ISO 9660 image: the Joliet identifier when there is one, else the
// primary one.
std::optional<std::string> readVolumeName(int image, Refusal& refusal)
{
    std::optional<std::u32string> primary;
    std::optional<std::u32string> joliet;
    // Tells an image whose name cannot be decoded from a file that has no volume descriptor at
    // all; the two get different reasons.
    bool bad = false;
    std::vector<unsigned char> sector(kSector);
    for (std::size_t index = kFirstDescriptor; index < kFirstDescriptor + kMaxDescriptors; ++index) {
        if (!readSector(image, index, sector.data()))
            break;
        // Every volume descriptor carries this mark after its type byte, so the first sector
        // without it ends the list.
        if (std::memcmp(sector.data() + 1, "CD001", 5) != 0)
            break;
        const unsigned char type = sector[0];
        // Type 255 is the terminator of the descriptor list.
        if (type == 255)
            break;
        // The volume identifier takes up 32 bytes from byte 40 in both kinds of descriptor: plain
        // bytes in the primary one, 16 big-endian two-byte units in the Joliet one.
        const unsigned char* field = sector.data() + 40;
        if (type == 1 && !primary) {
            const std::optional<PlatformString> text =
                PlatformString::fromUTF8(reinterpret_cast<const char*>(field), 32);
            if (text)
                primary = text->codePoints();
            else
                bad = true;
        } else if (type == 2 && !joliet && sector[88] == '%' && sector[89] == '/' &&
                   (sector[90] == '@' || sector[90] == 'C' || sector[90] == 'E')) {
            // Reached only for a supplementary descriptor whose escape sequence names one of the
            // three Joliet levels; other supplementary descriptors are passed over. The first
            // usable one is kept.
            joliet = decodeUtf16BE(field, 16, std::nullopt);
            if (!joliet)
                bad = true;
        }
    }
    // A Joliet name alone is not enough, since an ISO 9660 image has to have a primary descriptor.
    // If the primary name was found but is not text, a good Joliet name can still be used below.
    if (!primary && !bad) {
        refusal.reason = "not an ISO 9660 image";
        return std::nullopt;
    }
    std::optional<std::u32string>& chosen = joliet ? joliet : primary;
    if (!chosen) {
        refusal.reason = "the volume name is not text";
        return std::nullopt;
    }
    trimPadding(*chosen);
    const std::optional<PlatformString> name = PlatformString::fromCodePoints(*chosen);
    if (!name) {
        refusal.reason = "the volume name is not text";
        return std::nullopt;
    }
    return name->utf8();
}

bool isPlainComponent(const std::string& name)
{
    // A std::string can hold a NUL, but system calls stop at it: a name "a", NUL, "b" would be
    // checked as a whole and created as "a".
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Empty pieces are kept: "a//b" gives "a", "" and "b", and "a/" gives "a" and "". Callers that
// take raw paths skip them.
std::vector<std::string> components(const std::string& path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

// An entry name made relative to the volume's top ("" for the top itself), or nullopt when it
// is absolute or climbs.
std::optional<std::string> confinedName(const std::string& name)
{
    // "./a//b/" becomes "a/b". "a/../b" is refused although it would stay inside, because any ".."
    // is.
    if (name.empty() || name.front() == '/')
        return std::nullopt;
    std::string result;
    for (const std::string& part : components(name)) {
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
            return std::nullopt;
        if (!result.empty())
            result += '/';
        result += part;
    }
    return result;
}

// Whether a symbolic link at `relative` (confined, not empty) pointing at `target` stays in
// the volume: relative, with ".." only as a leading run that does not climb above the top.
bool confinedLink(const std::string& relative, const std::string& target)
{
    if (target.empty() || target.front() == '/')
        return false;
    // For "a/b/link" the depth is 2, so "../../c" is accepted at depth 0 and "../../../c" is
    // refused at -1. The count is exact because confinedName has already removed empty and "."
    // parts from relative.
    long depth = static_cast<long>(components(relative).size()) - 1; // folders above the link
    bool descending = false;
    for (const std::string& part : components(target)) {
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            // A ".." after a name is refused because that name may itself be a symbolic link, and
            // ".." would then climb from wherever it leads.
            if (descending || --depth < 0)
                return false;
        } else {
            descending = true;
        }
    }
    return true;
}

// Readers and writers are freed by different calls, hence two deleters. They let extract return
// early from any step without cleaning up by hand.
struct ReadCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteCloser {
    void operator()(archive* a) const { archive_write_free(a); }
};

std::string errorText(archive* a, const char* fallback)
{
    // libarchive gives null when it has recorded no message, and a std::string cannot be built
    // from null.
    const char* text = archive_error_string(a);
    return text != nullptr ? text : fallback;
}

// Fills folder (an empty folder given by its real path) with the image's entries. The files
// of an image hold its own bytes, so together they are never larger than the image; an image
// whose files claim more (compressed files, shared or made-up extents) is refused before it
// can fill the disk.
bool extract(int image, std::uint64_t imageSize, const std::string& folder, Refusal& refusal)
{
    std::unique_ptr<archive, ReadCloser> in(archive_read_new());
    std::unique_ptr<archive, WriteCloser> out(archive_write_disk_new());
    if (!in || !out) {
        refusal.reason = "out of memory";
        return false;
    }
    // ISO 9660 is the only format switched on, and no decompression filter is, so a tar or zip
    // file under this name is not unpacked.
    archive_read_support_format_iso9660(in.get());
    // Without ARCHIVE_EXTRACT_PERM set-id bits are dropped and the caller's umask applies;
    // without ARCHIVE_EXTRACT_OWNER everything belongs to the caller.
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                  ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    if (archive_read_open_fd(in.get(), image, 64 * 1024) != ARCHIVE_OK) {
        refusal.reason = errorText(in.get(), "cannot open the image");
        return false;
    }
    archive_entry* entry = nullptr;
    std::uint64_t written = 0;
    int rc = ARCHIVE_OK;
    // An entry that comes with a warning is still used. The end of the archive and real errors
    // both leave the loop and are told apart after it.
    while ((rc = archive_read_next_header(in.get(), &entry)) == ARCHIVE_OK || rc == ARCHIVE_WARN) {
        // The name can be null when it cannot be converted; it then becomes empty, and
        // confinedName refuses it.
        const char* rawName = archive_entry_pathname(entry);
        const std::string name = rawName != nullptr ? rawName : "";
        const std::optional<std::string> relative = confinedName(name);
        if (!relative) {
            refusal.reason = "the entry \"" + name + "\" lies outside the volume";
            return false;
        }
        if (relative->empty())
            continue; // the volume's top folder: made already
        const char* hardlink = archive_entry_hardlink(entry);
        const mode_t type = archive_entry_filetype(entry);
        // Tested before the file type, because a hard link entry can also carry the type of a
        // regular file.
        if (hardlink != nullptr) {
            const std::optional<std::string> target = confinedName(hardlink);
            if (!target || target->empty()) {
                refusal.reason = "the link \"" + name + "\" leads out of the volume";
                return false;
            }
            // The writer opens a hard link's target as a path of its own, so it needs the folder
            // in front just like the entry's name. A symbolic link's target stays as it is, since
            // it is followed from where the link lies.
            archive_entry_set_hardlink(entry, (folder + "/" + *target).c_str());
        } else if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            if (target == nullptr || !confinedLink(*relative, target)) {
                refusal.reason = "the link \"" + name + "\" leads out of the volume";
                return false;
            }
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            refusal.reason = "the entry \"" + name + "\" is not a file, folder or link";
            return false;
        }
        if (type == AE_IFREG && hardlink == nullptr) {
            // What a file claims counts, not only what is read: the rest of its size would be
            // made as a hole.
            const la_int64_t claimed = archive_entry_size(entry);
            // In an image of 1000000 bytes with two files of 600000, the second brings the sum to
            // 1200000 and is refused before it is written. The sum cannot wrap: the total so far
            // is at most the image size, and that and the claim are both below 2^63.
            written += claimed > 0 ? static_cast<std::uint64_t>(claimed) : 0;
            if (written > imageSize) {
                refusal.reason = "the files of the image are larger than the image";
                return false;
            }
        }
        // The writer would take a relative name from the current directory. Because the names
        // become absolute here, ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS cannot be added to the
        // options: it would refuse every entry.
        archive_entry_set_pathname(entry, (folder + "/" + *relative).c_str());
        // libarchive's result codes fall below zero as they get worse, so this lets success and
        // warnings through and stops on anything worse.
        if (archive_write_header(out.get(), entry) < ARCHIVE_WARN) {
            refusal.reason = "\"" + name + "\": " + errorText(out.get(), "cannot be written");
            return false;
        }
        if (type == AE_IFREG && archive_entry_size(entry) > 0) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            int read = ARCHIVE_OK;
            while ((read = archive_read_data_block(in.get(), &block, &size, &offset)) == ARCHIVE_OK) {
                // The block belongs to the reader and lasts until the next read, so it is written
                // at once. The offset keeps the data in place when blocks do not follow each other
                // directly.
                if (archive_write_data_block(out.get(), block, size, offset) < ARCHIVE_WARN) {
                    refusal.reason = "\"" + name + "\": " + errorText(out.get(), "cannot be written");
                    return false;
                }
            }
            // Stricter than for headers: even a warning while reading data ends the loop and
            // refuses the image, as the file's contents would be in doubt.
            if (read != ARCHIVE_EOF) {
                refusal.reason = "\"" + name + "\": " + errorText(in.get(), "cannot be read");
                return false;
            }
        }
        if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN) {
            refusal.reason = "\"" + name + "\": " + errorText(out.get(), "cannot be written");
            return false;
        }
    }
    if (rc != ARCHIVE_EOF) {
        refusal.reason = errorText(in.get(), "the image cannot be read");
        return false;
    }
    // Closing sets the folder times that had to wait until the files inside were written. It works
    // by path, so it must happen before attachVolume renames the staging folder. A warning is a
    // refusal here too.
    if (archive_write_close(out.get()) != ARCHIVE_OK) {
        refusal.reason = errorText(out.get(), "the volume cannot be completed");
        return false;
    }
    return true;
}

class IsoImageTool : public DiskImageTool {
public:
    AttachResult attach(const std::string& imagePath, const std::string& mountRoot) override
    {
        AttachResult result;
        // Failed is the starting state; only a volume that is in place changes it.
        result.status = AttachResult::Status::Failed;
        Refusal refusal;
        if (std::optional<std::string> volume = attachVolume(imagePath, mountRoot, refusal)) {
            result.status = AttachResult::Status::Attached;
            result.volumePath = std::move(*volume);
            return result;
        }
        result.reason = refusal.reason;
        std::fprintf(stderr, "attach failed - %s: %s\n", imagePath.c_str(), refusal.reason.c_str());
        return result;
    }

private:
    static std::optional<std::string> attachVolume(const std::string& imagePath, const std::string& mountRoot,
                                                   Refusal& refusal)
    {
        // Never blocks on what stands at the path (a FIFO would wait for a writer), and reads
        // only a regular file.
        FileDescriptor image(::open(imagePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        struct stat imageInfo {};
        if (!image) {
            refusal.reason = std::string("cannot read the image: ") + std::strerror(errno);
            return std::nullopt;
        }
        if (::fstat(image.get(), &imageInfo) != 0 || !S_ISREG(imageInfo.st_mode)) {
            refusal.reason = "the image is not a file";
            return std::nullopt;
        }
        // The flag mattered for the open alone. It is taken off once the file is known to be a
        // regular one, and the other flags are kept.
        const int flags = ::fcntl(image.get(), F_GETFL);
        if (flags < 0 || ::fcntl(image.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
            refusal.reason = std::string("cannot read the image: ") + std::strerror(errno);
            return std::nullopt;
        }
        const std::optional<std::string> name = readVolumeName(image.get(), refusal);
        if (!name)
            return std::nullopt;
        // The name becomes a folder directly under the mount root; "a/b" or ".." would put the
        // volume somewhere else.
        if (!isPlainComponent(*name)) {
            refusal.reason = "the volume name \"" + *name + "\" is not a plain file name";
            return std::nullopt;
        }
        // A real path, so that the symbolic-link checks of the writer meet no link of ours.
        std::unique_ptr<char, decltype(&std::free)> real(::realpath(mountRoot.c_str(), nullptr), &std::free);
        struct stat info {};
        if (!real || ::stat(real.get(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            refusal.reason = "the mount root is not a folder";
            return std::nullopt;
        }
        const std::string root = real.get();
        // For the root folder the base is empty, so the volume becomes "/Name" and not "//Name".
        const std::string base = root == "/" ? std::string() : root;
        const std::string volume = base + "/" + *name;
        struct stat existing {};
        // lstat does not follow links, so a symbolic link that leads nowhere also counts as taken.
        // This gives an early answer with a clear reason; the rename below has the final say.
        if (::lstat(volume.c_str(), &existing) == 0) {
            refusal.reason = "\"" + volume + "\" is already there";
            return std::nullopt;
        }
        // Kept under the mount root because a rename works only within one file system. mkdir
        // fails when the name exists, so extraction starts in a new, empty folder.
        const std::string staging = base + "/.attach-" + globallyUniqueString();
        if (::mkdir(staging.c_str(), 0700) != 0) {
            refusal.reason = std::string("cannot make the volume folder: ") + std::strerror(errno);
            return std::nullopt;
        }
        bool done = extract(image.get(), static_cast<std::uint64_t>(imageInfo.st_size), staging, refusal);
        // The folder was made with 0700 so that other users cannot look in while it is half
        // filled. chmod is not subject to the umask, so the mode is exactly 0755.
        if (done && ::chmod(staging.c_str(), 0755) != 0) {
            refusal.reason = std::string("cannot open the volume folder: ") + std::strerror(errno);
            done = false;
        }
        // Fails if something has appeared at the path since the lstat above. A plain rename would
        // silently replace an empty folder there.
        if (done && ::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, volume.c_str(), RENAME_NOREPLACE) != 0) {
            refusal.reason = std::string("cannot put the volume in place: ") + std::strerror(errno);
            done = false;
        }
        if (!done) {
            // Errors while clearing up are dropped, so that refusal.reason still names what went
            // wrong first.
            boost::system::error_code ignored;
            boost::filesystem::remove_all(staging, ignored);
            return std::nullopt;
        }
        return volume;
    }
};

} // namespace

DiskImageTool& diskImageTool()
{
    // Lives until the process ends, so the returned reference stays valid. The override is looked
    // up on each call.
    static IsoImageTool builtIn;
    DiskImageTool* fake = overrides().diskImageTool;
    return fake != nullptr ? *fake : builtIn;
}

} // namespace qnl::platform
