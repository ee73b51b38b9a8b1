#pragma once

// Identity of the running kernel (uname).
//
// Thread-safe to read. Tests replace uname through Overrides::kernel (Overrides.h).

#include <string>

namespace qnl::platform {

struct KernelIdentity {
    std::string name;    // "Linux"
    std::string release; // "6.1.0-18-amd64"
    std::string machine; // "x86_64"
    std::string nodeName = {}; // the host name, "box.example.com"
};

class KernelSource {
public:
    virtual ~KernelSource() = default;
    virtual KernelIdentity identity() const = 0;
};

// From the installed source, by default uname(2); all empty when uname fails.
KernelIdentity kernelIdentity();

} // namespace qnl::platform
