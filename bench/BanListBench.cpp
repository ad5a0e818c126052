// Building and encoding a ban list from a memo of 200,000 distinct addresses, the
// size a busy forum's list reaches after a large log, and saving it. Throughput
// counts the bytes of the document written.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "core/BanList.h"

namespace {

using core::BanListKind;

constexpr int kAddresses = 200'000;

const std::u16string& MemoText()
{
    static const std::u16string memo = [] {
        std::u16string text;
        for (int i = 0; i < kAddresses; ++i) {
            const std::string line = "10." + std::to_string((i >> 16) & 255) + "." +
                                     std::to_string((i >> 8) & 255) + "." +
                                     std::to_string(i & 255) + "\r\n";
            text.append(line.begin(), line.end());
        }
        return text;
    }();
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
void Save(benchmark::State& state)
{
    const auto document = core::BuildBanListDocument(MemoText(), u"Spam", BanListKind::Banned);
    const std::size_t bytes = core::EncodeBanListDocument(document).size();
    std::string folder = "/tmp/velmora-bench-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const std::string path = folder + "/banned_ips.xml";
    for (auto _ : state) {
        core::SaveBanListDocument(document, path);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes));
    ::unlink(path.c_str());
    ::rmdir(folder.c_str());
}

BENCHMARK_CAPTURE(BuildAndEncode, Discouraged, BanListKind::Discouraged)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BuildAndEncode, Banned, BanListKind::Banned)->Unit(benchmark::kMillisecond);
BENCHMARK(Save)->Unit(benchmark::kMillisecond);

} // namespace
