// The list loader's strict-pattern extraction on several threads, for logs
// far larger than their text would fit in memory. The bytes are cut into
// chunks between two ASCII characters that are not digits: no strict match
// spans such a cut, and "\b" on either side looks only at its own side, so
// each chunk is decoded and scanned on its own, and only its packed matches
// are kept. Throws core::Error with the loader's messages (read failures,
// ill-formed UTF-8 anywhere in the file).
#pragma once

#include "cli/AddressKey.h"

#include <cstddef>
#include <memory>
#include <string_view>

namespace cli {

struct ExtractSettings {
    // Bytes per chunk; a chunk grows beyond this only where no cut is possible.
    std::size_t chunkSize = std::size_t{1} << 18;
    unsigned threads = 0; // 0: one per hardware thread
};

// Takes a file as a stream of pieces (standard input, say): the calling
// thread cuts the chunks, the workers decode and scan them.
class ParallelAddressExtractor {
public:
    explicit ParallelAddressExtractor(ChunkSink& sink, ExtractSettings settings = {});
    ~ParallelAddressExtractor();
    ParallelAddressExtractor(const ParallelAddressExtractor&) = delete;
    ParallelAddressExtractor& operator=(const ParallelAddressExtractor&) = delete;

    // The next bytes of the file, in pieces of any size.
    void Feed(std::string_view bytes);
    // True once later bytes can change neither the results nor the outcome.
    bool Done() const;
    // After the last piece; returns once every chunk is in the sink.
    void Finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

enum class ReadPath {
    Offsets, // every worker read its own chunks of the regular file
    Stream,  // read from the start as a stream
};

// Reads the descriptor from its current offset to its end, or until the rest
// cannot matter; `name` stands for the file in messages. A regular file is
// read by every worker at its own offsets, so no one thread has to copy the
// whole file. Anything unusual on that way (a NUL, a read or decoding error,
// a long stretch without a cut, a file that changes meanwhile) starts over
// as a stream, which gives the loader's result or error exactly.
ReadPath ExtractAddresses(int fd, std::u16string_view name, ChunkSink& sink,
                          ExtractSettings settings = {});

} // namespace cli
