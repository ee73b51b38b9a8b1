#pragma once

// Zip archives: writing a flat archive of files, listing one, and extracting entries.
//
// Entries are written with deflate at zlib's default level, named after the last component
// of each file's path, dated with the file's modification time in local time (two-second
// resolution), with no comment. Paths and names are UTF-8 bytes, used unchanged. A name
// that is all ASCII gives the classic entry: no flag, made on MS-DOS, no attributes. A name
// with any other byte is flagged as UTF-8 (general-purpose bit 11) and says it was made on
// Unix as a plain file of mode 0644: Info-ZIP's unzip takes a flagged name from MS-DOS as
// code page 437 all the same.
//
// Past 4 GiB: a file of nearly 4 GiB or more (when zlib's compressBound of its size reaches
// 0xFFFFFFFF) is written with the 64-bit extension, a Zip64 extra field in both headers, and
// an entry that starts 4 GiB or more into the archive gets one in the central directory for
// its offset; other entries have no extra field. Info-ZIP's unzip and Python's zipfile read
// an entry of 4 GiB or more back whole. The readers here do not: the zip reader underneath
// takes no size from a Zip64 field, so an entry of 4 GiB or more is listed but refused for
// extraction, like an encrypted one, before anything is written.
//
// The readers answer each name as the archive's bytes, whatever its flags say.
//
// Every call opens and closes its archive itself, keeps nothing between calls, logs
// nothing and throws nothing of its own. Calls on different archives are independent;
// writing an archive while another call uses the same file is the caller's to avoid.
//
// Passwords: the zip reader this library is built with has no decryption. An entry marked
// as encrypted, or any extraction given a non-empty password, answers false and leaves no
// file behind.

#include "QnlExport.h"

#include <string>
#include <vector>

namespace Quenlar {

class QNL_EXPORT ArchiveUtils {
public:
    // --- Zip archives (MacFileTransferUtils.cpp) ---

    // Writes a new archive at `archivePath` (replacing a file there) holding one entry per
    // listed file, in list order. Backslashes in the paths count as "/". Two files that share
    // a name become two entries of that name. A file that cannot be opened, or is no regular
    // file (a folder, a FIFO, a device: never waited on), gives an empty entry, one whose
    // read fails an entry cut short; the others follow.
    // Answers true in every case, also when the archive could not be created.
    static bool zipFiles(std::vector<std::string> filePaths, std::string archivePath);

    // Replaces `entryNames` with the names of the archive's file entries (folder entries,
    // size 0 and a name ending in "/", are left out), in the order of its central directory.
    // False when the archive cannot be opened, holds no entry at all (then the list is
    // empty) or an entry's information cannot be read (the names before it stay).
    static bool getFilesInArchive(std::vector<std::string>& entryNames, std::string archivePath);

    // Extracts the first file entry named exactly `entryName` (case and folder part
    // included) to `destinationFolder` + "/" + `entryName`, which is set in `outputPath`
    // for every entry examined (after a miss it holds the last one's). Creates or truncates
    // the file; creates no folder: an entry "logs/a.txt" needs a folder "logs" there.
    // False when the entry is missing or is a folder entry, when it cannot be decoded here
    // (see above: encrypted, neither stored nor deflated, 4 GiB or more), when its name has a ".."
    // component or would go through a symbolic link, when the output file cannot be
    // created or written, and when the entry cannot be read (then the part written stays).
    // Nothing is created or truncated when the entry cannot be opened.
    static bool getUnzippedFile(std::string entryName, std::string archivePath, std::string destinationFolder,
                                std::string& outputPath, std::string password);

    // Extracts every file entry into `destinationFolder` (created with its parents; when
    // empty, a new unique temporary folder) and appends the paths written to
    // `extractedPaths`. True when every entry was extracted (also for an archive of folder
    // entries only). On a failure `extractedPaths` is emptied, including what it held
    // before; files extracted before the failure stay on disk.
    // Each entry is looked up from the start of the archive: n entries cost n + 1 openings
    // and on the order of n * n entry reads.
    static bool unzipFilesFromArchive(std::string archivePath, std::vector<std::string>& extractedPaths,
                                      std::string destinationFolder, std::string password);

    // --- Folder listing, file contents and string compression (MacFolderContents.cpp) ---
    // The two file operations never fail towards the caller: on a problem they log a
    // warning and answer an empty result. The compressors throw std::runtime_error.

    // Full paths ("<folder>/<name>", one "/" between) of what lies directly inside the
    // folder, folders and links to folders left out; files, other links (dangling ones
    // included), FIFOs, sockets and devices listed, in the file system's order. Empty when
    // the folder is missing or no folder, and when any entry cannot be examined.
    static std::vector<std::string> getFilesInDirectory(const std::string& folder);
    // Every byte of the file, NUL bytes included; empty when it cannot be opened. The whole
    // file is held in memory.
    static std::string getFileContents(const std::string& path);
    // A gzip stream (RFC 1952) of data at best compression, with no file name and time 0.
    static std::string compress_string_gzip(const std::string& data);
    // A zlib stream (RFC 1950) of data at best compression. Both refuse data of 4 GiB or more.
    static std::string compress_string_deflate(const std::string& data);
};

} // namespace Quenlar
