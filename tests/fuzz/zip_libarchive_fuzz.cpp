// Differential fuzz target: the zip listing and reading over bytes in memory against
// libarchive's zip reader (archive_read_open_memory, seeking, so that it reads the central
// directory as this library's reader does). Within the bounds below the two must give the
// same file entries with the same bytes; a disagreement outside what is explained here
// aborts.
//
// Bounds, each where the two readers differ by design or where libarchive itself is not the
// reference:
// - Only archives that both take whole: this library lists them, and libarchive reads every
//   header with ARCHIVE_OK (a warning means it repaired or guessed something) and every
//   entry's data without error. Damaged archives are the other targets' business.
// - No entry has an extra field: libarchive takes names, sizes, offsets and times from
//   extra fields (Info-ZIP's Unicode path, Zip64, time stamps) that this library's reader
//   either ignores or reads differently.
// - No name of 1024 bytes or more: this library's reader cuts names to its 1023-byte buffer.
// - Only names without a NUL byte (this library ends a name at the first one) and the same
//   in the entry's local header: libarchive names an entry after its local header, this
//   library after the central directory. So only archives whose central directory stands
//   where the end record says: with bytes before the archive (a self-extractor's stub) the
//   two find the local headers differently. A name libarchive gives twice is left out too.
// - Only entries whose local header agrees with the central directory on the method, the
//   CRC and the sizes: the reader here refuses an entry where they differ, libarchive
//   decodes it as its local header says. Nor entries that share a local header with
//   another: libarchive gives one entry for them, with the attributes of one of them.
// - Only entries that are plain files for both: not one whose attributes type it otherwise
//   for libarchive (made on Unix, its mode may say link, device, folder or nothing known;
//   made elsewhere, the MS-DOS folder bit; libarchive then also adds a "/" to the name), not
//   a name ending in "/" (libarchive makes a folder of it whatever its size), not a name
//   holding a backslash (libarchive takes it for a separator, as archives made on Windows
//   use it; here it is a character of the name), not a name that occurs twice (this library
//   answers the first of them for both).
// - Only entries that are not encrypted, stored or deflated, with no size of 0xFFFFFFFF
//   (which says the real one is in a Zip64 field): this library refuses the others without
//   trying.
// - An entry whose data cannot be reached (its local header lies past the end, say) is left
//   out of libarchive's walk without a warning; this library lists it from the central
//   directory and fails to read it.
// - libarchive walks the entries in the order of their data, this library in the order of
//   the central directory: the entries are compared as sets.

#include "FuzzWorkspace.h"
#include "InternalZipArchive.h"

#include <archive.h>
#include <archive_entry.h>
#include <unzip.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using qnl::fuzz::fail;
namespace zip = Quenlar::ZipInMemory;

constexpr std::size_t kEntries = 32;
// Data libarchive decodes for one entry; a bomb in the fuzzer's few kilobytes stays far below.
constexpr std::size_t kEntryBytes = 64 * 1024 * 1024;

struct ArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};

struct Seen {
    bool whole = false;                       // every header and all data read cleanly
    std::map<std::string, std::string> files; // regular files: name -> bytes
    std::map<std::string, int> count;         // every name, how often
};

Seen readWithLibarchive(const char* bytes, std::size_t size)
{
    Seen seen;
    std::unique_ptr<archive, ArchiveFree> reader(archive_read_new());
    archive_read_support_format_zip_seekable(reader.get());
    if (archive_read_open_memory(reader.get(), bytes, size) != ARCHIVE_OK)
        return seen;
    for (std::size_t n = 0;; ++n) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK || n >= kEntries)
            return seen;
        const char* path = archive_entry_pathname(entry);
        if (path == nullptr)
            return seen;
        const std::string name(path);
        ++seen.count[name];
        std::string contents;
        char block[16384];
        for (;;) {
            const la_ssize_t got = archive_read_data(reader.get(), block, sizeof block);
            if (got < 0)
                return seen;
            if (got == 0)
                break;
            contents.append(block, static_cast<std::size_t>(got));
            if (contents.size() > kEntryBytes)
                return seen;
        }
        if (archive_entry_filetype(entry) == AE_IFREG)
            seen.files.emplace(name, contents);
    }
    seen.whole = true;
    return seen;
}

// The central directory as the zip library underneath reads it, through stdio over the
// bytes: which names stand for entries both readers decode, and whether any entry has an
// extra field.
struct Central {
    bool read = false;
    bool anyExtra = false;
    bool anyLongName = false;
    std::map<std::string, int> count;
    std::map<std::string, bool> decodable;
};

struct Memory {
    const char* bytes;
    std::size_t size;
};

voidpf ZCALLBACK openMemory(voidpf opaque, const void*, int)
{
    const Memory& memory = *static_cast<const Memory*>(opaque);
    return ::fmemopen(const_cast<char*>(memory.bytes), memory.size, "rb");
}

unsigned read16(const char* at)
{
    return static_cast<unsigned char>(at[0]) | static_cast<unsigned char>(at[1]) << 8;
}

std::uint32_t read32(const char* at)
{
    return read16(at) | static_cast<std::uint32_t>(read16(at + 2)) << 16;
}

