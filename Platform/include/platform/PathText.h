#pragma once

// Path operations on platform strings. They work on the text alone and never touch the
// file system. Thread-safe (expandingTildeInPath reads HOME and the user database).

#include "PlatformString.h"

#include <optional>
#include <string>

namespace qnl::platform {

// HOME when it is an absolute path; nothing when it is unset, empty or relative (a relative
// home would put the user's files below the current folder, whichever that is).
//   HOME=/home/ann => "/home/ann"      HOME=rel/dir => nothing
std::optional<std::string> homeFromEnvironment();

// A leading "~" or "~/..." becomes the current user's home folder (HOME, else, when HOME is
// unset or empty, the user database), "~name/..." that user's home folder. Answers the text
// unchanged when there is no leading tilde or the home folder is unknown; a home folder that
// is not an absolute path (a relative HOME included) is unknown.
//   "~/Library" => "/home/ann/Library"
PlatformString expandingTildeInPath(const PlatformString& path);

// Expands a leading tilde, drops empty and "." components and the final "/", and in an
// absolute path resolves each ".." against the component before it (lexically; ".." at
// the root stays at the root). Relative paths keep their "..".
//   "/A.app/Contents/Resources/.." => "/A.app/Contents"
//   "/a/b/../.." => "/"          "a//./b/" => "a/b"
PlatformString standardizingPath(const PlatformString& path);

// path + "/" + component, without doubling "/" on either side; an empty path gives the
// component alone.   "/tmp/" + "x" => "/tmp/x"
PlatformString appendingPathComponent(const PlatformString& path, const PlatformString& component);

// The text after the last "." of the last component (final "/" ignored); empty when that
// component has no dot.   "/A/Foo.APP/" => "APP", "/a.b/plugin" => "", "x.tar.gz" => "gz"
PlatformString pathExtension(const PlatformString& path);

} // namespace qnl::platform
