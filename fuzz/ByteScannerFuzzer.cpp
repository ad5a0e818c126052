// Differential target for the byte scanner: at every vector width, scanning
// the bytes whole, in chunks cut where the loader cuts them, and as a stream of
// pieces must give exactly what FindAddresses gives with the strict pattern
// over the text as the loader decodes it. Any difference aborts.
//
// Input: one byte of mode, four bytes that seed the cuts, then the text.
// Mode bit 0 clear: the text is Windows-1252. Set: it is UTF-8; with bit 1
// set the bytes are taken as they are (ill-formed input is skipped, the
// decoder refuses it), otherwise each byte from 0x80 up stands for one of a
// table of characters that meet addresses in logs. The text ends at its first
// NUL, as the loader reads it. Raw UTF-8 also puts the UTF-8 check against the
// decoder, over every byte. The IPv4 family's scanner (AddressFamilyScanner.h)
// is held to the same matches over chunks cut by its own rule.
#include "ChunkedByteScan.h"

#include "core/Error.h"
#include "core/scan/AddressFamilyScanner.h"
#include "core/scan/AddressKey.h"
#include "core/scan/AddressScanner.h"
#include "core/scan/ByteScanner.h"
#include "core/text/TextDecoder.h"
#include "core/text/Utf8Check.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Results = std::vector<std::u16string>;

constexpr std::string_view kCharacters[] = {
    "\xC3\xA9",     "\xC2\xAA",         "\xC5\xA0", "\xE2\x80\xA8", "\xC2\x85",     "\xD9\xA1",
    "\xEF\xBC\x91", "\xF0\x9F\x98\x80", "\xC2\xA0", "\xC2\xB2",     "\xE2\x82\xAC", "\xCE\xB1",
};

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

// The keys read back, each checked against the bytes at its offset.
Results Texts(std::string_view bytes, const std::vector<core::AddressKey>& keys,
              const std::vector<std::uint64_t>& begins, core::ByteScanLevel level)
{
    if (keys.size() != begins.size())
        Fail("number of offsets", level);
    Results texts;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        texts.push_back(core::UnpackAddress(keys[i]));
        const std::string_view at = bytes.substr(begins[i], texts.back().size());
        if (std::u16string(at.begin(), at.end()) != texts.back())
            Fail("offset", level);
    }
    return texts;
}

void Check(std::string_view bytes, const Results& want, std::uint32_t seed,
           core::ByteScanLevel level)
{
    std::vector<core::AddressKey> keys;
    std::vector<std::uint64_t> begins;
    if (core::ScanStrictBytes(bytes, core::kTextStart, false, keys, &begins) != bytes.size() ||
        Texts(bytes, keys, begins, level) != want)
        Fail("whole text", level);

    // Chunks cut after bytes that are neither digits nor full stops.
    Random random(seed);
    const std::uint32_t cutOdds = 1 + seed % 16;
    keys.clear();
    begins.clear();
    testing_support::ScanInChunks(
        bytes, [&](std::size_t) { return random.Next() % cutOdds == 0; }, keys, begins);
    if (Texts(bytes, keys, begins, level) != want)
        Fail("chunks", level);

    // Pieces of any size, cut anywhere.
    static constexpr std::size_t kLimits[] = {1, 2, 3, 15, 16, 17, 40, 64, 300, 5000};
    const std::size_t limit = kLimits[(seed >> 4) % std::size(kLimits)];
    core::StrictByteStream stream;
    keys.clear();
    begins.clear();
    std::size_t offset = 0;
    do {
        const std::string_view piece = bytes.substr(offset, 1 + random.Next() % limit);
        offset += piece.size();
        stream.Feed(piece, offset == bytes.size(), keys, &begins);
    } while (offset < bytes.size());
    if (Texts(bytes, keys, begins, level) != want)
        Fail("stream", level);

    // The family's scanner, over chunks cut after ASCII bytes where its rule
    // allows, each begun after the byte before it and fed in pieces.
    const std::unique_ptr<core::AddressFamilyScanner> family = core::MakeIpv4Scanner();
    keys.clear();
    std::optional<char16_t> before;
    std::size_t from = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (i + 1 < bytes.size() &&
            (c >= 0x80 || !family->MayCutAfter(c) || random.Next() % cutOdds != 0))
            continue;
        family->BeginBytes(before);
        const std::string_view chunk = bytes.substr(from, i + 1 - from);
        for (std::size_t at = 0; at < chunk.size();) {
            const std::string_view piece = chunk.substr(at, 1 + random.Next() % limit);
            at += piece.size();
            family->ScanBytes(piece, at == chunk.size(), keys);
        }
        before = static_cast<char16_t>(c);
        from = i + 1;
    }
    Results texts;
    for (const core::AddressKey key : keys)
        texts.push_back(core::UnpackAddress(key));
    if (texts != want)
        Fail("family scanner", level);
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
    if (utf8 && (mode & 2) != 0) {
        const std::string raw(reinterpret_cast<const char*>(data) + 5, size - 5);
        bool accepted = true;
        try {
            core::DecodeText("\xEF\xBB\xBF" + raw);
        } catch (const core::Error&) {
            accepted = false;
        }
        if (core::IsWellFormedUtf8(raw) != accepted)
            Fail("UTF-8 check", core::CurrentByteScanLevel());
    }
    std::string bytes;
    for (std::size_t i = 5; i < size && data[i] != 0; ++i) {
        if (utf8 && (mode & 2) == 0 && data[i] >= 0x80)
            bytes += kCharacters[data[i] % std::size(kCharacters)];
        else
            bytes += static_cast<char>(data[i]);
    }

    // The decoder's reading: a mark chooses UTF-8, and an ANSI text must not
    // begin like one, so it gets a leading space, which changes no match.
    if (!utf8 && !bytes.empty() && (bytes[0] == '\xEF' || bytes[0] == '\xFF' || bytes[0] == '\xFE'))
        bytes.insert(0, 1, ' ');
    Results want;
    try {
        want = core::FindAddresses(core::DecodeText(utf8 ? "\xEF\xBB\xBF" + bytes : bytes),
                                   core::AddressPattern::Strict);
    } catch (const core::Error&) {
        return 0; // ill-formed UTF-8: the decoder's business
    }

    const core::ByteScanLevel best = core::BestByteScanLevel();
    for (const core::ByteScanLevel level :
         {core::ByteScanLevel::Scalar, core::ByteScanLevel::Sse2, core::ByteScanLevel::Avx2}) {
        if (level > best)
            break;
        core::SetByteScanLevel(level);
        Check(bytes, want, seed, level);
    }
    return 0;
}
