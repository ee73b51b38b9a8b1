/*
 * Lists the machine's interface addresses and gives each the caller's name of its interface, en0
 * to en4. The addresses come from an installed override or from getifaddrs; for the latter, IPv4
 * entries also receive an interface index from a netlink dump. The names are worked out anew on
 * each request from sysfs, and callerName joins the two lists by index, or by system name where
 * there is no index. A failed netlink dump costs only the indexes, whereas a failed address source
 * makes the whole answer nothing.
 */
#include "platform/NetworkInterfaces.h"

#include "FileDescriptor.h"
#include "platform/Overrides.h"
#include "platform/Seam.h"
#include "PlainText.h"
#include "SysfsText.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>

#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>

namespace qnl::platform {
namespace {

// An IPv4 address as the kernel keeps it: getifaddrs(3) gives its label but not the index of
// its interface, which only the kernel's own address list tells.
struct KernelAddress {
    std::string label;
    std::array<std::uint8_t, 4> address{};
    unsigned index = 0;
    // Set once an entry of the address list has claimed this one, so that a duplicate label and
    // address takes the next match.
    bool taken = false;
};

void readAddressMessage(const nlmsghdr* header, std::vector<KernelAddress>& out)
{
    // The length is checked before the payload is touched, since a shorter message would not hold
    // a whole ifaddrmsg.
    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg)))
        return;
    const auto* message = static_cast<const ifaddrmsg*>(NLMSG_DATA(header));
    if (message->ifa_family != AF_INET)
        return;
    KernelAddress entry;
    entry.index = message->ifa_index;
    bool local = false;
    bool any = false;
    int length = static_cast<int>(IFA_PAYLOAD(header));
    for (const rtattr* a = IFA_RTA(message); RTA_OK(a, length); a = RTA_NEXT(a, length)) {
        const auto* data = static_cast<const char*>(RTA_DATA(a));
        const std::size_t size = RTA_PAYLOAD(a);
        if ((a->rta_type == IFA_LOCAL || (a->rta_type == IFA_ADDRESS && !local)) && size >= 4) {
            // getifaddrs(3) gives the local address where there is one.
            std::memcpy(entry.address.data(), data, 4);
            local = local || a->rta_type == IFA_LOCAL;
            any = true;
        } else if (a->rta_type == IFA_LABEL) {
            // The label ends at its NUL or at the end of the attribute, whichever comes first, so
            // a missing terminator cannot lead the scan into the next attribute.
            std::size_t n = 0;
            while (n < size && data[n] != '\0')
                ++n;
            entry.label.assign(data, n);
        }
    }
    if (any)
        out.push_back(std::move(entry));
}

// The kernel's IPv4 addresses with their labels and interface indexes; nothing when it cannot
// be asked.
std::optional<std::vector<KernelAddress>> kernelIpv4Addresses()
{
    FileDescriptor fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!fd)
        return std::nullopt;
    // The kernel answers a dump at once; the limit only keeps a broken stack from holding us.
    const timeval limit{2, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

    struct {
        nlmsghdr header;
        ifaddrmsg message;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
    request.header.nlmsg_type = RTM_GETADDR;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.message.ifa_family = AF_INET;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd.get(), &request, request.header.nlmsg_len, 0, reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof kernel) < 0)
        return std::nullopt;

    std::vector<KernelAddress> result;
    std::vector<std::uint64_t> storage(4096); // 32 KiB, aligned for the headers
    char* const buffer = reinterpret_cast<char*>(storage.data());
    const std::size_t bufferSize = storage.size() * sizeof storage[0];
    // A dump may span several datagrams, so reading goes on until NLMSG_DONE. That is the one
    // successful way out; a timeout, an error or a cut datagram discards what was gathered, so
    // callers never see a partial list.
    for (;;) {
        sockaddr_nl from{};
        iovec io{buffer, bufferSize};
        msghdr reply{};
        reply.msg_name = &from;
        reply.msg_namelen = sizeof from;
        reply.msg_iov = &io;
        reply.msg_iovlen = 1;
        ssize_t got;
        do {
            got = ::recvmsg(fd.get(), &reply, 0);
        } while (got < 0 && errno == EINTR);
        // MSG_TRUNC means that the datagram was larger than the buffer and its tail is lost.
        if (got <= 0 || (reply.msg_flags & MSG_TRUNC) != 0)
            return std::nullopt;
        if (from.nl_pid != 0)
            continue; // not the kernel's
        unsigned remaining = static_cast<unsigned>(got);
        for (auto* header = reinterpret_cast<const nlmsghdr*>(buffer); NLMSG_OK(header, remaining);
             header = NLMSG_NEXT(header, remaining)) {
            // Only answers that carry the request's sequence number belong to this dump.
            if (header->nlmsg_seq != request.header.nlmsg_seq)
                continue;
            if (header->nlmsg_type == NLMSG_DONE)
                return result;
            if (header->nlmsg_type == NLMSG_ERROR)
                return std::nullopt;
            if (header->nlmsg_type == RTM_NEWADDR)
                readAddressMessage(header, result);
        }
    }
}

