// The compressed formats through the decompressors' table: recognised by
// their first bytes, several streams read as one, and every kind of damage
// failing with the file's name and the format's.
#include "core/load/Decompressors.h"

#include "CompressedSamples.h"
#include "TempFiles.h"

#include "Loads.h"

#include "core/load/AddressFile.h"
#include "core/scan/AddressKey.h"
#include "core/text/TextFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace {

using testing_support::ErrorText;
using namespace std::string_literals;

// A source that hands out the bytes in pieces of at most `piece` bytes.
core::ByteSource PiecesOf(const std::string& bytes, std::size_t piece)
{
    return [&bytes, piece, at = std::size_t{0}](char* buffer, std::size_t capacity) mutable {
        const std::size_t n = std::min({piece, capacity, bytes.size() - at});
        bytes.copy(buffer, n, at);
        at += n;
        return n;
    };
}

// The text of `bytes` as the loader gets it, read in pieces of `piece`
// bytes, given out in pieces of at most `out`.
std::string TextOf(const std::string& bytes, std::size_t piece, std::size_t out = 65536)
{
    const core::ByteSource text = core::TextBytes(PiecesOf(bytes, piece), u"/logs/access.log.2");
    std::string all;
    std::string buffer(out, '\0');
    while (const std::size_t got = text(buffer.data(), buffer.size())) {
        all.append(buffer, 0, got);
    }
    EXPECT_EQ(text(buffer.data(), buffer.size()), 0u) << "the end stays the end";
    return all;
}

std::string LogText(std::size_t lines)
{
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) {
        text += "10.1." + std::to_string(i % 256) + "." + std::to_string(i % 211) +
                " - - [02/Jan/2027] \"GET /x HTTP/1.1\" 404\n";
    }
    return text;
}

std::string Flipped(std::string bytes, std::size_t at)
{
    bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
    return bytes;
}

// Where an xz stream's check field lies: before the index, whose size the
// footer gives.
std::size_t XzCheckAt(const std::string& stream)
{
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(stream[at]); };
    const std::size_t footer = stream.size() - 12;
    const std::size_t backward = byte(footer + 4) | (byte(footer + 5) << 8) |
                                 (byte(footer + 6) << 16) | (std::size_t{byte(footer + 7)} << 24);
    return footer - (backward + 1) * 4 - 8;
}

struct Format {
    const char* name;
    std::function<std::string(const std::string&)> pack;
    // Where one stream of a larger text holds its checksum, and the reason then.
    std::function<std::size_t(const std::string&)> checksumAt;
    std::string checksumReason;
    std::string between; // what may stand between two streams, skipped
};

const Format kFormats[] = {
    {"gzip", testing_support::GzipMember, [](const std::string& s) { return s.size() - 8; },
     "incorrect data check", ""},
    {"zstd", testing_support::ZstdFrame, [](const std::string& s) { return s.size() - 1; },
     "Restored data doesn't match checksum",
     "\x50\x2A\x4D\x18\x03\x00\x00\x00"
     "abc"s}, // a skippable frame
    {"xz", testing_support::XzStream, XzCheckAt, "Compressed data is corrupt",
     "\0\0\0\0"s}, // stream padding
    // The first block's CRC follows the stream's and the block's magic.
    {"bzip2", testing_support::Bzip2Stream, [](const std::string&) { return std::size_t{10}; },
     "data integrity (CRC) error in data", ""},
    {"lz4", testing_support::Lz4Frame, [](const std::string& s) { return s.size() - 1; },
     "contentChecksum_invalid",
     "\x5F\x2A\x4D\x18\x02\x00\x00\x00"
     "xy"s}, // a skippable frame
};

TEST(CompressedReaders, EveryFormatReadsItsStreamsAsOneTextInPiecesOfAnySize)
{
    const std::string a = LogText(4000);
    const std::string b = "1.2.3.4\n";
    for (const Format& f : kFormats) {
        // Text that begins like another format is text: decompressed once only.
        const std::string lookalike =
            std::string(f.name == "gzip"s ? "\x28\xB5\x2F\xFD" : "\x1F\x8B") + " 5.6.7.8\n";
        struct Case {
            const char* name;
            std::string bytes;
            std::string want;
        };
        const Case cases[] = {
            {"one_stream", f.pack(a), a},
            {"several_streams", f.pack(a) + f.between + f.pack(b) + f.pack(b), a + b + b},
            {"skipped_at_the_end", f.pack(b) + f.between, b},
            {"empty_content", f.pack(""), ""},
            {"empty_stream_between", f.pack(b) + f.pack("") + f.pack(b), b + b},
            {"text_beginning_like_another_format", f.pack(lookalike), lookalike},
        };
        for (const Case& c : cases) {
            for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, c.bytes.size()}) {
                SCOPED_TRACE(std::string(f.name) + ", " + c.name + ", pieces of " +
                             std::to_string(piece));
                EXPECT_EQ(ErrorText([&] { EXPECT_EQ(TextOf(c.bytes, piece), c.want); }),
                          "no error");
                if (piece == 7) {
                    EXPECT_EQ(ErrorText([&] { EXPECT_EQ(TextOf(c.bytes, piece, 1), c.want); }),
                              "no error")
                        << "one byte at a time";
                }
            }
        }
    }
}

