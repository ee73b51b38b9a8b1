// Fuzz target for the sound configuration reader, in memory: any bytes, split at each NUL byte
// into the files loaded one after another (/etc/asound.conf, ~/.asoundrc, ...), must give a
// card or none, never a crash or a hang; a configuration not refused must then follow a
// default PCM of type hw loaded over it, whatever came before.

#include "linux/AsoundConfig.h"
#include "FuzzWorkspace.h"

#include <cstdint>
#include <string>
#include <string_view>

using qnl::fuzz::fail;
using qnl::platform::asound::CardChoice;
using qnl::platform::asound::Configuration;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    Configuration config;
    for (;;) {
        const std::size_t zero = rest.find('\0');
        config.load(rest.substr(0, zero));
        if (zero == std::string_view::npos)
            break;
        rest.remove_prefix(zero + 1);
    }
    for (const bool playback : {true, false}) {
        const CardChoice before = config.defaultCard(playback);
        if (config.refused() && (before.number || before.id))
            fail("a refused configuration names a card");
        if (before.number && *before.number < 0)
            fail("a negative card number");
    }
    if (config.refused())
        return 0;
    // Replaces the PCM tree too, whatever stands there ("!pcm c" makes it a text).
    if (!config.load("!pcm.!default { type hw card 2 }\n"))
        fail("a default PCM of its own was refused");
    for (const bool playback : {true, false}) {
        const CardChoice after = config.defaultCard(playback);
        if (!after.number || *after.number != 2)
            fail("a default PCM of type hw lost to what came before it");
    }
    return 0;
}
