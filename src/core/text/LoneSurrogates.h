// Unpaired surrogates in UTF-16 text, which the engine must not see: it reads
// each as U+FFFD, as the platform's text does. Throws only std::bad_alloc.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace core {

// The first unpaired surrogate at or after `from`, or text.size().
std::size_t FindLoneSurrogate(std::u16string_view text, std::size_t from);

// The text itself, or a copy in `scratch` with every unpaired surrogate
// replaced by U+FFFD. The length stays, so offsets into either are offsets
// into the text.
std::u16string_view WithoutLoneSurrogates(std::u16string_view text, std::u16string& scratch);

} // namespace core
