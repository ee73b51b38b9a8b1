// Cost of one settings-store call against a store of N string entries, beside a peer doing
// the same work on the same file directly with libplist (the property-list library the
// build links), measured in one run on the same disk:
//
//   StoreGet/N        GetRegValueForKey, the file unchanged between calls
//   LibplistGet/N     read the file, plist_from_memory, look the key up
//   StoreSet/N        SetRegValueForKey of one key (the file written whole, flushed, renamed)
//   LibplistSet/N     read, plist_from_memory, set, plist_to_bin, write a temporary, fsync,
//                     rename: a safe whole-file write done directly
//   ReadShared/N      parsePropertyList of a binary array of N references to one string,
//                     which expands to N + 1 nodes (the kind of document the tree's cap is for)
//   LibplistShared/N  plist_from_memory of the same bytes
//
// Medians of 3: --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
// The build type is printed in the context lines.

#include "SettingsStore.h"
#include "ScopedOverrides.h"
#include "platform/PropertyList.h"

#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>

#include <plist/plist.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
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

// A binary array of n references to one string object.
std::string sharedArray(std::uint32_t n)
{
    std::string out = "bplist00";
    out += "\xAF\x12";
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((n >> shift) & 0xFF);
    out.append(n, '\x01');
    const std::uint64_t stringAt = out.size();
    out += "\x54same";
    const std::uint64_t table = out.size();
    for (const std::uint64_t offset : {std::uint64_t{8}, stringAt})
        for (int shift = 56; shift >= 0; shift -= 8)
            out += static_cast<char>((offset >> shift) & 0xFF);
    out += std::string(6, '\0') + "\x08\x01";
    for (const std::uint64_t v : {std::uint64_t{2}, std::uint64_t{0}, table})
        for (int shift = 56; shift >= 0; shift -= 8)
            out += static_cast<char>((v >> shift) & 0xFF);
    return out;
}

void ReadShared(benchmark::State& state)
{
    const std::string bytes = sharedArray(static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) {
        const auto root = qnl::platform::parsePropertyList(bytes.data(), bytes.size());
        if (!root)
            state.SkipWithError("not read");
        benchmark::DoNotOptimize(root);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void LibplistShared(benchmark::State& state)
{
    const std::string bytes = sharedArray(static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) {
        plist_t root = nullptr;
        plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
        if (root == nullptr)
            state.SkipWithError("not read");
        plist_free(root);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(ReadShared)->Arg(1 << 16)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(LibplistShared)->Arg(1 << 16)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);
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
