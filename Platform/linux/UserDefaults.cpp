#include "platform/UserDefaults.h"

#include "platform/Bundle.h"
#include "FileDescriptor.h"
#include "platform/FileManager.h"
#include "platform/PathText.h"
#include "platform/ProcessInfo.h"
#include "platform/RegularFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

namespace qnl::platform {
namespace {

// A store larger than this reads as unreadable (and is kept aside by the next change).
constexpr std::size_t kMaxStoreBytes = 64u << 20;

bool usableFileName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

bool syncFolder(const std::string& folder)
{
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd && ::fsync(fd.get()) == 0;
}

// What tells one version of a file from another without reading it. A rename gives a new
// inode; a change in place moves the change time.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    bool operator==(const FileIdentity& o) const
    {
        return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
               changed.tv_nsec == o.changed.tv_nsec;
    }
};

// File times come from a coarse clock (one tick is a few milliseconds): a file changed twice
// within one tick, to the same size, keeps its identity. An identity is only trusted for a
// file whose last change is older than any tick, so that a later change must show.
bool settled(const FileIdentity& id)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const auto nanos = [](const timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; };
    const long long last = std::max(nanos(id.changed), nanos(id.modified));
    return nanos(now) - last > 50LL * 1000000LL;
}

enum class Entry { Regular, Missing, Other };

Entry identityOf(const std::string& path, FileIdentity& id)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Entry::Missing : Entry::Other;
    if (!S_ISREG(st.st_mode))
        return Entry::Other;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.modified = st.st_mtim;
    id.changed = st.st_ctim;
    return Entry::Regular;
}

// The top-level dictionary of a store, with an index of its keys.
struct Entries {
    PropertyListNode root;
    std::unordered_map<std::string, std::size_t> index;

    Entries() { root.kind = PropertyListNode::Kind::Dictionary; }
    // From a parsed dictionary; of a key that repeats, the last value counts.
    explicit Entries(PropertyListNode&& parsed)
    {
        root.kind = PropertyListNode::Kind::Dictionary;
        root.keys.reserve(parsed.keys.size());
        root.items.reserve(parsed.items.size());
        for (std::size_t i = 0; i < parsed.keys.size(); ++i)
            set(std::move(parsed.keys[i]), std::move(parsed.items[i]));
    }
    const PropertyListNode* find(const std::string& key) const
    {
        auto it = index.find(key);
        return it == index.end() ? nullptr : &root.items[it->second];
    }
    void set(std::string key, PropertyListNode value)
    {
        auto [it, inserted] = index.emplace(key, root.items.size());
        if (inserted) {
            root.keys.push_back(std::move(key));
            root.items.push_back(std::move(value));
        } else {
            root.items[it->second] = std::move(value);
        }
    }
    bool remove(const std::string& key)
    {
        auto it = index.find(key);
        if (it == index.end())
            return false;
        const std::size_t at = it->second;
        index.erase(it);
        const std::size_t last = root.items.size() - 1;
        if (at != last) {
            root.keys[at] = std::move(root.keys[last]);
            root.items[at] = std::move(root.items[last]);
            index[root.keys[at]] = at;
        }
        root.keys.pop_back();
        root.items.pop_back();
        return true;
    }
};

// The last reading of each store file in this process: its entries and the bytes they were
// read from (or written as), for the identity the file had then.
struct Reading {
    FileIdentity id;
    std::shared_ptr<const Entries> entries;
    std::shared_ptr<const std::string> bytes;
    // The identity alone proves the file unchanged: it was settled before the file was read.
    bool trusted = false;
};

class ReadingCache {
public:
    std::optional<Reading> find(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_readings.find(path);
        if (it == m_readings.end())
            return std::nullopt;
        return it->second;
    }
    // Taken out for a change, so that no other thread is answered from it meanwhile.
    std::optional<Reading> take(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_readings.find(path);
        if (it == m_readings.end())
            return std::nullopt;
        Reading reading = std::move(it->second);
        m_readings.erase(it);
        return reading;
    }
    void put(const std::string& path, Reading reading)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A process normally uses one store; many readings only come from tests and tools.
        if (m_readings.size() >= 8 && m_readings.count(path) == 0)
            m_readings.clear();
        m_readings[path] = std::move(reading);
    }
    // A reader lets go of cached entries here, so that a change that then finds itself their
    // only holder (see soleHolder()) is ordered after every read this reader made of them.
    void release(std::shared_ptr<const Entries>& entries)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        entries.reset();
    }
    // Whether the caller holds the only reference to entries taken out of the cache. Asked
    // under the lock readers let go under, so that a yes orders every reader's last read before
    // what the caller then does to them; no reader can take a new reference, the cache has none.
    bool soleHolder(const std::shared_ptr<const Entries>& entries)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return entries.use_count() == 1;
    }
    // True the first time a path is named: old temporary files are swept once per process.
    bool firstSweep(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_swept.insert(path).second;
    }

