// FindAddresses against AddressMatcher on 64 MiB of generated access log, both
// patterns. Throughput counts one byte per character of the log, which is the
// size of the file the text was read from.
#include "LogGenerator.h"
#include "core/scan/AddressScanner.h"
#include "core/text/Utf.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using core::AddressPattern;

const std::u16string& LogText()
{
    static const std::u16string text = core::FromUtf8(bench::GenerateLog(std::size_t{64} << 20));
    return text;
}

void Account(benchmark::State& state, std::size_t matches)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(LogText().size()));
    state.counters["matches"] = static_cast<double>(matches);
}

void FindAddressesWhole(benchmark::State& state, AddressPattern pattern, core::Engine engine)
{
    const std::u16string& text = LogText();
    std::size_t matches = 0;
    for (auto _ : state) {
        const auto found = core::FindAddresses(text, pattern, engine);
        matches = found.size();
        benchmark::DoNotOptimize(found.data());
    }
    Account(state, matches);
}

void MatcherWhole(benchmark::State& state)
{
    const std::u16string& text = LogText();
    core::AddressMatcher matcher;
    std::size_t matches = 0;
    for (auto _ : state) {
        matches = 0;
        matcher.Scan(text, 0, false, [&](const core::AddressMatch&) { ++matches; });
        benchmark::DoNotOptimize(matches);
    }
    Account(state, matches);
}

// As a file reader would: pieces of state.range(0) code units, cut anywhere.
void MatcherPieces(benchmark::State& state)
{
    const std::u16string_view text = LogText();
    const auto pieceSize = static_cast<std::size_t>(state.range(0));
    core::AddressMatcher matcher;
    std::size_t matches = 0;
    for (auto _ : state) {
        matches = 0;
        core::AddressStream stream(matcher);
        for (std::size_t offset = 0; offset < text.size(); offset += pieceSize) {
            stream.Feed(text.substr(offset, pieceSize), offset + pieceSize >= text.size(),
                        [&](const core::AddressMatch&) { ++matches; });
        }
        benchmark::DoNotOptimize(matches);
    }
    Account(state, matches);
}

BENCHMARK_CAPTURE(FindAddressesWhole, Strict, AddressPattern::Strict, core::Engine::Jit)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FindAddressesWhole, StrictInterpreter, AddressPattern::Strict,
                  core::Engine::Interpreter)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FindAddressesWhole, Loose, AddressPattern::Loose, core::Engine::Jit)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(MatcherWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(MatcherPieces)->Arg(1 << 16)->Unit(benchmark::kMillisecond);

} // namespace
