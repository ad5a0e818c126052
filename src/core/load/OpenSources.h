// Opening the sources of a load: every path is looked at first (a regular
// file opened and closed again, a stream's name only looked up), so that a
// name that cannot be opened fails the load before any work; then the
// sources are opened in batches as their turn comes, at most a bounded
// number at once, so that any number of files can be read as one log and
// memory follows the work in flight, not the number of files. A regular
// file's size counts for the progress; each source is recognised by its
// first bytes as text or as one of the compressed formats (Decompressors.h).
// Throws core::Error with the open's message.
#pragma once

#include "core/load/AddressLoader.h"
#include "core/load/ChunkReader.h"
#include "core/load/Decompressors.h"
#include "core/text/TextFile.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace core::detail {

// What is known of a source before it is opened.
struct SourcePlan {
    bool stream = false;               // read from its start as it arrives
    std::optional<std::uint64_t> size; // of a regular file, from its offset on
};

// Every source looked at, in order; fails with the first one that cannot be
// opened.
std::vector<SourcePlan> CheckAll(const std::vector<LoadSource>& sources);

// How many sources a load holds open at once: well under the process's soft
// limit of open files, whatever it is, and never more than 64.
std::size_t OpenAtOnce();

// Where the batch that starts at `begin` ends: after at most `limit` sources,
// and before a second stream. A stream is opened (and its first bytes read)
// only once every stream before it has been read to its end, as `cat` reads
// them, so that one writer feeding several FIFOs in turn never waits for a
// reader that waits for it.
std::size_t BatchEnd(const std::vector<SourcePlan>& plans, std::size_t begin, std::size_t limit);

// A source ready to be read.
struct OpenSource {
    const LoadSource* source;
    std::optional<FileHandle> file;
    int fd = -1;
    std::u16string name;
    std::optional<std::uint64_t> size; // of a regular file, from its offset on
    // Set where the source is read as a stream: a pipe or a stream source
    // (its first bytes, read to recognise it, are handed out again), and any
    // compressed file (its compressed bytes).
    ByteSource bytes;
    const Decompressor* format = nullptr; // none: text
    bool oneOfSeveral = false;            // the load has other sources too
    bool Compressed() const { return format != nullptr; }
};

// Opens sources [begin, end) of a load of `sources`.
std::vector<OpenSource> OpenBatch(const std::vector<LoadSource>& sources, std::size_t begin,
                                  std::size_t end);

// Every source open at once.
std::vector<OpenSource> OpenAll(const std::vector<LoadSource>& sources);

// Called in a catch block. In a load of several files (severalFiles, or the
// source is one of several) the decoding fault, whose text names no file, is
// said to be in its file; a load of one file keeps the bare text.
[[noreturn]] void RethrowNamingFile(const OpenSource& o, bool severalFiles);

} // namespace core::detail
