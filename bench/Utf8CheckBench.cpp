// Our strict UTF-8 check at each vector width against simdjson's validator,
// on 4 MiB (from the cache, one thread) of three kinds of text: the ASCII
// access log; the log with about 3 % of its characters two- or three-byte
// ones, as names and quotes in a forum's logs bring them; and mostly
// non-ASCII text, Cyrillic and CJK words with numbers and addresses between.
#include "LogGenerator.h"
#include "core/scan/ByteScanner.h"
#include "core/text/Utf8Check.h"

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

namespace {

constexpr std::size_t kSize = std::size_t{4} << 20;

enum class Text { Ascii, SomeNonAscii, MostlyNonAscii };

// Cut to at most kSize bytes after a line break.
std::string CutToSize(std::string text)
{
    text.resize(kSize);
    text.resize(text.rfind('\n') + 1);
    return text;
}

std::string SomeNonAscii()
{
    static constexpr std::string_view kCharacters[] = {"\xC3\xA9", "\xC3\xBC", "\xE2\x80\x94",
                                                       "\xE2\x82\xAC", "\xD0\x96"};
    const std::string log = bench::GenerateLog(kSize);
    std::string text;
    std::uint32_t state = 5;
    for (const char c : log) {
        state = state * 1664525u + 1013904223u;
        // Letters only, so that the addresses stay as they are.
        if ((state >> 8) % 16 == 0 && ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'))
            text += kCharacters[(state >> 16) % std::size(kCharacters)];
        else
            text += c;
    }
    return CutToSize(std::move(text));
}

std::string MostlyNonAscii()
{
    static constexpr std::string_view kWords[] = {
        "\xD0\x92\xD1\x85\xD0\xBE\xD0\xB4",                                 // Cyrillic
        "\xD0\xB0\xD0\xB4\xD1\x80\xD0\xB5\xD1\x81",                         // Cyrillic
        "\xD0\xB7\xD0\xB0\xD0\xB1\xD0\xBB\xD0\xBE\xD0\xBA\xD0\xB8\xD1\x80", // Cyrillic
        "\xE7\x99\xBB\xE5\xBD\x95\xE5\xA4\xB1\xE8\xB4\xA5",                 // CJK
        "\xE7\x94\xA8\xE6\x88\xB7",                                         // CJK
        "\xE8\xAE\xBA\xE5\x9D\x9B\xE7\xAE\xA1\xE7\x90\x86",                 // CJK
    };
    std::string text;
    std::uint32_t state = 9;
    while (text.size() < kSize + 4096) {
        state = state * 1664525u + 1013904223u;
        const std::uint32_t pick = (state >> 8) % 40;
        if (pick == 0)
            text += "198.51.100.";
        else if (pick == 1)
            text += "\n";
        else if (pick == 2)
            text += "2026 ";
        text += kWords[(state >> 16) % std::size(kWords)];
        text += ' ';
    }
    return CutToSize(std::move(text));
}

const std::string& Bytes(Text kind)
{
    static const std::string ascii = CutToSize(bench::GenerateLog(kSize + 4096));
    static const std::string some = SomeNonAscii();
    static const std::string most = MostlyNonAscii();
    return kind == Text::Ascii ? ascii : kind == Text::SomeNonAscii ? some : most;
}

template <typename Check> void Run(benchmark::State& state, Text kind, Check check)
{
    const std::string_view bytes = Bytes(kind);
    bool wellFormed = false;
    for (auto _ : state) {
        wellFormed = check(bytes);
        benchmark::DoNotOptimize(wellFormed);
    }
    if (!wellFormed)
        state.SkipWithError("not UTF-8");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes.size()));
    // The share of characters that are not ASCII, in per cent.
    std::size_t characters = 0;
    std::size_t nonAscii = 0;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        characters += (byte & 0xC0) != 0x80;
        nonAscii += byte >= 0xC0;
    }
    state.counters["non_ascii_%"] =
        100.0 * static_cast<double>(nonAscii) / static_cast<double>(characters);
}

void Ours(benchmark::State& state, Text kind, core::ByteScanLevel level)
{
    if (core::SetByteScanLevel(level) != level) {
        state.SkipWithError("the processor lacks this level");
        return;
    }
    Run(state, kind, [](std::string_view bytes) { return core::IsWellFormedUtf8(bytes); });
    core::SetByteScanLevel(core::BestByteScanLevel());
}

void Simdjson(benchmark::State& state, Text kind)
{
    Run(state, kind,
        [](std::string_view bytes) { return simdjson::validate_utf8(bytes.data(), bytes.size()); });
}

using core::ByteScanLevel;
BENCHMARK_CAPTURE(Ours, AsciiScalar, Text::Ascii, ByteScanLevel::Scalar);
BENCHMARK_CAPTURE(Ours, AsciiSse2, Text::Ascii, ByteScanLevel::Sse2);
BENCHMARK_CAPTURE(Ours, AsciiAvx2, Text::Ascii, ByteScanLevel::Avx2);
BENCHMARK_CAPTURE(Simdjson, Ascii, Text::Ascii);
BENCHMARK_CAPTURE(Ours, SomeNonAsciiScalar, Text::SomeNonAscii, ByteScanLevel::Scalar);
BENCHMARK_CAPTURE(Ours, SomeNonAsciiSse2, Text::SomeNonAscii, ByteScanLevel::Sse2);
BENCHMARK_CAPTURE(Ours, SomeNonAsciiAvx2, Text::SomeNonAscii, ByteScanLevel::Avx2);
BENCHMARK_CAPTURE(Simdjson, SomeNonAscii, Text::SomeNonAscii);
BENCHMARK_CAPTURE(Ours, MostlyNonAsciiScalar, Text::MostlyNonAscii, ByteScanLevel::Scalar);
BENCHMARK_CAPTURE(Ours, MostlyNonAsciiSse2, Text::MostlyNonAscii, ByteScanLevel::Sse2);
BENCHMARK_CAPTURE(Ours, MostlyNonAsciiAvx2, Text::MostlyNonAscii, ByteScanLevel::Avx2);
BENCHMARK_CAPTURE(Simdjson, MostlyNonAscii, Text::MostlyNonAscii);

} // namespace
