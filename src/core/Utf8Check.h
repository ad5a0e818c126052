// The strict UTF-8 check of the loader without decoding: the same sequences
// as the decoder accepts (Unicode's table of well-formed byte sequences, so
// no overlongs, surrogates or values above U+10FFFF), at vector speed. For the
// byte scan, which must still see every byte checked. Throws nothing.
#pragma once

#include <string_view>

namespace core {

// True when the bytes are whole, well-formed UTF-8 sequences; a sequence cut
// off at the end counts as ill-formed. NUL is a character like any other.
bool IsWellFormedUtf8(std::string_view bytes) noexcept;

} // namespace core
