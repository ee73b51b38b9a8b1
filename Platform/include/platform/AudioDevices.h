#pragma once

// The machine's sound hardware as a list of audio devices, and the default device of each
// direction.
//
// On Linux every sound card is one device, read from /proc/asound (through Seam::path):
// "cards" lists them ("1 [Headset ]: USB-Audio - USB Headset"), and each card's folder
// "cardN" tells its directions (a "pcm*p" entry plays, a "pcm*c" entry captures) and whether
// it is a USB device (it has a "usbid" file). A card whose sysfs device
// (/sys/class/sound/cardN/device) lies below a Bluetooth adapter ("hci0") is a Bluetooth
// device; every card that is neither USB nor Bluetooth is built in. The manufacturer of a USB
// card is its USB device's "manufacturer" attribute, that of any other card its mixer name
// ("Realtek ALC892").
//
// The default devices are the desktop's sound server's default sink (output) and source
// (input), asked afresh at every call (SoundServer.h); a device's name is its description
// there. Where no server answers, the default card of the sound library's configuration is
// the default device of each direction that it has: /etc/asound.conf, then ~/.asoundrc (HOME
// when it is an absolute path), then $XDG_CONFIG_HOME/alsa/asoundrc (~/.config/alsa/asoundrc
// when it is unset), read over the sound library's base as it reads them (AsoundConfig.h).
// What is not a regular file at any of these paths reads as no file. Kept different from the
// sound library, on purpose: the folders of configuration snippets (/etc/alsa/conf.d...) are
// not read, as they define further PCMs and send the default to the sound server only while
// it runs (which is then asked first); /usr/etc/asound.conf is not read in place of a missing
// /etc/asound.conf; ALSA_CARD and ALSA_PCM_CARD are not read, as the environment of the
// caller is not that of the desktop's programs; a folder at a file's path, whose *.conf files
// the sound library would read, reads as no file.
//
// Device ids: card N is N + 1, in the list and as a default (a server's device on a sound
// card, its "alsa.card", is that card). The server's other devices get ids of their own that
// no card has, stable while the device exists: kServerCardIds + its card's index for a device
// of a server card (a Bluetooth headset's sink and source are one device), else kSinkIds or
// kSourceIds + the sink's or source's index.
//
// Thread-safe: every call reads the system afresh and keeps nothing. Tests replace the
// control devices through Overrides::audioControls (Overrides.h).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qnl::platform {

// A device's number; 0 is no device. Card N is device N + 1.
using AudioObjectId = std::uint32_t;
constexpr AudioObjectId kServerCardIds = 0x10000000;
constexpr AudioObjectId kSinkIds = 0x20000000;
constexpr AudioObjectId kSourceIds = 0x30000000;

enum class AudioTransport { BuiltIn, Usb, Bluetooth };
enum class AudioDirection { Input, Output };

struct AudioDevice {
    AudioObjectId id = 0;
    int card = 0;
    std::string cardId;                      // "PCH"
    std::string name;                        // "HDA Intel PCH", as the system gives it
    AudioTransport transport = AudioTransport::BuiltIn;
    std::optional<std::string> manufacturer; // empty optional when the system does not say
    bool playback = false;
    bool capture = false;
};

// What the card's control device tells: its mixer name. The default reads it from
// /dev/snd/controlCN (through Seam::path).
class AudioControlSource {
public:
    virtual ~AudioControlSource() = default;
    // Nothing when the card cannot be asked or has no mixer name.
    virtual std::optional<std::string> mixerName(int card) const = 0;
};

// Every device, by card number; nothing when the system has no sound support (no
// /proc/asound/cards) or the list cannot be read.
std::optional<std::vector<AudioDevice>> audioDevices();

// The device with that id; nothing when there is none.
std::optional<AudioDevice> audioDevice(AudioObjectId id);

struct DefaultAudioDevice {
    AudioObjectId id = 0;
    std::string name; // UTF-8, as the system gives it
};

// The default device of each direction, from one look at the system; none where there is no
// default device of that direction (the server has none, or the default card does not exist
// or does not have that direction).
struct DefaultAudioDevices {
    std::optional<DefaultAudioDevice> output;
    std::optional<DefaultAudioDevice> input;
};
DefaultAudioDevices defaultAudioDevices();

// The default device of the direction; 0 when there is none.
AudioObjectId defaultAudioDevice(AudioDirection direction);

} // namespace qnl::platform
