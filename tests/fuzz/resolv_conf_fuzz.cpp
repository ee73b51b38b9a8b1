// Fuzz target for the DNS domain reader: the input is /etc/resolv.conf on a fixture root. The
// answer must be a word of a "search" or "domain" line (or the host name's tail), without a
// final dot, blanks or line ends.

#include "platform/Host.h"

#include "FuzzFixtureRoot.h"

#include <cstdint>
#include <optional>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const qnl::fuzz::FixtureRoot root;
    static const qnl::fuzz::FixedKernel kernel(
        qnl::platform::KernelIdentity{"Linux", "6.1.0", "x86_64", "box.fallback.example"});
    static qnl::test::ScopedOverrides overrides;
    overrides->kernel = &kernel;
    const std::string text(reinterpret_cast<const char*>(data), size);
    root.put("/etc/resolv.conf", text);

    const std::optional<std::string> domain = qnl::platform::dnsDomainName();
    if (!domain)
        qnl::fuzz::fail("no domain although the host name has one");
    if (domain->empty() || domain->front() == '.' || domain->back() == '.' ||
        domain->find("..") != std::string::npos)
        qnl::fuzz::fail("an empty domain, one with its final dot or with an empty label");
    if (domain->find_first_of(" \t\r\n") != std::string::npos)
        qnl::fuzz::fail("a domain holding a blank or a line end");
    if (*domain != "fallback.example" && text.find(*domain) == std::string::npos)
        qnl::fuzz::fail("a domain that is in neither the file nor the host name");
    if (text.find("search") == std::string::npos && text.find("domain") == std::string::npos &&
        *domain != "fallback.example")
        qnl::fuzz::fail("a domain from a file without a search or domain line");
    return 0;
}
