// Differential target for the UTF-8 check: at every vector width, the check of
// the whole input and the stream check over the input in pieces must give
// simdjson's verdict. Any difference aborts.
//
// The whole input is the text; its first eight bytes also choose the sizes
// of the pieces, 1 to 80 bytes each, so that the cuts fall inside sequences
// and across the check's vector blocks.
#include "core/scan/ByteScanner.h"
#include "core/text/Utf8Check.h"

#include <simdjson.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

constexpr core::ByteScanLevel kLevels[] = {core::ByteScanLevel::Scalar, core::ByteScanLevel::Sse2,
                                           core::ByteScanLevel::Avx2};

[[noreturn]] void Fail(const char* what, core::ByteScanLevel level, bool reference)
{
    std::fprintf(stderr, "%s differs from simdjson (level %d, simdjson says %s)\n", what,
                 static_cast<int>(level), reference ? "well-formed" : "ill-formed");
    std::abort();
}

bool InPieces(std::string_view text)
{
    const std::size_t seeds = std::min<std::size_t>(text.size(), 8);
    core::Utf8StreamCheck stream;
    bool wellFormed = true;
    for (std::size_t at = 0, piece = 0; at < text.size() && wellFormed; ++piece) {
        const std::size_t size = 1 + static_cast<unsigned char>(text[piece % seeds]) % 80;
        wellFormed = stream.Feed(text.substr(at, size));
        at += size;
    }
    return stream.Finish() && wellFormed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool reference = simdjson::validate_utf8(text.data(), text.size());
    for (const core::ByteScanLevel level : kLevels) {
        const core::ByteScanLevel used = core::SetByteScanLevel(level);
        if (core::IsWellFormedUtf8(text) != reference)
            Fail("the whole check", used, reference);
        if (InPieces(text) != reference)
            Fail("the check in pieces", used, reference);
    }
    return 0;
}
