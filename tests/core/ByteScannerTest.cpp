#include "core/scan/ByteScanner.h"

#include "ByteScanLevels.h"
#include "ChunkedByteScan.h"
#include "ScanCases.h"
#include "core/scan/AddressKey.h"
#include "core/scan/AddressScanner.h"
#include "core/text/TextDecoder.h"
#include "core/text/Utf.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using core::ByteScanLevel;
using scan_cases::Results;
using scan_levels::kLevels;
using scan_levels::LevelGuard;

// The bytes of a match at the offset reported for it must spell its key.
Results Texts(std::string_view bytes, const std::vector<core::AddressKey>& keys,
              const std::vector<std::uint64_t>& begins)
{
    EXPECT_EQ(keys.size(), begins.size());
    Results texts;
    for (std::size_t i = 0; i < keys.size() && i < begins.size(); ++i) {
        texts.push_back(core::UnpackAddress(keys[i]));
        const std::string_view at = bytes.substr(begins[i], texts.back().size());
        EXPECT_EQ(std::u16string(at.begin(), at.end()), texts.back()) << "offset " << begins[i];
    }
    return texts;
}

Results ScanWhole(std::string_view bytes)
{
    std::vector<core::AddressKey> keys;
    std::vector<std::uint64_t> begins;
    EXPECT_EQ(core::ScanStrictBytes(bytes, core::kTextStart, false, keys, &begins), bytes.size());
    return Texts(bytes, keys, begins);
}

// Pieces of pieceSize bytes, cut anywhere.
Results ScanStream(std::string_view bytes, std::size_t pieceSize)
{
    core::StrictByteStream stream;
    std::vector<core::AddressKey> keys;
    std::vector<std::uint64_t> begins;
    std::size_t offset = 0;
    do {
        const std::string_view piece = bytes.substr(offset, pieceSize);
        offset += piece.size();
        stream.Feed(piece, offset == bytes.size(), keys, &begins);
    } while (offset < bytes.size());
    return Texts(bytes, keys, begins);
}

// Chunks as the loader cuts them: after any byte that is neither a digit nor
// a full stop, where cutAfter says so; each chunk is scanned on its own with
// the byte before it.
Results ScanChunks(std::string_view bytes, const std::function<bool(std::size_t)>& cutAfter)
{
    std::vector<core::AddressKey> keys;
    std::vector<std::uint64_t> begins;
    testing_support::ScanInChunks(bytes, cutAfter, keys, begins);
    return Texts(bytes, keys, begins);
}

// The byte of Windows-1252 for each character it has.
std::optional<std::string> ToAnsi(std::u16string_view text)
{
    static const auto kTable = [] {
        std::array<char16_t, 256> table{};
        for (unsigned b = 1; b < table.size(); ++b)
            table[b] = core::DecodeText(std::string(1, static_cast<char>(b)))[0];
        return table;
    }();
    std::string bytes;
    for (const char16_t c : text) {
        const auto* found = std::find(kTable.begin() + (c == 0 ? 0 : 1), kTable.end(), c);
        if (found == kTable.end())
            return std::nullopt;
        bytes += static_cast<char>(found - kTable.begin());
    }
    return bytes;
}

// Every way of scanning gives `want`.
void ExpectEveryWay(std::string_view bytes, const Results& want)
{
    EXPECT_EQ(ScanWhole(bytes), want) << "whole";
    // Spaces change no match; with room around it the text takes the
    // scanner's fast way, which needs bytes on either side of a full stop.
    const std::string padded = std::string(32, ' ') + std::string(bytes) + std::string(32, ' ');
    EXPECT_EQ(ScanWhole(padded), want) << "between spaces";
    EXPECT_EQ(ScanChunks(bytes, [](std::size_t) { return true; }), want) << "every cut";
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        EXPECT_EQ(ScanChunks(bytes, [&](std::size_t i) { return i == cut; }), want)
            << "one cut after " << cut;
    }
    for (std::size_t pieceSize = 1; pieceSize <= bytes.size() + 1; ++pieceSize)
        EXPECT_EQ(ScanStream(bytes, pieceSize), want) << "pieces of " << pieceSize;
}

using Param = std::tuple<scan_cases::ScanCase, ByteScanLevel>;

class ByteScanTable : public testing::TestWithParam<Param> {};