private:
    std::mutex m_mutex;
    std::map<std::string, Reading> m_readings;
    std::set<std::string> m_swept;
};

ReadingCache& cache()
{
    static ReadingCache* instance = new ReadingCache; // used until exit, by any thread
    return *instance;
}

enum class Load { Read, Missing, Unparsable, Failed };

// Reads and parses the file; Failed for a file that is there but cannot be read (or is not
// a regular file), which must never be replaced. On Read, `reading` holds the entries, and
// its identity when the file provably did not change while it was read.
Load loadEntries(const std::string& path, Reading& reading, bool& identified)
{
    identified = false;
    FileIdentity before;
    const Entry entry = identityOf(path, before);
    if (entry == Entry::Missing)
        return Load::Missing;
    if (entry == Entry::Other)
        return Load::Failed;
    const bool wasSettled = settled(before);
    RegularFile file = readRegularFile(path, kMaxStoreBytes);
    switch (file.status) {
    case RegularFile::Status::Read:
        break;
    case RegularFile::Status::Missing:
        return Load::Missing;
    case RegularFile::Status::TooLarge:
        return Load::Unparsable;
    default:
        return Load::Failed;
    }
    std::optional<PropertyListNode> root = parsePropertyList(file.bytes.data(), file.bytes.size());
    if (!root || root->kind != PropertyListNode::Kind::Dictionary)
        return Load::Unparsable;
    reading.entries = std::make_shared<Entries>(std::move(*root));
    reading.bytes = std::make_shared<const std::string>(std::move(file.bytes));
    FileIdentity after;
    if (identityOf(path, after) == Entry::Regular && after == before) {
        reading.id = after;
        reading.trusted = wasSettled;
        identified = true;
    }
    return Load::Read;
}

// The cached reading of path when it still holds for the file's identity `id`: by the
// identity alone once that is trusted, else by the file's bytes being those it was read from.
std::optional<Reading> validReading(const std::string& path, const FileIdentity& id, std::optional<Reading> reading)
{
    if (!reading || !(reading->id == id))
        return std::nullopt;
    if (reading->trusted)
        return reading;
    const bool wasSettled = settled(id);
    const RegularFile file = readRegularFile(path, kMaxStoreBytes);
    FileIdentity after;
    if (!file.read() || file.bytes != *reading->bytes || identityOf(path, after) != Entry::Regular || !(after == id))
        return std::nullopt;
    reading->trusted = wasSettled;
    return reading;
}

// A lock of the store's side file, held until the object goes away.
class StoreLock {
public:
    // Shared: only when the lock file is already there (a reader creates nothing).
    static StoreLock shared(const std::string& file)
    {
        return StoreLock(::open((file + ".lock").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK), LOCK_SH);
    }
    static StoreLock exclusive(const std::string& file)
    {
        return StoreLock(::open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600),
                         LOCK_EX);
    }
    bool held() const { return m_held; }

