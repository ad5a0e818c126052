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

// The masks of the `count` windows of the batch whose first decided byte is
// `base`. Window w reads from base + w * kStride - 1: in place where it reads
// only bytes of the span, otherwise from a copy padded with zeros, neither
// digits nor full stops. The first window's copy has a zero for the byte
// before the span, which each start checks on its own. Windows past the text
// are classified too, as nothing, since the search reads every window.
template <class Level>
[[gnu::always_inline]] inline void ClassifyBatch(const unsigned char* p, std::size_t n,
                                                 std::size_t base, std::size_t count,
                                                 BatchMasks& masks)
{
    const std::size_t from = base == 0 ? 1 : 0;
    const std::size_t to =
        n + 1 < base + kWindowBytes
            ? from
            : std::max(from, std::min(count, (n + 1 - base - kWindowBytes) / kStride + 1));
    if (to > from)
        Level::Classify(p + base + from * kStride - 1, to - from, masks, from);
    const auto classifyPadded = [&](std::size_t w) {
        unsigned char padded[kWindowBytes] = {};
        const std::size_t at = base + w * kStride;
        if (w >= count) {
            // Past the text: nothing to find, but the masks are read.
        } else if (at == 0) {
            std::memcpy(padded + 1, p, std::min(kWindowBytes - 1, n));
        } else {
            std::memcpy(padded, p + at - 1, std::min(kWindowBytes, n + 1 - at));
        }
        Level::Classify(padded, 1, masks, w);
    };
    for (std::size_t w = 0; w < from; ++w)
        classifyPadded(w);
    for (std::size_t w = to; w < kBatchWindows; ++w)
        classifyPadded(w);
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
             const std::uint64_t* startBits, std::size_t finalBefore, std::size_t& position,
             BatchMatches& found)
{
    std::uint64_t nonEmpty = 0;
    for (std::size_t w = 0; w < count; ++w)
        nonEmpty |= std::uint64_t{startBits[w] != 0} << w;
    std::size_t matches = 0;
    for (; nonEmpty != 0; nonEmpty &= nonEmpty - 1) {
        const std::size_t w = static_cast<std::size_t>(std::countr_zero(nonEmpty));
        for (std::uint64_t bits = startBits[w]; bits != 0; bits &= bits - 1) {
            // Bit i of a window is the byte i - 1 of those it decides.
            const std::size_t start =
                base + w * kStride + static_cast<std::size_t>(std::countr_zero(bits)) - 1;
            AddressKey key = 0;
            std::size_t end = 0;
#if defined(VELMORA_X86)
            if (Level::kVectorCheck && start + 16 <= n)
                end = CheckStart(p, start, key);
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
std::size_t ScanSpan(const unsigned char* p, std::size_t n, int before, bool moreFollows,
                     std::vector<AddressKey>& keys, std::vector<std::uint64_t>* begins)
{
    // Matches starting before finalBefore do not depend on bytes after the span.
    const std::size_t finalBefore = !moreFollows ? n : n > kStartWindow ? n - kStartWindow : 0;
    std::size_t position = 0; // the next match starts here or later

    BatchMasks masks;
    std::uint64_t startBits[kBatchWindows];
    BatchMatches found;
    const std::size_t windows = (n + kStride - 1) / kStride;
    for (std::size_t first = 0; first < windows; first += kBatchWindows) {
        const std::size_t count = std::min(kBatchWindows, windows - first);
        const std::size_t base = first * kStride; // the first byte the batch decides
        ClassifyBatch<Level>(p, n, base, count, masks);
        Level::FindStarts(masks, startBits);
        DecideStarts<Level>(p, n, before, base, count, startBits, finalBefore, position, found);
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

// Not compiled for AVX2 itself: only the kernels it calls are.
std::size_t ScanStrictBytesAvx2(const unsigned char* p, std::size_t n, int before, bool moreFollows,
                                std::vector<AddressKey>& keys, std::vector<std::uint64_t>* begins)
{
    return ScanSpan<Avx2Level>(p, n, before, moreFollows, keys, begins);
}
#endif

} // namespace core::detail
