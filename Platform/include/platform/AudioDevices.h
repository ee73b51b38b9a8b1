#pragma once

// The machine's sound hardware as a list of audio devices, and the default device of each
// direction.
//
// On Linux every sound card is one device, read from /proc/asound (through Seam::path):
// "cards" lists them ("1 [Headset ]: USB-Audio - Jabra Speak 510"), and each card's folder
// "cardN" tells its directions (a "pcm*p" entry plays, a "pcm*c" entry captures) and whether
// it is a USB device (it has a "usbid" file). A card whose sysfs device
// (/sys/class/sound/cardN/device) lies below a Bluetooth adapter ("hci0") is a Bluetooth
// device; every card that is neither USB nor Bluetooth is built in. The manufacturer of a USB
// card is its USB device's "manufacturer" attribute, that of any other card its mixer name
// ("Realtek ALC892"). The default card is card 0 unless the definition "defaults.pcm.card"
// of /etc/asound.conf or, after it, of ~/.asoundrc (HOME when it is an absolute path) names another
// by number or by its id, in any form the sound library reads (see AsoundConfig.h); it is the
// default device of each direction that it has. A definition that names no card (a compound,
// a real number) leaves no default device. What is not a regular file at either path reads
// as no file.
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

// The default device of the direction; 0 when the default card does not exist or does not
// have that direction.
AudioObjectId defaultAudioDevice(AudioDirection direction);

} // namespace qnl::platform
