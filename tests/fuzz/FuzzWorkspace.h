#pragma once

// The temporary folder a fuzz target writes in: made once per process below TMPDIR (else
// /tmp), removed with everything in it at exit.

#include <boost/filesystem.hpp>

#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace qnl::fuzz {

struct FuzzWorkspace {
    std::string root;
    FuzzWorkspace()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/qnl-fuzz-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()) == nullptr)
            std::abort();
        root = buffer.data();
    }
    ~FuzzWorkspace()
    {
        boost::system::error_code ignored;
        boost::filesystem::remove_all(root, ignored);
    }
    FuzzWorkspace(const FuzzWorkspace&) = delete;
    FuzzWorkspace& operator=(const FuzzWorkspace&) = delete;
};

} // namespace qnl::fuzz
