// The strict UTF-8 check of the loader without decoding: the same sequences
// as the decoder accepts (Unicode's table of well-formed byte sequences,
// Unicode.h, so no overlongs, surrogates or values above U+10FFFF), at vector
// speed. For the byte scan, which must still see every byte checked; it runs
// at the byte scan's level (ChosenScanKernels, core/scan/ScanKernels.h), with
// the same verdict at each. Throws nothing but the error of that level's
// choice: IsWellFormedUtf8 on each call, Utf8StreamCheck when it is made.
#pragma once

#include "core/scan/ScanKernels.h"

#include <cstddef>
#include <string_view>

namespace core {

// True when the bytes are whole, well-formed UTF-8 sequences; a sequence cut
// off at the end counts as ill-formed. NUL is a character like any other.
bool IsWellFormedUtf8(std::string_view bytes);

// IsWellFormedUtf8 over bytes that arrive in pieces cut anywhere, inside a
// sequence too: holds the few bytes of a sequence that a piece cut off.
// Checks with the kernels chosen when it is made.
class Utf8StreamCheck {
public:
    Utf8StreamCheck() : m_kernels(&ChosenScanKernels()) {}

    // False once the bytes so far cannot begin well-formed UTF-8.
    bool Feed(std::string_view piece) noexcept;
    // After the last piece: false when the bytes end inside a sequence.
    bool Finish() noexcept;

private:
    bool Check(std::string_view bytes) const noexcept;

    const ScanKernels* m_kernels;
    char m_pending[4] = {};
    std::size_t m_pendingSize = 0;
};

} // namespace core
