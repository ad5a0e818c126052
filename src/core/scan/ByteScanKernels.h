// The byte scan of one span (ScanStrictBytes, ByteScanner.h) at each level,
// for the kernel tables (ScanKernels.h): one loop over batches of windows,
// written once and instantiated with each level's classifying and search.
// Throws nothing but std::bad_alloc.
#pragma once

#include "core/scan/AddressKey.h"
#include "core/scan/SimdTarget.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace core::detail {

std::size_t ScanStrictBytesScalar(const unsigned char* p, std::size_t n, int before,
                                  bool moreFollows, std::vector<AddressKey>& keys,
                                  std::vector<std::uint64_t>* begins);
#if defined(VELMORA_X86)
std::size_t ScanStrictBytesSse2(const unsigned char* p, std::size_t n, int before, bool moreFollows,
                                std::vector<AddressKey>& keys, std::vector<std::uint64_t>* begins);
// Only where the processor has AVX2.
std::size_t ScanStrictBytesAvx2(const unsigned char* p, std::size_t n, int before, bool moreFollows,
                                std::vector<AddressKey>& keys, std::vector<std::uint64_t>* begins);
#endif

} // namespace core::detail
