#pragma once

// A file URL value: an absolute file-system path (UTF-8) and whether it names a folder.
// The path is kept without a trailing "/" (the root "/" excepted); the folder flag is what
// a URL's trailing "/" would say. Make one from a path with fileUrlWithPath() in
// FileManager.h, which turns relative paths absolute.
//
// Header-only value type; distinct values may be used from any thread.

#include <string>

namespace qnl::platform {

class FileUrl {
public:
    // `absolutePath` must start with "/"; trailing "/" characters are dropped.
    FileUrl(std::string absolutePath, bool isDirectory)
        : m_path(trimmed(std::move(absolutePath))), m_isDirectory(isDirectory)
    {
    }

    const std::string& path() const { return m_path; }
    bool isDirectory() const { return m_isDirectory; }

    // "/a/b" + "c" => "/a/b/c". Slashes around the component are not doubled.
    FileUrl appendingPathComponent(const std::string& component, bool isDirectory) const
    {
        std::string c = component;
        while (!c.empty() && c.front() == '/')
            c.erase(c.begin());
        if (c.empty())
            return FileUrl(m_path, isDirectory);
        return FileUrl(m_path == "/" ? "/" + c : m_path + "/" + c, isDirectory);
    }

    friend bool operator==(const FileUrl& a, const FileUrl& b)
    {
        return a.m_path == b.m_path && a.m_isDirectory == b.m_isDirectory;
    }

private:
    static std::string trimmed(std::string p)
    {
        while (p.size() > 1 && p.back() == '/')
            p.pop_back();
        return p;
    }

    std::string m_path;
    bool m_isDirectory;
};

} // namespace qnl::platform
