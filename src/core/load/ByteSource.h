// Bytes that arrive in pieces: a descriptor read to its end, decompressed
// data, a test's pieces. Throws core::Error with the message for a failed
// read.
#pragma once

#include <cstddef>
#include <functional>

namespace core {

// Reads up to `capacity` bytes into `buffer` and returns how many; 0 only at
// the end.
using ByteSource = std::function<std::size_t(char* buffer, std::size_t capacity)>;

} // namespace core
