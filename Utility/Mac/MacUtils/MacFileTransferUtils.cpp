// Zip archive writer and readers over minizip.

#include "ArchiveUtils.h"
#include "PathUtils.h"

#include "platform/ConfinedFile.h"
#include "platform/FileManager.h"
#include "platform/ReplacementFile.h"
#include "platform/TimeZone.h"

#include <boost/filesystem.hpp>

#include <zip.h>
#include <unzip.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Quenlar {

namespace platform = qnl::platform;

namespace {

// Data moves through a buffer of this size in both directions; no file is held whole.
constexpr std::size_t kCopyBlock = 10240;
constexpr std::size_t kNameBuffer = 1024;

struct EntryInfo {
    unz_file_info info {};
    std::string name;
};

// Reads the current entry's information into zeroed buffers. The name is the buffer's text
// up to its first NUL byte, bounded by the buffer: a name of 1024 bytes or more is cut.
bool readCurrentEntry(unzFile archive, EntryInfo& entry)
{
    char name[kNameBuffer];
    char extra[kNameBuffer];
    char comment[kNameBuffer];
    std::memset(name, 0, sizeof name);
    std::memset(extra, 0, sizeof extra);
    std::memset(comment, 0, sizeof comment);
    entry.info = unz_file_info {};
    if (unzGetCurrentFileInfo(archive, &entry.info, name, sizeof name, extra, sizeof extra, comment, sizeof comment)
        != UNZ_OK)
        return false;
    entry.name.assign(name, ::strnlen(name, sizeof name));
    return true;
}

bool endsWithSlash(const std::string& text)
{
    return !text.empty() && text.back() == '/';
}

// The stream the readers read an archive through: what stands at the path is opened without
// waiting (a FIFO would wait for a writer for ever) and read only when it is a regular file,
// and reads are served from two windows of the file, so that the reader's many small seeks
// and reads per entry cost no system call while they stay in them. Two, because extraction
// goes back and forth between the central directory at the end and the entries before it.
struct ArchiveSource {
    struct Window {
        std::uint64_t start = 0;
        std::size_t length = 0;
        std::unique_ptr<char[]> bytes;
    };
    static constexpr std::size_t kWindow = 64 * 1024;