private:
    StoreLock(int fd, int operation) : m_fd(fd)
    {
        struct stat st {};
        if (!m_fd || ::fstat(m_fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
            return;
        while (::flock(m_fd.get(), operation) != 0) {
            if (errno != EINTR)
                return;
        }
        m_held = true;
    }
    FileDescriptor m_fd;
    bool m_held = false;
};

// Removes the temporary copies that writers of earlier versions left when they were killed
// (".<name>.XXXXXX", made by mkostemp). Only under the exclusive lock: every writer holds it
// while its temporary file exists, so any such file found then is left over.
void sweepLeftovers(const std::string& folder, const std::string& name)
{
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return;
    DIR* dir = ::fdopendir(fd.get());
    if (dir == nullptr)
        return;
    fd.release();
    const std::string prefix = "." + name + ".";
    while (const dirent* entry = ::readdir(dir)) {
        const std::string found = entry->d_name;
        if (found.size() != prefix.size() + 6 || found.compare(0, prefix.size(), prefix) != 0)
            continue;
        bool random = true;
        for (std::size_t i = prefix.size(); i < found.size(); ++i) {
            const char c = found[i];
            random = random && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
        }
        if (random)
            ::unlinkat(::dirfd(dir), found.c_str(), 0);
    }
    ::closedir(dir);
}

// Writes bytes as the new file. The data goes to an unnamed file first (it vanishes with a
// killed writer); only when it is whole on disk is it given the fixed temporary name and
// renamed over the file. A file system without unnamed files gets the named one directly;
// either way the next writer replaces what a killed one left under that name.
bool replaceFile(const std::string& folder, const std::string& file, const std::string& temporary,
                 const std::string& bytes)
{
    if (::unlink(temporary.c_str()) != 0 && errno != ENOENT)
        return false;
    bool named = false;
    FileDescriptor out(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (out && !(writeFully(out.get(), bytes.data(), bytes.size()) == bytes.size() && ::fsync(out.get()) == 0))
        return false;
    if (out) {
        const std::string self = "/proc/self/fd/" + std::to_string(out.get());
        named = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0;
    }
    if (!named) {
        out.reset(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!out)
            return false;
        if (!(writeFully(out.get(), bytes.data(), bytes.size()) == bytes.size() && ::fsync(out.get()) == 0)) {
            ::unlink(temporary.c_str());
            return false;
        }
    }
    const bool closed = ::close(out.release()) == 0;
    if (!closed || ::rename(temporary.c_str(), file.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename is durable once the folder is; a failure here leaves a complete file.
    syncFolder(folder);
    return true;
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
    const StoreLock lock = StoreLock::shared(m_file);
    FileIdentity id;
    if (identityOf(m_file, id) != Entry::Regular)
        return std::nullopt;
    std::optional<Reading> reading;
    if (lock.held()) {
        const std::optional<Reading> cached = cache().find(m_file);
        const bool wasTrusted = cached && cached->trusted;
        reading = validReading(m_file, id, cached);
        if (reading && reading->trusted && !wasTrusted)
            cache().put(m_file, *reading);
    }
    if (!reading) {
        Reading read;
        bool identified = false;
        if (loadEntries(m_file, read, identified) != Load::Read)
            return std::nullopt;
        // Without the lock a writer of another kind could be midway: keep nothing then.
        if (identified && lock.held())
            cache().put(m_file, read);
        reading = std::move(read);
    }
    std::optional<UserDefaults::Value> value;
    if (const PropertyListNode* node = reading->entries->find(key))
        value = PropertyDictionary::valueOf(*node);
    cache().release(reading->entries);
    return value;
}

namespace {

// One change to the file, made under the side file's lock. `change` edits the entries and
// answers whether anything needs writing; when nothing does, the file (even one that does
// not read) stays as it is.
bool transact(const std::string& folder, const std::string& file, const std::function<bool(Entries&)>& change)
{
    if (!FileManager::createDirectory(folder, true, nullptr))
        return false;
    const StoreLock lock = StoreLock::exclusive(file);
    if (!lock.held())
        return false;
    const std::string name = file.substr(folder.size() + 1);
    if (cache().firstSweep(file))
        sweepLeftovers(folder, name);

    FileIdentity id;
    const Entry entry = identityOf(file, id);
    if (entry == Entry::Other)
        return false;
    std::optional<Reading> reading = entry == Entry::Regular ? validReading(file, id, cache().take(file)) : std::nullopt;
    bool unreadable = false;
    if (!reading) {
        Reading read;
        bool identified = false;
        switch (loadEntries(file, read, identified)) {
        case Load::Read:
            break;
        case Load::Missing:
            break;
        case Load::Unparsable:
            unreadable = true;
            break;
        case Load::Failed:
            return false;
        }
        if (!read.entries)
            read.entries = std::make_shared<Entries>();
        else if (!identified)
            read.bytes.reset(); // nothing to keep for later calls
        reading = std::move(read);
    }
    // The entries are changed in place when no reader holds them any more; readers let go
    // under the cache's lock, which orders their last reads before this change's writes.
    std::shared_ptr<const Entries> shared = std::move(reading->entries);
    std::unique_ptr<Entries> entries = cache().soleHolder(shared)
                                           ? std::make_unique<Entries>(std::move(const_cast<Entries&>(*shared)))
                                           : std::make_unique<Entries>(*shared);
    shared.reset();
    if (!change(*entries)) {
        if (reading->bytes) {
            reading->entries = std::move(entries);
            cache().put(file, std::move(*reading));
        }
        return true;
    }
    auto bytes = std::make_shared<const std::string>(writeBinaryPropertyList(entries->root));

    // Keep what was there before anything replaces it; a name of its own each time, so
    // that no earlier kept file is replaced either.
    if (unreadable && ::rename(file.c_str(), (file + ".unreadable-" + globallyUniqueString()).c_str()) != 0)
        return false;
    if (!replaceFile(folder, file, folder + "/." + name + ".new", *bytes))
        return false;
    // Known by what was written: the next call proves the file unchanged by its bytes until
    // the file has settled.
    Reading written;
    if (identityOf(file, written.id) == Entry::Regular) {
        written.entries = std::move(entries);
        written.bytes = std::move(bytes);
        cache().put(file, std::move(written));
    }
    return true;
}

} // namespace

bool UserDefaults::setString(const std::string& key, const std::string& value)
{
    if (key.find('\0') != std::string::npos || value.find('\0') != std::string::npos)
        return false;
    return transact(m_folder, m_file, [&](Entries& entries) {
        PropertyListNode node;
        node.text = value;
        entries.set(key, std::move(node));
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
    return transact(m_folder, m_file, [&](Entries& entries) { return entries.remove(key); });
}

} // namespace qnl::platform
