#pragma once

// The machine's local user accounts.
//
// On Linux these are the entries of /etc/passwd whose user id lies in UID_MIN..UID_MAX of
// /etc/login.defs (1000..60000 where that file does not set them): the accounts people log
// in with. System accounts (root, daemons, nobody) are left out, as the platform's own
// account list hides them. Both files are read through Seam::path.
//
// Thread-safe: every call reads the files anew; nothing is cached.

#include <string>
#include <vector>

namespace qnl::platform {

// POSIX names of the local user accounts, in the order of the account file. Empty when the
// file cannot be read. Malformed lines and NIS markers ("+", "-") are skipped.
std::vector<std::string> localUserNames();

// The names localUserNames() answers for these texts of the account file and of login.defs
// (empty when that file is missing). Looks at the texts alone.
std::vector<std::string> localUserNamesIn(const std::string& passwd, const std::string& loginDefs);

// The folder that holds the users' home folders, with a final "/": "/home/" below
// Seam::root().
std::string userHomeRoot();

} // namespace qnl::platform
