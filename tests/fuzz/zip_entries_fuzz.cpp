// Fuzz target for the zip listing and reading over an archive's bytes in memory, with no
// file anywhere: any bytes must give an answer, never a crash, a hang or a read outside them.
// What the answers must agree on:
// - on a false answer for no bytes, no name;
// - every listed name is looked up as a file entry: read by name it succeeds or fails, and
//   the first success gives the same bytes a second time;
// - without decryption, no password reads anything.
// The copy of each input is exact in size, so that a read past its end shows under ASan.

#include "FuzzWorkspace.h"
#include "InternalZipArchive.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using qnl::fuzz::fail;
namespace zip = Quenlar::ZipInMemory;

// Reading every name of an archive of n entries walks the directory n times; the first
// names show every path through the reader.
constexpr std::size_t kNamesRead = 8;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<char> bytes(data, data + size);
    const char* archive = bytes.empty() ? nullptr : bytes.data();

    std::vector<std::string> names {"left over"};
    const bool listed = zip::getFilesInArchive(archive, size, names);
    if (!listed && size == 0 && !names.empty())
        fail("names from no bytes");

    bool checkedAgain = false;
    for (std::size_t i = 0; i < names.size() && i < kNamesRead; ++i) {
        std::string contents;
        if (!zip::readFileEntry(archive, size, names[i], "", contents) || checkedAgain)
            continue;
        checkedAgain = true;
        std::string second;
        if (!zip::readFileEntry(archive, size, names[i], "", second) || second != contents)
            fail("reading the same entry twice gave different bytes: " + names[i]);
        if (zip::readFileEntry(archive, size, names[i], "password", second))
            fail("a password cannot succeed without decryption: " + names[i]);
    }
    return 0;
}
