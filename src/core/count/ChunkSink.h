// Where the matches of a chunk go: the counter, or a test's collector.
// Chunks are numbered in file order, arrive in any order and from several
// threads at once.
#pragma once

#include "core/scan/AddressKey.h"

#include <cstdint>
#include <vector>

namespace core {

class ChunkSink {
public:
    virtual ~ChunkSink() = default;
    virtual void AddChunk(std::uint64_t chunk, const std::vector<AddressKey>& keys) = 0;
    // Forgets everything, for a fresh start over the same file. Never called
    // after a failed AddChunk: that failure ends the load.
    virtual void Clear() = 0;
};

} // namespace core
