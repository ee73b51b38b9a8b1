#pragma once

// Disk images and stub programs for the update-installation tests. Header-only.

#include "TestUtils.h"

#include <archive.h>
#include <archive_entry.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <vector>

namespace qnl::test {

struct ImageEntry {
    enum class Kind { File, Folder, Link, Fifo, CharDevice };
    Kind kind = Kind::File;
    std::string name;
    std::string data; // a file's contents, or a link's target
    int mode = 0;     // permission bits; 0: 0644 for files, 0755 for folders
};

inline ImageEntry file(std::string name, std::string data, int mode = 0)
{
    return {ImageEntry::Kind::File, std::move(name), std::move(data), mode};
}
inline ImageEntry folder(std::string name)
{
    return {ImageEntry::Kind::Folder, std::move(name), {}, 0};
}
inline ImageEntry link(std::string name, std::string target)
{
    return {ImageEntry::Kind::Link, std::move(name), std::move(target), 0};
}

// Writes an ISO 9660 image with Rock Ridge names; with joliet, a Joliet tree and volume id too.
// The volume id must not be empty (the writer cannot take that).
inline void writeIsoImage(const std::string& path, const std::string& volumeId, const std::vector<ImageEntry>& entries,
                          bool joliet = true)
{
    archive* a = archive_write_new();
    ASSERT_EQ(ARCHIVE_OK, archive_write_set_format_iso9660(a));
    ASSERT_EQ(ARCHIVE_OK, archive_write_set_option(a, "iso9660", "volume-id", volumeId.c_str()))
        << archive_error_string(a);
    if (!joliet) {
        ASSERT_EQ(ARCHIVE_OK, archive_write_set_option(a, "iso9660", "joliet", nullptr));
    }
    ASSERT_EQ(ARCHIVE_OK, archive_write_open_filename(a, path.c_str())) << archive_error_string(a);
    for (const ImageEntry& entry : entries) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, entry.name.c_str());
        switch (entry.kind) {
        case ImageEntry::Kind::File:
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_size(e, static_cast<la_int64_t>(entry.data.size()));
            break;
        case ImageEntry::Kind::Folder: archive_entry_set_filetype(e, AE_IFDIR); break;
        case ImageEntry::Kind::Link:
            archive_entry_set_filetype(e, AE_IFLNK);
            archive_entry_set_symlink(e, entry.data.c_str());
            break;
        case ImageEntry::Kind::Fifo: archive_entry_set_filetype(e, AE_IFIFO); break;
        case ImageEntry::Kind::CharDevice:
            archive_entry_set_filetype(e, AE_IFCHR);
            archive_entry_set_rdev(e, makedev(1, 3));
            break;
        }
        const int fallback = entry.kind == ImageEntry::Kind::Folder ? 0755 : 0644;
        archive_entry_set_perm(e, static_cast<mode_t>(entry.mode != 0 ? entry.mode : fallback));
        EXPECT_EQ(ARCHIVE_OK, archive_write_header(a, e)) << entry.name << ": " << archive_error_string(a);
        if (entry.kind == ImageEntry::Kind::File && !entry.data.empty())
            archive_write_data(a, entry.data.data(), entry.data.size());
        archive_entry_free(e);
    }
    ASSERT_EQ(ARCHIVE_OK, archive_write_close(a));
    archive_write_free(a);
}

inline std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Replaces every Rock Ridge name `from` by `to` (same length) in the image: the way to get
// names no writer would produce, such as "..".
inline void renameInImage(const std::string& path, const std::string& from, const std::string& to)
{
    ASSERT_EQ(from.size(), to.size());
    std::string bytes = readBytes(path);
    const std::string needle = std::string("NM") + static_cast<char>(5 + from.size()) + "\x01" + std::string(1, '\0') + from;
    std::size_t count = 0;
    for (std::size_t at = bytes.find(needle); at != std::string::npos; at = bytes.find(needle, at + 1)) {
        bytes.replace(at + 5, to.size(), to);
        ++count;
    }
    ASSERT_GT(count, 0u) << "no Rock Ridge name " << from;
    writeBytes(path, bytes);
}

// Sets the 32-byte volume identifier of the first descriptor of `type` (1 primary, 2 Joliet:
// `field` holds the raw bytes, space-padded here).
inline void setVolumeField(const std::string& path, int type, std::string field)
{
    std::string bytes = readBytes(path);
    for (std::size_t sector = 16; (sector + 1) * 2048 <= bytes.size(); ++sector) {
        const std::size_t at = sector * 2048;
        if (bytes.compare(at + 1, 5, "CD001") != 0 || static_cast<unsigned char>(bytes[at]) == 255)
            break;
        if (bytes[at] == static_cast<char>(type)) {
            const std::string pad = type == 2 ? std::string("\0 ", 2) : std::string(" ");
            while (field.size() < 32)
                field += pad;
            bytes.replace(at + 40, 32, field.substr(0, 32));
            writeBytes(path, bytes);
            return;
        }
    }
    FAIL() << "no volume descriptor of type " << type;
}

// UTF-16BE bytes of ASCII text.
inline std::string utf16be(const std::string& ascii)
{
    std::string out;
    for (char c : ascii) {
        out.push_back('\0');
        out.push_back(c);
    }
    return out;
}

// An executable shell script; missing parent folders are made.
inline void writeProgram(const std::string& path, const std::string& body)
{
    writeFile(path, "#!/bin/sh\n" + body);
    ASSERT_EQ(0, ::chmod(path.c_str(), 0755));
}

// A word for /bin/sh that stands for the text as it is.
inline std::string shellQuoted(const std::string& text)
{
    std::string word = "'";
    for (char c : text)
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

// A stub program that writes its arguments, each followed by NUL, to `record` (all at once),
// then exits with `status`.
inline void writeRecordingProgram(const std::string& path, const std::string& record, int status = 0)
{
    writeProgram(path, "printf '%s\\0' \"$@\" > " + shellQuoted(record + ".part") + " && mv " +
                           shellQuoted(record + ".part") + " " + shellQuoted(record) + "\nexit " +
                           std::to_string(status) + "\n");
}

// The arguments a recording program wrote, once the record is there (nullopt after the wait).
inline std::optional<std::vector<std::string>> recordedArguments(const std::string& record,
                                                                 std::chrono::seconds wait = std::chrono::seconds(0))
{
    const auto until = std::chrono::steady_clock::now() + wait;
    struct stat info {};
    while (::stat(record.c_str(), &info) != 0) {
        if (std::chrono::steady_clock::now() >= until)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string bytes = readBytes(record);
    std::vector<std::string> args;
    std::size_t start = 0;
    for (std::size_t nul; (nul = bytes.find('\0', start)) != std::string::npos; start = nul + 1)
        args.push_back(bytes.substr(start, nul - start));
    return args;
}

} // namespace qnl::test
