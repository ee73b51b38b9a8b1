// zipFiles and unzipFilesFromArchive against the zip and unzip programs, on 10, 100 and
// 1000 log-sized text files (32 KiB each), at the same compression level (zlib's default, 6),
// and extraction of 10 to 65,535 entries of 64 bytes. Measure a RelWithDebInfo build.
// The programs are started inside the timed loop, so their figures include a process start;
// all figures are wall-clock time.

#include "ArchiveUtils.h"

#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Handed to posix_spawn so that the child programs get this process's environment.
extern char** environ;

namespace fs = boost::filesystem;
using Quenlar::ArchiveUtils;

namespace {

// setCounters derives its byte totals from this size, so the input files must have exactly this
// length.
constexpr std::size_t kFileSize = 32 * 1024;
// Upper limit for the n of Inputs::first; a larger benchmark argument would run past the end of
// the file list.
constexpr int kMaxFiles = 1000;

// The text depends on size and seed alone, so repeated runs compress the same bytes, while
// different seeds keep the files from being copies of one another.
std::string logText(std::size_t size, unsigned seed)
{
    static const char* const levels[] = {"INFO ", "DEBUG", "WARN ", "ERROR"};
    static const char* const modules[] = {"Quenlar.Daemon", "Quenlar.Device", "Quenlar.Update", "Quenlar.Hid"};
    std::string text;
    unsigned state = seed * 2654435761u + 1;
    char line[160];
    while (text.size() < size) {
        // One generator step per line, wrapping in unsigned arithmetic; the fields read the same
        // state at different shifts and so need no further steps.
        state = state * 1103515245u + 12345u;
        // The longest possible line is 92 characters, so the buffer does not cut off the newline.
        std::snprintf(line, sizeof line, "2024-05-%02u %02u:%02u:%02u,%03u %s [%s] <%u> device 0x%04x answered %u in %u ms\n",
                      state % 28 + 1, (state >> 5) % 24, (state >> 9) % 60, (state >> 13) % 60, (state >> 3) % 1000,
                      levels[(state >> 17) % 4], modules[(state >> 19) % 4], (state >> 7) % 90000,
                      (state >> 11) & 0xffff, (state >> 15) % 512, (state >> 21) % 300);
        text += line;
    }
    // The loop overshoots by up to one line. Cutting it gives the exact size, usually ending in
    // mid-line; a 64-byte text is a single cut line.
    text.resize(size);
    return text;
}

// Owns the temporary folder that holds the source files, the archives and the extracted trees;
// destroying it removes them together.
struct Inputs {
    fs::path root;
    std::vector<std::string> files;

    Inputs()
    {
        // Each % becomes a random hexadecimal digit, which keeps simultaneous runs in separate
        // folders.
        root = fs::temp_directory_path() / fs::unique_path("qnl-archive-bench-%%%%%%%%");
        fs::create_directories(root / "in");
        for (int i = 0; i < kMaxFiles; ++i) {
            const std::string path = (root / "in" / ("Varnick" + std::to_string(i) + ".log")).string();
            // The unnamed stream is destroyed at the end of the statement, so the file is flushed
            // and closed before its path is stored.
            std::ofstream(path, std::ios::binary) << logText(kFileSize, static_cast<unsigned>(i));
            files.push_back(path);
        }
    }
    ~Inputs()
    {
        // The overload with an error code does not report a failed removal by throwing, which
        // would end the process from inside a destructor.
        boost::system::error_code ignored;
        fs::remove_all(root, ignored);
    }

    std::vector<std::string> first(int n) const { return {files.begin(), files.begin() + n}; }
    // The kind keeps the benchmarks' archives apart: "src" and 100 give src100.zip, which both
    // extraction benchmarks share.
    std::string archive(const std::string& kind, int n) const
    {
        return (root / (kind + std::to_string(n) + ".zip")).string();
    }
};

// The files are written on the first call and kept until the process exits. Callers reach this
// before their timed loop, so the setup is not measured.
const Inputs& inputs()
{
    static Inputs instance;
    return instance;
}

// posix_spawn does no PATH search of its own, so the full path is found here; an empty result
// means the program is not installed.
std::string findProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        const std::string candidate = folders.substr(start, end - start) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        // Steps past the colon. "/usr/bin:/bin" gives the ranges 0 to 8 and 9 to 13, then start is
        // 14 and the loop ends.
        start = end + 1;
    }
    return {};
}

