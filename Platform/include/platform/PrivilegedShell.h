#pragma once

// Shell commands run with administrator rights, asked for by a one-line script.
//
// The script language knows exactly one statement:
//
//     do shell script "<command>" with administrator privileges
//
// Words are separated by spaces or tabs, and the whole may be surrounded by white space.
// Inside the string literal a backslash starts an escape: \" and \\ stand for themselves,
// \n, \r and \t for line feed, carriage return and tab; any other escape, a missing word or
// anything more makes the script invalid.
//
// The command runs as `/bin/sh -c <command>`: directly when the process already has
// administrator rights (effective user id 0), else through the elevation program
// "/usr/bin/pkexec" (`pkexec /bin/sh -c <command>`), which asks the user. No other shell
// sees the command, so it is run exactly as the literal spells it. The call blocks until
// the shell has ended and its standard output is closed: a command that must run on sends
// itself to the background with its output redirected.
//
// Thread-safety: executeScript() may run on several threads at once. Tests replace the
// elevation program and the rights check through Overrides::elevationProgram and
// Overrides::alreadyAdministrator (Overrides.h).

#include <map>
#include <optional>
#include <string>

namespace qnl::platform {

class PrivilegedShell {
public:
    // Keys of the error information.
    static constexpr const char* messageKey = "message"; // what went wrong, or the command's standard error
    static constexpr const char* numberKey = "number";   // exit status of the shell (128 + signal), or -1

    // Runs the script. Answers the command's standard output when the shell ended with status
    // 0; else nullopt, and errorInfo (when not null) is replaced by the two keys above:
    // invalid script, elevation program or shell not startable, elevation refused, or a
    // command that failed.
    static std::optional<std::string> executeScript(const std::string& source,
                                                    std::map<std::string, std::string>* errorInfo);

    // The command that a valid script would run; nullopt for an invalid one.
    //   R"(do shell script "echo \"a\\b\"" with administrator privileges)" => R"(echo "a\b")"
    static std::optional<std::string> commandOfScript(const std::string& source);
};

} // namespace qnl::platform
