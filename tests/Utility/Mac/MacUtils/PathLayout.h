/*
 * Lets a test choose where a program and its shared library lie on disk, and then ask that program
 * questions. installHost returns the path that runHost takes; installLibrary adds the library
 * where the layout needs it; runHost passes the printed text through parseAnswers. treeOf lists
 * what is on disk afterwards. The functions share no state, so the layout lives in the folders
 * alone.
 */
#pragma once

// Builds application and SDK layouts around a copy of the path host program, runs it and
// reads its "key=value" answers.

#include "TestUtils.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace qnl::test {

// Copies the host program to dir/name, executable.
inline std::string installHost(const std::string& dir, const std::string& name = "paths_host")
{
    namespace fs = boost::filesystem;
    fs::create_directories(dir);
    const std::string target = dir + "/" + name;
    fs::copy_file(hostProgram("paths_host"), target, fs::copy_options::overwrite_existing);
    // Sets the mode to exactly 0755, whatever the source file had.
    fs::permissions(target, fs::owner_all | fs::group_read | fs::group_exe | fs::others_read | fs::others_exe);
    return target;
}

// Copies the shared library into dir under its soname.
inline void installLibrary(const std::string& dir)
{
    namespace fs = boost::filesystem;
    fs::create_directories(dir);
    // The dynamic loader looks for a library by its soname, so the copy must bear that name.
    fs::copy_file(QNL_SHARED_LIBRARY, dir + "/" + QNL_LIBRARY_SONAME, fs::copy_options::overwrite_existing);
}

using Answers = std::map<std::string, std::string>;

// Splits at the first '=', so "a=b=c" gives "b=c" for a. Lines without '=' are skipped, and the
// last of repeated keys wins.
inline Answers parseAnswers(const std::string& output)
{
    Answers answers;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos)
            answers[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return answers;
}

inline Answers runHost(const std::string& program, const std::vector<std::string>& arguments,
                       const std::map<std::string, std::optional<std::string>>& environment = {},
                       int* exitCode = nullptr, std::string* output = nullptr)
{
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const ProcessResult result = runProcess(argv, environment);
    // Passing exitCode leaves the verdict to the caller; without it, a non-zero code fails the
    // test.
    if (exitCode != nullptr)
        *exitCode = result.exitCode;
    else
        EXPECT_EQ(0, result.exitCode) << result.output;
    if (output != nullptr)
        *output = result.output;
    return parseAnswers(result.output);
}

// Every path below root, relative, sorted.
inline std::vector<std::string> treeOf(const std::string& root)
{
    namespace fs = boost::filesystem;
    std::vector<std::string> entries;
    // With an error code, a missing root gives an empty list instead of an exception.
    boost::system::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path().string().substr(root.size()));
    std::sort(entries.begin(), entries.end());
    return entries;
}

} // namespace qnl::test
