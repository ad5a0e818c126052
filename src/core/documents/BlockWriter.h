// Large output made in blocks on several threads and written in order: the
// threads format the next blocks while one of them hands its finished block to
// the sink. A format's or the sink's exception ends the writing and passes on;
// nothing else here throws, except std::bad_alloc.
#pragma once

#include "core/files/AtomicFile.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace core {

// Gives block `index`'s bytes, formatted into `buffer` (the thread's own, kept
// from its last block) or held elsewhere; they must stay valid until the next
// call on that thread.
using BlockFormat = std::function<std::string_view(std::size_t index, std::string& buffer)>;

// Writes blocks 0 to count - 1 in order, formatted on up to `threads` threads
// (never more than there are blocks; fewer where the system grants fewer).
// The sink's Write is called for one block at a time, in order, from whichever
// thread formatted it; after a failure no further block is written.
void WriteBlocksInOrder(ByteSink& sink, std::size_t count, unsigned threads,
                        const BlockFormat& format);

} // namespace core
