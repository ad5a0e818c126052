// Target for the gzip reader the loader uses (ISA-L) against zlib's, the
// reference: on every input, handed to each in pieces of its own size, both
// give the same bytes, or both refuse the file as damaged - and a damaged
// header both name alike, since the header is read before any deflate data.
//
// Input: one byte of mode, then the file. Mode % 16 (plus one) is the size of
// the pieces ISA-L's reader gets, mode / 16 (plus one) those of zlib's; the
// decompressed bytes are taken in pieces of 4096 and of 1000.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/Error.h"
#include "core/Messages.h"
#include "core/load/GzipReader.h"
#include "core/load/ZlibGzipReader.h"

namespace {

struct Outcome {
    std::string text;
    std::string error; // empty when the read succeeded
};

template <class Reader> Outcome Read(std::string_view bytes, std::size_t piece, std::size_t out)
{
    Outcome outcome;
    try {
        std::size_t at = 0;
        Reader reader(
            [&](char* buffer, std::size_t capacity) {
                const std::size_t n = std::min({capacity, piece, bytes.size() - at});
                bytes.copy(buffer, n, at);
                at += n;
                return n;
            },
            u"fuzz");
        std::string buffer(out, '\0');
        // A bomb is no fault of a reader; both stop at the same length.
        while (outcome.text.size() < (std::size_t{16} << 20)) {
            const std::size_t got = reader.Read(buffer.data(), buffer.size());
            if (got == 0) {
                break;
            }
            outcome.text.append(buffer, 0, got);
        }
    } catch (const core::Error& e) {
        outcome.error = e.what();
    }
    return outcome;
}

bool HeaderFault(const std::string& error)
{
    for (const char* reason : {"incorrect header check", "unknown compression method",
                               "unknown header flags set", "header crc mismatch"}) {
        if (error.ends_with(reason)) {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) {
        return 0;
    }
    const std::size_t isalPiece = data[0] % 16 + 1;
    const std::size_t zlibPiece = data[0] / 16 + 1;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const Outcome isal = Read<core::GzipReader>(bytes, isalPiece, 4096);
    const Outcome zlib = Read<core::ZlibGzipReader>(bytes, zlibPiece, 1000);
    const std::size_t common = std::min(isal.text.size(), zlib.text.size());
    // Whatever both gave before any refusal is the same text.
    if (isal.text.compare(0, common, zlib.text, 0, common) != 0) {
        std::abort();
    }
    if (isal.error.empty() != zlib.error.empty()) {
        std::abort();
    }
    if (isal.error.empty() && isal.text != zlib.text) {
        std::abort();
    }
    // The message in the language the environment chooses, up to the reason.
    static const std::string prefix =
        core::FormatMessage(core::kCompressedDamagedMessage, {"fuzz", "gzip", ""});
    if (!isal.error.empty() &&
        (!isal.error.starts_with(prefix) || !zlib.error.starts_with(prefix) ||
         HeaderFault(isal.error) != HeaderFault(zlib.error))) {
        std::abort();
    }
    return 0;
}
