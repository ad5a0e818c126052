// The byte scan's first step: the text classified into masks of digits and
// full stops, 64 bytes to a block, and the starts of matches found in the
// masks alone. A start found here may be none: the word boundaries and the
// values are left to the exact check (ByteScanCheck.h). One kernel per level
// for each half. Throws nothing.
//
// The blocks do not overlap, so each byte is classified once. The starts are
// searched in windows of 64 bits put together from two neighbouring blocks:
// a window begins with the byte before the 48 bytes whose starts it decides,
// and holds the 15 bytes after them that decide those; so windows overlap,
// and each is decided on its own. Bit i of a mask stands for its block's or
// window's byte i. The masks hold no word bytes: a letter or an underscore
// next to a run of numbers is rare, so the boundaries are cheaper checked at
// each start.
#pragma once

#include "core/scan/SimdTarget.h"

#include <cstddef>
#include <cstdint>

namespace core::detail {

// A start position s is decided by the bytes from s - 1 to s + 15: four
// numbers of up to three digits and three full stops fill s to s + 14, and the
// closing \b reads s + 15.
inline constexpr std::size_t kStartWindow = 15;

inline constexpr std::size_t kBlockBytes = 64;
inline constexpr std::size_t kWindowBytes = 64;
inline constexpr std::size_t kStride = 48;       // the bytes a window decides
inline constexpr std::size_t kBatchWindows = 64; // windows searched per call
// The blocks of the bytes a batch decides; four windows take three blocks.
inline constexpr std::size_t kBatchBlocks = kBatchWindows * kStride / kBlockBytes;
// Bits 1 to 48 of a window: the bytes whose starts it decides.
inline constexpr std::uint64_t kDecided = ((std::uint64_t{1} << kStride) - 1) << 1;

// The masks of a batch, one array for each kind. Block b holds the 64 bytes
// from 64 * (b - 1) after the batch's first decided byte: block 0 the 64
// before it, the last block the 64 after the batch. Window w, from 48 * w - 1
// on, is made of blocks 3 * (w / 4) + w % 4 and the one after it.
struct BatchMasks {
    std::uint64_t digits[kBatchBlocks + 2];
    std::uint64_t dots[kBatchBlocks + 2];
};

// The windows' masks, which the search leaves for the check of each start.
struct WindowMasks {
    std::uint64_t digits[kBatchWindows];
    std::uint64_t dots[kBatchWindows];
};

// Classifies the blocks at p, p + kBlockBytes and so on into out from block
// `to` on; reads kBlockBytes bytes from each.
void ClassifyScalar(const unsigned char* p, std::size_t blocks, BatchMasks& out, std::size_t to);
// Puts the batch's windows together and finds the starts of matches in each,
// bit i for byte i. Returns a bit for each window with a start.
std::uint64_t FindStartsScalar(const BatchMasks& masks, WindowMasks& windows,
                               std::uint64_t* starts);

#if defined(VELMORA_X86)
void ClassifySse2(const unsigned char* p, std::size_t blocks, BatchMasks& out, std::size_t to);
std::uint64_t FindStartsSse2(const BatchMasks& masks, WindowMasks& windows, std::uint64_t* starts);
// Only where the processor has AVX2.
void ClassifyAvx2(const unsigned char* p, std::size_t blocks, BatchMasks& out, std::size_t to);
std::uint64_t FindStartsAvx2(const BatchMasks& masks, WindowMasks& windows, std::uint64_t* starts);
#endif

} // namespace core::detail
