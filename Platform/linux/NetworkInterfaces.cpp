#include "NetworkInterfaces.h"

#include "Seam.h"
#include "SysfsText.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <limits>

#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace qnl::platform {
namespace {

class SystemAddressSource final : public InterfaceAddressSource {
public:
    std::optional<std::vector<InterfaceAddress>> addresses() const override
    {
        ifaddrs* list = nullptr;
        if (::getifaddrs(&list) != 0)
            return std::nullopt;
        std::vector<InterfaceAddress> result;
        try {
            for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
                InterfaceAddress address;
                if (entry->ifa_name != nullptr)
                    address.systemName = entry->ifa_name;
                if (entry->ifa_addr != nullptr) {
                    switch (entry->ifa_addr->sa_family) {
                    case AF_INET: {
                        address.family = AddressFamily::IPv4;
                        in_addr in{};
                        std::memcpy(&in, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, sizeof in);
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
        return result;
    }
};

const SystemAddressSource g_system;
std::atomic<const InterfaceAddressSource*> g_fake{nullptr};

bool present(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

struct Candidate {
    std::string name;
    unsigned long index = std::numeric_limits<unsigned long>::max();
    bool physical = false;
    bool wireless = false;
};

unsigned long interfaceIndex(const std::string& folder)
{
    const std::optional<std::string> text = sysfs::read(folder + "/ifindex").text;
    if (!text || text->empty() || text->size() > 10)
        return std::numeric_limits<unsigned long>::max();
    unsigned long value = 0;
    for (char c : *text) {
        if (c < '0' || c > '9')
            return std::numeric_limits<unsigned long>::max();
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    return value;
}

} // namespace

std::map<std::string, std::string> interfaceNames()
{
    const std::string base = Seam::path("/sys/class/net");
    std::vector<Candidate> candidates;
    for (const std::string& name : sysfs::list(base).names) {
        const std::string folder = base + "/" + name;
        Candidate c;
        c.name = name;
        c.physical = present(folder + "/device");
        c.wireless = present(folder + "/phy80211") || present(folder + "/wireless");
        if (!c.physical && !c.wireless)
            continue;
        c.index = interfaceIndex(folder);
        candidates.push_back(std::move(c));
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.index != b.index ? a.index < b.index : a.name < b.name;
    });

    std::map<std::string, std::string> names;
    for (const Candidate& c : candidates) {
        if (c.physical && !c.wireless) {
            names[c.name] = "en0";
            break;
        }
    }
    for (const Candidate& c : candidates) {
        if (c.wireless) {
            names[c.name] = "en1";
            break;
        }
    }
    int next = 2;
    for (const Candidate& c : candidates) {
        if (next > 4)
            break;
        if (c.physical && names.find(c.name) == names.end())
            names[c.name] = "en" + std::to_string(next++);
    }
    return names;
}

std::optional<std::vector<InterfaceAddress>> interfaceAddresses()
{
    const InterfaceAddressSource* fake = g_fake.load(std::memory_order_acquire);
    std::optional<std::vector<InterfaceAddress>> list = (fake != nullptr ? fake : &g_system)->addresses();
    if (!list)
        return list;
    const std::map<std::string, std::string> names = interfaceNames();
    for (InterfaceAddress& entry : *list) {
        const auto it = names.find(entry.systemName);
        entry.name = it != names.end() ? it->second : std::string();
    }
    return list;
}

std::string dottedDecimal(const std::array<std::uint8_t, 4>& address)
{
    return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." + std::to_string(address[2]) + "." +
           std::to_string(address[3]);
}

void setInterfaceAddressSource(const InterfaceAddressSource* fake)
{
    g_fake.store(fake, std::memory_order_release);
}

} // namespace qnl::platform
