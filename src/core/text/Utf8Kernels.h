// The UTF-8 check (IsWellFormedUtf8, Utf8Check.h) at each level, for the
// kernel tables (core/scan/ScanKernels.h): the bytes [p, end) are whole,
// well-formed sequences. Scalar and SSE2 check sequence by sequence and skip
// ASCII in blocks; AVX2 checks every byte by lookup tables.
#pragma once

#include "core/scan/SimdTarget.h"

namespace core::detail {

bool IsWellFormedUtf8Scalar(const unsigned char* p, const unsigned char* end) noexcept;
#if defined(VELMORA_X86)
bool IsWellFormedUtf8Sse2(const unsigned char* p, const unsigned char* end) noexcept;
// Only where the processor has AVX2.
bool IsWellFormedUtf8Avx2(const unsigned char* p, const unsigned char* end) noexcept;
#endif

} // namespace core::detail