    int fd = -1;
    std::uint64_t size = 0;
    std::uint64_t position = 0;
    Window windows[2];
    std::size_t lastUsed = 0;
    bool failed = false;
};

voidpf ZCALLBACK sourceOpen(voidpf, const void* path, int)
{
    const int fd = ::open(static_cast<const char*>(path), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    auto* source = new ArchiveSource;
    source->fd = fd;
    source->size = static_cast<std::uint64_t>(info.st_size);
    return source;
}

// Reads at most `size` bytes at `offset`; fewer at the end of the file, or on an error.
std::size_t readAt(ArchiveSource& source, char* into, std::size_t size, std::uint64_t offset)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(source.fd, into + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            source.failed = true;
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

uLong ZCALLBACK sourceRead(voidpf, voidpf stream, void* buffer, uLong size)
{
    ArchiveSource& source = *static_cast<ArchiveSource*>(stream);
    char* into = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const std::uint64_t at = source.position;
        // Past the end there is nothing to read: an entry whose fields claim more bytes than
        // the archive holds would otherwise cost a system call for each of its small reads.
        if (at >= source.size)
            break;
        ArchiveSource::Window* hit = nullptr;
        for (std::size_t i = 0; i < 2; ++i) {
            ArchiveSource::Window& window = source.windows[i];
            if (at >= window.start && at < window.start + window.length) {
                hit = &window;
                source.lastUsed = i;
                break;
            }
        }
        if (hit != nullptr) {
            const std::size_t offset = static_cast<std::size_t>(at - hit->start);
            const std::size_t take = std::min<std::size_t>(size - done, hit->length - offset);
            std::memcpy(into + done, hit->bytes.get() + offset, take);
            done += take;
            source.position += take;
            continue;
        }
        const std::size_t left = size - done;
        if (left >= ArchiveSource::kWindow) { // a large read goes straight to the caller
            const std::size_t got = readAt(source, into + done, left, at);
            done += got;
            source.position += got;
            break;
        }
        // The window not used last is refilled.
        source.lastUsed = 1 - source.lastUsed;
        ArchiveSource::Window& window = source.windows[source.lastUsed];
        if (!window.bytes)
            window.bytes.reset(new char[ArchiveSource::kWindow]);
        window.start = at;
        window.length = readAt(source, window.bytes.get(), ArchiveSource::kWindow, at);
        if (window.length == 0)
            break; // the end of the file, or an error
    }
    return static_cast<uLong>(done);
}

uLong ZCALLBACK sourceWrite(voidpf, voidpf, const void*, uLong)
{
    return 0;
}

ZPOS64_T ZCALLBACK sourceTell(voidpf, voidpf stream)
{
    return static_cast<ArchiveSource*>(stream)->position;
}

long ZCALLBACK sourceSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    ArchiveSource& source = *static_cast<ArchiveSource*>(stream);
    const std::uint64_t base = origin == ZLIB_FILEFUNC_SEEK_CUR   ? source.position
                               : origin == ZLIB_FILEFUNC_SEEK_END ? source.size
                                                                  : 0;
    source.position = base + offset;
    return 0;
}

int ZCALLBACK sourceClose(voidpf, voidpf stream)
{
    ArchiveSource* source = static_cast<ArchiveSource*>(stream);
    ::close(source->fd);
    delete source;
    return 0;
}

int ZCALLBACK sourceError(voidpf, voidpf stream)
{
    return static_cast<ArchiveSource*>(stream)->failed ? 1 : 0;
}

unzFile openArchive(const std::string& path)
{
    zlib_filefunc64_def functions {sourceOpen, sourceRead,  sourceWrite, sourceTell,
                                   sourceSeek, sourceClose, sourceError, nullptr};
    return unzOpen2_64(path.c_str(), &functions);
}

struct ArchiveCloser {
    void operator()(void* archive) const { unzClose(static_cast<unzFile>(archive)); }
};
using ArchiveHandle = std::unique_ptr<void, ArchiveCloser>;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Copies the open entry of `archive`, `size` bytes as its information gives them, to `out`.
bool copyCurrentEntry(unzFile archive, uLong size, platform::ConfinedFileWriter& out)
{
    std::unique_ptr<char[]> buffer(new char[kCopyBlock]);
    uLong remaining = size;
    while (remaining > 0) {
        const unsigned want = static_cast<unsigned>(std::min<uLong>(remaining, kCopyBlock));
        const int got = unzReadCurrentFile(archive, buffer.get(), want);
        if (got < 0)
            return false;
        if (got > 0 && !out.write(buffer.get(), static_cast<std::size_t>(got)))
            return false;
        // Fewer bytes than asked: the entry's data ends before its recorded size.
        if (static_cast<unsigned>(got) < want)
            return false;
        remaining -= static_cast<uLong>(got);
    }
    return true;
}

// Whether the reader can give the entry's bytes back. It has no decryption, and it decodes
// stored (0) and deflated (8) data only; for bzip2 (12) it hands out the compressed bytes
// as if they were the file's, and any other method it refuses only once the output file has
// been opened. Either would come out as garbage, or as a file emptied for nothing.
bool isExtractable(const EntryInfo& entry)
{
    if (entry.info.flag & 1u)
        return false;
    return entry.info.compression_method == 0 || entry.info.compression_method == Z_DEFLATED;
}

// Extracts the archive's current entry, described by `entry`, to folder + "/" + its name.
bool extractCurrentEntry(unzFile archive, const EntryInfo& entry, const std::string& folder,
                         const std::string& password)
{
    if (!isExtractable(entry))
        return false;
    // The entry is opened before the output file, so that an entry that cannot be read
    // leaves a file of the same name that is already there as it was.
    const int opened = password.empty() ? unzOpenCurrentFile(archive)
                                        : unzOpenCurrentFilePassword(archive, password.c_str());
    if (opened != UNZ_OK)
        return false;

    platform::ConfinedFileWriter out;
    if (out.open(folder + "/", entry.name) != platform::ConfinedFileWriter::Status::Opened) {
        unzCloseCurrentFile(archive);
        return false;
    }
    const bool copied = copyCurrentEntry(archive, entry.info.uncompressed_size, out);
    const bool closed = out.close();
    // Closing the entry after a full read checks its CRC.
    const bool checked = unzCloseCurrentFile(archive) == UNZ_OK;
    return copied && closed && checked;
}

// getUnzippedFile's rule for the entries it passes over.
bool isFolderEntry(const EntryInfo& entry, const std::string& outputPath)
{
    return entry.info.uncompressed_size == 0 && endsWithSlash(outputPath);
}

// The stream minizip writes an archive through: a file of ours, with every failed write
// remembered, so that an archive that did not reach the disk whole is never put in place.
struct ArchiveStream {
    std::FILE* file = nullptr;
    bool failed = false;
};

ArchiveStream& streamOf(voidpf opaque)
{
    return *static_cast<ArchiveStream*>(opaque);
}

voidpf ZCALLBACK streamOpen(voidpf opaque, const void*, int)
{
    return streamOf(opaque).file;
}

uLong ZCALLBACK streamRead(voidpf, voidpf stream, void* buffer, uLong size)
{
    return static_cast<uLong>(std::fread(buffer, 1, size, static_cast<std::FILE*>(stream)));
}

uLong ZCALLBACK streamWrite(voidpf opaque, voidpf stream, const void* buffer, uLong size)
{
    const std::size_t written = std::fwrite(buffer, 1, size, static_cast<std::FILE*>(stream));
    if (written != size)
        streamOf(opaque).failed = true;
    return static_cast<uLong>(written);
}

ZPOS64_T ZCALLBACK streamTell(voidpf opaque, voidpf stream)
{
    const off_t position = ::ftello(static_cast<std::FILE*>(stream));
    if (position < 0)
        streamOf(opaque).failed = true;
    return static_cast<ZPOS64_T>(position);
}

long ZCALLBACK streamSeek(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin)
{
    const int whence = origin == ZLIB_FILEFUNC_SEEK_CUR   ? SEEK_CUR
                       : origin == ZLIB_FILEFUNC_SEEK_END ? SEEK_END
                                                          : SEEK_SET;
    if (::fseeko(static_cast<std::FILE*>(stream), static_cast<off_t>(offset), whence) != 0) {
        streamOf(opaque).failed = true;
        return -1;
    }
    return 0;
}

int ZCALLBACK streamClose(voidpf opaque, voidpf stream)
{
    ArchiveStream& state = streamOf(opaque);
    const int closed = std::fclose(static_cast<std::FILE*>(stream));
    state.file = nullptr;
    if (closed != 0)
        state.failed = true;
    return closed;
}

int ZCALLBACK streamError(voidpf, voidpf stream)
{
    return std::ferror(static_cast<std::FILE*>(stream));
}

} // namespace

