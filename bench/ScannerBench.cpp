// FindAddresses against AddressMatcher on 64 MiB of generated access log, both
// patterns. Throughput counts one byte per character of the log, which is the
// size of the file the text was read from.
#include "LogGenerator.h"
#include "core/AddressScanner.h"
#include "core/Utf.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using core::AddressPattern;

const std::u16string& LogText() {
    static const std::u16string text = core::FromUtf8(bench::GenerateLog(std::size_t{64} << 20));
    return text;
}

void Account(benchmark::State& state, std::size_t matches) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(LogText().size()));
    state.counters["matches"] = static_cast<double>(matches);
}

void FindAddressesWhole(benchmark::State& state, AddressPattern pattern, core::Engine engine) {
    const std::u16string& text = LogText();
    std::size_t matches = 0;
    for (auto _ : state) {
        const auto found = core::FindAddresses(text, pattern, engine);
        matches = found.size();
        benchmark::DoNotOptimize(found.data());
    }
    Account(state, matches);
}

void MatcherWhole(benchmark::State& state, AddressPattern pattern) {
    const std::u16string& text = LogText();
    core::AddressMatcher matcher(pattern);
    std::size_t matches = 0;
    for (auto _ : state) {
        matches = 0;
        matcher.Scan(text, 0, false, [&](const core::AddressMatch&) { ++matches; });
        benchmark::DoNotOptimize(matches);
    }
    Account(state, matches);
}

// As a file reader would: pieces of state.range(0) code units, cut anywhere.
void MatcherPieces(benchmark::State& state, AddressPattern pattern) {
    const std::u16string_view text = LogText();
    const auto pieceSize = static_cast<std::size_t>(state.range(0));
    core::AddressMatcher matcher(pattern);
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

// One loose match of 8 Mi digits arriving in 4 KiB pieces: the stream must not
// rescan the undecided match with every piece.
void LongLooseMatchInPieces(benchmark::State& state) {
    const std::u16string text = u"1.2.3.4." + std::u16string(std::size_t{8} << 20, u'7') + u" ";
    const std::u16string_view view = text;
    constexpr std::size_t kPiece = 4096;
    core::AddressMatcher matcher(AddressPattern::Loose);
    std::size_t length = 0;
    for (auto _ : state) {
        core::AddressStream stream(matcher);
        for (std::size_t offset = 0; offset < view.size(); offset += kPiece) {
            stream.Feed(view.substr(offset, kPiece), offset + kPiece >= view.size(),
                        [&](const core::AddressMatch& match) { length = match.text.size(); });
        }
        benchmark::DoNotOptimize(length);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
}
BENCHMARK(LongLooseMatchInPieces)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(FindAddressesWhole, Strict, AddressPattern::Strict, core::Engine::Jit)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FindAddressesWhole, StrictInterpreter, AddressPattern::Strict,
                  core::Engine::Interpreter)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FindAddressesWhole, Loose, AddressPattern::Loose, core::Engine::Jit)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MatcherWhole, Strict, AddressPattern::Strict)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MatcherWhole, Loose, AddressPattern::Loose)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MatcherPieces, Strict, AddressPattern::Strict)
    ->Arg(1 << 16)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MatcherPieces, Loose, AddressPattern::Loose)
    ->Arg(1 << 16)
    ->Unit(benchmark::kMillisecond);

} // namespace
