#pragma once

// The account of the user the process runs for, and the members of the administrators' group.
//
// Look-ups go through the system's user and group databases with re-entrant calls
// (getpwuid_r, getgrnam_r), so they are safe from any thread. Tests replace the databases
// through Overrides::accounts (Overrides.h).

#include <optional>
#include <string>
#include <vector>

namespace qnl::platform {

struct GroupRecord {
    std::string name;
    std::vector<std::string> members; // the group's member list, in its order
};

class AccountSource {
public:
    virtual ~AccountSource() = default;
    // Login name of the account of the process's real user id; nothing when it has no record.
    virtual std::optional<std::string> currentUserName() const = 0;
    // The group record of that name; nothing when there is none.
    virtual std::optional<GroupRecord> group(const std::string& name) const = 0;
};

// Login name of the real user ("ann"); nothing when the user database has no record of it.
std::optional<std::string> currentUserName();

// The administrators' group: "admin" when the system has that group, else "sudo", else
// "wheel"; nothing when it has none of them.
std::optional<GroupRecord> administratorsGroup();

} // namespace qnl::platform
