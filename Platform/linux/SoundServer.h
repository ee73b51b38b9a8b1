#pragma once

// The default sink and source of the desktop's sound server, asked over its native protocol
// (libpulse; the compatible server of other sound servers answers it too).
//
// libpulse is loaded when first needed ("libpulse.so.0", by the dynamic loader's search),
// never linked: the library loads and answers on a host without it. The server is the one
// libpulse finds by its own rules (PULSE_SERVER, the user's runtime folder, its client
// configuration); none is ever started. Each call opens a connection of its own, asks, and
// closes it, so it follows every change of the defaults and shares nothing with another call.
//
// Bounded time: a host without a server answers in the time a refused connection takes; a
// server that accepts and never answers costs kAnswerTimeout.
//
// Thread-safe: any thread, many at once.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace qnl::platform::soundserver {

constexpr std::chrono::milliseconds kAnswerTimeout{1000};

struct Device {
    std::string description;           // as the sound settings show it ("Built-in Audio Analog Stereo")
    std::uint32_t index = 0;            // the server's index of the sink or source
    std::optional<std::uint32_t> card;  // the server's card the device belongs to
    std::optional<int> alsaCard;        // the sound card behind it (its "alsa.card" property)
};

struct Defaults {
    std::optional<Device> sink;   // none when the server has no default sink
    std::optional<Device> source; // likewise
};

// The server's defaults (only those asked for are filled); nothing when no server answered:
// none runs, libpulse is missing, or no answer came in time.
std::optional<Defaults> defaults(bool sink, bool source);

} // namespace qnl::platform::soundserver
