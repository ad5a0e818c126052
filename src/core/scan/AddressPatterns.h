// The two IPv4 address patterns, as PCRE2 (16-bit library, UTF mode, newline
// ANY) compiles them once per process, and the engines that may run them.
// Throws only std::bad_alloc.
#pragma once

#include <cstddef>
#include <string_view>

namespace core {

class Pcre2Regex;

// Every backslash is part of the pattern.
inline constexpr std::u16string_view StrictAddressPattern =
    u"\\b(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\."
    u"(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\b";
inline constexpr std::u16string_view LooseAddressPattern =
    u"\\d{1,3}.\\d{1,3}.\\d{1,3}.\\d{1,3}.\\d+|\\d{1,3}.\\d{1,3}.\\d{1,3}.\\d{1,3}";
static_assert(StrictAddressPattern.size() == 162);
static_assert(LooseAddressPattern.size() == 67);

enum class AddressPattern { Strict, Loose };

// Jit falls back to the interpreter where PCRE2 has no JIT for this machine.
enum class Engine { Jit, Interpreter };

std::u16string_view PatternText(AddressPattern pattern);

// How far past a start position s the strict pattern reads to decide a match
// there: up to s + 15 (and one character before s, for \b). Four numbers of
// up to three digits and three full stops fill s to s + 14, and the closing
// \b reads s + 15.
inline constexpr std::size_t kStrictWindow = 15;

namespace detail {

// The pattern, compiled on first use.
const Pcre2Regex& CompiledPattern(AddressPattern pattern);

// The strict pattern anchored at compile time, for tries at chosen
// positions: that keeps them on the JIT (anchoring at match time would not).
const Pcre2Regex& AnchoredStrictPattern();

} // namespace detail

} // namespace core
