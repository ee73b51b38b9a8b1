/*
 * Finds the name of the user running this process and the group of administrators, from the
 * system's account database or from an override when one is set. A lookup fills a buffer owned by
 * the caller and is repeated with twice the size while the record does not fit. A missing record
 * and a failed lookup both come back as nullopt.
 */
#include "platform/CurrentUser.h"

#include "platform/Overrides.h"

#include <cerrno>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace qnl::platform {
namespace {

// Buffers grow until the record fits; large groups can need far more than the suggested size.
constexpr std::size_t kFirstBuffer = 4096;
// Doubling from 4096 reaches this size exactly at the thirteenth try, the last one.
constexpr std::size_t kLargestBuffer = 16 * 1024 * 1024;

class SystemAccounts final : public AccountSource {
public:
    std::optional<std::string> currentUserName() const override
    {
        // The real user, not the effective one: a set-uid program still reports who started it.
        const uid_t uid = ::getuid();
        for (std::size_t size = kFirstBuffer; size <= kLargestBuffer; size *= 2) {
            std::vector<char> buffer(size);
            passwd entry{};
            passwd* found = nullptr;
            const int rc = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
            if (rc == ERANGE)
                continue;
            // An unknown user is not an error to getpwuid_r: it returns 0 and leaves found null.
            if (rc != 0 || found == nullptr || found->pw_name == nullptr)
                return std::nullopt;
            return std::string(found->pw_name);
        }
        return std::nullopt;
    }

    std::optional<GroupRecord> group(const std::string& name) const override
    {
        for (std::size_t size = kFirstBuffer; size <= kLargestBuffer; size *= 2) {
            std::vector<char> buffer(size);
            struct group entry {};
            struct group* found = nullptr;
            const int rc = ::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
            if (rc == ERANGE)
                continue;
            if (rc != 0 || found == nullptr)
                return std::nullopt;
            GroupRecord record;
            // The record's strings lie in buffer, so they are copied out before it goes.
            record.name = found->gr_name != nullptr ? found->gr_name : name;
            // The array ends with a null pointer. Users who have this as their primary group need
            // not be listed in it.
            for (char** member = found->gr_mem; member != nullptr && *member != nullptr; ++member)
                record.members.emplace_back(*member);
            return record;
        }
        return std::nullopt;
    }
};

const SystemAccounts g_system;

const AccountSource& source()
{
    const AccountSource* fake = overrides().accounts;
    return fake != nullptr ? *fake : g_system;
}

} // namespace

std::optional<std::string> currentUserName()
{
    return source().currentUserName();
}

std::optional<GroupRecord> administratorsGroup()
{
    // The first group that exists wins, even one without members: where both "sudo" and "wheel"
    // exist, "sudo" is returned.
    for (const char* name : {"admin", "sudo", "wheel"}) {
        if (std::optional<GroupRecord> record = source().group(name))
            return record;
    }
    return std::nullopt;
}

} // namespace qnl::platform
