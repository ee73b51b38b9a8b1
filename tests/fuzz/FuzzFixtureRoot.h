#pragma once

// A fixture root for fuzz targets that feed files to the platform layer's readers: the
// folder of a Workspace, that Seam::root() points at. Each input rewrites the files it
// needs with put().

#include "FuzzWorkspace.h"
#include "platform/Kernel.h"
#include "ScopedOverrides.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qnl::fuzz {

class FixtureRoot {
public:
    FixtureRoot()
    {
        m_root = m_work.root;
        ::mkdir((m_root + "/etc").c_str(), 0755);
        m_overrides->root = m_root;
    }
    FixtureRoot(const FixtureRoot&) = delete;
    FixtureRoot& operator=(const FixtureRoot&) = delete;

    // Writes bytes to root + absolute ("/etc/passwd"), replacing what was there.
    void put(const std::string& absolute, const std::string& bytes) const
    {
        const std::string path = m_root + absolute;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            std::abort();
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                std::abort();
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    }

private:
    // Made before the root points at it and removed after the root is back at "/".
    Workspace m_work;
    std::string m_root;
    qnl::test::ScopedOverrides m_overrides;
};

// A kernel that always answers the same identity, so that answers derived from it are
// known to the target.
class FixedKernel final : public qnl::platform::KernelSource {
public:
    explicit FixedKernel(qnl::platform::KernelIdentity identity) : m_identity(std::move(identity)) {}
    qnl::platform::KernelIdentity identity() const override { return m_identity; }

private:
    qnl::platform::KernelIdentity m_identity;
};

// The input split at its first NUL byte: the text before it and the text after it (empty
// when there is none), so that one input can feed two files.
inline std::pair<std::string, std::string> splitAtNul(const std::uint8_t* data, std::size_t size)
{
    const std::string all(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = all.find('\0');
    if (nul == std::string::npos)
        return {all, std::string()};
    return {all.substr(0, nul), all.substr(nul + 1)};
}

} // namespace qnl::fuzz
