/*
 * Builds the list of sound cards from the kernel's card table and resolves which one is the
 * default. Each line of the table that parses becomes a device; the devices are sorted by card
 * number and then completed with directions, transport and manufacturer from the proc and sysfs
 * trees and the card's control device. The default comes from the configuration files as a card
 * number or card id, which is then matched against a fresh listing. Nothing is cached between
 * calls, so an object id is the card number plus one and stays meaningful from one listing to the
 * next only while the card keeps its number.
 */
#include "platform/AudioDevices.h"

#include "AsoundConfig.h"
#include "platform/Overrides.h"
#include "platform/PathText.h"
#include "PlainText.h"
#include "platform/RegularFile.h"
#include "platform/Seam.h"
#include "SysfsText.h"

#include <algorithm>
#include <cerrno>
#include <climits>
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
        // The information query needs no write access, and O_NONBLOCK keeps the open from waiting.
        const int fd = ::open(device.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return std::nullopt;
        snd_ctl_card_info info{};
        int rc;
        do {
            rc = ::ioctl(fd, SNDRV_CTL_IOCTL_CARD_INFO, &info);
        } while (rc < 0 && errno == EINTR);
        ::close(fd);
        if (rc < 0)
            return std::nullopt;
        const auto* text = reinterpret_cast<const char*>(info.mixername);
        std::size_t length = 0;
        // The name sits in a fixed-size array, so the scan is bounded by the array's size and
        // doesn't rely on a terminating zero.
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
    // Looked up on each call, so a replaced override counts from the next query on.
    const AudioControlSource* fake = overrides().audioControls;
    return fake != nullptr ? *fake : g_controls;
}

std::optional<int> cardNumber(const std::string& text)
{
    // Nine digits reach at most 999999999, which fits an int; ten could pass as unsigned, such as
    // 4294967295, and overflow the cast below.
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
    const std::size_t close = line.find("]:", open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos)
        return false;
    const std::optional<int> number = cardNumber(trimmed(line.substr(0, open)));
    if (!number)
        return false;
    device.card = *number;
    // Shifted by one so that card 0 gets id 1 and 0 stays free to mean "no device".
    device.id = static_cast<AudioObjectId>(*number) + 1;
    device.cardId = trimmed(line.substr(open + 1, close - open - 1));
    const std::string rest = line.substr(close + 2);
    // The blanks matter: in "HDA-Intel - HDA Intel PCH" the hyphen of the driver name doesn't
    // match, and the name becomes "HDA Intel PCH".
    const std::size_t dash = rest.find(" - ");
    device.name = trimmed(dash == std::string::npos ? rest : rest.substr(dash + 3));
    return true;
}

bool present(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool startsWithPcm(const std::string& name, char direction)
{
    // Five characters is the shortest match, "pcm0p"; it guarantees a digit between the prefix and
    // the direction letter, so "pcmp" fails.
    if (name.size() < 5 || name.compare(0, 3, "pcm") != 0 || name.back() != direction)
        return false;
    return std::all_of(name.begin() + 3, name.end() - 1, [](char c) { return c >= '0' && c <= '9'; });
}

// A component "hciN" of the card's resolved device path: the card hangs below that adapter.
bool belowBluetoothAdapter(const std::string& deviceLink)
{
    // The link must be resolved first, because the adapter's folder appears only in the real path.
    // The returned buffer is malloc's and is freed once copied.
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
        // "hci0" matches, while a connection folder such as "hci0:71" doesn't, because of its
        // colon.
        if (component.size() > 3 && component.compare(0, 3, "hci") == 0 &&
            std::all_of(component.begin() + 3, component.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return true;
        start = end + 1;
    }
    return false;
}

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
        // An empty attribute leaves the manufacturer unset. USB cards return here, so the mixer
        // name never stands in for it.
        if (vendor && !vendor->empty())
            device.manufacturer = std::move(vendor);
        return;
    }
    if (belowBluetoothAdapter(sysDevice))
        device.transport = AudioTransport::Bluetooth;
    device.manufacturer = controls().mixerName(device.card);
}

// Larger than any configuration a person writes; a file past it is not read.
constexpr std::size_t kMaxConfigBytes = 4 * 1024 * 1024;

void readConfig(const std::string& path, asound::DefaultCardConfig& config)
{
    // A file that can't be read leaves the configuration as the earlier files made it.
    const RegularFile file = readRegularFile(path, kMaxConfigBytes);
    if (file.read())
        config.read(file.bytes);
}

// Which card the configuration makes the default: a number, or a card id.
struct CardChoice {
    // At most one of the two is set; with neither, there is no default device.
    std::optional<int> number;
    std::optional<std::string> id;
};

CardChoice defaultCard()
{
    asound::DefaultCardConfig config;
    // The order matters: definitions in the home folder's file are applied over those of the
    // system-wide one.
    readConfig(Seam::path("/etc/asound.conf"), config);
    if (const std::optional<std::string> home = homeFromEnvironment())
        readConfig(*home + "/.asoundrc", config);
    switch (config.type()) {
    case asound::NodeType::Absent:
        return {0, std::nullopt};
    case asound::NodeType::Integer:
        if (config.number() >= 0 && config.number() <= INT_MAX)
            return {static_cast<int>(config.number()), std::nullopt};
        return {};
    case asound::NodeType::String:
        // A quoted number arrives as text, so "1" in quotes still selects card 1, whereas "PCH" is
        // kept as a card id.
        if (const std::optional<int> number = cardNumber(config.text()))
            return {number, std::nullopt};
        return {std::nullopt, config.text()};
    default:
        return {}; // a compound or a real number names no card
    }
}

} // namespace

std::optional<std::vector<AudioDevice>> audioDevices()
{
    std::ifstream in(Seam::path("/proc/asound/cards"));
    if (!in)
        return std::nullopt;
    std::vector<AudioDevice> devices;
    for (std::string line; std::getline(in, line);) {
        AudioDevice device;
        if (parseCardLine(line, device))
            devices.push_back(std::move(device));
    }
    // A read error midway discards the cards gathered so far, so a partial list isn't mistaken for
    // the whole one. A readable table without cards gives an empty list instead.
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
        if (device.id == id)
            return std::move(device);
    }
    return std::nullopt;
}

AudioObjectId defaultAudioDevice(AudioDirection direction)
{
    const CardChoice choice = defaultCard();
    if (!choice.number && !choice.id)
        return 0;
    const std::optional<std::vector<AudioDevice>> devices = audioDevices();
    if (!devices)
        return 0;
    for (const AudioDevice& device : *devices) {
        // The check above ensures that the id is set whenever the number isn't.
        const bool chosen = choice.number ? device.card == *choice.number : device.cardId == *choice.id;
        if (!chosen)
            continue;
        const bool has = direction == AudioDirection::Output ? device.playback : device.capture;
        // A chosen card without the wanted direction gives 0; no other card is tried in its place.
        return has ? device.id : 0;
    }
    return 0;
}

} // namespace qnl::platform