bool ArchiveUtils::zipFiles(std::vector<std::string> filePaths, std::string archivePath)
{
    std::replace(archivePath.begin(), archivePath.end(), '\\', '/');
    // The archive is written beside its path and put there only once complete: a disk that
    // fills, or a writer that dies, must not leave a cut archive (no central directory, that
    // no reader opens) where the caller looks for one. A failure to create it is left to the
    // writer's later calls, which then fail harmlessly on the null handle.
    qnl::platform::ReplacementFile target;
    ArchiveStream stream;
    if (target.open(archivePath)) {
        const int fd = ::dup(target.fd());
        stream.file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
        if (stream.file == nullptr && fd >= 0)
            ::close(fd);
    }
    zlib_filefunc64_def functions {streamOpen, streamRead,  streamWrite, streamTell,
                                   streamSeek, streamClose, streamError, &stream};
    zipFile archive = stream.file != nullptr ? zipOpen2_64(archivePath.c_str(), APPEND_STATUS_CREATE, nullptr, &functions)
                                             : nullptr;

    for (std::string& path : filePaths) {
        std::replace(path.begin(), path.end(), '\\', '/');

        zip_fileinfo info;
        std::memset(&info, 0, sizeof info);
        if (const auto attributes = platform::FileManager::attributesOfItem(path)) {
            if (auto date = platform::localTime(platform::WallTime{static_cast<std::int64_t>(attributes->modificationTime), 0})) {
                // The format's MS-DOS time stamp counts years from 1980 in seven bits; a date
                // outside that range would be stored as a wrong year, so it is held to the
                // nearest end of the range.
                if (date->year < 1980)
                    *date = platform::LocalTime {1980, 1, 1, 0, 0, 0, 0};
                else if (date->year > 2107)
                    *date = platform::LocalTime {2107, 12, 31, 23, 59, 59, 0};
                info.tmz_date.tm_sec = static_cast<uInt>(date->second);
                info.tmz_date.tm_min = static_cast<uInt>(date->minute);
                info.tmz_date.tm_hour = static_cast<uInt>(date->hour);
                info.tmz_date.tm_mday = static_cast<uInt>(date->day);
                info.tmz_date.tm_mon = static_cast<uInt>(date->month - 1);
                info.tmz_date.tm_year = static_cast<uInt>(date->year);
            }
        }

        char name[kNameBuffer];
        std::memset(name, 0, sizeof name);
        PathUtils::getPathFilename(name, path.c_str());

        if (zipOpenNewFileInZip(archive, name, &info, nullptr, 0, nullptr, 0, "", Z_DEFLATED, Z_DEFAULT_COMPRESSION)
            != ZIP_OK) {
            zipCloseFileInZip(archive);
            continue;
        }
        if (std::unique_ptr<std::FILE, FileCloser> file {std::fopen(path.c_str(), "rb")}) {
            std::unique_ptr<char[]> buffer(new char[kCopyBlock]);
            for (;;) {
                const std::size_t got = std::fread(buffer.get(), 1, kCopyBlock, file.get());
                zipWriteInFileInZip(archive, buffer.get(), static_cast<unsigned>(got));
                if (got < kCopyBlock)
                    break; // end of the file, or a read error
            }
        }
        zipCloseFileInZip(archive);
    }

    const bool closed = zipClose(archive, "") == ZIP_OK;
    if (stream.file != nullptr) { // the writer never took it over
        std::fclose(stream.file);
        stream.failed = true;
    }
    if (archive != nullptr && closed && !stream.failed)
        target.commit();
    return true;
}

