// The list loader's strict-pattern extraction on several threads, for logs
// far larger than their text would fit in memory. The bytes are cut into
// chunks between two ASCII characters that are not digits: no strict match
// spans such a cut, and "\b" on either side looks only at its own side, so
// each chunk is decoded and scanned on its own. Only the packed matches are
// kept, and they are handed on in file order. Throws core::Error with the
// loader's messages (read failures, ill-formed UTF-8 anywhere in the file).
#pragma once

#include "cli/AddressKey.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace cli {

struct ExtractSettings {
    // Bytes per chunk; a chunk grows beyond this only where no cut is possible.
    std::size_t chunkSize = std::size_t{1} << 20;
    unsigned threads = 0; // 0: one per hardware thread
};

class ParallelAddressExtractor {
  public:
    // Called with each chunk's matches in file order, on the thread that
    // calls Feed and Finish.
    using Consumer = std::function<void(const std::vector<AddressKey>&)>;

    explicit ParallelAddressExtractor(Consumer consume, ExtractSettings settings = {});
    ~ParallelAddressExtractor();
    ParallelAddressExtractor(const ParallelAddressExtractor&) = delete;
    ParallelAddressExtractor& operator=(const ParallelAddressExtractor&) = delete;

    // The next bytes of the file, in pieces of any size.
    void Feed(std::string_view bytes);
    // True once later bytes can change neither the results nor the outcome.
    bool Done() const;
    // After the last piece; hands on everything that is left.
    void Finish();

  private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Reads the descriptor to its end, or until the rest cannot matter; `name`
// stands for the file in messages.
void ExtractAddressesInParallel(int fd, std::u16string_view name,
                                const ParallelAddressExtractor::Consumer& consume,
                                ExtractSettings settings = {});

} // namespace cli
