#pragma once

// Two paths joined as the path library appends them: one "/" between them unless one is
// already there or either side is empty; a right part that begins with "/" is appended,
// never put in the left part's place. Nothing else is tidied.
//   "/a" + "b" => "/a/b"    "/a/" + "b" => "/a/b"    "/a" + "/b" => "/a/b"    "" + "b" => "b"
//
// Internal to the library (not installed). Thread-safe.

#include <boost/filesystem/path.hpp>

#include <string>

namespace qnl {

inline std::string joinedPath(const std::string& left, const std::string& right)
{
    boost::filesystem::path path(left);
    path /= right;
    return path.string();
}

} // namespace qnl
