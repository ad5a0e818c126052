// Reading a regular file at offsets: every worker reads and scans its own
// chunks with pread, so that a file is read as fast as the page cache gives
// it. Anything unusual on that way (a NUL, ill-formed text, a read error, a
// file that changes meanwhile) hands the file back to be read as a stream,
// which gives the loader's result or error exactly. Throws std::bad_alloc and
// the sink's errors.
#pragma once

#include "core/load/ChunkReader.h"

#include <cstdint>
#include <optional>

namespace core::detail {

// Empty when the file must be read as a stream: no regular file, too small to
// be worth threads, or something unusual met; the sink then holds nothing.
std::optional<SourceRead> ReadAtOffsets(int fd, ChunkSink& sink, std::uint64_t firstChunk,
                                        const ReadContext& context);

} // namespace core::detail
