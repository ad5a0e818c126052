// The byte scan's first step: the text classified into masks of digits and
// full stops, in windows of 64 bytes, and the starts of matches found in the
// masks alone. A start found here may be none: the word boundaries and the
// values are left to the exact check (ByteScanCheck.h). One kernel per level
// for each half. Throws nothing.
//
// A window begins with the byte before the 48 bytes whose starts it decides,
// and holds the 15 bytes after them that decide those; so windows overlap,
// and each is decided on its own. Bit i of a window's masks stands for its
// byte i. The masks hold no word bytes: a letter or an underscore next to a
// run of numbers is rare, so the boundaries are cheaper checked at each start.
#pragma once

#include "core/scan/SimdTarget.h"

#include <cstddef>
#include <cstdint>

namespace core::detail {

// A start position s is decided by the bytes from s - 1 to s + 15: four
// numbers of up to three digits and three full stops fill s to s + 14, and the
// closing \b reads s + 15.
inline constexpr std::size_t kStartWindow = 15;

inline constexpr std::size_t kWindowBytes = 64;
inline constexpr std::size_t kStride = 48;       // the bytes a window decides
inline constexpr std::size_t kBatchWindows = 64; // windows classified per call
// Bits 1 to 48 of a window: the bytes whose starts it decides.
inline constexpr std::uint64_t kDecided = ((std::uint64_t{1} << kStride) - 1) << 1;

// The masks of a batch of windows, one array for each kind.
struct BatchMasks {
    std::uint64_t digits[kBatchWindows];
    std::uint64_t dots[kBatchWindows];
};

// Classifies the windows at p, p + kStride and so on into out from window
// `to` on; reads kWindowBytes bytes from each.
void ClassifyScalar(const unsigned char* p, std::size_t windows, BatchMasks& out, std::size_t to);
// The starts of matches in each window of the batch, bit i for byte i.
void FindStartsScalar(const BatchMasks& masks, std::uint64_t* starts);

#if defined(VELMORA_X86)
void ClassifySse2(const unsigned char* p, std::size_t windows, BatchMasks& out, std::size_t to);
void FindStartsSse2(const BatchMasks& masks, std::uint64_t* starts);
// Only where the processor has AVX2.
void ClassifyAvx2(const unsigned char* p, std::size_t windows, BatchMasks& out, std::size_t to);
void FindStartsAvx2(const BatchMasks& masks, std::uint64_t* starts);
#endif

} // namespace core::detail
