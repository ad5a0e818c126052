// Differential target for the command line's threaded extraction: for any
// file, cut into chunks of a size drawn from the input, handed over in pieces
// and scanned on several threads, the matches must be those of the list
// loader's scan of the whole text form, and a file the loader refuses must be
// refused too. The exactly-once filter must agree with RemoveRepeatedAddresses.
//
// Input: one byte for the chunk size, one for threads and piece size, then the
// file's bytes as they stand (marks, UTF-8, UTF-16, NULs all come from there).
#include "cli/AddressKey.h"
#include "cli/ParallelExtract.h"

#include "core/AddressFile.h"
#include "core/AddressScanner.h"
#include "core/Error.h"
#include "core/TextDecoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Results = std::vector<std::u16string>;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::size_t chunkSize = 4 + data[0] % 61;
    const unsigned threads = 1 + data[1] % 3;
    const std::size_t pieceSize = 1 + (data[1] >> 2) % 50;
    const std::string_view file(reinterpret_cast<const char*>(data + 2), size - 2);

    bool refused = false;
    Results want;
    try {
        want = core::FindAddresses(core::JoinLines(core::SplitLines(core::DecodeText(file))),
                                   core::AddressPattern::Strict);
    } catch (const core::Error&) {
        refused = true;
    }

    Results got;
    cli::ExactlyOnceFilter filter;
    bool gotRefused = false;
    try {
        cli::ParallelAddressExtractor extractor(
            [&](const std::vector<cli::AddressKey>& keys) {
                for (const cli::AddressKey key : keys) {
                    got.push_back(cli::UnpackAddress(key));
                    filter.Add(key);
                }
            },
            {chunkSize, threads});
        for (std::size_t at = 0; at < file.size() && !extractor.Done(); at += pieceSize) {
            extractor.Feed(file.substr(at, pieceSize));
        }
        extractor.Finish();
    } catch (const core::Error&) {
        gotRefused = true;
    }

    if (refused != gotRefused) {
        Fail(refused ? "the loader refuses a file the threaded extraction takes"
                     : "the threaded extraction refuses a file the loader takes");
    }
    if (refused) {
        return 0;
    }
    if (got != want) {
        Fail("threaded matches differ from the scan of the whole text");
    }
    core::RemoveRepeatedAddresses(want);
    Results once;
    for (const cli::AddressKey key : filter.Result()) {
        once.push_back(cli::UnpackAddress(key));
    }
    if (once != want) {
        Fail("the exactly-once filter differs from RemoveRepeatedAddresses");
    }
    return 0;
}
