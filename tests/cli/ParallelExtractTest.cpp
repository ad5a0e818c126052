/*
 * Checks the parallel address extractor against a plain single pass over the whole text, and the
 * exactly-once filter against the loader's own removal of repeats. No sample carries a written-out
 * result: Reference computes it through the core decoder and scanner, or throws and so marks the
 * sample as refused. The same bytes then go through ExtractStream, fed by hand in pieces, and
 * through ExtractAddresses on the descriptor of a MemoryFile. An OrderedCollector gathers what the
 * chunks deliver, and its list must equal the reference, repeats included.
 */
#include "cli/ParallelExtract.h"
#include "OrderedCollector.h"
#include "cli/AddressKey.h"

#include "core/AddressFile.h"
#include "core/AddressScanner.h"
#include "core/Error.h"
#include "core/TextDecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::string_literals;

// What the list loader scans: the text form of the decoded file.
std::vector<std::u16string> Reference(const std::string& bytes)
{
    return core::FindAddresses(core::JoinLines(core::SplitLines(core::DecodeText(bytes))),
                               core::AddressPattern::Strict);
}

using cli::testing::OrderedCollector;

std::vector<std::u16string> ExtractStream(const std::string& bytes, std::size_t chunkSize,
                                          unsigned threads, std::size_t pieceSize)
{
    // Declared ahead of the extractor that is built on it, so it is destroyed after it, also when
    // Feed or Finish throws.
    OrderedCollector found;
    cli::ParallelAddressExtractor extractor(found, {chunkSize, threads});
    // Feeding ends early once the extractor reports Done. Empty input skips the loop, so Finish
    // alone must cope with it.
    for (std::size_t at = 0; at < bytes.size() && !extractor.Done(); at += pieceSize) {
        extractor.Feed(std::string_view(bytes).substr(at, pieceSize));
    }
    extractor.Finish();
    EXPECT_FALSE(found.ChunkCameTwice());
    return found.Addresses();
}

