// Fuzz target for the device-path parser: any wide text gives an answer, both ids are written,
// and the answer is the one of the pattern vid_([0-9a-f]+)_pid_([0-9a-f]+), checked against
// the regex engine on texts short enough for its recursion.

#include "PathUtils.h"

#include "../support/DevicePathPattern.h"
#include "FuzzFixtureRoot.h"

#include <cstdint>
#include <string>

namespace {

// Each byte is one code unit; 0xFF introduces a unit of the next four bytes (any 32-bit
// value, negative ones and surrogates included).
std::wstring wideFrom(const std::uint8_t* data, std::size_t size)
{
    std::wstring text;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFF && i + 4 < size) {
            std::uint32_t unit = 0;
            for (int k = 1; k <= 4; ++k)
                unit = (unit << 8) | data[i + k];
            text += static_cast<wchar_t>(unit);
            i += 4;
        } else {
            text += static_cast<wchar_t>(data[i]);
        }
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::wstring path = wideFrom(data, size);
    unsigned short vendor = 0x5a5a;
    unsigned short product = 0xa5a5;
    const bool found = Quenlar::get_vid_pid_from_device_path(path, vendor, product);
    const std::wstring text(path.c_str());
    if (!found && (vendor != 0 || product != 0))
        qnl::fuzz::fail("a miss left an id set");
    if (found && (text.find(L"vid_") == std::wstring::npos || text.find(L"_pid_") == std::wstring::npos))
        qnl::fuzz::fail("a match without the pattern's marks");
    // The engine recurses per character: 1,000 stays far inside any stack libFuzzer runs on.
    if (text.size() <= 1000) {
        unsigned short expectedVendor = 1;
        unsigned short expectedProduct = 1;
        const bool expected = qnl::test::vidPidByRegex(path, expectedVendor, expectedProduct);
        if (expected != found || expectedVendor != vendor || expectedProduct != product)
            qnl::fuzz::fail("answer differs from the pattern's");
    }
    return 0;
}
