#pragma once

// The zip readers over an archive's bytes in memory: the same walk of the central directory,
// the same name rules and the same decoding as the readers of ArchiveUtils, which run them
// over the file at their path. Names are the archive's bytes, whatever its flags say.
//
// Internal to the library, not exported. Defined in MacFileTransferUtils.cpp. Thread-safe:
// every call works on its own reader over the caller's bytes, which must stay unchanged
// during the call.

#include <cstddef>
#include <string>
#include <vector>

namespace Quenlar {
namespace ZipInMemory {

// ArchiveUtils::getFilesInArchive over `size` bytes at `bytes`: replaces `entryNames` with
// the names of the file entries in central-directory order; false when the bytes are no
// archive, hold no entry, or an entry's information cannot be read (the names before stay).
bool getFilesInArchive(const void* bytes, std::size_t size, std::vector<std::string>& entryNames);

// The bytes getUnzippedFile would write for `entryName` (the first file entry of exactly
// that name), into `contents`. False when there is no such file entry, when it is encrypted,
// compressed otherwise than stored or deflated, or of 4 GiB or more, or a non-empty password
// is given (there is no decryption), and when its data is damaged or shorter than recorded or fails its
// CRC; `contents` then holds what was decoded before the failure. Unlike getUnzippedFile,
// no name is refused: nothing is written anywhere.
bool readFileEntry(const void* bytes, std::size_t size, const std::string& entryName, const std::string& password,
                   std::string& contents);

} // namespace ZipInMemory
} // namespace Quenlar
