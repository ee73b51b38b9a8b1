// Cost of the string compressors against a plain zlib compress2 at the same level, over
// text (log-like, compressible) and noise (incompressible, several 32 KiB output steps).
//
//   GzipText / GzipNoise         compress_string_gzip
//   DeflateText / DeflateNoise   compress_string_deflate
//   Compress2Text / ...Noise     zlib's compress2(level 9) into a preallocated buffer

#include "ArchiveUtils.h"

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::string text(std::size_t size)
{
    std::string out;
    // The number varies from line to line (0, 919, 838, ...) and repeats after 1000 lines, as 7919
    // and 1000 share no factor.
    for (int i = 0; out.size() < size; ++i)
        out += "2024-05-01 10:00:00,123 [main] INFO  RefId:[line " + std::to_string(i * 7919 % 1000) + "] ok\n";
    out.resize(size);
    return out;
}

std::string noise(std::size_t size)
{
    // The fixed seed gives both sides of a comparison the same bytes on every run.
    std::mt19937 random(3);
    std::string out(size, '\0');
    for (char& c : out)
        c = static_cast<char>(random());
    return out;
}

// Input maker and compressor are template arguments, so each pair becomes a benchmark of its own.
// The input is made before the timing, but allocating the returned string is part of the figure,
// unlike in Compress2.
template <std::string (*Make)(std::size_t), std::string (*Compress)(const std::string&)>
void Library(benchmark::State& state)
{
    const std::string data = Make(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(Compress(data));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

template <std::string (*Make)(std::size_t)>
void Compress2(benchmark::State& state)
{
    const std::string data = Make(static_cast<std::size_t>(state.range(0)));
    // compressBound is zlib's worst case for this input size, so even noise that grows under
    // compression fits.
    std::vector<Bytef> out(compressBound(static_cast<uLong>(data.size())));
    for (auto _ : state) {
        // compress2 replaces length with the compressed size. Without this reset, the next
        // iteration would offer that smaller size as the buffer's capacity.
        uLongf length = static_cast<uLongf>(out.size());
        compress2(out.data(), &length, reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), 9);
        benchmark::DoNotOptimize(length);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// The sizes are 4 KiB and 1 MiB; the small one shows the fixed cost of a call more clearly.
BENCHMARK_TEMPLATE(Library, text, Quenlar::ArchiveUtils::compress_string_gzip)->Name("GzipText")->Arg(4096)->Arg(1 << 20);
BENCHMARK_TEMPLATE(Library, text, Quenlar::ArchiveUtils::compress_string_deflate)->Name("DeflateText")->Arg(4096)->Arg(1 << 20);
BENCHMARK_TEMPLATE(Compress2, text)->Name("Compress2Text")->Arg(4096)->Arg(1 << 20);
BENCHMARK_TEMPLATE(Library, noise, Quenlar::ArchiveUtils::compress_string_gzip)->Name("GzipNoise")->Arg(1 << 20);
BENCHMARK_TEMPLATE(Library, noise, Quenlar::ArchiveUtils::compress_string_deflate)->Name("DeflateNoise")->Arg(1 << 20);
BENCHMARK_TEMPLATE(Compress2, noise)->Name("Compress2Noise")->Arg(1 << 20);

} // namespace

BENCHMARK_MAIN();
