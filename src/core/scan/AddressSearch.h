// The scan of a whole UTF-16 text with the engine: every match of a pattern,
// left to right. The reference every faster scan is held to. Throws only
// std::bad_alloc; an engine error ends a scan with the results found so far.
#pragma once

#include "core/scan/AddressPatterns.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// Every match of the pattern in the text, left to right, without overlap. An
// unpaired surrogate reads U+FFFD, for matching and in the results.
std::vector<std::u16string> FindAddresses(std::u16string_view text, AddressPattern pattern,
                                          Engine engine = Engine::Jit);

// The same matches, each handed to onMatch as it is found instead of being
// collected; the view is valid only during the call.
void ForEachAddress(std::u16string_view text, AddressPattern pattern,
                    const std::function<void(std::u16string_view)>& onMatch,
                    Engine engine = Engine::Jit);

} // namespace core