// A real regular file, read from an offset behind `skipped`.
class MemoryFile {
public:
    // Writing leaves the file position at the end, so the seek back is what lets a reader find
    // `bytes`. With empty `bytes` the position stays at the end of the file.
    MemoryFile(const std::string& skipped, const std::string& bytes)
        : m_fd(::memfd_create("cli-test", 0))
    {
        const std::string all = skipped + bytes;
        EXPECT_EQ(::write(m_fd, all.data(), all.size()), static_cast<ssize_t>(all.size()));
        EXPECT_EQ(::lseek(m_fd, static_cast<off_t>(skipped.size()), SEEK_SET),
                  static_cast<off_t>(skipped.size()));
    }
    ~MemoryFile() { ::close(m_fd); }
    // The descriptor stays owned by this object and is closed with it, so the object must outlive
    // whoever reads from it.
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// Puts the byte order mark in front, then two bytes per unit: '1' (0x0031) becomes 00 31 in
// big-endian and 31 00 in little-endian order. Surrogates are written as they come, paired or not.
std::string Utf16(std::u16string_view text, bool bigEndian)
{
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        // The braces build the string from single chars, so zero bytes are kept.
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

// The literals are split because a hex escape would swallow the digits that follow it. The text
// holds a surrogate pair, a lone surrogate, a line separator and a non-ASCII digit right beside
// addresses. kCases reads it during its own initialization, so it has to stay defined above.
const std::u16string kWideText = u"a 1.2.3.4 \xD83D\xDE00"
                                 u"5.6.7.8\r\n9.9.9.9 \xD800"
                                 u"1.1.1.1"
                                 u"\x2028"
                                 u"2.2.2.2 1.2.3.4.5.6.7.8 1.2.3.4\n\x0661"
                                 u"3.3.3.3";

struct Case {
    const char* name;
    std::string bytes;
    bool readAtOffsets = true; // when big enough; else the stream must take over
};

// Samples with a NUL need the s suffix; a plain literal would end at the NUL and lose the part
// under test.
const Case kCases[] = {
    {"ansi", "from 192.168.1.1 at noon\r\n\xE9"
             "10.0.0.1\xE9 10.0.0.1,10.0.0.10;"
             "1.2.3.4.5.6.7.8 001.002.003.004 a9.9.9.9 9.9.9.9_ 256.1.1.1 1.2.3.\n4 "
             "7.7.7.7\r8.8.8.8\n\n6.6.6.6"},
    {"ansi nul ends the text", "1.1.1.1 2.2.2.2\n3.3.3.3 \0 4.4.4.4 1.1.1.1\n5.5.5.5"s, false},
    {"ansi begins like a mark", "\xEF\xBB"
                                "1.2.3.4 \xFF\xFE"
                                "5.6.7.8"},
    {"utf8 mark", "\xEF\xBB\xBF"
                  "caf\xC3\xA9"
                  "1.2.3.4\xC3\xA9 \xE2\x80\xA8"
                  "5.6.7.8 "
                  "\xF0\x9F\x98\x80"
                  "9.9.9.9\xF0\x9F\x98\x80 1.2.3.4"},
    {"utf8 nul ends the text",
     "\xEF\xBB\xBF"
     "1.2.3.4\n\0 5.6.7.8 caf\xC3\xA9 9.9.9.9"s,
     false},
    {"utf8 after a nul is still checked", "\xEF\xBB\xBF"
                                          "1.2.3.4\n\0 5.6.7.8 \xC3"s},
    {"utf8 ill-formed late", "\xEF\xBB\xBF"
                             "1.2.3.4 5.6.7.8 9.9.9.9 \xED\xA0\x80 1.1.1.1"},
    {"utf16le", Utf16(kWideText, false)},
    {"utf16be odd last byte", Utf16(kWideText, true) + "\x31"},
    {"utf16le nul ends the text", Utf16(u"1.2.3.4 5.6.7.8\n"s + u'\0' + u" 9.9.9.9", false), false},
    {"utf16 mark and one byte", "\xFF\xFE\x31"},
    {"no cut possible", "1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16.17.18.19.20.21.22.23.24.25"},
    {"empty", ""},
};

// Every cut of the text and every way of handing it over must give the
// scan of the whole text, repeats and errors alike.
TEST(ParallelExtract, EqualsTheScanOfTheWholeText)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        bool refused = false;
        std::vector<std::u16string> want;
        try {
            want = Reference(c.bytes);
        } catch (const core::Error&) {
            refused = true;
        }
        for (const std::size_t chunkSize : {4, 5, 7, 16, 1 << 20}) {
            for (const unsigned threads : {1u, 3u}) {
                SCOPED_TRACE(testing::Message()
                             << "chunk " << chunkSize << ", threads " << threads);
                // The last size hands over a non-empty sample in a single Feed, as substr stops at
                // the end of the text.
                for (const std::size_t piece :
                     {std::size_t{1}, std::size_t{3}, c.bytes.size() + 1}) {
                    SCOPED_TRACE(testing::Message() << "stream in pieces of " << piece);
                    if (refused) {
                        EXPECT_THROW(ExtractStream(c.bytes, chunkSize, threads, piece),
                                     core::Error);
                    } else {
                        EXPECT_EQ(ExtractStream(c.bytes, chunkSize, threads, piece), want);
                    }
                }

                SCOPED_TRACE("read at offsets");
                const MemoryFile file("1.1.1.1 skipped\n", c.bytes);
                OrderedCollector found;
                if (refused) {
                    EXPECT_THROW(
                        cli::ExtractAddresses(file.fd(), u"test", found, {chunkSize, threads}),
                        core::Error);
                    // A refused sample threw, so there is neither a list nor a path to compare.
                    continue;
                }
                const cli::ReadPath path =
                    cli::ExtractAddresses(file.fd(), u"test", found, {chunkSize, threads});
                EXPECT_EQ(found.Addresses(), want);
                EXPECT_FALSE(found.ChunkCameTwice());
                // With chunks of 4 the limit is 12 bytes, with 16 it is 36, and with 1 << 20 no
                // sample reaches it. The comparison below works both ways: reading at offsets
                // where the stream is due fails as well.
                const bool bigEnough = c.bytes.size() >= 2 * chunkSize + 4;
                EXPECT_EQ(path == cli::ReadPath::Offsets, bigEnough && c.readAtOffsets);
            }
        }
    }
}

TEST(ParallelExtract, ExactlyOnceFilterAgreesWithTheLoader)
{
    std::vector<std::u16string> addresses = {
        u"1.1.1.1", u"2.2.2.2",  u"1.1.1.1",   u"3.3.3.3",  u"2.2.2.2", u"2.2.2.2",
        u"4.4.4.4", u"10.0.0.1", u"10.0.0.10", u"10.0.0.1", u"1.2.3.4", u"001.002.003.004"};
    // Chunks arrive in any order; the file order comes from their numbers.
    cli::ExactlyOnceFilter filter;
    // Twelve addresses give chunks 3, 2, 1, 0 in that order. The division drops a remainder, so
    // the list's length must stay a multiple of three.
    for (std::size_t chunk = addresses.size() / 3; chunk-- > 0;) {
        std::vector<cli::AddressKey> keys;
        for (std::size_t i = 3 * chunk; i < 3 * chunk + 3; ++i) {
            keys.push_back(cli::PackAddress(addresses[i]));
        }
        filter.AddChunk(chunk, keys);
    }
    std::vector<std::u16string> got;
    for (const cli::AddressKey key : filter.Result()) {
        got.push_back(cli::UnpackAddress(key));
    }
    // Changes the list in place, so it may run only after the chunks were packed from it.
    core::RemoveRepeatedAddresses(addresses);
    EXPECT_EQ(got, addresses);
    // Written out as well, so that the filter and the loader cannot pass by sharing a mistake.
    EXPECT_EQ(got, (std::vector<std::u16string>{u"3.3.3.3", u"4.4.4.4", u"10.0.0.10", u"1.2.3.4",
                                                u"001.002.003.004"}));
}

} // namespace
