#pragma once

// Persistent named values of one defaults domain, kept in a property list:
// <folder>/<domain>.plist, the standard folder being ~/Library/Preferences. Files are written
// in the binary form, which holds every string exactly; XML files (as earlier versions wrote
// them) and binary files are both read.
//
// Values keep their type: a change rewrites the file with every other entry as it was
// (numbers, booleans, dates, data, arrays and dictionaries included). Each change is
// written out before the call returns: under an exclusive lock of the side file
// <domain>.plist.lock, the current file is read, changed, written to an unnamed temporary
// file in the same folder, flushed to disk, given a name and renamed over the old one, so
// readers see either the old or the new file, concurrent writers (threads or processes) lose
// no change, and a writer killed midway leaves no copy behind.
// A regular file that does not read as a dictionary is renamed aside to
// "<domain>.plist.unreadable-<unique>" before a change writes a new one; it is never
// overwritten. Anything else at the path (a folder, a FIFO, a device) reads as no file, and
// changes fail, leaving it as it is. Reads never change the file.
//
// A process keeps its last reading of each file and uses it again only while the file is
// provably the same one (same device, inode, size, change and modification times, checked
// under the shared lock, and last changed longer ago than the file times' resolution): a
// value set by another process, or a change in place by another program, is seen by the
// next call.
//
// Keys and string values are UTF-8 without zero bytes.
// Thread-safe: an object holds only its file's name; every call works on the file.

#include "platform/PropertyList.h"

#include <optional>
#include <string>

namespace qnl::platform {

class UserDefaults {
public:
    using Value = PropertyDictionary::Value;

    // The defaults of this process: the domain is the main bundle's identifier
    // (CFBundleIdentifier of its information dictionary), else the process name; the
    // folder is ~/Library/Preferences. nullopt when the home folder is unknown or neither
    // name is usable as a file name.
    static std::optional<UserDefaults> standard();

    // The domain name the standard defaults use: the bundle identifier when it is a
    // usable file name (not empty, not "." or "..", no "/" and no zero byte), else the
    // process name under the same rule; nullopt when neither is.
    //   ("com.example.tool", "tool") => "com.example.tool"   (nullopt, "tool") => "tool"
    //   ("../x", "tool") => "tool"
    static std::optional<std::string> domainFor(const std::optional<std::string>& bundleIdentifier,
                                                const std::string& processName);

    UserDefaults(std::string folder, std::string domain);

    const std::string& domain() const { return m_domain; }
    // <folder>/<domain>.plist
    const std::string& filePath() const { return m_file; }

    // The value under key; nullopt when there is none, or the file is missing or does not
    // read. Nested collections, dates and data are answered as PropertyDictionary::Other.
    std::optional<Value> objectForKey(const std::string& key) const;

    // Stores a string under key, replacing any value of any type. Creates the folder when
    // it is missing. False, with the file as it was, when key or value holds a zero byte
    // or the file cannot be read, locked or written.
    bool setString(const std::string& key, const std::string& value);

    // Removes key. True when it is no longer there (also when it never was; the file is
    // then left untouched). False when the key holds a zero byte or the change cannot be
    // written.
    bool removeObject(const std::string& key);

private:
    std::string m_folder;
    std::string m_domain;
    std::string m_file;
};

} // namespace qnl::platform
