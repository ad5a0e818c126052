// The inside of the loader, for the loader itself, its tests and its fuzz
// target: one source read in chunks into a sink, on several threads.
//
// Where a chunk may be cut: after any character that no match can contain,
// as the address family says (for IPv4 anything but an ASCII digit or a full
// stop: a line break, a blank, a letter), and where the encoding allows (in
// UTF-16 not after a high surrogate; in UTF-8 not in front of a continuation
// byte). The next chunk gets that one character as the context
// that \b looks at. So every chunk is decoded and scanned on its own and its
// matches are exactly those of the scan of the whole text. Only a run of
// digits and full stops longer than a chunk has no cut: it is read in order
// through the strict streaming matcher, which holds a few characters of it.
// Memory stays bounded by the chunk size times the threads, for every input.
//
// The readers, each in a file of its own: OffsetReader.cpp (a regular file,
// every worker at its own offsets), StreamReader.cpp (anything read from the
// start: a pipe, decompressed data), with what they share: the text policy
// (TextPolicy.h), the scan of a chunk (ChunkScanner.h), the buffers
// (AlignedBuffer.h, WorkerMemory.h) and the progress (LoadProgress.h).
#pragma once

#include "core/count/ChunkSink.h"
#include "core/load/AddressLoader.h"
#include "core/load/ByteSource.h"
#include "core/load/LoadControl.h"
#include "core/load/LoadProgress.h"
#include "core/scan/AddressKey.h"

#include <cstdint>
#include <functional>
#include <string>

namespace core::detail {

enum class ReadPath {
    Offsets, // every worker read its own chunks of the regular file
    Stream,  // read from the start as a stream
};

struct SourceRead {
    std::uint64_t chunks; // chunk numbers used, from the first one given
    ReadPath path;
    Outcome outcome; // Stopped: the sink holds part of the source
};

struct ReadContext {
    LoadProgress& progress;
    const LoadSettings& settings;
    unsigned threads;
};

// Reads the descriptor from its current offset to its end (or until the rest
// cannot matter). A regular file is read by every worker at its own offsets;
// anything unusual on that way (a NUL, a read error, a file that changes
// meanwhile) starts over as a stream, which gives the loader's result or error
// exactly. Chunks are numbered from `firstChunk`.
SourceRead ReadDescriptor(int fd, const std::u16string& name, ChunkSink& sink,
                          std::uint64_t firstChunk, const ReadContext& context);

// Gives a pipe a larger buffer, so that its writer and reader both run;
// anything else stays as it is.
void WidenPipe(int fd);

// Reads bytes that arrive in pieces (a pipe, decompressed data); the source
// itself names the file in its errors.
SourceRead ReadStream(const ByteSource& read, ChunkSink& sink, std::uint64_t firstChunk,
                      const ReadContext& context);

} // namespace core::detail
