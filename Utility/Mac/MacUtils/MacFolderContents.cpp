// Folder listing, whole-file reading and in-memory compression for the host processes.

#include "ArchiveUtils.h"

#include "LogWriter.h"

#include <boost/filesystem.hpp>

#include <zlib.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <stdexcept>

namespace Quenlar {

namespace fs = boost::filesystem;

namespace {

// Both texts go to the log writer as the source of a warning. They are typed by hand, so a changed
// method signature needs its text changed here too.
const char kListSource[] = "static std::vector<std::string> Quenlar::ArchiveUtils::getFilesInDirectory(const std::string &)";
const char kContentsSource[] = "static std::string Quenlar::ArchiveUtils::getFileContents(const std::string &)";

constexpr std::size_t kOutputStep = 32768;

void warn(const std::string& message, const char* source)
{
    LogWriter_warn(message.c_str(), source, "<>");
}

// Closes the file on every way out of the reader, exceptions included. unique_ptr skips the
// deleter for a null pointer, so fclose never receives one.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

enum class Wrapper { Gzip, Zlib };

// Packs the whole input in one go, with the wrapper as the only difference between the two public
// methods. Empty input still yields a complete stream with header and trailer, so the result is
// not empty.
std::string compress(const std::string& data, Wrapper wrapper)
{
    // zlib counts its input in 32 bits; larger input is refused rather than cut.
    if (data.size() > std::numeric_limits<uInt>::max())
        throw std::runtime_error("Exception during zlib compression: input of 4 GiB or more");

    z_stream stream{};
    if (wrapper == Wrapper::Gzip) {
        // Adding 16 to the 15-bit window size makes zlib write a gzip header and trailer; plain
        // deflateInit writes the zlib ones.
        if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("deflateInit2 failed while compressing.");
    } else {
        if (deflateInit(&stream, Z_BEST_COMPRESSION) != Z_OK)
            throw std::runtime_error("deflateInit failed while compressing.");
    }

    // zlib only reads the input; its interface just lacks the const.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());

    std::string result;
    const std::unique_ptr<char[]> buffer(new char[kOutputStep]);
    int answer = Z_OK;
    do {
        stream.next_out = reinterpret_cast<Bytef*>(buffer.get());
        stream.avail_out = static_cast<uInt>(kOutputStep);
        // Z_FINISH fits from the first call because all input is present. Z_OK then means the
        // buffer filled before the end, so another pass is due.
        answer = deflate(&stream, Z_FINISH);
        // total_out counts from the start of the stream, so subtracting what is stored leaves this
        // pass's share. For 70000 bytes of output the passes append 32768, 32768 and 4464.
        if (result.size() < stream.total_out)
            result.append(buffer.get(), stream.total_out - result.size());
    } while (answer == Z_OK);

    // The message points into the stream's own storage, which deflateEnd may free.
    const std::string message = stream.msg != nullptr ? stream.msg : "";
    // Comes before the check so that the throw below does not leak the stream's state.
    deflateEnd(&stream);
    if (answer != Z_STREAM_END)
        throw std::runtime_error("Exception during zlib compression: (" + std::to_string(answer) + ") " + message);
    return result;
}

} // namespace

// Lists one level only, in the iterator's unsorted order. Failure also gives an empty list, told
// apart from an empty folder only by the warning.
std::vector<std::string> ArchiveUtils::getFilesInDirectory(const std::string& folder)
{
    boost::system::error_code error;
    const fs::file_status status = fs::status(folder, error);
    if (error || !fs::is_directory(status)) {
        warn("Destion path does not exist or is not a directory: " + folder, kListSource);
        return {};
    }

    // Both "/tmp" and "/tmp/" lead to "/tmp/a.txt".
    const std::string prefix = !folder.empty() && folder.back() == '/' ? folder : folder + "/";
    std::vector<std::string> files;
    try {
        for (fs::directory_iterator it(folder), end; it != end; ++it) {
            const std::string path = prefix + it->path().filename().string();
            // status follows links, so a link to a folder is left out and a link to a file is
            // kept.
            if (!fs::is_directory(fs::status(path)))
                files.push_back(path);
        }
    } catch (...) {
        // Whatever broke the walk, a partial list would look complete to the caller.
        warn("Exception while checking path: " + folder + ". Authentication required?", kListSource);
        return {};
    }
    return files;
}

std::string ArchiveUtils::getFileContents(const std::string& path)
{
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "r"));
    if (!file) {
        warn("Error opening file: " + path, kContentsSource);
        return std::string();
    }
    std::string contents;
    char block[8192];
    for (;;) {
        const std::size_t count = std::fread(block, 1, sizeof block, file.get());
        contents.append(block, count);
        // A file of exactly 8192 bytes takes a second read, which returns 0 and ends the loop.
        if (count < sizeof block)
            break;
    }
    return contents;
}

std::string ArchiveUtils::compress_string_gzip(const std::string& data)
{
    return compress(data, Wrapper::Gzip);
}

std::string ArchiveUtils::compress_string_deflate(const std::string& data)
{
    return compress(data, Wrapper::Zlib);
}

} // namespace Quenlar
