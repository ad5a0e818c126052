// The strict scan of a loader's worker over 64 MiB of generated access log, in
// chunks of 256 KiB cut after a line break: the byte scanner at each vector
// width against decoding each chunk to UTF-16 and running the prefilter and
// PCRE2 over it, with a plain copy of the bytes for scale. One thread;
// throughput counts bytes of the log. The 64 MiB come from memory each time;
// the scan of the first 8 MiB shows the scanner's own cost, as in a worker
// that scans a chunk it has just read.
#include "LogGenerator.h"
#include "core/scan/AddressScanner.h"
#include "core/scan/ByteScanner.h"
#include "core/text/TextDecoder.h"
#include "core/text/Utf8Check.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kChunk = std::size_t{256} << 10;

const std::string& LogBytes()
{
    static const std::string bytes = bench::GenerateLog(std::size_t{64} << 20);
    return bytes;
}

// The log's chunks, each ending just after a line break.
const std::vector<std::string_view>& Chunks()
{
    static const std::vector<std::string_view> chunks = [] {
        std::vector<std::string_view> cut;
        const std::string_view bytes = LogBytes();
        for (std::size_t from = 0; from < bytes.size();) {
            std::size_t to = bytes.find('\n', std::min(from + kChunk, bytes.size()) - 1);
            to = to == std::string_view::npos ? bytes.size() : to + 1;
            cut.push_back(bytes.substr(from, to - from));
            from = to;
        }
        return cut;
    }();
    return chunks;
}

void Account(benchmark::State& state, std::size_t matches)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(LogBytes().size()));
    state.counters["matches"] = static_cast<double>(matches);
}

void ByteScan(benchmark::State& state, core::ByteScanLevel level, std::size_t chunkCount)
{
    if (core::SetByteScanLevel(level) != level) {
        state.SkipWithError("the processor lacks this level");
        return;
    }
    const std::vector<std::string_view>& chunks = Chunks();
    chunkCount = std::min(chunkCount, chunks.size());
    std::vector<core::AddressKey> keys;
    std::size_t matches = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        matches = 0;
        bytes = 0;
        int before = core::kTextStart;
        for (std::size_t i = 0; i < chunkCount; ++i) {
            keys.clear();
            core::ScanStrictBytes(chunks[i], before, false, keys);
            before = static_cast<unsigned char>(chunks[i].back());
            matches += keys.size();
            bytes += chunks[i].size();
        }
        benchmark::DoNotOptimize(matches);
    }
    core::SetByteScanLevel(core::BestByteScanLevel());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes));
    state.counters["matches"] = static_cast<double>(matches);
}
constexpr std::size_t kAll = SIZE_MAX;
constexpr std::size_t kCached = (std::size_t{8} << 20) / kChunk;
BENCHMARK_CAPTURE(ByteScan, Scalar, core::ByteScanLevel::Scalar, kAll)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ByteScan, Sse2, core::ByteScanLevel::Sse2, kAll)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ByteScan, Avx2, core::ByteScanLevel::Avx2, kAll)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ByteScan, Scalar8MiB, core::ByteScanLevel::Scalar, kCached)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ByteScan, Sse28MiB, core::ByteScanLevel::Sse2, kCached)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ByteScan, Avx28MiB, core::ByteScanLevel::Avx2, kCached)
    ->Unit(benchmark::kMillisecond);

// What a worker did before: decode the chunk, then the prefilter and PCRE2.
void DecodeAndMatch(benchmark::State& state)
{
    core::AddressMatcher matcher;
    std::u16string text;
    std::size_t matches = 0;
    for (auto _ : state) {
        matches = 0;
        for (const std::string_view chunk : Chunks()) {
            text.clear();
            core::TextStreamDecoder decoder(core::TextEncoding::Ansi);
            decoder.Feed(chunk, text);
            decoder.Finish(text);
            matcher.Scan(text, 0, false, [&](const core::AddressMatch&) { ++matches; });
        }
        benchmark::DoNotOptimize(matches);
    }
    Account(state, matches);
}
BENCHMARK(DecodeAndMatch)->Unit(benchmark::kMillisecond);

// The UTF-8 check that must still see every byte of a UTF-8 log: on the
// ASCII log, and on the log with every space written as U+00A0 and every
// hyphen as U+2010, where most 16-byte blocks hold non-ASCII bytes.
void CheckUtf8(benchmark::State& state, bool nonAscii)
{
    static const std::string mixed = [] {
        std::string text;
        for (const char c : LogBytes()) {
            if (c == ' ')
                text += "\xC2\xA0";
            else if (c == '-')
                text += "\xE2\x80\x90";
            else
                text += c;
        }
        return text;
    }();
    const std::string_view bytes = nonAscii ? std::string_view(mixed) : LogBytes();
    bool wellFormed = false;
    for (auto _ : state) {
        wellFormed = core::IsWellFormedUtf8(bytes);
        benchmark::DoNotOptimize(wellFormed);
    }
    if (!wellFormed)
        state.SkipWithError("not UTF-8");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK_CAPTURE(CheckUtf8, Ascii, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CheckUtf8, NonAscii, true)->Unit(benchmark::kMillisecond);

// The same bytes copied chunk by chunk into one buffer, as a read does.
void CopyBytes(benchmark::State& state)
{
    std::string buffer(2 * kChunk, '\0');
    for (auto _ : state) {
        for (const std::string_view chunk : Chunks()) {
            std::memcpy(buffer.data(), chunk.data(), chunk.size());
            benchmark::ClobberMemory();
        }
    }
    Account(state, 0);
}
BENCHMARK(CopyBytes)->Unit(benchmark::kMillisecond);

} // namespace
