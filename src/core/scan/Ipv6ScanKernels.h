// The IPv6 byte scan of one span (ScanIpv6Bytes, Ipv6ByteScan.h) at each
// vector level: one loop, written once and instantiated with each level's
// search for colons. The table follows the level of ChosenScanKernels, so the
// choice of a level stays one. Throws nothing but std::bad_alloc.
#pragma once

#include "core/scan/Ipv6Address.h"
#include "core/scan/ScanKernels.h"
#include "core/scan/SimdTarget.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace core::detail {

using Ipv6ScanKernel = std::size_t (*)(const unsigned char* p, std::size_t n, int before,
                                       bool moreFollows, std::vector<Ipv6Address>& addresses,
                                       std::vector<std::uint64_t>* begins,
                                       std::vector<std::uint64_t>* ends);

// The kernel of a level (one the processor runs).
Ipv6ScanKernel Ipv6ScanKernelOf(ByteScanLevel level);

std::size_t ScanIpv6BytesScalar(const unsigned char* p, std::size_t n, int before, bool moreFollows,
                                std::vector<Ipv6Address>& addresses,
                                std::vector<std::uint64_t>* begins,
                                std::vector<std::uint64_t>* ends);
#if defined(VELMORA_X86)
std::size_t ScanIpv6BytesSse2(const unsigned char* p, std::size_t n, int before, bool moreFollows,
                              std::vector<Ipv6Address>& addresses,
                              std::vector<std::uint64_t>* begins, std::vector<std::uint64_t>* ends);
// Only where the processor has AVX2.
std::size_t ScanIpv6BytesAvx2(const unsigned char* p, std::size_t n, int before, bool moreFollows,
                              std::vector<Ipv6Address>& addresses,
                              std::vector<std::uint64_t>* begins, std::vector<std::uint64_t>* ends);
#endif

} // namespace core::detail
