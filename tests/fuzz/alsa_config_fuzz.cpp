// Fuzz target for the sound configuration reader: any bytes, taken as /etc/asound.conf and
// ~/.asoundrc (split at the first NUL byte; without one there is no ~/.asoundrc) of a fixture
// root with three cards, must give a card's device or none, never a crash or a hang, and an
// override of the whole tree in ~/.asoundrc must win over whatever /etc/asound.conf holds.

#include "platform/AudioDevices.h"
#include "FuzzWorkspace.h"
#include "ScopedOverrides.h"

#include <boost/filesystem.hpp>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace fs = boost::filesystem;
using qnl::platform::AudioDirection;

namespace {

void write(const std::string& path, const char* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data, static_cast<std::streamsize>(size));
}

// Card 0 "PCH" plays and captures, card 1 "Headset" plays and captures, card 2 "NVidia" only
// plays: devices 1, 2 and 3.
struct Fixture {
    qnl::fuzz::Workspace work;
    const std::string& root = work.root;
    qnl::test::ScopedOverrides overrides;
    Fixture()
    {
        fs::create_directories(root + "/etc");
        fs::create_directories(root + "/home");
        const char* cards[] = {"PCH", "Headset", "NVidia"};
        const std::vector<std::vector<std::string>> pcms = {{"pcm0p", "pcm0c"}, {"pcm0p", "pcm0c"}, {"pcm3p"}};
        std::string list;
        for (int n = 0; n < 3; ++n) {
            list += " " + std::to_string(n) + " [" + cards[n] + "       ]: X - " + cards[n] + "\n";
            list += "                      " + std::string(cards[n]) + " at irq 1\n";
            for (const std::string& pcm : pcms[static_cast<std::size_t>(n)])
                fs::create_directories(root + "/proc/asound/card" + std::to_string(n) + "/" + pcm);
        }
        write(root + "/proc/asound/cards", list.data(), list.size());
        overrides->root = root;
        overrides->environment = qnl::test::Environment{{"HOME", root + "/home"}};
    }
};

using qnl::fuzz::fail;

struct Answer {
    qnl::platform::AudioObjectId output;
    qnl::platform::AudioObjectId input;
};

Answer ask()
{
    const Answer a{qnl::platform::defaultAudioDevice(AudioDirection::Output),
                   qnl::platform::defaultAudioDevice(AudioDirection::Input)};
    // One card is the default for both directions: the same device where it has both, none
    // for the capture of the playback-only card.
    const bool consistent = (a.output == 0 && a.input == 0) || (a.output == 1 && a.input == 1) ||
                            (a.output == 2 && a.input == 2) || (a.output == 3 && a.input == 0);
    if (!consistent)
        fail("output " + std::to_string(a.output) + " and input " + std::to_string(a.input) + " are no one card");
    return a;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Fixture work;
    const std::string system = work.root + "/etc/asound.conf";
    const std::string user = work.root + "/home/.asoundrc";
    const char* bytes = reinterpret_cast<const char*>(data);
    std::size_t split = 0;
    while (split < size && data[split] != 0)
        ++split;
    write(system, bytes, split);
    boost::system::error_code ignored;
    fs::remove(user, ignored);
    if (split < size)
        write(user, bytes + split + 1, size - split - 1);
    ask();

    // Whatever the system file holds, this replaces the whole tree it built.
    static const std::string kOverride = "!defaults.pcm.card 2\n";
    write(user, kOverride.data(), kOverride.size());
    if (qnl::platform::defaultAudioDevice(AudioDirection::Output) != 3)
        fail("an override in ~/.asoundrc lost to /etc/asound.conf");
    return 0;
}
