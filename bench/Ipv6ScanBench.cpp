// The IPv6 byte scan of a loader's worker over 64 MiB of generated access log
// in chunks of 256 KiB cut after a line break, at each vector width: on the
// log with every other client written as IPv6 in the forms servers log
// (LogGenerator.h: compressed, full, IPv4-mapped, the odd link-local one with
// its zone, some in brackets with a port), and
// on the plain IPv4 log, where it finds nothing and shows the cost of
// looking. Beside it the IPv4 byte scan and both scans in a row over the
// same chunks. One thread; throughput counts bytes of the log. The first
// 8 MiB of each log (the *8MiB cases) stay in the cache, as a chunk a worker
// has just read does, and show the scans' own cost.
#include "LogGenerator.h"
#include "core/scan/ByteScanner.h"
#include "core/scan/Ipv6ByteScan.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kChunk = std::size_t{256} << 10;
constexpr std::size_t kLogBytes = std::size_t{64} << 20;

const std::string& Ipv4Log()
{
    static const std::string bytes = bench::GenerateLog(kLogBytes);
    return bytes;
}

// The IPv4 log with the client of every other line written as IPv6.
const std::string& MixedLog()
{
    static const std::string bytes = bench::GenerateLog(kLogBytes, 1, true);
    return bytes;
}

// The log's chunks, each ending just after a line break.
std::vector<std::string_view> Chunks(std::string_view bytes)
{
    std::vector<std::string_view> cut;
    for (std::size_t from = 0; from < bytes.size();) {
        std::size_t to = bytes.find('\n', std::min(from + kChunk, bytes.size()) - 1);
        to = to == std::string_view::npos ? bytes.size() : to + 1;
        cut.push_back(bytes.substr(from, to - from));
        from = to;
    }
    return cut;
}

enum class Scan { Ipv6, Ipv4, Both };

void ByteScan(benchmark::State& state, bool mixed, Scan scan, core::ByteScanLevel level,
              std::size_t bytes)
{
    if (core::SetByteScanLevel(level) != level) {
        state.SkipWithError("the processor lacks this level");
        return;
    }
    const std::string_view log = std::string_view(mixed ? MixedLog() : Ipv4Log()).substr(0, bytes);
    const std::vector<std::string_view> chunks = Chunks(log);
    std::vector<core::Ipv6Address> addresses;
    std::vector<core::AddressKey> keys;
    std::size_t six = 0;
    std::size_t four = 0;
    for (auto _ : state) {
        six = 0;
        four = 0;
        int before = core::kTextStart;
        for (const std::string_view chunk : chunks) {
            if (scan != Scan::Ipv4) {
                addresses.clear();
                core::ScanIpv6Bytes(chunk, before, false, addresses);
                six += addresses.size();
            }
            if (scan != Scan::Ipv6) {
                keys.clear();
                core::ScanStrictBytes(chunk, before, false, keys);
                four += keys.size();
            }
            before = static_cast<unsigned char>(chunk.back());
        }
        benchmark::DoNotOptimize(six);
        benchmark::DoNotOptimize(four);
    }
    core::SetByteScanLevel(core::BestByteScanLevel());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(log.size()));
    state.counters["ipv6"] = static_cast<double>(six);
    state.counters["ipv4"] = static_cast<double>(four);
}

#define VELMORA_IPV6_BENCH_LEVELS(text, mixed, scan, bytes)                                        \
    BENCHMARK_CAPTURE(ByteScan, text##Scalar, mixed, scan, core::ByteScanLevel::Scalar, bytes)     \
        ->Unit(benchmark::kMillisecond);                                                           \
    BENCHMARK_CAPTURE(ByteScan, text##Sse2, mixed, scan, core::ByteScanLevel::Sse2, bytes)         \
        ->Unit(benchmark::kMillisecond);                                                           \
    BENCHMARK_CAPTURE(ByteScan, text##Avx2, mixed, scan, core::ByteScanLevel::Avx2, bytes)         \
        ->Unit(benchmark::kMillisecond)
#define VELMORA_IPV6_BENCH(text, mixed, bytes)                                                     \
    VELMORA_IPV6_BENCH_LEVELS(text##Ipv6, mixed, Scan::Ipv6, bytes);                               \
    VELMORA_IPV6_BENCH_LEVELS(text##Ipv4, mixed, Scan::Ipv4, bytes);                               \
    VELMORA_IPV6_BENCH_LEVELS(text##Both, mixed, Scan::Both, bytes)

constexpr std::size_t kCached = std::size_t{8} << 20;
VELMORA_IPV6_BENCH(HalfIpv6Log, true, kLogBytes);
VELMORA_IPV6_BENCH(Ipv4OnlyLog, false, kLogBytes);
VELMORA_IPV6_BENCH(HalfIpv6Log8MiB, true, kCached);
VELMORA_IPV6_BENCH(Ipv4OnlyLog8MiB, false, kCached);

} // namespace
