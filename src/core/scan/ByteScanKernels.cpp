#include "core/scan/ByteScanKernels.h"

#include "core/scan/ByteScanCandidates.h"
#include "core/scan/ByteScanCheck.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace core::detail {

namespace {

// What a level brings to the scan: its two kernels of ByteScanCandidates.h,
// and whether a start is checked with SSE2 (CheckStart) or byte by byte.
struct ScalarLevel {
    static constexpr auto Classify = ClassifyScalar;
    static constexpr auto FindStarts = FindStartsScalar;
    static constexpr bool kVectorCheck = false;
};
#if defined(VELMORA_X86)
struct Sse2Level {
    static constexpr auto Classify = ClassifySse2;
    static constexpr auto FindStarts = FindStartsSse2;
    static constexpr bool kVectorCheck = true;
};
struct Avx2Level {
    static constexpr auto Classify = ClassifyAvx2;
    static constexpr auto FindStarts = FindStartsAvx2;
    static constexpr bool kVectorCheck = true;
};
#endif

// Most matches that start in a batch: each takes 7 bytes and one after.
constexpr std::size_t kMaxMatches = kBatchWindows * kStride / 8 + 1;

// Classifies the blocks of the batch whose first decided byte is `base`
// (BatchMasks says which bytes each holds): in place where a block holds only
// bytes of the span, otherwise a copy padded with zeros, neither digits nor
// full stops. Bytes outside the span are such zeros, the byte before it too,
// which each start checks on its own. The first two blocks are the last two
// of the batch before, so they are only classified for the first batch.
template <class Level>
[[gnu::always_inline]] inline void ClassifyBatch(const unsigned char* p, std::size_t n,
                                                 std::size_t base, BatchMasks& masks)
{
    constexpr std::size_t kBlocks = kBatchBlocks + 2;
    std::size_t from = 2;
    if (base == 0) {
        masks.digits[0] = 0;
        masks.dots[0] = 0;
        from = 1;
    } else {
        for (const auto kind : {&BatchMasks::digits, &BatchMasks::dots}) {
            (masks.*kind)[0] = (masks.*kind)[kBatchBlocks];
            (masks.*kind)[1] = (masks.*kind)[kBatchBlocks + 1];
        }
    }
    // Block b begins at base + 64 * b - 64 and lies in the span while it ends by n.
    const std::size_t whole = std::min(kBlocks, (n - base) / kBlockBytes + 1);
    if (whole > from)
        Level::Classify(p + base + from * kBlockBytes - kBlockBytes, whole - from, masks, from);
    for (std::size_t b = std::max(from, whole); b < kBlocks; ++b) {
        const std::size_t at = base + b * kBlockBytes - kBlockBytes;
        if (at < n) {
            unsigned char padded[kBlockBytes] = {};
            std::memcpy(padded, p + at, n - at);
            Level::Classify(padded, 1, masks, b);
        } else {
            masks.digits[b] = 0;
            masks.dots[b] = 0;
        }
    }
}

// The matches found in one batch, in text order.
struct BatchMatches {
    AddressKey keys[kMaxMatches];
    std::uint64_t begins[kMaxMatches];
    std::size_t count = 0;
};

// Decides every start the masks found in the batch, leftmost first: a start
// inside the match before it is passed over, and so is one from finalBefore
// on. `position` is where the next match may start, and moves past each.
template <class Level>
[[gnu::always_inline]] inline void
DecideStarts(const unsigned char* p, std::size_t n, int before, std::size_t base, std::size_t count,
             const WindowMasks& windows, const std::uint64_t* startBits, std::uint64_t nonEmpty,
             std::size_t finalBefore, std::size_t& position, BatchMatches& found)
{
    if (count < kBatchWindows)
        nonEmpty &= (std::uint64_t{1} << count) - 1;
    std::size_t matches = 0;
    for (; nonEmpty != 0; nonEmpty &= nonEmpty - 1) {
        const std::size_t w = static_cast<std::size_t>(std::countr_zero(nonEmpty));
        for (std::uint64_t bits = startBits[w]; bits != 0; bits &= bits - 1) {
            // Bit i of a window is the byte i - 1 of those it decides.
            const auto bit = static_cast<unsigned>(std::countr_zero(bits));
            const std::size_t start = base + w * kStride + bit - 1;
            AddressKey key = 0;
            std::size_t end = 0;
#if defined(VELMORA_X86)
            if (Level::kVectorCheck && start + 16 <= n)
                end = CheckStart(p, start, static_cast<unsigned>(windows.digits[w] >> bit) & 0xFFFF,
                                 static_cast<unsigned>(windows.dots[w] >> bit) & 0xFFFF, key);
            else
#endif
                end = MatchAt(p, n, start, key);
            const bool wordBefore = IsWordNeighbour(start > 0 ? p[start - 1] : before);
            const bool take = start >= position && start < finalBefore && end != 0 && !wordBefore;
            found.keys[matches] = key;
            found.begins[matches] = start;
            matches += take;
            position = take ? end : position;
        }
    }
    found.count = matches;
}

// The loop of every level, batch after batch: classify, search the masks,
// decide the starts, hand over the matches.
template <class Level>
[[gnu::always_inline]] inline std::size_t
ScanSpan(const unsigned char* p, std::size_t n, int before, bool moreFollows,
         std::vector<AddressKey>& keys, std::vector<std::uint64_t>* begins)
{
    // Matches starting before finalBefore do not depend on bytes after the span.
    const std::size_t finalBefore = !moreFollows ? n : n > kStartWindow ? n - kStartWindow : 0;
    std::size_t position = 0; // the next match starts here or later

    BatchMasks masks;
    WindowMasks windowMasks;
    std::uint64_t startBits[kBatchWindows];
    BatchMatches found;
    const std::size_t windows = (n + kStride - 1) / kStride;
    for (std::size_t first = 0; first < windows; first += kBatchWindows) {
        const std::size_t count = std::min(kBatchWindows, windows - first);
        const std::size_t base = first * kStride; // the first byte the batch decides
        ClassifyBatch<Level>(p, n, base, masks);
        const std::uint64_t nonEmpty = Level::FindStarts(masks, windowMasks, startBits);
        DecideStarts<Level>(p, n, before, base, count, windowMasks, startBits, nonEmpty,
                            finalBefore, position, found);
        keys.insert(keys.end(), found.keys, found.keys + found.count);
        if (begins != nullptr)
            begins->insert(begins->end(), found.begins, found.begins + found.count);
    }
    return std::max(position, finalBefore);
}

} // namespace

std::size_t ScanStrictBytesScalar(const unsigned char* p, std::size_t n, int before,
                                  bool moreFollows, std::vector<AddressKey>& keys,
                                  std::vector<std::uint64_t>* begins)
{
    return ScanSpan<ScalarLevel>(p, n, before, moreFollows, keys, begins);
}

#if defined(VELMORA_X86)
std::size_t ScanStrictBytesSse2(const unsigned char* p, std::size_t n, int before, bool moreFollows,
                                std::vector<AddressKey>& keys, std::vector<std::uint64_t>* begins)
{
    return ScanSpan<Sse2Level>(p, n, before, moreFollows, keys, begins);
}

// Compiled for AVX2 as a whole, so that the check of each start and the
// loop around it use the wider instructions too (three operands, BMI's bits).
VELMORA_AVX2_BMI std::size_t ScanStrictBytesAvx2(const unsigned char* p, std::size_t n, int before,
                                                 bool moreFollows, std::vector<AddressKey>& keys,
                                                 std::vector<std::uint64_t>* begins)
{
    return ScanSpan<Avx2Level>(p, n, before, moreFollows, keys, begins);
}
#endif

} // namespace core::detail
