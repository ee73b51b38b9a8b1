// Fuzz target for the archive readers: any bytes, taken as an archive, must give an answer
// (never a crash or a hang) and nothing may be written outside the destination folder. An
// entry the reader cannot decode (encrypted, or compressed otherwise than deflated) never
// counts as extracted, and a file of its name that is there stays as it was.

#include "ArchiveUtils.h"
#include "FuzzWorkspace.h"

#include <boost/filesystem.hpp>

#include <unzip.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = boost::filesystem;
using Quenlar::ArchiveUtils;

namespace {

using qnl::fuzz::Workspace;

using qnl::fuzz::fail;

// Resolves links and ".." before comparing, so a path that only looks inside the folder is caught.
// The folder must already be canonical, or the prefixes would not match. An error while resolving
// counts as not below, and so does the folder itself.
bool below(const std::string& path, const fs::path& folder)
{
    boost::system::error_code ec;
    // The weak form accepts a path whose last parts do not exist, so a reported file that is
    // missing can still be judged by where it would be.
    const fs::path resolved = fs::weakly_canonical(path, ec);
    if (ec)
        return false;
    const std::string text = resolved.string();
    // The slash keeps a sibling out: without it "/w/dest2/a" would pass as below "/w/dest".
    const std::string prefix = folder.string() + "/";
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Everything the readers wrote must be in dest; the workspace holds nothing else.
void checkConfined(const Workspace& work, const std::string& dest, const std::vector<std::string>& paths)
{
    // The workspace path may itself run through a link, so the resolved form is taken once for
    // below(), while the textual test uses dest as the readers were given it.
    const fs::path canonicalDest = fs::canonical(dest);
    for (const std::string& path : paths)
        if (path.compare(0, dest.size() + 1, dest + "/") != 0 || !below(path, canonicalDest))
            fail("extracted outside the destination: " + path);
    // The reported paths are not enough: this listing also catches a file that a reader wrote next
    // to dest without naming it.
    for (fs::directory_iterator it(work.root), end; it != end; ++it) {
        const std::string name = it->path().filename().string();
        if (name != "in.zip" && name != "dest")
            fail("written outside the destination: " + it->path().string());
    }
    // symlink_status looks at the entry itself, so a link whose target is missing or is an
    // ordinary file is still found. The iterator does not descend through links to folders.
    for (fs::recursive_directory_iterator it(dest), end; it != end; ++it)
        if (fs::is_symlink(it->symlink_status()))
            fail("a link was created: " + it->path().string());
}

// Whether the first file entry of each name can be decoded, read with minizip directly.
std::map<std::string, bool> decodableByName(const std::string& archive)
{
    // An archive that does not open gives an empty map, so canDecode then answers false for every
    // name.
    std::map<std::string, bool> result;
    unzFile file = unzOpen(archive.c_str());
    if (file == nullptr)
        return result;
    if (unzGoToFirstFile(file) == UNZ_OK) {
        do {
            unz_file_info info {};
            char name[1024] = {};
            if (unzGetCurrentFileInfo(file, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
                break;
            // minizip leaves the buffer without a NUL when the name fills it, so the length is
            // capped at the buffer's size.
            const std::string text(name, ::strnlen(name, sizeof name));
            // An empty entry ending in a slash is a folder and is left out; "a/" with data is
            // still a file. In a do-while loop, continue goes to the condition, so the walk still
            // moves on to the next entry.
            if (info.uncompressed_size == 0 && (text.empty() || text.back() == '/'))
                continue;
            // Bit 0 of the flags marks an encrypted entry; method 0 is stored and 8 is deflated.
            const bool decodable = (info.flag & 1u) == 0 && (info.compression_method == 0 || info.compression_method == 8);
            // emplace keeps the value already there: if the first "a" is encrypted and a second
            // "a" is stored, "a" stays false.
            result.emplace(text, decodable);
        } while (unzGoToNextFile(file) == UNZ_OK);
    }
    unzClose(file);
    return result;
}

// Such a name can be planted directly in dest: it needs no subfolder and cannot lead out, as
// "../a" would.
bool plainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Workspace work;
    const std::string archive = work.root + "/in.zip";
    const std::string dest = work.root + "/dest";
    {
        // The inner block closes the stream, so the bytes are on disk before a reader opens the
        // archive.
        std::ofstream out(archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    boost::system::error_code ignored;
    // The workspace is static and lives across inputs, so files of the previous input must go, or
    // they would be taken for this one's.
    fs::remove_all(dest, ignored);
    fs::create_directories(dest);

    std::vector<std::string> names;
    const bool listed = ArchiveUtils::getFilesInArchive(names, archive);
    // A failed listing may still leave names when there was some input; only an empty input must
    // give none.
    if (!listed && names.size() > 0 && size == 0)
        fail("names from an empty file");

    const std::map<std::string, bool> decodable = decodableByName(archive);
    // A name that minizip did not list counts as undecodable, the same as one listed with false.
    const auto canDecode = [&](const std::string& name) {
        const auto found = decodable.find(name);
        return found != decodable.end() && found->second;
    };

    std::vector<std::string> written;
    std::size_t tried = 0;
    for (const std::string& name : names) {
        // Bounds the time spent on one input: 64 names are tried and the 65th ends the loop. The
        // whole extraction further down still takes them all.
        if (++tried > 64)
            break;
        bool sentinel = false;
        if (!canDecode(name) && plainName(name)) {
            std::ofstream planted(dest + "/" + name, std::ios::binary | std::ios::trunc);
            sentinel = static_cast<bool>(planted << "sentinel");
            planted.close();
            // A failed open, write or close (a name too long for the file system, say) leaves
            // sentinel false, so the content check is skipped instead of reporting a change that
            // no reader made.
            sentinel = sentinel && !planted.fail();
            if (sentinel)
                written.push_back(dest + "/" + name);
        }
        std::string out;
        if (ArchiveUtils::getUnzippedFile(name, archive, dest, out, "")) {
            if (!canDecode(name))
                fail("an entry that cannot be decoded was extracted: " + name);
            written.push_back(out);
        }
        if (sentinel) {
            // The whole content is compared. A file that was removed reads as empty text, so a
            // deletion is reported just like an overwrite.
            std::ifstream in(dest + "/" + name, std::ios::binary);
            const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (kept != "sentinel")
                fail("a refused entry changed the file of its name: " + name);
        }
        std::string ignoredOut;
        // This holds for entries that can be decoded too: a non-empty password must be refused
        // even when the entry is not encrypted.
        if (ArchiveUtils::getUnzippedFile(name, archive, dest, ignoredOut, "password"))
            fail("a password cannot succeed without decryption");
    }
    checkConfined(work, dest, written);

    std::vector<std::string> extracted;
    // The destination still holds the single extractions and the planted files, so this run also
    // meets names that already exist.
    const bool all = ArchiveUtils::unzipFilesFromArchive(archive, extracted, dest, "");
    if (!all && !extracted.empty())
        fail("a failed extraction left paths in the list");
    // Duplicates count separately on both sides: an archive listing "a" twice must report two
    // paths.
    if (all && extracted.size() != names.size())
        fail("extracted paths do not match the listing");
    if (all)
        for (const std::string& name : names)
            if (!canDecode(name))
                fail("an archive with an entry that cannot be decoded was extracted whole: " + name);
    checkConfined(work, dest, extracted);
    return 0;
}
