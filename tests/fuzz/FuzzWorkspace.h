#pragma once

// The temporary folder a fuzz target works in: made below TMPDIR (else /tmp) when the target
// starts, removed with everything in it when the process ends normally.

#include <boost/filesystem.hpp>

#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace qnl::fuzz {

struct Workspace {
    std::string root;
    Workspace()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/qnl-fuzz-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()) == nullptr)
            std::abort();
        root = buffer.data();
    }
    ~Workspace()
    {
        boost::system::error_code ignored;
        boost::filesystem::remove_all(root, ignored);
    }
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
};

} // namespace qnl::fuzz
