// Differential target for the command line's threaded extraction: for any
// file, cut into chunks of a size drawn from the input and scanned on several
// threads, whether handed over as a stream in pieces or read by the workers
// at their own offsets, the matches must be those of the list loader's scan
// of the whole text form, and a file the loader refuses must be refused too.
// The exactly-once filter must agree with RemoveRepeatedAddresses.
//
// Input: one byte for the chunk size, one for threads and piece size, then the
// file's bytes as they stand (marks, UTF-8, UTF-16, NULs all come from there).
#include "OrderedCollector.h"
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
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

using Results = std::vector<std::u16string>;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

using cli::testing::OrderedCollector;

Results Once(const std::vector<cli::AddressKey>& keys)
{
    Results once;
    for (const cli::AddressKey key : keys) {
        once.push_back(cli::UnpackAddress(key));
    }
    return once;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) {
        return 0;
    }
    const cli::ExtractSettings settings{4 + std::size_t{data[0]} % 61, 1 + data[1] % 3u};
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
    Results wantOnce = want;
    core::RemoveRepeatedAddresses(wantOnce);

    // As a stream, every match in order.
    OrderedCollector all;
    bool streamRefused = false;
    try {
        cli::ParallelAddressExtractor extractor(all, settings);
        for (std::size_t at = 0; at < file.size() && !extractor.Done(); at += pieceSize) {
            extractor.Feed(file.substr(at, pieceSize));
        }
        extractor.Finish();
    } catch (const core::Error&) {
        streamRefused = true;
    }
    if (streamRefused != refused) {
        Fail(refused ? "the stream takes a file the loader refuses"
                     : "the stream refuses a file the loader takes");
    }
    if (all.ChunkCameTwice()) {
        Fail("a chunk came twice");
    }
    if (!refused && all.Addresses() != want) {
        Fail("matches of the stream differ from the scan of the whole text");
    }

    // From a regular file, through the exactly-once filter.
    const int fd = ::memfd_create("fuzz", 0);
    if (fd < 0 || ::write(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size()) ||
        ::lseek(fd, 0, SEEK_SET) != 0) {
        Fail("no memory file");
    }
    cli::ExactlyOnceFilter filter;
    bool fileRefused = false;
    try {
        cli::ExtractAddresses(fd, u"fuzz", filter, settings);
    } catch (const core::Error&) {
        fileRefused = true;
    }
    ::close(fd);
    if (fileRefused != refused) {
        Fail(refused ? "reading at offsets takes a file the loader refuses"
                     : "reading at offsets refuses a file the loader takes");
    }
    if (!refused && Once(filter.Result()) != wantOnce) {
        Fail("the exactly-once list differs from RemoveRepeatedAddresses over the whole scan");
    }
    return 0;
}
