#pragma once

// What every fuzz target shares: a temporary folder of its own, removed at exit, and the
// abort that tells the fuzzing engine about a wrong answer.

#include <boost/filesystem.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace qnl::fuzz {

// A new folder below TMPDIR (else /tmp), by its real path.
struct Workspace {
    std::string root;
    Workspace()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base == '/' ? base : "/tmp") + "/qnl-fuzz-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()) == nullptr)
            std::abort();
        root = boost::filesystem::canonical(buffer.data()).string();
    }
    ~Workspace()
    {
        boost::system::error_code ignored;
        boost::filesystem::remove_all(root, ignored);
    }
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
};

[[noreturn]] inline void fail(const char* target, const std::string& what)
{
    std::fprintf(stderr, "%s: %s\n", target, what.c_str());
    std::abort();
}

} // namespace qnl::fuzz