// The table of the address scan, in each encoding that can hold the text. A
// lone surrogate cannot stand in a file, but U+FFFD in its place changes no
// strict match.
TEST_P(ByteScanTable, GivesTheStrictMatchesOfTheTable)
{
    const auto& [c, level] = GetParam();
    const LevelGuard guard(level);
    if (!guard.Holds(level))
        GTEST_SKIP() << "the processor lacks this level";
    ASSERT_EQ(core::FindAddresses(c.text, core::AddressPattern::Strict), c.strict);
    {
        SCOPED_TRACE("UTF-8");
        ExpectEveryWay(core::ToUtf8(c.text), c.strict);
    }
    if (const std::optional<std::string> ansi = ToAnsi(c.text)) {
        SCOPED_TRACE("Windows-1252");
        ExpectEveryWay(*ansi, c.strict);
    }
}

std::string ParamName(const testing::TestParamInfo<Param>& info)
{
    const ByteScanLevel level = std::get<1>(info.param);
    return std::string(std::get<0>(info.param).name) + (level == ByteScanLevel::Avx2   ? "_Avx2"
                                                        : level == ByteScanLevel::Sse2 ? "_Sse2"
                                                                                       : "_Scalar");
}

INSTANTIATE_TEST_SUITE_P(EdgeCases, ByteScanTable,
                         testing::Combine(testing::ValuesIn(scan_cases::kCases),
                                          testing::ValuesIn(kLevels)),
                         ParamName);

// What the pattern makes of each byte value as the neighbour of an address,
// judged by PCRE2 over the text as the loader decodes it: a byte from 0x80 up
// (0xAA is U+00AA, a letter in Unicode) is no word character.
TEST(ByteScanner, EveryByteAsNeighbourAgreesWithFindAddresses)
{
    for (const ByteScanLevel level : kLevels) {
        const LevelGuard guard(level);
        for (unsigned b = 1; b < 256; ++b) {
            const std::string c(1, static_cast<char>(b));
            const std::string text = "x " + c + "1.2.3.4" + c + "5.6.7.8" + c + "9 1" + c + "2.3.4";
            SCOPED_TRACE(testing::Message() << "byte " << b << " level " << int(level));
            EXPECT_EQ(ScanWhole(text),
                      core::FindAddresses(core::DecodeText(text), core::AddressPattern::Strict));
        }
    }
}

// Random bytes made mostly of digits, full stops and word characters, long
// enough to fill the vector blocks and cross the batch boundaries.
std::string DenseBytes(std::uint32_t seed, std::size_t size, bool utf8)
{
    static const std::string_view kAnsi[] = {"0", "1", "2", "5", "9",  ".",    ".",    ".",
                                             "a", "_", " ", ":", "\n", "\xAA", "\xE9", "\x8A"};
    static const std::string_view kUtf8[] = {"0",        "1",
                                             "2",        "5",
                                             "9",        ".",
                                             ".",        ".",
                                             "a",        "_",
                                             " ",        ":",
                                             "\xC3\xA9", "\xE2\x80\xA8",
                                             "Z",        "\xF0\x9F\x98\x80"};
    std::string text;
    std::uint32_t state = seed;
    while (text.size() < size) {
        state = state * 1664525u + 1013904223u;
        text += (utf8 ? kUtf8 : kAnsi)[(state >> 16) % 16];
    }
    return text;
}

TEST(ByteScanner, AgreesWithFindAddressesOnDenseText)
{
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        for (const bool utf8 : {false, true}) {
            const std::string bytes = DenseBytes(seed, 9000, utf8);
            const Results want =
                core::FindAddresses(core::DecodeText(utf8 ? "\xEF\xBB\xBF" + bytes : bytes),
                                    core::AddressPattern::Strict);
            for (const ByteScanLevel level : kLevels) {
                const LevelGuard guard(level);
                SCOPED_TRACE(testing::Message() << "seed " << seed << (utf8 ? " UTF-8" : " ANSI")
                                                << " level " << int(level));
                ASSERT_EQ(ScanWhole(bytes), want);
                std::uint32_t state = seed;
                ASSERT_EQ(ScanChunks(bytes,
                                     [&](std::size_t) {
                                         state = state * 1664525u + 1013904223u;
                                         return (state >> 20) % 7 == 0;
                                     }),
                          want);
                for (const std::size_t pieceSize : {1, 15, 16, 33, 64, 65, 4096})
                    ASSERT_EQ(ScanStream(bytes, pieceSize), want) << "pieces of " << pieceSize;
            }
        }
    }
}

