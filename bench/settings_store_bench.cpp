// Cost of one settings-store call against a store of N string entries, beside a peer doing
// the same work on the same file directly with libplist (the property-list library the
// build links), measured in one run on the same disk:
//
//   StoreGet/N        GetRegValueForKey, the file unchanged between calls
//   LibplistGet/N     read the file, plist_from_memory, look the key up
//   StoreSet/N        SetRegValueForKey of one key (the file written whole, flushed, renamed)
//   LibplistSet/N     read, plist_from_memory, set, plist_to_bin, write a temporary, fsync,
//                     rename: a safe whole-file write done directly
//
// Medians of 3: --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
// The build type is printed in the context lines.

#include "SettingsStore.h"
#include "ScopedOverrides.h"

#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>

#include <plist/plist.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifndef QNL_BUILD_TYPE
#define QNL_BUILD_TYPE "unknown"
#endif

namespace {

std::string g_home;

std::string storeFile()
{
    return g_home + "/Library/Preferences/settings_store_bench.plist";
}

// A fresh store of n entries "key<i>" = "value <i>", written through the store itself.
void fill(int n)
{
    boost::system::error_code ec;
    boost::filesystem::remove_all(g_home + "/Library", ec);
    // One write of all entries: the store is filled through its own writer by setting the
    // last key after placing the others with libplist (filling key by key would cost n Sets).
    plist_t dict = plist_new_dict();
    for (int i = 0; i + 1 < n; ++i)
        plist_dict_set_item(dict, ("key" + std::to_string(i)).c_str(),
                            plist_new_string(("value " + std::to_string(i)).c_str()));
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(dict, &xml, &length);
    boost::filesystem::create_directories(g_home + "/Library/Preferences");
    std::ofstream(storeFile(), std::ios::binary).write(xml, length);
    plist_to_xml_free(xml);
    plist_free(dict);
    std::wstring key = L"key" + std::to_wstring(n - 1);
    std::wstring value = L"value " + std::to_wstring(n - 1);
    Quenlar::SystemUtils::SetRegValueForKey(Quenlar::SystemUtils::RegTypeMachine, key, value);
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void StoreGet(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    fill(n);
    std::wstring key = L"key" + std::to_wstring(n / 2);
    std::wstring out;
    for (auto _ : state) {
        if (!Quenlar::SystemUtils::GetRegValueForKey(Quenlar::SystemUtils::RegTypeMachine, key, out))
            state.SkipWithError("value not found");
        benchmark::DoNotOptimize(out);
    }
}

void LibplistGet(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    fill(n);
    const std::string key = "key" + std::to_string(n / 2);
    for (auto _ : state) {
        const std::string bytes = readAll(storeFile());
        plist_t root = nullptr;
        plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
        char* text = nullptr;
        if (plist_t item = root ? plist_dict_get_item(root, key.c_str()) : nullptr)
            plist_get_string_val(item, &text);
        if (text == nullptr)
            state.SkipWithError("value not found");
        std::free(text);
        plist_free(root);
    }
}

void StoreSet(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    fill(n);
    std::wstring key = L"key" + std::to_wstring(n / 2);
    int round = 0;
    for (auto _ : state) {
        std::wstring value = L"changed " + std::to_wstring(round++);
        if (!Quenlar::SystemUtils::SetRegValueForKey(Quenlar::SystemUtils::RegTypeMachine, key, value))
            state.SkipWithError("set failed");
    }
}

void LibplistSet(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    fill(n);
    const std::string key = "key" + std::to_string(n / 2);
    const std::string temporary = g_home + "/Library/Preferences/.peer.plist.new";
    int round = 0;
    for (auto _ : state) {
        const std::string bytes = readAll(storeFile());
        plist_t root = nullptr;
        plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
        if (root == nullptr) {
            state.SkipWithError("unreadable");
            break;
        }
        plist_dict_set_item(root, key.c_str(), plist_new_string(("changed " + std::to_string(round++)).c_str()));
        char* out = nullptr;
        uint32_t length = 0;
        plist_to_bin(root, &out, &length);
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const bool written = fd >= 0 && ::write(fd, out, length) == static_cast<ssize_t>(length) && ::fsync(fd) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!written || ::rename(temporary.c_str(), storeFile().c_str()) != 0)
            state.SkipWithError("write failed");
        plist_to_bin_free(out);
        plist_free(root);
    }
}

} // namespace

BENCHMARK(StoreGet)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(LibplistGet)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(StoreSet)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(LibplistSet)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/qnl-store-bench-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr)
        return 1;
    g_home = buffer.data();
    qnl::test::ScopedOverrides overrides;
    overrides->environment = qnl::test::Environment{{"HOME", g_home}};
    benchmark::AddCustomContext("build", QNL_BUILD_TYPE);
    benchmark::AddCustomContext("store folder", g_home);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    boost::system::error_code ec;
    boost::filesystem::remove_all(g_home, ec);
    return 0;
}
