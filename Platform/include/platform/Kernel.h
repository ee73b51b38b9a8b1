#pragma once

// Identity of the running kernel (uname).
//
// Thread-safe to read. setKernelSource() is a test hook: call it before the code under
// test runs.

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
// Installs a source that must outlive its use; null restores uname.
void setKernelSource(const KernelSource* fake);

} // namespace qnl::platform
