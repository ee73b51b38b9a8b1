// Fuzz target for the local account list: the input before its first NUL byte is
// /etc/passwd, the rest /etc/login.defs, on a fixture root. Every name answered must be the
// first field of one of the account file's lines, in the file's order, never a comment or a
// NIS marker.

#include "platform/UserAccounts.h"

#include "FuzzFixtureRoot.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const qnl::fuzz::FixtureRoot root;
    const auto [passwd, loginDefs] = qnl::fuzz::splitAtNul(data, size);
    root.put("/etc/passwd", passwd);
    root.put("/etc/login.defs", loginDefs);

    const std::vector<std::string> names = qnl::platform::localUserNames();
    // Each name is the start of a line of its own, later than the previous name's line.
    std::size_t from = 0;
    for (const std::string& name : names) {
        if (name.empty() || name.find_first_of(":\n") != std::string::npos)
            qnl::fuzz::fail("a name that is no first field: " + name);
        if (name[0] == '#' || name[0] == '+' || name[0] == '-')
            qnl::fuzz::fail("a comment or NIS marker taken as an account: " + name);
        std::size_t at = from;
        for (;;) {
            if (at > passwd.size())
                qnl::fuzz::fail("a name out of the file's order: " + name);
            if (passwd.compare(at, name.size() + 1, name + ":") == 0)
                break;
            const std::size_t end = passwd.find('\n', at);
            at = end == std::string::npos ? passwd.size() + 1 : end + 1;
        }
        const std::size_t end = passwd.find('\n', at);
        from = end == std::string::npos ? passwd.size() + 1 : end + 1;
    }
    return 0;
}
