#include "UserDefaults.h"

#include "Bundle.h"
#include "FileManager.h"
#include "PathText.h"
#include "ProcessInfo.h"

#include <plist/plist.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace qnl::platform {
namespace {

struct PlistFree {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistOwner = std::unique_ptr<void, PlistFree>;

// Closes the descriptor on every way out.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    // Closes now and reports the close's own error (a write-back failure shows up here).
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd >= 0 && ::close(fd) == 0;
    }

private:
    int m_fd;
};

bool usableFileName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

enum class Load { Read, Missing, Failed };

// The whole file; Missing only when there is no entry at all, Failed for any other error,
// so that a file we cannot read is never replaced.
Load readWhole(const std::string& path, std::string& bytes)
{
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return errno == ENOENT ? Load::Missing : Load::Failed;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Load::Failed;
        }
        if (n == 0)
            return Load::Read;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

plist_t parseDictionary(const std::string& bytes)
{
    if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max())
        return nullptr;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    if (root != nullptr && plist_get_node_type(root) != PLIST_DICT) {
        plist_free(root);
        root = nullptr;
    }
    return root;
}

bool syncFolder(const std::string& folder)
{
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.get() >= 0 && ::fsync(fd.get()) == 0;
}

} // namespace

std::optional<std::string> UserDefaults::domainFor(const std::optional<std::string>& bundleIdentifier,
                                                   const std::string& processName)
{
    if (bundleIdentifier && usableFileName(*bundleIdentifier))
        return bundleIdentifier;
    if (usableFileName(processName))
        return processName;
    return std::nullopt;
}

std::optional<UserDefaults> UserDefaults::standard()
{
    const std::string folder =
        expandingTildeInPath(*PlatformString::fromCString("~/Library/Preferences")).utf8();
    if (folder.empty() || folder.front() != '/')
        return std::nullopt; // no home folder to expand into
    std::optional<std::string> identifier;
    if (std::optional<Bundle> bundle = Bundle::main()) {
        if (std::optional<PropertyDictionary> info = bundle->infoDictionary())
            identifier = info->string("CFBundleIdentifier");
    }
    std::optional<std::string> domain = domainFor(identifier, processName());
    if (!domain)
        return std::nullopt;
    return UserDefaults(folder, *domain);
}

UserDefaults::UserDefaults(std::string folder, std::string domain)
    : m_folder(std::move(folder)), m_domain(std::move(domain)), m_file(m_folder + "/" + m_domain + ".plist")
{
}

std::optional<UserDefaults::Value> UserDefaults::objectForKey(const std::string& key) const
{
    std::optional<PropertyDictionary> values = readDictionaryFile(m_file);
    if (!values)
        return std::nullopt;
    auto it = values->values().find(key);
    if (it == values->values().end())
        return std::nullopt;
    return it->second;
}

namespace {

// One change to the file, made under the side file's lock. `change` edits the dictionary
// and answers whether anything needs writing; when nothing does, the file (even one that
// does not read) stays as it is.
bool transact(const std::string& folder, const std::string& file, const std::function<bool(plist_t)>& change)
{
    if (!FileManager::createDirectory(folder, true, nullptr))
        return false;
    Descriptor lock(::open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.get() < 0)
        return false;
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return false;
    }

    std::string bytes;
    const Load load = readWhole(file, bytes);
    if (load == Load::Failed)
        return false;
    PlistOwner root(load == Load::Read ? parseDictionary(bytes) : nullptr);
    const bool unreadable = load == Load::Read && !root;
    if (!root)
        root.reset(plist_new_dict());
    if (!change(static_cast<plist_t>(root.get())))
        return true;

    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(static_cast<plist_t>(root.get()), &xml, &length);
    if (xml == nullptr)
        return false;
    const std::unique_ptr<char, void (*)(char*)> xmlOwner(xml, plist_to_xml_free);

    // Keep what was there before anything replaces it; a name of its own each time, so
    // that no earlier kept file is replaced either.
    if (unreadable && ::rename(file.c_str(), (file + ".unreadable-" + globallyUniqueString()).c_str()) != 0)
        return false;

    std::string temporary = folder + "/." + file.substr(folder.size() + 1) + ".XXXXXX";
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    Descriptor out(::mkostemp(name.data(), O_CLOEXEC));
    if (out.get() < 0)
        return false;
    temporary.assign(name.data());
    const bool written = writeAll(out.get(), xml, length) && ::fsync(out.get()) == 0 && out.close() &&
                         ::rename(temporary.c_str(), file.c_str()) == 0;
    if (!written) {
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename is durable once the folder is; a failure here leaves a complete file.
    syncFolder(folder);
    return true;
}

} // namespace

bool UserDefaults::setString(const std::string& key, const std::string& value)
{
    if (key.find('\0') != std::string::npos || value.find('\0') != std::string::npos)
        return false;
    return transact(m_folder, m_file, [&](plist_t dict) {
        plist_dict_set_item(dict, key.c_str(), plist_new_string(value.c_str()));
        return true;
    });
}

bool UserDefaults::removeObject(const std::string& key)
{
    if (key.find('\0') != std::string::npos)
        return false;
    // Nothing to remove without a file; creating the folder and lock for that would be noise.
    if (!FileManager::fileExists(m_file))
        return true;
    return transact(m_folder, m_file, [&](plist_t dict) {
        if (plist_dict_get_item(dict, key.c_str()) == nullptr)
            return false;
        plist_dict_remove_item(dict, key.c_str());
        return true;
    });
}

} // namespace qnl::platform
