#pragma once

// The machine's interface addresses, with the names the suite's callers know.
//
// Callers look for the interfaces "en0" to "en4", "en1" being the wireless one. Linux names
// its interfaces otherwise ("enp3s0", "wlp2s0"), so each address entry carries, besides the
// system's name, the caller's name of its interface, given from /sys/class/net (through
// Seam::path) like this: the physical interfaces (those with a "device" link) and the
// wireless ones (with "phy80211" or "wireless") are taken in the order of their interface
// index ("ifindex"); "en0" is the first that is physical and not wireless, "en1" the first
// wireless one, and "en2", "en3", "en4" the further physical ones in that order. Every other
// interface (loopback, bridges, tunnels, physical ones past the fifth) has no such name.
//
// An IPv4 address may carry a label, and the system lists it by that label ("enp3s0:1"); it
// still belongs to its interface and takes the interface's name. The interface is the one of
// the entry's interface index when the source knows it (the kernel takes any label, even
// "guest" or another interface's name); else a label is read as the kernel's alias form, the
// interface name up to the first ":".
//
// Thread-safe. Tests replace getifaddrs through Overrides::interfaceAddresses (Overrides.h).

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qnl::platform {

enum class AddressFamily { IPv4, IPv6, Other };

struct InterfaceAddress {
    std::string systemName;              // "enp3s0", or the address's label: "enp3s0:1"
    std::string name;                    // "en0" .. "en4", or empty (see above)
    std::optional<AddressFamily> family; // empty for an entry without an address
    std::array<std::uint8_t, 4> ipv4{};  // the address when family is IPv4, in network order
    std::optional<unsigned> index;       // the interface's index ("ifindex"), when the source knows it
};

// Where the address list comes from: getifaddrs(3) unless a test installed another. A source
// fills systemName, family, ipv4 and, where it can, index; `name` is given by
// interfaceAddresses().
class InterfaceAddressSource {
public:
    virtual ~InterfaceAddressSource() = default;
    // The entries in the system's list order; nothing when the list cannot be read.
    virtual std::optional<std::vector<InterfaceAddress>> addresses() const = 0;
};

// The address list in the system's order, each entry with its caller's name; nothing when
// the list cannot be read.
std::optional<std::vector<InterfaceAddress>> interfaceAddresses();

// The caller's names of the system's interfaces, by system name: {"enp3s0": "en0", ...}.
std::map<std::string, std::string> interfaceNames();

// "192.168.1.20"
std::string dottedDecimal(const std::array<std::uint8_t, 4>& address);

} // namespace qnl::platform
