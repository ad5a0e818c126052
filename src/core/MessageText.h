// Filling the placeholders of a user-visible message. Nothing here throws
// except std::bad_alloc.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace core {

// Each "%s" of `pattern` in turn gets the next value, so a "%s" inside a value
// (a file name, say) stays as it is. A NUL in a value becomes U+FFFD, since
// what() ends at the first NUL.
std::string FormatMessage(std::string_view pattern, std::initializer_list<std::string_view> values);

// A piece of text from a file as a message quotes it: valid UTF-8 (anything
// else U+FFFD) and at most `limit` characters, longer text cut with "…".
std::string QuotedText(std::string_view bytes, std::size_t limit = 60);

} // namespace core