bool ArchiveUtils::getFilesInArchive(std::vector<std::string>& entryNames, std::string archivePath)
{
    entryNames.clear();
    ArchiveHandle archive(openArchive(archivePath));
    if (!archive || unzGoToFirstFile(archive.get()) != UNZ_OK)
        return false;
    EntryInfo entry;
    do {
        if (!readCurrentEntry(archive.get(), entry))
            return false;
        if (entry.info.uncompressed_size == 0 && endsWithSlash(entry.name))
            continue;
        entryNames.push_back(entry.name);
    } while (unzGoToNextFile(archive.get()) == UNZ_OK);
    return true;
}

bool ArchiveUtils::getUnzippedFile(std::string entryName, std::string archivePath, std::string destinationFolder,
                                   std::string& outputPath, std::string password)
{
    ArchiveHandle archive(openArchive(archivePath));
    if (!archive || unzGoToFirstFile(archive.get()) != UNZ_OK)
        return false;
    EntryInfo entry;
    for (;;) {
        if (!readCurrentEntry(archive.get(), entry))
            return false;
        outputPath = destinationFolder + "/" + entry.name;
        if (!isFolderEntry(entry, outputPath) && entry.name == entryName)
            break;
        if (unzGoToNextFile(archive.get()) != UNZ_OK)
            return false;
    }

    return extractCurrentEntry(archive.get(), entry, destinationFolder, password);
}

bool ArchiveUtils::unzipFilesFromArchive(std::string archivePath, std::vector<std::string>& extractedPaths,
                                         std::string destinationFolder, std::string password)
{
    if (destinationFolder.empty() && !PathUtils::getUniqueTemporaryFolder(destinationFolder))
        return false;
    boost::system::error_code ignored;
    boost::filesystem::create_directories(destinationFolder, ignored);

    std::vector<std::string> names;
    if (!getFilesInArchive(names, archivePath))
        return false;
    if (names.empty())
        return true;

    // Each name is extracted as getUnzippedFile would extract it (the first file entry of
    // that name), but from positions gathered in one walk: looking every name up from the
    // start would cost on the order of n * n entry reads, hours for an archive of 65,535
    // entries.
    ArchiveHandle archive(openArchive(archivePath));
    if (!archive || unzGoToFirstFile(archive.get()) != UNZ_OK) {
        extractedPaths.clear();
        return false;
    }
    std::unordered_map<std::string, unz_file_pos> firstOfName;
    EntryInfo entry;
    do {
        if (!readCurrentEntry(archive.get(), entry))
            break; // as in a lookup, an entry behind this one cannot be reached
        if (isFolderEntry(entry, destinationFolder + "/" + entry.name) || firstOfName.count(entry.name))
            continue;
        // An entry that cannot come out would fail the whole extraction: refuse it before
        // any file is written rather than after some.
        if (!isExtractable(entry)) {
            extractedPaths.clear();
            return false;
        }
        unz_file_pos position {};
        if (unzGetFilePos(archive.get(), &position) != UNZ_OK)
            break;
        firstOfName.emplace(entry.name, position);
    } while (unzGoToNextFile(archive.get()) == UNZ_OK);

    for (const std::string& name : names) {
        const auto found = firstOfName.find(name);
        if (found == firstOfName.end() || unzGoToFilePos(archive.get(), &found->second) != UNZ_OK
            || !readCurrentEntry(archive.get(), entry)
            || !extractCurrentEntry(archive.get(), entry, destinationFolder, password)) {
            extractedPaths.clear();
            return false;
        }
        extractedPaths.push_back(destinationFolder + "/" + name);
    }
    return true;
}

} // namespace Quenlar
