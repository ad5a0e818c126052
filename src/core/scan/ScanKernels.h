// The vector kernels of the byte scan (ByteScanner.h) and of the UTF-8 check
// (core/text/Utf8Check.h), one table per level, of which one is chosen once
// per process: the widest the processor runs, or the one VELMORA_BYTE_SCAN
// (scalar, sse2 or avx2) names. ChosenScanKernels throws core::Error when that
// variable names no level of this processor; nothing else here throws.
#pragma once

#include "core/scan/AddressKey.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace core {

// The vector width of a table. Each level gives the same results; Scalar is
// the portable one, Sse2 is always there on x86-64, Avx2 where the processor
// has it.
enum class ByteScanLevel { Scalar, Sse2, Avx2 };

struct ScanKernels {
    ByteScanLevel level;
    std::string_view name; // as VELMORA_BYTE_SCAN names the level
    // ScanStrictBytes over the n bytes at p.
    std::size_t (*scanStrictBytes)(const unsigned char* p, std::size_t n, int before,
                                   bool moreFollows, std::vector<AddressKey>& keys,
                                   std::vector<std::uint64_t>* begins);
    // IsWellFormedUtf8 over [p, end).
    bool (*isWellFormedUtf8)(const unsigned char* p, const unsigned char* end) noexcept;
};

// The widest level this processor runs.
ByteScanLevel BestByteScanLevel();

// The table in force. The first call decides, from VELMORA_BYTE_SCAN (unset
// or empty: the best level), and every later call gives the same table or
// the same error, so a load that begins with it fails as a whole.
const ScanKernels& ChosenScanKernels();

// The table VELMORA_BYTE_SCAN=value would choose, or the error it would give.
// Test seam: the choice itself reads the environment once.
const ScanKernels& ScanKernelsNamed(std::string_view value);

// Test seam, for tests, benchmarks and fuzz targets that run every level: the
// table of `level` (a level the processor lacks becomes the best it has) is
// the one in force from now on, process-wide, over what the environment
// chose. Returns the level in force.
ByteScanLevel SetByteScanLevel(ByteScanLevel level);
// The level of ChosenScanKernels; throws as it does.
ByteScanLevel CurrentByteScanLevel();

} // namespace core
