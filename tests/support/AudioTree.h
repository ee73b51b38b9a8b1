/*
 * Turns a list of card descriptions into files, folders and links below a root. A card's position
 * in the list is its number, which ties together its text in the cards file, its /proc folder and
 * its /sys link. The link's target is chosen per card: a USB device comes before the Bluetooth
 * flag, and other cards get a PCI path. The root must not yet hold links for these cards, as
 * create_symlink throws on an existing one.
 */
#pragma once

// Builds the sound-card part of a fixture root: /proc/asound/cards, each card's folder with
// its pcm entries, and /sys/class/sound/cardN/device linked to the card's device.

#include "SysfsTree.h"
#include "TestUtils.h"

#include <boost/filesystem.hpp>

#include <optional>
#include <string>
#include <vector>

namespace qnl::test {

struct AudioCard {
    std::string id;                  // "PCH"
    std::string driver;              // "HDA-Intel"
    std::string name;                // "HDA Intel PCH"
    std::vector<std::string> pcms;   // "pcm0p", "pcm0c"
    // USB cards: the USB device ("1-2") and its manufacturer attribute (none when empty).
    std::optional<std::string> usbDevice;
    std::optional<std::string> usbManufacturer;
    bool bluetooth = false;
};

inline void buildAudio(const std::string& root, const std::vector<AudioCard>& cards)
{
    namespace fs = boost::filesystem;
    std::string list;
    SysfsTree sysfs(root);
    for (std::size_t n = 0; n < cards.size(); ++n) {
        const AudioCard& c = cards[n];
        std::string id = c.id;
        // Pads or cuts the id to 15 characters: "PCH" gets twelve spaces.
        id.resize(15, ' ');
        // Numbers below 10 get a leading space to keep the columns aligned.
        list += (n < 10 ? " " : "") + std::to_string(n) + " [" + id + "]: " + c.driver + " - " + c.name + "\n";
        list += "                      " + c.name + " at somewhere\n";
        const std::string folder = root + "/proc/asound/card" + std::to_string(n);
        fs::create_directories(folder);
        for (const std::string& pcm : c.pcms)
            fs::create_directories(folder + "/" + pcm);
        std::string device;
        if (c.usbDevice) {
            writeFile(folder + "/usbid", "0b0e:0412\n");
            std::map<std::string, std::string> attributes{{"idVendor", "0b0e"}};
            if (c.usbManufacturer)
                attributes["manufacturer"] = *c.usbManufacturer;
            device = sysfs.usbDevice(*c.usbDevice, attributes) + "/" + *c.usbDevice + ":1.0";
        } else if (c.bluetooth) {
            device = root + "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-9/1-9:1.0/bluetooth/hci0/hci0:12";
        } else {
            device = root + "/sys/devices/pci0000:00/0000:00:1b." + std::to_string(n);
        }
        // The target is created before the link, so the link never dangles.
        fs::create_directories(device);
        const std::string sound = root + "/sys/class/sound/card" + std::to_string(n);
        fs::create_directories(sound);
        fs::create_symlink(device, sound + "/device");
    }
    writeFile(root + "/proc/asound/cards", cards.empty() ? std::string("--- no soundcards ---\n") : list);
}

} // namespace qnl::test
