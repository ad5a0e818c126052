// Reading compressed logs and matching the list rules. GzipReader's
// throughput counts decompressed bytes (what the loader then scans), for a
// generated log compressed as gzip -6 and logrotate do it. The range lookup
// runs a list of the size a 1 GiB log leaves (170 000 addresses) against
// 100 000 exclusion ranges, the largest table the rules are measured with.
#include <benchmark/benchmark.h>

#include "GzipSample.h"
#include "LogGenerator.h"
#include "core/load/GzipReader.h"
#include "core/rules/AddressRanges.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

void BM_GzipReader(benchmark::State& state)
{
    static const std::string log = bench::GenerateLog(std::size_t{64} << 20);
    static const std::string compressed = testing_support::GzipMember(log);
    constexpr std::size_t kPiece = std::size_t{256} << 10;
    std::string buffer(kPiece, '\0');
    for (auto _ : state) {
        std::size_t at = 0;
        core::GzipReader reader(
            [&](char* out, std::size_t capacity) {
                const std::size_t n = std::min(capacity, compressed.size() - at);
                compressed.copy(out, n, at);
                at += n;
                return n;
            },
            u"bench.gz");
        std::uint64_t bytes = 0;
        while (const std::size_t got = reader.Read(buffer.data(), buffer.size())) {
            bytes += got;
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * log.size()));
    state.counters["ratio"] =
        static_cast<double>(log.size()) / static_cast<double>(compressed.size());
}
BENCHMARK(BM_GzipReader)->Unit(benchmark::kMillisecond);

void BM_RangeTableLookup(benchmark::State& state)
{
    std::mt19937 random(7);
    std::vector<core::AddressRange> ranges;
    for (int i = 0; i < 100000; ++i) {
        ranges.push_back(core::CidrRange(static_cast<std::uint32_t>(random()),
                                         static_cast<unsigned>(24 + random() % 9)));
    }
    const core::AddressRangeTable table(ranges);
    std::vector<std::uint32_t> list(170000);
    for (auto& address : list) {
        address = static_cast<std::uint32_t>(random());
    }
    for (auto _ : state) {
        std::size_t hits = 0;
        for (const std::uint32_t address : list) {
            hits += table.Contains(address);
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * list.size()));
}
BENCHMARK(BM_RangeTableLookup)->Unit(benchmark::kMillisecond);

} // namespace
