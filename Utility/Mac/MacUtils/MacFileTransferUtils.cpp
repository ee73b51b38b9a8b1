// Zip archive writer and readers over minizip.

#include "ArchiveUtils.h"
#include "InternalZipArchive.h"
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

// The stream the readers read an archive file through: opened only when it is a regular
// file, and reads are served from two windows of the file, so that the reader's many small seeks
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

// Opens what stands at the path for reading only when it is a regular file, without waiting
// (a FIFO would wait for a writer for ever): -1 otherwise. Its size goes to `size`.
int openRegularFile(const char* path, std::uint64_t& size)
{
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    size = static_cast<std::uint64_t>(info.st_size);
    return fd;
}

voidpf ZCALLBACK sourceOpen(voidpf, const void* path, int)
{
    std::uint64_t size = 0;
    const int fd = openRegularFile(static_cast<const char*>(path), size);
    if (fd < 0)
        return nullptr;
    auto* source = new ArchiveSource;
    source->fd = fd;
    source->size = size;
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

// Position and seeks of a read source (a file's or memory's) that knows its size.
template <class Source>
ZPOS64_T ZCALLBACK tellIn(voidpf, voidpf stream)
{
    return static_cast<Source*>(stream)->position;
}

template <class Source>
long ZCALLBACK seekIn(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    Source& source = *static_cast<Source*>(stream);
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
    zlib_filefunc64_def functions {sourceOpen,  sourceRead,  sourceWrite, tellIn<ArchiveSource>,
                                   seekIn<ArchiveSource>, sourceClose, sourceError, nullptr};
    return unzOpen2_64(path.c_str(), &functions);
}

// The stream the readers read an archive in memory through.
struct MemorySource {
    const char* bytes = nullptr;
    std::uint64_t size = 0;
    std::uint64_t position = 0;
};

voidpf ZCALLBACK memoryOpen(voidpf opaque, const void*, int)
{
    return new MemorySource(*static_cast<const MemorySource*>(opaque));
}

uLong ZCALLBACK memoryRead(voidpf, voidpf stream, void* buffer, uLong size)
{
    MemorySource& source = *static_cast<MemorySource*>(stream);
    if (source.position >= source.size)
        return 0;
    const std::uint64_t take = std::min<std::uint64_t>(size, source.size - source.position);
    std::memcpy(buffer, source.bytes + source.position, static_cast<std::size_t>(take));
    source.position += take;
    return static_cast<uLong>(take);
}

int ZCALLBACK memoryClose(voidpf, voidpf stream)
{
    delete static_cast<MemorySource*>(stream);
    return 0;
}

int ZCALLBACK memoryError(voidpf, voidpf)
{
    return 0;
}

unzFile openArchiveInMemory(const void* bytes, std::size_t size)
{
    MemorySource source {static_cast<const char*>(bytes), size, 0};
    zlib_filefunc64_def functions {memoryOpen,  memoryRead,  sourceWrite, tellIn<MemorySource>,
                                   seekIn<MemorySource>, memoryClose, memoryError, &source};
    // The reader asks for a name to open; the bytes are the archive whatever it is.
    return unzOpen2_64("", &functions);
}

struct ArchiveCloser {
    void operator()(void* archive) const { unzClose(static_cast<unzFile>(archive)); }
};
using ArchiveHandle = std::unique_ptr<void, ArchiveCloser>;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// getFilesInArchive over an open archive.
bool listFileEntries(unzFile archive, std::vector<std::string>& entryNames)
{
    entryNames.clear();
    if (archive == nullptr || unzGoToFirstFile(archive) != UNZ_OK)
        return false;
    EntryInfo entry;
    do {
        if (!readCurrentEntry(archive, entry))
            return false;
        if (entry.info.uncompressed_size == 0 && endsWithSlash(entry.name))
            continue;
        entryNames.push_back(entry.name);
    } while (unzGoToNextFile(archive) == UNZ_OK);
    return true;
}

// The entries a lookup by name passes over: getUnzippedFile tells a folder entry by the
// path it would write ending in "/", which an empty name gives too.
bool isPassedOver(const EntryInfo& entry)
{
    return entry.info.uncompressed_size == 0 && (entry.name.empty() || endsWithSlash(entry.name));
}

// Makes the first file entry named exactly `name` the archive's current one, in `entry`.
// `examined` sees every entry read on the way, the one found included.
template <class Examined>
bool findFileEntry(unzFile archive, const std::string& name, EntryInfo& entry, Examined&& examined)
{
    if (archive == nullptr || unzGoToFirstFile(archive) != UNZ_OK)
        return false;
    for (;;) {
        if (!readCurrentEntry(archive, entry))
            return false;
        examined(entry);
        if (!isPassedOver(entry) && entry.name == name)
            return true;
        if (unzGoToNextFile(archive) != UNZ_OK)
            return false;
    }
}

// Where decoded bytes go: opened only once the entry has opened, so that an entry that
// cannot be read leaves what stands at the output as it was.
class EntrySink {
public:
    virtual bool open() = 0;
    virtual bool write(const char* data, std::size_t size) = 0;
    virtual bool close() = 0;

protected:
    ~EntrySink() = default;
};

// Whether the reader can give the entry's bytes back. It has no decryption, and it decodes
// stored (0) and deflated (8) data only; for bzip2 (12) it hands out the compressed bytes
// as if they were the file's, and any other method it refuses only once the output file has
// been opened. Either would come out as garbage, or as a file emptied for nothing. It takes
// no size from a Zip64 field either: a size of 0xFFFFFFFF, which says the real one is
// there, it reads as that many bytes, so an entry of 4 GiB or more failed only after
// 4 GiB - 1 bytes of it had been written.
bool isExtractable(const EntryInfo& entry)
{
    constexpr uLong kSizeInZip64Field = 0xffffffffu;
    if (entry.info.flag & 1u)
        return false;
    if (entry.info.uncompressed_size == kSizeInZip64Field || entry.info.compressed_size == kSizeInZip64Field)
        return false;
    return entry.info.compression_method == 0 || entry.info.compression_method == Z_DEFLATED;
}

// Copies the open entry of `archive`, `size` bytes as its information gives them, to `out`.
bool copyCurrentEntry(unzFile archive, uLong size, EntrySink& out)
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

// Decodes the archive's current entry, described by `entry`, into `out`. True only when
// every byte came out and the entry's CRC matched.
bool decodeCurrentEntry(unzFile archive, const EntryInfo& entry, const std::string& password, EntrySink& out)
{
    if (!isExtractable(entry))
        return false;
    const int opened = password.empty() ? unzOpenCurrentFile(archive)
                                        : unzOpenCurrentFilePassword(archive, password.c_str());
    if (opened != UNZ_OK)
        return false;
    if (!out.open()) {
        unzCloseCurrentFile(archive);
        return false;
    }
    const bool copied = copyCurrentEntry(archive, entry.info.uncompressed_size, out);
    const bool closed = out.close();
    // Closing the entry after a full read checks its CRC.
    const bool checked = unzCloseCurrentFile(archive) == UNZ_OK;
    return copied && closed && checked;
}

// An entry's bytes written to folder + "/" + its name, never outside the folder.
class ConfinedFileSink final : public EntrySink {
public:
    ConfinedFileSink(const std::string& folder, const std::string& name) : m_folder(folder), m_name(name) {}
    bool open() override
    {
        return m_out.open(m_folder + "/", m_name) == platform::ConfinedFileWriter::Status::Opened;
    }
    bool write(const char* data, std::size_t size) override { return m_out.write(data, size); }
    bool close() override { return m_out.close(); }

private:
    const std::string& m_folder;
    const std::string& m_name;
    platform::ConfinedFileWriter m_out;
};

class StringSink final : public EntrySink {
public:
    explicit StringSink(std::string& contents) : m_contents(contents) {}
    bool open() override { return true; }
    bool write(const char* data, std::size_t size) override
    {
        m_contents.append(data, size);
        return true;
    }
    bool close() override { return true; }

private:
    std::string& m_contents;
};

bool extractCurrentEntry(unzFile archive, const EntryInfo& entry, const std::string& folder,
                         const std::string& password)
{
    ConfinedFileSink out(folder, entry.name);
    return decodeCurrentEntry(archive, entry, password, out);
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

// General-purpose flag bit 11: the entry's name (and comment) are UTF-8.
constexpr uLong kUtf8NameFlag = 1u << 11;
// "Version made by": MS-DOS and version 0, as the writer's plain entry call fills it; Unix
// (3) and format version 2.0 where the mode is given.
constexpr uLong kMadeByMsDos = 0;
constexpr uLong kMadeByUnix = (3u << 8) | 20u;
constexpr uLong kUnixRegularFile = 0100644;

bool isAscii(const char* text)
{
    for (; *text != '\0'; ++text)
        if (static_cast<unsigned char>(*text) >= 0x80)
            return false;
    return true;
}

// A listed file to copy into the archive, with its size: a regular file only, so that a
// FIFO or a device in the list never holds the writer (its entry stays empty, like that of
// a file that is missing).
std::FILE* openForCopy(const std::string& path, std::uint64_t& size)
{
    const int fd = openRegularFile(path.c_str(), size);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr)
        ::close(fd);
    return file;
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

        // Without the UTF-8 flag a reader must take the name as code page 437 and shows its
        // bytes garbled; an ASCII name reads the same either way and keeps the classic form.
        // Info-ZIP's unzip still takes a flagged name as code page 437 when the entry says it
        // was made on MS-DOS, so such an entry says Unix, with the mode a file extracted from
        // an MS-DOS entry gets under the usual umask (without one, it would come out mode 0).
        const bool ascii = isAscii(name);
        if (!ascii)
            info.external_fa = kUnixRegularFile << 16;

        std::uint64_t size = 0;
        std::unique_ptr<std::FILE, FileCloser> file {openForCopy(path, size)};
        // Sizes of 4 GiB or more need the 64-bit extension in the local header too: written
        // without it, the local sizes stay 0 and Info-ZIP's unzip refuses the entry. Smaller
        // files keep the classic form.
        const int zip64 = compressBound(static_cast<uLong>(size)) >= 0xffffffffu ? 1 : 0;
        if (zipOpenNewFileInZip4_64(archive, name, &info, nullptr, 0, nullptr, 0, "", Z_DEFLATED, Z_DEFAULT_COMPRESSION,
                                    0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                    ascii ? kMadeByMsDos : kMadeByUnix, ascii ? 0 : kUtf8NameFlag, zip64)
            != ZIP_OK) {
            zipCloseFileInZip(archive);
            continue;
        }
        if (file) {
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
    ArchiveHandle archive(openArchive(archivePath));
    return listFileEntries(static_cast<unzFile>(archive.get()), entryNames);
}

bool ArchiveUtils::getUnzippedFile(std::string entryName, std::string archivePath, std::string destinationFolder,
                                   std::string& outputPath, std::string password)
{
    ArchiveHandle archive(openArchive(archivePath));
    EntryInfo entry;
    const bool found = findFileEntry(static_cast<unzFile>(archive.get()), entryName, entry,
                                     [&](const EntryInfo& examined) { outputPath = destinationFolder + "/" + examined.name; });
    return found && extractCurrentEntry(archive.get(), entry, destinationFolder, password);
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
        if (isPassedOver(entry) || firstOfName.count(entry.name))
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

namespace ZipInMemory {

bool getFilesInArchive(const void* bytes, std::size_t size, std::vector<std::string>& entryNames)
{
    ArchiveHandle archive(openArchiveInMemory(bytes, size));
    return listFileEntries(static_cast<unzFile>(archive.get()), entryNames);
}

bool readFileEntry(const void* bytes, std::size_t size, const std::string& entryName, const std::string& password,
                   std::string& contents)
{
    contents.clear();
    ArchiveHandle archive(openArchiveInMemory(bytes, size));
    EntryInfo entry;
    if (!findFileEntry(static_cast<unzFile>(archive.get()), entryName, entry, [](const EntryInfo&) {}))
        return false;
    StringSink out(contents);
    return decodeCurrentEntry(archive.get(), entry, password, out);
}

} // namespace ZipInMemory

} // namespace Quenlar
