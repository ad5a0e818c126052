// Differential target for the IPv6 scan: at every vector width, the byte scan
// over the whole text, over chunks cut where the family's rule allows and as
// a stream of pieces cut anywhere, and the family's scanner over bytes and
// over UTF-16 text, must give exactly what the PCRE2 reference
// (FindIpv6Addresses) gives over the text as the loader decodes it. Any
// difference aborts.
//
// Input: one byte of mode, four bytes that seed the cuts, then the text.
// Mode bit 0 clear: the text is Windows-1252, set: UTF-8. Bit 2 set: each
// byte stands for a character of a small alphabet of hex digits, colons,
// full stops and their neighbours, where addresses and near misses are
// dense. Otherwise bit 1 set takes the bytes as they are (ill-formed UTF-8 is
// skipped: the decoder refuses it), and clear makes each byte from 0x80 up
// one of a table of non-ASCII characters. The text ends at its first NUL.
#include "core/Error.h"
#include "core/scan/Ipv6ByteScan.h"
#include "core/scan/Ipv6Pattern.h"
#include "core/scan/Ipv6Scanner.h"
#include "core/text/TextDecoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Results = std::vector<std::u16string>;
using Values = std::vector<core::Ipv6Address>;

constexpr std::string_view kCharacters[] = {
    "\xC3\xA9",     "\xC2\xAA",         "\xC5\xA0", "\xE2\x80\xA8", "\xC2\x85",     "\xD9\xA1",
    "\xEF\xBC\x91", "\xF0\x9F\x98\x80", "\xC2\xA0", "\xC2\xB2",     "\xE2\x82\xAC", "\xCE\xB1",
};
// Weighted towards what addresses are made of.
constexpr std::string_view kAlphabet = "0123456789abcdef0123456789ABCDEF::::::::....ffff"
                                       "0000gxz_%[]/ \n,-12525";

[[noreturn]] void Fail(const char* what, core::ByteScanLevel level)
{
    std::fprintf(stderr, "%s differs (level %d)\n", what, static_cast<int>(level));
    std::abort();
}

class Random {
public:
    explicit Random(std::uint32_t seed) : m_state(seed | 1) {}
    std::uint32_t Next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }

private:
    std::uint32_t m_state;
};

// The chunks of a text of `size` units cut after unit i where cutAfter(i)
// says so and the family's rule allows it: [from, to) each.
template <class Unit, class CutAfter>
std::vector<std::pair<std::size_t, std::size_t>>
Chunks(std::basic_string_view<Unit> text, const core::Ipv6Scanner& scanner, CutAfter cutAfter)
{
    std::vector<std::pair<std::size_t, std::size_t>> chunks;
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<Unit>>(text[i]));
        // Bytes: only after ASCII; text: never inside a surrogate pair.
        const bool cuttable = sizeof(Unit) == 1 ? c < 0x80 : (c < 0xD800 || c > 0xDBFF);
        if (i + 1 < text.size() && !(cuttable && scanner.MayCutAfter(c) && cutAfter()))
            continue;
        chunks.emplace_back(from, i + 1);
        from = i + 1;
    }
    return chunks;
}

