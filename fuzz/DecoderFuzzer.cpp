// Reading a file in pieces must give what decoding the whole buffer gives: the
// same lines, the same addresses and the same failure, wherever the pieces are
// cut. Strictness is checked against an independent oracle: well-formed UTF-8
// is exactly what survives the lenient decoder and back unchanged.
#include "core/Error.h"
#include "core/scan/AddressScanner.h"
#include "core/text/TextDecoder.h"
#include "core/text/TextLines.h"
#include "core/text/Utf.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Outcome {
    bool failed = false;
    std::vector<std::u16string> lines;
    std::vector<std::u16string> addresses;
    bool operator==(const Outcome&) const = default;
};

Outcome Whole(std::string_view bytes)
{
    Outcome outcome;
    try {
        outcome.lines = core::SplitLines(core::DecodeText(bytes));
        outcome.addresses =
            core::FindAddresses(core::JoinLines(outcome.lines), core::AddressPattern::Strict);
    } catch (const core::Error&) {
        outcome = Outcome{true, {}, {}};
    }
    return outcome;
}

Outcome InPieces(std::string_view bytes, std::size_t pieceSize)
{
    Outcome outcome;
    try {
        core::TextStreamDecoder decoder;
        core::LineSplitter splitter;
        // The decoded text is scanned as it stands, not in its text form: to
        // the strict pattern every line break and the end are alike.
        core::AddressMatcher matcher;
        core::AddressStream stream(matcher);
        const auto collect = [&](const core::AddressMatch& match) {
            outcome.addresses.emplace_back(match.text);
        };
        std::u16string text;
        for (std::size_t at = 0; at < bytes.size(); at += pieceSize) {
            const std::string_view piece = bytes.substr(at, pieceSize);
            text.clear();
            decoder.Feed(piece, text);
            splitter.Append(text, outcome.lines);
            stream.Feed(text, false, collect);
        }
        text.clear();
        decoder.Finish(text);
        splitter.Append(text, outcome.lines);
        splitter.Finish(outcome.lines);
        stream.Feed(text, true, collect);
    } catch (const core::Error&) {
        outcome = Outcome{true, {}, {}};
    }
    return outcome;
}

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_decoder: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    // The first byte picks a piece size, so boundaries fall everywhere.
    const std::size_t pieceSize = 1 + data[0] % 17;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    const Outcome whole = Whole(bytes);
    Check(InPieces(bytes, pieceSize) == whole, "pieces differ from the whole buffer");
    Check(InPieces(bytes, 1) == whole, "single bytes differ from the whole buffer");

    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        const std::string_view rest = bytes.substr(3);
        const std::u16string lenient = core::FromUtf8(rest);
        const bool wellFormed = core::ToUtf8(lenient) == rest;
        Check(whole.failed == !wellFormed, "UTF-8 strictness differs from the oracle");
        if (wellFormed) {
            Check(core::DecodeText(bytes) == lenient.substr(0, lenient.find(u'\0')),
                  "UTF-8 text differs from the oracle");
        }
    }
    return 0;
}