// Gives each IPv4 entry the index of its interface: the kernel's entry of the same label and
// address (getifaddrs(3) read the same list a moment before).
void addInterfaceIndexes(std::vector<InterfaceAddress>& list)
{
    // Without an IPv4 entry there is nothing to match, so no socket is opened.
    if (std::none_of(list.begin(), list.end(), [](const InterfaceAddress& a) { return a.family == AddressFamily::IPv4; }))
        return;
    std::optional<std::vector<KernelAddress>> kernel = kernelIpv4Addresses();
    // The indexes stay unset here, and callerName then goes by the system name.
    if (!kernel)
        return;
    for (InterfaceAddress& entry : list) {
        if (entry.family != AddressFamily::IPv4)
            continue;
        for (KernelAddress& k : *kernel) {
            // Labels are compared with the name getifaddrs gave, so an alias such as "eth0:1"
            // matches its own kernel entry and gets the index of the interface beneath it.
            if (!k.taken && k.label == entry.systemName && k.address == entry.ipv4) {
                k.taken = true;
                entry.index = k.index;
                break;
            }
        }
    }
}

class SystemAddressSource final : public InterfaceAddressSource {
public:
    std::optional<std::vector<InterfaceAddress>> addresses() const override
    {
        ifaddrs* list = nullptr;
        if (::getifaddrs(&list) != 0)
            return std::nullopt;
        std::vector<InterfaceAddress> result;
        // Building the list can throw, for instance when memory runs out; the C list must be freed
        // on that path as well.
        try {
            for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
                InterfaceAddress address;
                if (entry->ifa_name != nullptr)
                    address.systemName = entry->ifa_name;
                // getifaddrs may leave ifa_addr null for an interface without an address. Such an
                // entry is still listed, with the family it was constructed with.
                if (entry->ifa_addr != nullptr) {
                    switch (entry->ifa_addr->sa_family) {
                    case AF_INET: {
                        address.family = AddressFamily::IPv4;
                        in_addr in{};
                        std::memcpy(&in, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, sizeof in);
                        // The bytes are copied in network order, so ipv4[0] is the first number of
                        // the dotted form, as dottedDecimal and the netlink comparison expect.
                        std::memcpy(address.ipv4.data(), &in.s_addr, 4);
                        break;
                    }
                    case AF_INET6:
                        address.family = AddressFamily::IPv6;
                        break;
                    default:
                        address.family = AddressFamily::Other;
                        break;
                    }
                }
                result.push_back(std::move(address));
            }
        } catch (...) {
            ::freeifaddrs(list);
            throw;
        }
        ::freeifaddrs(list);
        addInterfaceIndexes(result);
        return result;
    }
};

const SystemAddressSource g_system;

bool present(const std::string& path)
{
    struct stat info {};
    // lstat does not follow links, so a link counts as present even when its target cannot be
    // reached.
    return ::lstat(path.c_str(), &info) == 0;
}

struct Candidate {
    std::string name;
    // The largest value stands for an unknown index and sorts such interfaces behind those with a
    // known one.
    unsigned long index = std::numeric_limits<unsigned long>::max();
    bool physical = false;
    bool wireless = false;
};

