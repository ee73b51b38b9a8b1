// Fuzz target for the os-release and machine-info readers, through the platform layer on a
// fixture root: the input before its first NUL byte is /etc/os-release, the rest
// /etc/machine-info. Every answer must follow from the fields the parser reports.

#include "platform/Host.h"
#include "platform/OsInfo.h"

#include "FuzzFixtureRoot.h"

#include <cstdint>
#include <map>
#include <string>

namespace {

// One or more capital letters, digits or underscores; a digit may come first.
bool validKey(const std::string& key)
{
    if (key.empty())
        return false;
    for (char c : key)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

// A missing key and an empty value both give empty text, so the fallbacks below treat them alike.
std::string field(const std::map<std::string, std::string>& fields, const char* key)
{
    const auto it = fields.find(key);
    return it == fields.end() ? std::string() : it->second;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const qnl::fuzz::FixtureRoot root;
    // The fixed identity makes the expected answers constant on whatever machine this runs. It is
    // static because the overrides keep a pointer to it from one input to the next.
    static const qnl::fuzz::FixedKernel kernel(
        qnl::platform::KernelIdentity{"Linux", "6.1.0-18-amd64", "x86_64", "box.example.com"});
    static qnl::test::ScopedOverrides overrides;
    overrides->kernel = &kernel;
    const auto [release, machineInfo] = qnl::fuzz::splitAtNul(data, size);
    // Both files are replaced for each input, before any reader is called, so that no answer comes
    // from the previous input.
    root.put("/etc/os-release", release);
    root.put("/etc/machine-info", machineInfo);

    const std::map<std::string, std::string> fields = qnl::platform::parseOsRelease(release);
    for (const auto& [key, value] : fields) {
        if (!validKey(key))
            qnl::fuzz::fail("a field with an invalid key: " + key);
        if (value.find('\n') != std::string::npos)
            qnl::fuzz::fail("a value spans lines");
    }

    const std::string pretty = field(fields, "PRETTY_NAME");
    const std::string name = field(fields, "NAME");
    // An empty PRETTY_NAME with NAME=Foo expects "Foo"; with neither set, the fixed kernel's
    // "Linux" is expected.
    const std::string expectedName = !pretty.empty() ? pretty : !name.empty() ? name : "Linux";
    if (qnl::platform::osName() != expectedName)
        qnl::fuzz::fail("osName is not PRETTY_NAME, else NAME, else the kernel's name");

    const std::string versionId = field(fields, "VERSION_ID");
    const std::string kernelPart = "kernel 6.1.0-18-amd64";
    // VERSION_ID=12 expects "12 (kernel 6.1.0-18-amd64)"; without it the kernel part stands alone,
    // with no parentheses.
    const std::string expectedVersion = versionId.empty() ? kernelPart : versionId + " (" + kernelPart + ")";
    if (qnl::platform::osVersion() != expectedVersion)
        qnl::fuzz::fail("osVersion does not follow VERSION_ID");

    // machine-info has the same KEY=value form, so the same parser serves. The fallback is the
    // fixed kernel's full host name, with its domain.
    const std::string prettyHost = field(qnl::platform::parseOsRelease(machineInfo), "PRETTY_HOSTNAME");
    if (qnl::platform::computerName() != (prettyHost.empty() ? "box.example.com" : prettyHost))
        qnl::fuzz::fail("computerName is not PRETTY_HOSTNAME, else the host name");
    return 0;
}
