// Differential target for the loader's engine: for any file, cut into chunks
// of a size drawn from the input and scanned on several threads, whether
// handed over as a stream in pieces or read by the workers at their own
// offsets, the matches must be those of the scan of the whole text form, and
// a file the whole-text decoder refuses must be refused too. The exactly-once
// list must be the count over those matches.
//
// With IPv6 addresses looked for too, the matches are both families' merged in
// text order, as the reference merges them.
//
// Input: one byte for the chunk size and the byte scan's vector width, one for
// threads and piece size, one for the address families, then the file's bytes
// as they stand (marks, UTF-8, UTF-16, NULs all come from there).
#include "Loads.h"
#include "OrderedCollector.h"
#include "ReferenceList.h"

#include "core/Error.h"
#include "core/load/AddressLoader.h"
#include "core/load/ChunkReader.h"
#include "core/load/Decompressors.h"
#include "core/scan/ByteScanner.h"

#include <algorithm>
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

int MemoryFile(std::string_view bytes)
{
    const int fd = ::memfd_create("fuzz", 0);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        ::lseek(fd, 0, SEEK_SET) != 0) {
        Fail("no memory file");
    }
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3) {
        return 0;
    }
    const unsigned threads = 1 + data[1] % 4u;
    const auto families = static_cast<core::AddressFamilies>(data[2] % 3);
    const core::LoadSettings settings{4 + std::size_t{data[0]} % 61, threads, {}, families};
    const std::size_t pieceSize = 1 + (data[1] >> 2) % 50;
    core::SetByteScanLevel(static_cast<core::ByteScanLevel>(data[0] / 61 % 3));
    const std::string_view file(reinterpret_cast<const char*>(data + 3), size - 3);

    bool refused = false;
    Results want;
    try {
        want = testing_support::ReferenceMatches(file, families);
    } catch (const core::Error&) {
        refused = true;
    }
    core::detail::LoadProgress progress(nullptr, 0);
    const core::detail::ReadContext context{progress, settings, threads};

    // As a stream in pieces, every match in order.
    testing_support::OrderedCollector all;
    bool streamRefused = false;
    try {
        std::size_t at = 0;
        const core::ByteSource pieces = [&](char* out, std::size_t capacity) {
            const std::size_t n = std::min({capacity, pieceSize, file.size() - at});
            std::copy_n(file.data() + at, n, out);
            at += n;
            return n;
        };
        core::detail::ReadStream(pieces, all, 0, context);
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

    // From a regular file at offsets, every match in order.
    testing_support::OrderedCollector atOffsets;
    bool offsetsRefused = false;
    const int fd = MemoryFile(file);
    try {
        core::detail::ReadDescriptor(fd, u"fuzz", atOffsets, 0, context);
    } catch (const core::Error&) {
        offsetsRefused = true;
    }
    ::close(fd);
    if (offsetsRefused != refused) {
        Fail(refused ? "reading at offsets takes a file the loader refuses"
                     : "reading at offsets refuses a file the loader takes");
    }
    if (!refused && atOffsets.Addresses() != want) {
        Fail("matches read at offsets differ from the scan of the whole text");
    }

    // The whole pipeline, through the counter. It reads a file that begins
    // like one of the compressed formats as that format, which the
    // reference does not.
    const bool compressed = core::RecogniseFormat(file) != nullptr;
    if (!refused && !compressed) {
        const int again = MemoryFile(file);
        const auto list = testing_support::LoadAddressList(
            {core::LoadSource::Descriptor(again, u"fuzz")}, nullptr, settings);
        ::close(again);
        if (testing_support::Texts(list) != testing_support::OccurringOnce(want)) {
            Fail("the exactly-once list differs from the count over the whole scan");
        }
    }
    return 0;
}