// Starts the program, waits for it, and answers true just when it exits by itself with status 0.
// The arguments are taken by value because the spawn call wants writable char pointers; these
// point into argv, which must outlive the call.
bool run(std::vector<std::string> argv)
{
    std::vector<char*> args;
    for (auto& arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Discarding both output streams keeps the program's messages out of the benchmark report.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The error comes back as the return value, and there is then no child to wait for.
    if (rc != 0)
        return false;
    int status = 0;
    // A wait interrupted by a signal returns -1 and has to be repeated, or the child would be left
    // unreaped and status unset.
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Call after the timed loop, when the iteration count is final. Bytes are counted uncompressed,
// for packing and extraction alike.
void setCounters(benchmark::State& state, int n)
{
    state.SetItemsProcessed(state.iterations() * n);
    // The product needs 64 bits: 1000 files are 32,768,000 bytes an iteration, which passes the
    // signed 32-bit limit at the 66th.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * n * static_cast<std::int64_t>(kFileSize));
}

void BM_ZipFiles(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const auto files = inputs().first(n);
    const std::string archive = inputs().archive("lib", n);
    for (auto _ : state) {
        ::unlink(archive.c_str());
        ArchiveUtils::zipFiles(files, archive);
    }
    setCounters(state, n);
    // Read from the last iteration's archive, so that a speed difference can be weighed against
    // the compressed size.
    state.counters["archive_bytes"] = static_cast<double>(fs::file_size(archive));
}

void BM_ZipProgram(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::string zip = findProgram("zip");
    if (zip.empty()) {
        // SkipWithError marks the benchmark as failed but does not leave the function, so a return
        // must follow.
        state.SkipWithError("no zip program");
        return;
    }
    const std::string archive = inputs().archive("prog", n);
    // -6: zlib's default level; -X: no extra fields, as zipFiles writes; -j: flat names.
    std::vector<std::string> argv {zip, "-q", "-6", "-X", "-j", archive};
    for (const auto& file : inputs().first(n))
        argv.push_back(file);
    for (auto _ : state) {
        ::unlink(archive.c_str()); // zip would update an archive that is there
        if (!run(argv)) {
            state.SkipWithError("zip failed");
            return;
        }
    }
    setCounters(state, n);
    state.counters["archive_bytes"] = static_cast<double>(fs::file_size(archive));
}

void BM_UnzipFiles(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::string archive = inputs().archive("src", n);
    // The library may call this function several times while it settles the iteration count; the
    // archive is built once, outside the timing, by whichever extraction benchmark comes first.
    if (!fs::exists(archive))
        ArchiveUtils::zipFiles(inputs().first(n), archive);
    const std::string dest = (inputs().root / ("out-lib" + std::to_string(n))).string();
    for (auto _ : state) {
        // A new list per iteration keeps earlier results from piling up in it.
        std::vector<std::string> extracted;
        if (!ArchiveUtils::unzipFilesFromArchive(archive, extracted, dest, "")) {
            state.SkipWithError("extraction failed");
            return;
        }
        benchmark::DoNotOptimize(extracted.data());
    }
    setCounters(state, n);
}

void BM_UnzipProgram(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::string unzip = findProgram("unzip");
    if (unzip.empty()) {
        state.SkipWithError("no unzip program");
        return;
    }
    const std::string archive = inputs().archive("src", n);
    if (!fs::exists(archive))
        ArchiveUtils::zipFiles(inputs().first(n), archive);
    const std::string dest = (inputs().root / ("out-prog" + std::to_string(n))).string();
    for (auto _ : state) {
        // The destination survives between iterations, so -o is needed: without it unzip would
        // stop to ask before overwriting.
        if (!run({unzip, "-q", "-o", archive, "-d", dest})) {
            state.SkipWithError("unzip failed");
            return;
        }
    }
    setCounters(state, n);
}

// Many entries of 64 bytes, ours against unzip on the same archive, each into a fresh
// folder: what is left is the cost per file (finding the entry, creating and closing the
// file). Three rounds alternate the two; the figure is our median, with unzip's median and
// the ratio beside it.
void BM_UnzipSmallEntries(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::string unzip = findProgram("unzip");
    if (unzip.empty()) {
        state.SkipWithError("no unzip program");
        return;
    }
    const fs::path folder = inputs().root / ("small" + std::to_string(n));
    const std::string archive = (folder / "small.zip").string();
    // Built once for each n; the source files are dropped afterwards, since just the archive is
    // read from here on.
    if (!fs::exists(archive)) {
        fs::create_directories(folder / "in");
        std::vector<std::string> files;
        for (int i = 0; i < n; ++i) {
            files.push_back((folder / "in" / ("e" + std::to_string(i) + ".log")).string());
            std::ofstream(files.back()) << logText(64, static_cast<unsigned>(i));
        }
        ArchiveUtils::zipFiles(files, archive);
        fs::remove_all(folder / "in");
    }
    const std::string dest = (folder / "out").string();
    const auto seconds = [](auto from, auto to) { return std::chrono::duration<double>(to - from).count(); };
    // Sorts its own copy and takes the middle, so {5, 3, 4} gives 4. The list must not be empty.
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    for (auto _ : state) {
        std::vector<double> ours;
        std::vector<double> theirs;
        for (int round = 0; round < 3; ++round) {
            // Emptying the folder happens before the clock is read, so neither side pays for it or
            // for overwriting.
            fs::remove_all(dest);
            fs::create_directories(dest);
            std::vector<std::string> extracted;
            auto begin = std::chrono::steady_clock::now();
            const bool done = ArchiveUtils::unzipFilesFromArchive(archive, extracted, dest, "");
            ours.push_back(seconds(begin, std::chrono::steady_clock::now()));
            // The count is checked too, so that an incomplete extraction cannot pass for a fast
            // one.
            if (!done || extracted.size() != static_cast<std::size_t>(n)) {
                state.SkipWithError("extraction failed");
                return;
            }
            fs::remove_all(dest);
            fs::create_directories(dest);
            begin = std::chrono::steady_clock::now();
            const bool ran = run({unzip, "-q", "-o", archive, "-d", dest});
            theirs.push_back(seconds(begin, std::chrono::steady_clock::now()));
            if (!ran) {
                state.SkipWithError("unzip failed");
                return;
            }
        }
        state.SetIterationTime(median(ours));
        state.counters["unzip_ms"] = median(theirs) * 1e3;
        // Below 1 means the library was faster: 20 ms against 40 ms gives 0.5.
        state.counters["ratio"] = median(ours) / median(theirs);
    }
    fs::remove_all(dest);
    state.SetItemsProcessed(n);
}

} // namespace

// Wall-clock time is needed for a comparison with the programs, whose work happens in child
// processes and would be missing from this process's CPU time.
BENCHMARK(BM_ZipFiles)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZipProgram)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnzipFiles)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnzipProgram)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// One iteration is enough because the function repeats its own rounds. Manual time takes the
// figure given to SetIterationTime, which leaves out building the archive and clearing folders.
BENCHMARK(BM_UnzipSmallEntries)
    ->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Arg(65535)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