// The names of the central directory's entries whose local header, where the directory puts
// it, holds the same name, method, CRC and sizes; none when the directory does not stand exactly where the end
// record says (bytes before the archive, which the two readers account for differently) or
// the end record is the 64-bit one's stand-in.
std::set<std::string> namesAgreeingWithTheirLocalHeader(const char* bytes, std::size_t size)
{
    std::set<std::string> names;
    const std::string_view all(bytes, size);
    const std::size_t tail = size > 65557 ? size - 65557 : 0;
    const std::size_t end = all.rfind("PK\5\6");
    if (end == std::string_view::npos || end < tail || end + 22 > size)
        return names;
    const std::uint32_t directorySize = read32(bytes + end + 12);
    const std::uint32_t directory = read32(bytes + end + 16);
    if (read16(bytes + end + 10) == 0xffff || directory == 0xffffffffu
        || std::uint64_t {directory} + directorySize != end)
        return names;
    std::map<std::size_t, int> sharing; // local header offset -> central entries naming it
    for (std::size_t at = directory; at + 46 <= end && all.compare(at, 4, "PK\1\2") == 0;
         at += 46 + read16(bytes + at + 28) + read16(bytes + at + 30) + read16(bytes + at + 32))
        ++sharing[read32(bytes + at + 42)];
    for (std::size_t at = directory; at + 46 <= end && all.compare(at, 4, "PK\1\2") == 0;) {
        const std::size_t length = read16(bytes + at + 28);
        const std::size_t local = read32(bytes + at + 42);
        const std::string name(bytes + at + 46, std::min(length, size - at - 46));
        // The type the attributes give: a Unix mode from an entry made on Unix (3), else the
        // MS-DOS attributes, whose 0x10 says folder.
        const std::uint32_t attributes = read32(bytes + at + 38);
        const bool plainByAttributes = bytes[at + 5] == 3
                                           ? (attributes >> 16) == 0 || ((attributes >> 16) & 0170000) == 0100000
                                           : (attributes & 0x10) == 0;
        // Method, CRC and both sizes: 10 bytes at 8 in the local header, at 10 in the central.
        if (plainByAttributes && sharing[local] == 1 && local + 30 + length <= size && all.compare(local, 4, "PK\3\4") == 0 && read16(bytes + local + 26) == length
            && all.compare(local + 30, length, name) == 0 && all.compare(local + 8, 2, all.substr(at + 10, 2)) == 0
            && all.compare(local + 14, 12, all.substr(at + 16, 12)) == 0)
            names.insert(name);
        at += 46 + length + read16(bytes + at + 30) + read16(bytes + at + 32);
    }
    return names;
}

Central readCentral(const char* bytes, std::size_t size)
{
    Central central;
    const std::set<std::string> local = namesAgreeingWithTheirLocalHeader(bytes, size);
    Memory memory {bytes, size};
    zlib_filefunc64_def functions;
    fill_fopen64_filefunc(&functions);
    functions.zopen64_file = openMemory;
    functions.opaque = &memory;
    unzFile file = unzOpen2_64("", &functions);
    if (file == nullptr)
        return central;
    int status = unzGoToFirstFile(file);
    for (std::size_t n = 0; status == UNZ_OK && n <= kEntries; ++n, status = unzGoToNextFile(file)) {
        unz_file_info64 info {};
        char name[1024] = {};
        if (unzGetCurrentFileInfo64(file, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        const std::string text(name, ::strnlen(name, sizeof name));
        central.anyExtra = central.anyExtra || info.size_file_extra > 0;
        central.anyLongName = central.anyLongName || info.size_filename >= sizeof name;
        ++central.count[text];
        const std::string raw(name, std::min<std::size_t>(info.size_filename, sizeof name));
        central.decodable[text] = (info.flag & 1u) == 0 && (info.compression_method == 0 || info.compression_method == 8)
                                  && info.compressed_size != 0xffffffffu && info.uncompressed_size != 0xffffffffu
                                  && raw == text && local.count(raw) > 0;
    }
    central.read = status == UNZ_END_OF_LIST_OF_FILE;
    unzClose(file);
    return central;
}

bool endsWithSlash(const std::string& name)
{
    return !name.empty() && name.back() == '/';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Names flagged as UTF-8 are converted by libarchive to the locale's character set; in a
    // UTF-8 locale valid UTF-8 comes out unchanged, invalid UTF-8 as a warning (out of bounds).
    static const bool utf8 = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
    if (!utf8 || size == 0)
        return 0;
    const std::vector<char> copy(data, data + size);
    const char* bytes = copy.data();

    std::vector<std::string> names;
    if (!zip::getFilesInArchive(bytes, size, names) || names.size() > kEntries)
        return 0;
    const Central central = readCentral(bytes, size);
    if (!central.read || central.anyExtra || central.anyLongName)
        return 0;
    const Seen other = readWithLibarchive(bytes, size);
    if (!other.whole)
        return 0;

    const auto inBounds = [&](const std::string& name) {
        const auto count = central.count.find(name);
        const auto decodable = central.decodable.find(name);
        const auto theirCount = other.count.find(name);
        return !endsWithSlash(name) && name.find('\\') == std::string::npos && count != central.count.end()
               && count->second == 1 && decodable->second && (theirCount == other.count.end() || theirCount->second == 1);
    };
    for (const std::string& name : names) {
        if (!inBounds(name))
            continue;
        const auto theirs = other.files.find(name);
        if (theirs == other.files.end() && other.count.count(name) > 0)
            continue; // typed by its mode
        std::string ours;
        const bool read = zip::readFileEntry(bytes, size, name, "", ours);
        if (theirs == other.files.end() && !read)
            continue; // its data cannot be reached
        if (theirs == other.files.end())
            fail("an entry read here is missing for libarchive: " + name);
        if (!read)
            fail("an entry libarchive reads whole is refused here: " + name);
        if (ours != theirs->second)
            fail("the readers give different bytes for " + name);
    }
    for (const auto& [name, contents] : other.files)
        if (inBounds(name) && std::find(names.begin(), names.end(), name) == names.end())
            fail("a file of libarchive's is not listed here: " + name);
    return 0;
}
