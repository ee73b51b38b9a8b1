// Fuzz target for the archive readers: any bytes, taken as an archive, must give an answer
// (never a crash or a hang) and nothing may be written outside the destination folder.

#include "ArchiveUtils.h"
#include "FuzzWorkspace.h"

#include <boost/filesystem.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = boost::filesystem;
using Quenlar::ArchiveUtils;

namespace {

using Workspace = qnl::fuzz::FuzzWorkspace;

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "archive_reader_fuzz: %s\n", what.c_str());
    std::abort();
}

bool below(const std::string& path, const fs::path& folder)
{
    boost::system::error_code ec;
    const fs::path resolved = fs::weakly_canonical(path, ec);
    if (ec)
        return false;
    const std::string text = resolved.string();
    const std::string prefix = folder.string() + "/";
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Everything the readers wrote must be in dest; the workspace holds nothing else.
void checkConfined(const Workspace& work, const std::string& dest, const std::vector<std::string>& paths)
{
    const fs::path canonicalDest = fs::canonical(dest);
    for (const std::string& path : paths)
        if (path.compare(0, dest.size() + 1, dest + "/") != 0 || !below(path, canonicalDest))
            fail("extracted outside the destination: " + path);
    for (fs::directory_iterator it(work.root), end; it != end; ++it) {
        const std::string name = it->path().filename().string();
        if (name != "in.zip" && name != "dest")
            fail("written outside the destination: " + it->path().string());
    }
    for (fs::recursive_directory_iterator it(dest), end; it != end; ++it)
        if (fs::is_symlink(it->symlink_status()))
            fail("a link was created: " + it->path().string());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Workspace work;
    const std::string archive = work.root + "/in.zip";
    const std::string dest = work.root + "/dest";
    {
        std::ofstream out(archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    boost::system::error_code ignored;
    fs::remove_all(dest, ignored);
    fs::create_directories(dest);

    std::vector<std::string> names;
    const bool listed = ArchiveUtils::getFilesInArchive(names, archive);
    if (!listed && names.size() > 0 && size == 0)
        fail("names from an empty file");

    std::vector<std::string> written;
    std::size_t tried = 0;
    for (const std::string& name : names) {
        if (++tried > 64)
            break;
        std::string out;
        if (ArchiveUtils::getUnzippedFile(name, archive, dest, out, ""))
            written.push_back(out);
        std::string ignoredOut;
        if (ArchiveUtils::getUnzippedFile(name, archive, dest, ignoredOut, "password"))
            fail("a password cannot succeed without decryption");
    }
    checkConfined(work, dest, written);

    std::vector<std::string> extracted;
    const bool all = ArchiveUtils::unzipFilesFromArchive(archive, extracted, dest, "");
    if (!all && !extracted.empty())
        fail("a failed extraction left paths in the list");
    if (all && extracted.size() != names.size())
        fail("extracted paths do not match the listing");
    checkConfined(work, dest, extracted);
    return 0;
}