// The scanner classifies the text in blocks and decides it in overlapping
// windows made of two blocks each, batch by batch, the first blocks of a batch
// taken over from the one before: a sample of tricky neighbours at every
// offset of a few blocks, at the start of the text and across the end of the
// first batch, after and before bytes that change its first and last match.
TEST(ByteScanner, AgreesWithFindAddressesAtEveryOffset)
{
    const std::string sample = "1.2.3.4 255.255.255.255.1 9.9.9.300 _1.1.1.1 01.2.3.45.6.7.8";
    for (const char filler : {' ', '7', '.', 'x'}) {
        for (const std::size_t low : {std::size_t{0}, std::size_t{2990}}) {
            for (std::size_t offset = low; offset < low + 150; ++offset) {
                const std::string bytes =
                    std::string(offset, filler) + sample + std::string(offset % 70, filler);
                const Results want =
                    core::FindAddresses(core::DecodeText(bytes), core::AddressPattern::Strict);
                for (const ByteScanLevel level : kLevels) {
                    const LevelGuard guard(level);
                    ASSERT_EQ(ScanWhole(bytes), want)
                        << "filler '" << filler << "' offset " << offset << " level " << int(level);
                }
            }
        }
    }
}

// One run of digits and full stops far longer than a piece, which no cut can
// split: the stream keeps only its undecided end between pieces.
TEST(ByteScanner, LongRunOfNumbersInPieces)
{
    std::string run;
    for (int i = 0; run.size() < 50000; ++i)
        run += std::to_string(i % 300) + (i % 97 == 0 ? ".." : ".");
    const Results want = core::FindAddresses(core::DecodeText(run), core::AddressPattern::Strict);
    ASSERT_GT(want.size(), 1000u);
    for (const ByteScanLevel level : kLevels) {
        const LevelGuard guard(level);
        for (const std::size_t pieceSize : {7, 64, 1000, 65536})
            EXPECT_EQ(ScanStream(run, pieceSize), want) << "pieces of " << pieceSize;
    }
}

// The promise to the caller that carries on after R: never less than 15
// bytes from the end, and a match is reported once, whole.
TEST(ByteScanner, ResumePointWithMoreToFollow)
{
    std::vector<core::AddressKey> keys;
    EXPECT_EQ(core::ScanStrictBytes("1.2.3.4", core::kTextStart, true, keys), 0u);
    EXPECT_TRUE(keys.empty());
    const std::string_view text = "ab 10.20.30.40 5.6.7.8";
    const std::size_t resume = core::ScanStrictBytes(text, core::kTextStart, true, keys);
    EXPECT_EQ(resume, 14u); // the end of the first match, which is further than 22 - 15
    EXPECT_EQ(keys.size(), 1u);
    EXPECT_EQ(core::UnpackAddress(keys[0]), u"10.20.30.40");
}

// A chunk's stream starts after the byte before the chunk, which decides \b,
// for a short first piece and for one that is scanned where it lies.
TEST(ByteScanner, StreamStartsAfterItsContextByte)
{
    for (const std::string& piece : {std::string("1.2.3.4 "), "1.2.3.4" + std::string(80, ' ')}) {
        for (const int before : {int{'a'}, int{'7'}, int{'_'}, int{':'}, 0xAA, core::kTextStart}) {
            core::StrictByteStream stream;
            std::vector<core::AddressKey> keys;
            stream.Reset(before);
            stream.Feed(piece, false, keys);
            stream.Feed("", true, keys);
            const bool word = before == 'a' || before == '7' || before == '_';
            EXPECT_EQ(keys.size(), word ? 0u : 1u) << before << " " << piece.size();
        }
    }
}

TEST(ByteScanner, LevelsAreClampedToTheProcessor)
{
    const LevelGuard guard(ByteScanLevel::Scalar);
    EXPECT_EQ(core::CurrentByteScanLevel(), ByteScanLevel::Scalar);
    EXPECT_EQ(core::SetByteScanLevel(ByteScanLevel::Avx2), core::BestByteScanLevel());
    EXPECT_EQ(core::CurrentByteScanLevel(), core::BestByteScanLevel());
}

} // namespace
