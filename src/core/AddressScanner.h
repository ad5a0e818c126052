// The two IPv4 address patterns and the scan over a UTF-16 text (PCRE2, 16-bit
// library, UTF mode, newline ANY). Compiled once per process; throws only
// std::bad_alloc. An engine error ends a scan with the results found so far.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace core {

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

// Every match of the pattern in the text, left to right, without overlap. An
// unpaired surrogate reads U+FFFD, for matching and in the results.
std::vector<std::u16string> FindAddresses(std::u16string_view text, AddressPattern pattern,
                                          Engine engine = Engine::Jit);

} // namespace core
