// The strict UTF-8 check of the loader without decoding: the same sequences
// as the decoder accepts (Unicode's table of well-formed byte sequences, so
// no overlongs, surrogates or values above U+10FFFF), at vector speed. For the
// byte scan, which must still see every byte checked; it runs at the byte
// scan's level (CurrentByteScanLevel), with the same verdict at each. Throws
// nothing.
#pragma once

#include <cstddef>
#include <string_view>

namespace core {

// True when the bytes are whole, well-formed UTF-8 sequences; a sequence cut
// off at the end counts as ill-formed. NUL is a character like any other.
bool IsWellFormedUtf8(std::string_view bytes) noexcept;

// IsWellFormedUtf8 over bytes that arrive in pieces cut anywhere, inside a
// sequence too: holds the few bytes of a sequence that a piece cut off.
class Utf8StreamCheck {
public:
    // False once the bytes so far cannot begin well-formed UTF-8.
    bool Feed(std::string_view piece) noexcept;
    // After the last piece: false when the bytes end inside a sequence.
    bool Finish() noexcept;

private:
    char m_pending[4] = {};
    std::size_t m_pendingSize = 0;
};

} // namespace core