void Check(std::string_view bytes, std::u16string_view text, bool singleByte, const Results& want,
           std::uint32_t seed, core::ByteScanLevel level)
{
    Values wantValues;
    for (const std::u16string& match : want) {
        const std::optional<core::Ipv6Address> value = core::ParseIpv6Address(match);
        if (!value)
            Fail("reference match that is no address", level);
        wantValues.push_back(*value);
    }
    // Offsets count bytes; in a single-byte text they are the reference's too.
    const auto checkOffsets = [&](const Values& values, const std::vector<std::uint64_t>& begins,
                                  const char* what) {
        if (values != wantValues)
            Fail(what, level);
        if (begins.size() != values.size())
            Fail("number of offsets", level);
        if (!singleByte)
            return;
        for (std::size_t i = 0; i < begins.size(); ++i) {
            const std::u16string_view at = text.substr(begins[i], want[i].size());
            if (at != want[i])
                Fail("offset", level);
        }
    };

    Values values;
    std::vector<std::uint64_t> begins;
    if (core::ScanIpv6Bytes(bytes, core::kTextStart, false, values, &begins) != bytes.size())
        Fail("whole text's end", level);
    checkOffsets(values, begins, "whole text");

    Random random(seed);
    const std::uint32_t cutOdds = 1 + seed % 16;
    static constexpr std::size_t kLimits[] = {1, 2, 3, 15, 16, 17, 40, 46, 47, 64, 300, 5000};
    const std::size_t limit = kLimits[(seed >> 4) % std::size(kLimits)];
    const core::Ipv6Scanner rule;
    const auto cutAfter = [&] { return random.Next() % cutOdds == 0; };

    // Chunks cut where the rule allows, each scanned on its own after the
    // byte before it.
    values.clear();
    begins.clear();
    for (const auto& [from, to] : Chunks(bytes, rule, cutAfter)) {
        const std::size_t reported = begins.size();
        const int before =
            from == 0 ? core::kTextStart : static_cast<unsigned char>(bytes[from - 1]);
        core::ScanIpv6Bytes(bytes.substr(from, to - from), before, false, values, &begins);
        for (std::size_t k = reported; k < begins.size(); ++k)
            begins[k] += from;
    }
    checkOffsets(values, begins, "chunks");

    // Pieces of any size, cut anywhere.
    core::Ipv6ByteStream stream;
    values.clear();
    begins.clear();
    std::size_t offset = 0;
    do {
        const std::string_view piece = bytes.substr(offset, 1 + random.Next() % limit);
        offset += piece.size();
        stream.Feed(piece, offset == bytes.size(), values, &begins);
    } while (offset < bytes.size());
    checkOffsets(values, begins, "stream");

    // The family's scanner, over chunks cut by its rule, fed in pieces:
    // bytes, then UTF-16 text.
    core::Ipv6Scanner scanner;
    values.clear();
    for (const auto& [from, to] : Chunks(bytes, rule, cutAfter)) {
        scanner.BeginBytes(
            from == 0 ? std::nullopt
                      : std::optional<char16_t>(static_cast<unsigned char>(bytes[from - 1])));
        for (std::size_t at = from; at < to;) {
            const std::string_view piece =
                bytes.substr(at, std::min(to - at, 1 + random.Next() % limit));
            at += piece.size();
            scanner.ScanBytes(piece, at == to, values);
        }
    }
    if (values != wantValues)
        Fail("family scanner, bytes", level);
    values.clear();
    for (const auto& [from, to] : Chunks(text, rule, cutAfter)) {
        scanner.BeginText(from == 0 ? std::nullopt : std::optional<char16_t>(text[from - 1]));
        for (std::size_t at = from; at < to;) {
            const std::u16string_view piece =
                text.substr(at, std::min(to - at, 1 + random.Next() % limit));
            at += piece.size();
            scanner.TextBuffer().append(piece);
            scanner.ScanText(at == to, values);
        }
    }
    if (values != wantValues)
        Fail("family scanner, text", level);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 5)
        return 0;
    const std::uint8_t mode = data[0];
    const std::uint32_t seed =
        static_cast<std::uint32_t>(data[1] | (data[2] << 8) | (data[3] << 16)) |
        (static_cast<std::uint32_t>(data[4]) << 24);
    const bool utf8 = (mode & 1) != 0;
    const bool dense = (mode & 4) != 0;
    const bool raw = !dense && (mode & 2) != 0;
    std::string bytes;
    for (std::size_t i = 5; i < size && data[i] != 0; ++i) {
        if (dense)
            bytes += kAlphabet[data[i] % kAlphabet.size()];
        else if (utf8 && !raw && data[i] >= 0x80)
            bytes += kCharacters[data[i] % std::size(kCharacters)];
        else
            bytes += static_cast<char>(data[i]);
    }
    // The decoder's reading: a mark chooses UTF-8, and an ANSI text must not
    // begin like one, so it gets a leading space, which changes no match.
    if (!utf8 && !bytes.empty() && (bytes[0] == '\xEF' || bytes[0] == '\xFF' || bytes[0] == '\xFE'))
        bytes.insert(0, 1, ' ');
    std::u16string text;
    try {
        text = core::DecodeText(utf8 ? "\xEF\xBB\xBF" + bytes : bytes);
    } catch (const core::Error&) {
        return 0; // ill-formed UTF-8: the decoder's business
    }
    const Results want = core::FindIpv6Addresses(text);

    const core::ByteScanLevel best = core::BestByteScanLevel();
    for (const core::ByteScanLevel level :
         {core::ByteScanLevel::Scalar, core::ByteScanLevel::Sse2, core::ByteScanLevel::Avx2}) {
        if (level > best)
            break;
        core::SetByteScanLevel(level);
        Check(bytes, text, !utf8, want, seed, level);
    }
    return 0;
}
