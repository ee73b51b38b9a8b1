// Zip archive writer and readers over minizip.

#include "ArchiveUtils.h"
#include "PathUtils.h"

#include "ConfinedFile.h"
#include "FileManager.h"
#include "TimeZone.h"

#include <boost/filesystem.hpp>

#include <zip.h>
#include <unzip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>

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

// Extracts the archive's current entry, described by `entry`, to folder + "/" + its name.
bool extractCurrentEntry(unzFile archive, const EntryInfo& entry, const std::string& folder,
                         const std::string& password)
{
    // The reader has no decryption: an encrypted entry would come out as garbage.
    if (entry.info.flag & 1u)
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

} // namespace

bool ArchiveUtils::zipFiles(std::vector<std::string> filePaths, std::string archivePath)
{
    std::replace(archivePath.begin(), archivePath.end(), '\\', '/');
    // A failure to create the archive is left to the writer's later calls, which then fail
    // harmlessly on the null handle.
    zipFile archive = zipOpen(archivePath.c_str(), APPEND_STATUS_CREATE);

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

    zipClose(archive, "");
    return true;
}

bool ArchiveUtils::getFilesInArchive(std::vector<std::string>& entryNames, std::string archivePath)
{
    entryNames.clear();
    ArchiveHandle archive(unzOpen(archivePath.c_str()));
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
    ArchiveHandle archive(unzOpen(archivePath.c_str()));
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
    ArchiveHandle archive(unzOpen(archivePath.c_str()));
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
