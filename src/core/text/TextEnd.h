// The rule that a text ends at its first NUL, as the platform's strings do:
// nothing behind it is text, whatever the encoding (a NUL code unit in
// UTF-16). Bytes of UTF-8 behind it are still checked (TextDecoder.h).
// Nothing here throws.
#pragma once

#include <cstddef>
#include <string_view>

namespace core {

inline constexpr char32_t kTextEnd = 0;

// Where the text in `units` ends, or npos when it goes on past them.
template <class Char> constexpr std::size_t FindTextEnd(std::basic_string_view<Char> units)
{
    return units.find(static_cast<Char>(kTextEnd));
}

// The units up to the text's end.
template <class Char>
constexpr std::basic_string_view<Char> BeforeTextEnd(std::basic_string_view<Char> units)
{
    return units.substr(0, FindTextEnd(units));
}

} // namespace core