TEST(CompressedReaders, DamagedOrCutFilesFailNamingTheFileAndTheFormat)
{
    const std::string text = LogText(3000);
    for (const Format& f : kFormats) {
        const std::string good = f.pack(text);
        const std::string prefix = "Datei \"/logs/access.log.2\" ist beschädigt oder "
                                   "unvollständig (" +
                                   std::string(f.name) + "): ";
        struct Case {
            const char* name;
            std::string bytes;
            std::string want; // the reason; empty: any reason
        };
        const Case cases[] = {
            {"cut_in_the_middle", good.substr(0, good.size() / 2), "unexpected end of file"},
            {"cut_at_the_last_byte", good.substr(0, good.size() - 1), "unexpected end of file"},
            {"second_stream_cut", good + good.substr(0, good.size() / 3), "unexpected end of file"},
            {"only_the_head", good.substr(0, core::RecogniseFormat(good)->HeadLength()),
             "unexpected end of file"},
            {"checksum_altered", Flipped(good, f.checksumAt(good)), f.checksumReason},
            {"data_altered", Flipped(good, good.size() / 2), ""},
            {"garbage_behind_the_last_stream", good + "tail\n", ""},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(f.name) + ", " + c.name);
            for (const std::size_t piece : {std::size_t{1}, c.bytes.size()}) {
                const std::string error = ErrorText([&] { TextOf(c.bytes, piece); });
                EXPECT_EQ(error.substr(0, prefix.size()), prefix) << error;
                if (!c.want.empty()) {
                    EXPECT_EQ(error.substr(std::min(prefix.size(), error.size())), c.want);
                }
            }
        }
    }
}

// Text that begins like a format's magic but is none of its streams is text:
// "BZh" opens words and log lines.
TEST(CompressedReaders, TextThatOnlyLooksLikeAMagicIsText)
{
    for (const std::string text : {"BZh 1.2.3.4\n", "BZhello 1.2.3.4\n", "BZh", "BZh9 1.2.3.4\n"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(core::RecogniseFormat(text), nullptr);
        EXPECT_EQ(TextOf(text, text.size()), text);
    }
    const core::Decompressor* empty = core::RecogniseFormat(testing_support::Bzip2Stream(""));
    ASSERT_NE(empty, nullptr); // an empty stream has the end marker in place of a block
    EXPECT_EQ(empty->name, "bzip2");
}

// Rotated logs in every format at once, read as one log on several threads.
TEST(CompressedReaders, TheLoaderReadsEveryFormatLikeItsText)
{
    const testing_support::TempDir dir;
    std::vector<core::LoadSource> plain;
    std::vector<core::LoadSource> packed;
    for (const Format& f : kFormats) {
        const std::string text = LogText(2000) + "203.0.113." + std::to_string(plain.size()) +
                                 " only in the " + f.name + " file\n";
        plain.push_back(core::LoadSource::File(
            testing_support::WriteSample(dir, std::string(f.name) + ".txt", text)));
        packed.push_back(core::LoadSource::File(
            testing_support::WriteSample(dir, std::string(f.name) + ".log", f.pack(text))));
    }
    const auto want = testing_support::LoadAddressList(plain);
    ASSERT_EQ(want.size(), std::size(kFormats));
    for (const unsigned threads : {1u, 3u, 15u}) {
        SCOPED_TRACE(threads);
        EXPECT_EQ(testing_support::LoadAddressList(packed, nullptr, {4096, threads, {}}), want);
    }
}

// The text ends at a NUL, the data does not: damage behind it still fails the
// load, and an exclusion list, as gzip -t fails such a file.
TEST(CompressedReaders, DamageBehindANulInTheTextIsFound)
{
    const testing_support::TempDir dir;
    const std::string text = "1.2.3.4\n"s + '\0' + LogText(3000);
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        const std::string good = f.pack(text);
        const auto intact = testing_support::WriteSample(dir, std::string(f.name) + ".ok", good);
        const auto damaged = testing_support::WriteSample(dir, std::string(f.name) + ".bad",
                                                          Flipped(good, f.checksumAt(good)));
        EXPECT_EQ(testing_support::LoadAddressList({core::LoadSource::File(intact)}),
                  std::vector{core::PackAddress(u"1.2.3.4")});
        EXPECT_EQ(core::LoadTextLines(intact), std::vector<std::u16string>{u"1.2.3.4"});
        const std::string want = "Datei \"" + damaged.native() +
                                 "\" ist beschädigt oder unvollständig (" + f.name +
                                 "): " + f.checksumReason;
        for (const unsigned threads : {1u, 4u}) {
            EXPECT_EQ(ErrorText([&] {
                          testing_support::LoadAddressList({core::LoadSource::File(damaged)},
                                                           nullptr, {4096, threads, {}});
                      }),
                      want);
        }
        EXPECT_EQ(ErrorText([&] { core::LoadTextLines(damaged); }), want);
    }
}

// Every place that lists the formats lists the table's.
TEST(CompressedReaders, TheOpenDialogAndTheDesktopEntryOfferEveryFormatOfTheTable)
{
    const std::u16string filter = core::kOpenFilter;
    std::ifstream entry(VELMORA_SOURCE_DIR "/packaging/desktop-entry.desktop.in");
    const std::string desktop{std::istreambuf_iterator<char>(entry), {}};
    ASSERT_FALSE(desktop.empty());
    std::string shown = "Log files (*.log *.log.*";
    std::string patterns = "|*.log;*.log.*";
    for (const core::Decompressor& format : core::Decompressors()) {
        shown += " *" + std::string(format.extension);
        patterns += ";*" + std::string(format.extension);
    }
    const std::string logFiles = shown + ")" + patterns + "|";
    EXPECT_NE(filter.find(std::u16string(logFiles.begin(), logFiles.end())), std::u16string::npos);
    for (const core::Decompressor& format : core::Decompressors()) {
        SCOPED_TRACE(std::string(format.name));
        EXPECT_NE(desktop.find(";" + std::string(format.mimeType) + ";"), std::string::npos);
    }
}

} // namespace
