// Building and encoding a ban list from a memo of 200,000 distinct addresses, the
// size a busy forum's list reaches after a large log, and saving it; then the
// export of a million lines in its steps. Throughput counts the bytes of the
// document written.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "core/documents/BanList.h"
#include "core/scan/AddressKey.h"

namespace {

using core::BanListKind;

constexpr int kAddresses = 200'000;

// count distinct addresses, one a line, each line followed by CR LF.
std::u16string AddressLines(int count)
{
    std::u16string text;
    text.reserve(static_cast<std::size_t>(count) * 16);
    for (int i = 0; i < count; ++i) {
        const std::string line =
            std::to_string(10 + (i >> 24)) + "." + std::to_string((i >> 16) & 255) + "." +
            std::to_string((i >> 8) & 255) + "." + std::to_string(i & 255) + "\r\n";
        text.append(line.begin(), line.end());
    }
    return text;
}

const std::u16string& MemoText()
{
    static const std::u16string memo = AddressLines(kAddresses);
    return memo;
}

void BuildAndEncode(benchmark::State& state, BanListKind kind)
{
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string encoded =
            core::EncodeBanListDocument(core::BuildBanListDocument(MemoText(), u"Spam", kind));
        bytes = encoded.size();
        benchmark::DoNotOptimize(encoded.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes));
}

// Includes the fsync that makes the replacement safe, so it depends on the disk.
void SaveRepeatedly(benchmark::State& state, const core::BanListDocument& document,
                    const std::string& name)
{
    std::string folder = "/tmp/velmora-bench-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const std::string path = folder + "/" + name;
    for (auto _ : state) {
        core::SaveBanListDocument(document, path);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(document.EncodedSize()));
    ::unlink(path.c_str());
    ::rmdir(folder.c_str());
}

void Save(benchmark::State& state)
{
    SaveRepeatedly(state, core::BuildBanListDocument(MemoText(), u"Spam", BanListKind::Banned),
                   "banned_ips.xml");
}

// The export of a million-line list as the window does it, in its two steps:
// building the document from the memo's text, and saving it. The same list with
// one blank in it goes through the engine instead of the list scan, for
// comparison.
const std::u16string& MillionLines(bool plain)
{
    static const std::u16string list = AddressLines(1'000'000);
    static const std::u16string withBlank = [] {
        std::u16string text = list;
        text.back() = u' ';
        return text;
    }();
    return plain ? list : withBlank;
}

void BuildMillion(benchmark::State& state, BanListKind kind, bool plain)
{
    for (auto _ : state) {
        const auto document = core::BuildBanListDocument(MillionLines(plain), u"Spam", kind);
        benchmark::DoNotOptimize(document.EncodedSize());
    }
}

void SaveMillion(benchmark::State& state)
{
    SaveRepeatedly(
        state, core::BuildBanListDocument(MillionLines(true), u"Spam", BanListKind::Discouraged),
        "discouraged_ips.xml");
}

// The CLI's way: a loaded list of 4 M distinct addresses, as packed keys,
// written to a sink that only counts, on as many threads as the process may
// run on (taskset narrows them).
void WriteFromKeys(benchmark::State& state, BanListKind kind)
{
    class CountingSink final : public core::ByteSink {
    public:
        std::uint64_t bytes = 0;
        void Write(std::string_view piece) override
        {
            benchmark::DoNotOptimize(piece.data());
            bytes += piece.size();
        }
    };
    std::vector<core::AddressKey> keys;
    for (int i = 0; i < 4'000'000; ++i) {
        const std::string ip = std::to_string(10 + (i >> 16) % 200) + "." +
                               std::to_string((i >> 8) & 255) + "." + std::to_string(i & 255) +
                               "." + std::to_string(1 + (i >> 24));
        keys.push_back(core::PackAddress(std::u16string(ip.begin(), ip.end())));
    }
    const auto document = core::BuildBanListDocument(std::move(keys), u"Spam", kind);
    for (auto _ : state) {
        CountingSink sink;
        document.WriteTo(sink);
        benchmark::DoNotOptimize(sink.bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(document.EncodedSize()));
}

BENCHMARK_CAPTURE(WriteFromKeys, Discouraged, BanListKind::Discouraged)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WriteFromKeys, Banned, BanListKind::Banned)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BuildMillion, DiscouragedList, BanListKind::Discouraged, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BuildMillion, BannedList, BanListKind::Banned, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BuildMillion, DiscouragedThroughEngine, BanListKind::Discouraged, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BuildMillion, BannedThroughEngine, BanListKind::Banned, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(SaveMillion)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BuildAndEncode, Discouraged, BanListKind::Discouraged)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BuildAndEncode, Banned, BanListKind::Banned)->Unit(benchmark::kMillisecond);
BENCHMARK(Save)->Unit(benchmark::kMillisecond);

} // namespace
