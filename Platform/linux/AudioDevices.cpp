/*
 * Lists the machine's sound cards from the kernel's /proc and /sys entries and finds the default
 * device for playback and for capture. audioDevices() parses the card list, sorts it by number and
 * then completes each entry with its directions, transport and manufacturer. defaults() asks the
 * sound server first; without its answer, the sound library's configuration names a card, which is
 * then looked up in that same list. Both ways give an ALSA card the id of its number plus one, so
 * 0 is free to mean no device. No list is kept between calls: each one reads the system again.
 */
#include "platform/AudioDevices.h"

#include "AsoundConfig.h"
#include "platform/Overrides.h"
#include "platform/PathText.h"
#include "PlainText.h"
#include "SoundServer.h"
#include "platform/RegularFile.h"
#include "platform/Seam.h"
#include "SysfsText.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>

#include <fcntl.h>
#include <sound/asound.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qnl::platform {
namespace {

class ControlDevices final : public AudioControlSource {
public:
    std::optional<std::string> mixerName(int card) const override
    {
        const std::string device = Seam::path("/dev/snd/controlC" + std::to_string(card));
        const int fd = ::open(device.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return std::nullopt;
        snd_ctl_card_info info{};
        int rc;
        do {
            rc = ::ioctl(fd, SNDRV_CTL_IOCTL_CARD_INFO, &info);
        } while (rc < 0 && errno == EINTR);
        ::close(fd);
        // The descriptor is already closed here, so neither this return nor the later ones leak
        // it.
        if (rc < 0)
            return std::nullopt;
        const auto* text = reinterpret_cast<const char*>(info.mixername);
        std::size_t length = 0;
        // The field is a fixed array, so the scan stops at its size even when no terminating zero
        // is found.
        while (length < sizeof info.mixername && text[length] != '\0')
            ++length;
        if (length == 0)
            return std::nullopt;
        return std::string(text, length);
    }
};

const ControlDevices g_controls;

const AudioControlSource& controls()
{
    const AudioControlSource* fake = overrides().audioControls;
    return fake != nullptr ? *fake : g_controls;
}

std::optional<int> cardNumber(const std::string& text)
{
    // Nine digits give at most 999999999, which fits an int, so neither the cast below nor the "+
    // 1" that makes the id can overflow.
    if (text.size() > 9)
        return std::nullopt;
    const std::optional<unsigned> value = parseNumber<unsigned>(text);
    if (!value)
        return std::nullopt;
    return static_cast<int>(*value);
}

// " 0 [PCH            ]: HDA-Intel - HDA Intel PCH"; the card's second line (its long name)
// starts with blanks and no number.
bool parseCardLine(const std::string& line, AudioDevice& device)
{
    const std::size_t open = line.find('[');
    // Without a "[" the search starts at 0 only to have a valid position; the next test rejects
    // the line anyway.
    const std::size_t close = line.find("]:", open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos)
        return false;
    const std::optional<int> number = cardNumber(trimmed(line.substr(0, open)));
    if (!number)
        return false;
    device.card = *number;
    device.id = static_cast<AudioObjectId>(*number) + 1;
    device.cardId = trimmed(line.substr(open + 1, close - open - 1));
    const std::string rest = line.substr(close + 2);
    // The blanks around the dash matter: in " HDA-Intel - HDA Intel PCH" the hyphen of the driver
    // name is passed over, and the name becomes "HDA Intel PCH". Without a separator the whole
    // rest is the name.
    const std::size_t dash = rest.find(" - ");
    device.name = trimmed(dash == std::string::npos ? rest : rest.substr(dash + 3));
    return true;
}

bool present(const std::string& path)
{
    // lstat does not follow a final link, so a dangling link counts as present; a failure of any
    // kind counts as absent.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool startsWithPcm(const std::string& name, char direction)
{
    // Five characters are the shortest match, as in "pcm0p". The size test also keeps out "pcmp",
    // whose empty run of digits all_of would accept.
    if (name.size() < 5 || name.compare(0, 3, "pcm") != 0 || name.back() != direction)
        return false;
    return std::all_of(name.begin() + 3, name.end() - 1, [](char c) { return c >= '0' && c <= '9'; });
}

// A component "hciN" of the card's resolved device path: the card hangs below that adapter.
bool belowBluetoothAdapter(const std::string& deviceLink)
{
    char* resolved = ::realpath(deviceLink.c_str(), nullptr);
    if (resolved == nullptr)
        return false;
    const std::string path = resolved;
    std::free(resolved);
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string component = path.substr(start, end - start);
        // Whole components are compared: in ".../hci0/hci0:71/..." the part "hci0" matches, while
        // "hci0:71" fails on its colon and "hci" alone on its length.
        if (component.size() > 3 && component.compare(0, 3, "hci") == 0 &&
            std::all_of(component.begin() + 3, component.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return true;
        start = end + 1;
    }
    return false;
}

// Needs device.card to be set. The direction flags are only ever raised, so the caller passes a
// fresh device.
void describeCard(AudioDevice& device)
{
    const std::string folder = Seam::path("/proc/asound/card" + std::to_string(device.card));
    for (const std::string& entry : sysfs::list(folder).names) {
        device.playback = device.playback || startsWithPcm(entry, 'p');
        device.capture = device.capture || startsWithPcm(entry, 'c');
    }
    const std::string sysDevice = Seam::path("/sys/class/sound/card" + std::to_string(device.card) + "/device");
    if (present(folder + "/usbid")) {
        device.transport = AudioTransport::Usb;
        // The card's device is the USB interface; its parent folder is the USB device.
        std::optional<std::string> vendor = sysfs::read(sysDevice + "/../manufacturer").text;
        if (vendor && !vendor->empty())
            device.manufacturer = std::move(vendor);
        // A USB card ends here even when it gives no manufacturer text; the mixer's name is used
        // for the other cards only.
        return;
    }
    if (belowBluetoothAdapter(sysDevice))
        device.transport = AudioTransport::Bluetooth;
    device.manufacturer = controls().mixerName(device.card);
}

// Larger than any configuration a person writes; a file past it is not read.
constexpr std::size_t kMaxConfigBytes = 4 * 1024 * 1024;

// A file that cannot be read leaves config as it was. The result of load() can be dropped because
// a refusal stays in config, which then names no default card.
void readConfig(const std::string& path, asound::Configuration& config)
{
    const RegularFile file = readRegularFile(path, kMaxConfigBytes);
    if (file.read())
        config.load(file.bytes);
}

// The files the sound library's own configuration loads, in its order; the folders of
// configuration snippets before them are not read (AsoundConfig.h).
asound::CardChoice defaultCard(bool playback)
{
    // Order matters: each file is laid over the ones before, so the user's files can override the
    // system's.
    asound::Configuration config;
    readConfig(Seam::path("/etc/asound.conf"), config);
    const std::optional<std::string> home = homeFromEnvironment();
    if (home)
        readConfig(*home + "/.asoundrc", config);
    const std::optional<std::string> xdg = Seam::getEnv("XDG_CONFIG_HOME");
    if (xdg && !xdg->empty()) {
        // A relative XDG_CONFIG_HOME, such as "conf", reads neither this file nor the one under
        // ~/.config, since the fallback belongs to an unset or empty variable.
        if ((*xdg)[0] == '/')
            readConfig(*xdg + "/alsa/asoundrc", config);
    } else if (home) {
        readConfig(*home + "/.config/alsa/asoundrc", config);
    }
    return config.defaultCard(playback);
}

std::optional<AudioDevice> cardDevice(const asound::CardChoice& choice, const std::vector<AudioDevice>& devices)
{
    for (const AudioDevice& device : devices) {
        // The choice must hold a number or an id, which configuredDefault() checks first; with
        // neither, this would dereference an empty optional. A number takes precedence over an id.
        if (choice.number ? device.card == *choice.number : device.cardId == *choice.id)
            return device;
    }
    return std::nullopt;
}

// The sound library's default card of the direction, when it has that direction.
std::optional<DefaultAudioDevice> configuredDefault(bool playback, const std::optional<std::vector<AudioDevice>>& devices)
{
    const asound::CardChoice choice = defaultCard(playback);
    if ((!choice.number && !choice.id) || !devices)
        return std::nullopt;
    const std::optional<AudioDevice> card = cardDevice(choice, *devices);
    // A configured card that lacks the direction gives no default; no other card is tried in its
    // place.
    if (!card || !(playback ? card->playback : card->capture))
        return std::nullopt;
    return DefaultAudioDevice{card->id, card->name};
}

DefaultAudioDevices configuredDefaults(bool output, bool input)
{
    // Read once, so that both directions are matched against the same list.
    const std::optional<std::vector<AudioDevice>> devices = audioDevices();
    DefaultAudioDevices result;
    if (output)
        result.output = configuredDefault(true, devices);
    if (input)
        result.input = configuredDefault(false, devices);
    return result;
}

constexpr std::uint32_t kIndexSpan = 0x10000000;

// The id of a server's device (AudioDevices.h); 0 for an index beyond every range, which no
// server has been seen to reach.
AudioObjectId serverDeviceId(const soundserver::Device& device, AudioObjectId ownRange)
{
    // The cast turns a negative card into a huge value, which fails the test and falls through to
    // the server's own numbers. The bound leaves room for the added one: card 0x0FFFFFFE gives id
    // 0x0FFFFFFF, still below kIndexSpan.
    if (device.alsaCard && static_cast<std::uint32_t>(*device.alsaCard) < kIndexSpan - 1)
        return static_cast<AudioObjectId>(*device.alsaCard) + 1;
    if (device.card)
        return *device.card < kIndexSpan ? kServerCardIds + *device.card : 0;
    return device.index < kIndexSpan ? ownRange + device.index : 0;
}

std::optional<DefaultAudioDevice> serverDefault(const std::optional<soundserver::Device>& device, AudioObjectId ownRange)
{
    if (!device)
        return std::nullopt;
    const AudioObjectId id = serverDeviceId(*device, ownRange);
    // An id of 0 would read as no device to callers, so the whole default is dropped.
    if (id == 0)
        return std::nullopt;
    return DefaultAudioDevice{id, device->description};
}

DefaultAudioDevices defaults(bool output, bool input)
{
    const std::optional<soundserver::Defaults> server = soundserver::defaults(output, input);
    // Only a missing answer leads to the configuration. A server that answers but names no sink or
    // source leaves that direction empty.
    if (!server)
        return configuredDefaults(output, input);
    return {serverDefault(server->sink, kSinkIds), serverDefault(server->source, kSourceIds)};
}

} // namespace

std::optional<std::vector<AudioDevice>> audioDevices()
{
    std::ifstream in(Seam::path("/proc/asound/cards"));
    // Nothing means that the list could not be read; a list without any card line gives an empty
    // vector instead.
    if (!in)
        return std::nullopt;
    std::vector<AudioDevice> devices;
    for (std::string line; std::getline(in, line);) {
        AudioDevice device;
        if (parseCardLine(line, device))
            devices.push_back(std::move(device));
    }
    // Reaching the end also sets the stream's fail bit, so only bad() tells a read error from a
    // normal end. A list cut short by an error is dropped whole.
    if (in.bad())
        return std::nullopt;
    std::sort(devices.begin(), devices.end(), [](const AudioDevice& a, const AudioDevice& b) { return a.card < b.card; });
    for (AudioDevice& device : devices)
        describeCard(device);
    return devices;
}

std::optional<AudioDevice> audioDevice(AudioObjectId id)
{
    if (id == 0)
        return std::nullopt;
    std::optional<std::vector<AudioDevice>> devices = audioDevices();
    if (!devices)
        return std::nullopt;
    for (AudioDevice& device : *devices) {
        // The element belongs to a local vector that is about to go, so it is moved out rather
        // than copied.
        if (device.id == id)
            return std::move(device);
    }
    return std::nullopt;
}

DefaultAudioDevices defaultAudioDevices()
{
    return defaults(true, true);
}

AudioObjectId defaultAudioDevice(AudioDirection direction)
{
    const bool output = direction == AudioDirection::Output;
    // Asks for the wanted direction alone, which spares the work for the other. The result is kept
    // in a named variable because the reference below points into it.
    const DefaultAudioDevices d = defaults(output, !output);
    const std::optional<DefaultAudioDevice>& device = output ? d.output : d.input;
    return device ? device->id : 0;
}

} // namespace qnl::platform
