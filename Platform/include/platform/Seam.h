#pragma once

// The one seam between the platform layer and the machine it reads.
//
// File-backed readers (sysfs, procfs, /etc) resolve their absolute paths below root(), which
// is "/" in production; tests point it at a fixture tree. Environment reads go through
// getEnv(), which reads the process environment unless a test installed a table. Both come
// from the installed overrides (Overrides.h: `root`, `environment`), which is also where a
// test sets them.
// Thread-safe to read, as the overrides are.

#include <optional>
#include <string>

namespace qnl::platform {

class Seam {
public:
    // Prefix for absolute system paths; "/" unless a test changed it.
    static const std::string& root();
    // root() joined with an absolute path: under root "/fx", "/proc/cpuinfo" => "/fx/proc/cpuinfo".
    static std::string path(const std::string& absolute);
    static std::optional<std::string> getEnv(const std::string& name);
};

} // namespace qnl::platform
