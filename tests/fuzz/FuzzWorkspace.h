#pragma once

// What every fuzz target shares: a temporary folder of its own, removed at exit, and the
// abort that tells the fuzzing engine about a wrong answer.

#include <boost/filesystem.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace qnl::fuzz {

// A new folder below TMPDIR (else /tmp), by its real path; removed with all it holds when
// the workspace ends. Targets keep one for the whole run (a static), not one per input.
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

// Names the wrong answer after the program ("os_release_fuzz: a value spans lines") and
// aborts, which the engine reports with the input that caused it.
[[noreturn]] inline void fail(const std::string& what)
{
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
    std::abort();
}

} // namespace qnl::fuzz