unsigned long interfaceIndex(const std::string& folder)
{
    const std::optional<std::string> text = sysfs::read(folder + "/ifindex").text;
    // A 32-bit index has at most ten digits (4294967295); longer text is treated as unknown.
    if (!text || text->size() > 10)
        return std::numeric_limits<unsigned long>::max();
    return parseNumber<unsigned long>(*text).value_or(std::numeric_limits<unsigned long>::max());
}

struct NamedInterface {
    std::string systemName;
    unsigned long index;
    std::string name;
};

// Hands out the names in three passes over the candidates, sorted by index. With eth0 (2), wlan0
// (3) and eth1 (4), the first wired one, eth0, becomes en0, the first wireless one, wlan0, becomes
// en1, and eth1 takes en2. Without a wired interface en0 stays unused; it does not pass to a
// wireless one.
std::vector<NamedInterface> namedInterfaces()
{
    const std::string base = Seam::path("/sys/class/net");
    std::vector<Candidate> candidates;
    for (const std::string& name : sysfs::list(base).names) {
        const std::string folder = base + "/" + name;
        Candidate c;
        c.name = name;
        c.physical = present(folder + "/device");
        c.wireless = present(folder + "/phy80211") || present(folder + "/wireless");
        // Interfaces with neither a device nor a wireless entry, such as the loopback, get no
        // name.
        if (!c.physical && !c.wireless)
            continue;
        c.index = interfaceIndex(folder);
        candidates.push_back(std::move(c));
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        // The name breaks ties, so the order does not depend on how the folder was listed, even
        // when several indexes are unknown.
        return a.index != b.index ? a.index < b.index : a.name < b.name;
    });

    std::vector<NamedInterface> named;
    const auto give = [&named](const Candidate& c, std::string name) {
        named.push_back({c.name, c.index, std::move(name)});
    };
    const auto hasName = [&named](const Candidate& c) {
        return std::any_of(named.begin(), named.end(), [&c](const NamedInterface& n) { return n.systemName == c.name; });
    };
    for (const Candidate& c : candidates) {
        if (c.physical && !c.wireless) {
            give(c, "en0");
            break;
        }
    }
    for (const Candidate& c : candidates) {
        if (c.wireless) {
            give(c, "en1");
            break;
        }
    }
    int next = 2;
    for (const Candidate& c : candidates) {
        if (next > 4)
            break;
        // Further physical interfaces, wired or wireless, share en2 to en4 in index order. A
        // wireless one without a device entry can only become en1.
        if (c.physical && !hasName(c))
            give(c, "en" + std::to_string(next++));
    }
    return named;
}

// The caller's name of the interface an entry belongs to (see the header).
std::string callerName(const InterfaceAddress& entry, const std::vector<NamedInterface>& named)
{
    const auto find = [&named](auto matches) {
        const auto it = std::find_if(named.begin(), named.end(), matches);
        return it != named.end() ? it->name : std::string();
    };
    // A known index decides alone: if no named interface has it, the result is empty and the
    // system name is not tried.
    if (entry.index)
        return find([&entry](const NamedInterface& n) { return n.index == *entry.index; });
    const std::string& system = entry.systemName;
    // An alias label belongs to the interface before the colon: "eth0:1" is looked up as "eth0".
    const std::string interface = system.substr(0, system.find(':'));
    return find([&interface](const NamedInterface& n) { return n.systemName == interface; });
}

} // namespace

std::map<std::string, std::string> interfaceNames()
{
    std::map<std::string, std::string> names;
    for (NamedInterface& n : namedInterfaces())
        names.emplace(std::move(n.systemName), std::move(n.name));
    return names;
}

std::optional<std::vector<InterfaceAddress>> interfaceAddresses()
{
    const InterfaceAddressSource* fake = overrides().interfaceAddresses;
    std::optional<std::vector<InterfaceAddress>> list = (fake != nullptr ? fake : &g_system)->addresses();
    if (!list)
        return list;
    const std::vector<NamedInterface> named = namedInterfaces();
    // Entries whose interface has no name stay in the list with an empty one.
    for (InterfaceAddress& entry : *list)
        entry.name = callerName(entry, named);
    return list;
}

std::string dottedDecimal(const std::array<std::uint8_t, 4>& address)
{
    return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." + std::to_string(address[2]) + "." +
           std::to_string(address[3]);
}

} // namespace qnl::platform
