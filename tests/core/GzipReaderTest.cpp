#include "core/load/GzipReader.h"

#include "GzipSample.h"
#include "TempFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using testing_support::ErrorText;
using testing_support::TempDir;
using testing_support::WriteSample;
using namespace std::string_literals;

std::string Member(const std::string& data)
{
    return testing_support::GzipMember(data);
}

// A source that hands out the file in pieces of at most `piece` bytes.
core::GzipReader::Source PiecesOf(const std::string& bytes, std::size_t piece)
{
    return [&bytes, piece, at = std::size_t{0}](char* buffer, std::size_t capacity) mutable {
        const std::size_t n = std::min({piece, capacity, bytes.size() - at});
        bytes.copy(buffer, n, at);
        at += n;
        return n;
    };
}

// Reads the whole file, compressed pieces of `piece` bytes, decompressed ones
// of at most `out` bytes.
std::string Inflate(const std::string& compressed, std::size_t piece, std::size_t out = 65536)
{
    core::GzipReader reader(PiecesOf(compressed, piece), u"/logs/access.log.2.gz");
    std::string text;
    std::string buffer(out, '\0');
    while (const std::size_t got = reader.Read(buffer.data(), buffer.size())) {
        text.append(buffer, 0, got);
    }
    EXPECT_EQ(reader.Read(buffer.data(), buffer.size()), 0u) << "the end stays the end";
    return text;
}

std::string LogText(std::size_t lines)
{
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) {
        text += "10.0." + std::to_string(i % 256) + "." + std::to_string(i % 199) +
                " - - [22/Dec/2026] \"GET / HTTP/1.1\" 200\n";
    }
    return text;
}

TEST(GzipReader, GivesTheDataOfEveryMemberInPiecesOfAnySize)
{
    const std::string a = LogText(3000);
    const std::string b = "1.2.3.4\n";
    // A run that inflates to far more than one output buffer from a few input
    // bytes: output stays pending inside zlib after the input is taken.
    const std::string run(3 << 20, 'x');
    struct Case {
        const char* name;
        std::string compressed;
        std::string want;
    };
    const Case cases[] = {
        {"one_member", Member(a), a},
        {"two_members_as_cat_writes_them", Member(a) + Member(b), a + b},
        {"empty_member_between", Member(b) + Member("") + Member(b), b + b},
        {"output_far_larger_than_input", Member(run) + Member(b), run + b},
    };
    for (const Case& c : cases) {
        for (const std::size_t piece :
             {std::size_t{1}, std::size_t{7}, std::size_t{4096}, c.compressed.size()}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            EXPECT_EQ(Inflate(c.compressed, piece), c.want);
            EXPECT_EQ(Inflate(c.compressed, piece, 1), c.want) << "one byte at a time";
        }
    }
}

TEST(GzipReader, CorruptOrTruncatedFilesFailNamingTheFile)
{
    const std::string good = Member(LogText(200));
    const auto altered = [&](std::size_t fromEnd, char flip) {
        std::string bytes = good;
        bytes[bytes.size() - fromEnd] = static_cast<char>(bytes[bytes.size() - fromEnd] ^ flip);
        return bytes;
    };
    const std::string prefix = "Datei \"/logs/access.log.2.gz\" ist beschädigt oder "
                               "unvollständig (gzip): ";
    struct Case {
        const char* name;
        std::string bytes;
        std::string want;
    };
    const Case cases[] = {
        {"crc_altered", altered(8, 1), prefix + "incorrect data check"},
        {"length_altered", altered(4, 1), prefix + "incorrect length check"},
        {"cut_inside_the_data", good.substr(0, good.size() / 2), prefix + "unexpected end of file"},
        {"cut_inside_the_trailer", good.substr(0, good.size() - 3),
         prefix + "unexpected end of file"},
        {"only_the_magic", "\x1F\x8B", prefix + "unexpected end of file"},
        {"empty", "", prefix + "unexpected end of file"},
        {"second_member_cut", good + good.substr(0, 20), prefix + "unexpected end of file"},
        {"garbage_behind_a_member", good + "tail", prefix + "incorrect header check"},
        {"not_deflate", "\x1F\x8B\x09\x00\x00\x00\x00\x00\x00\x03"s,
         prefix + "unknown compression method"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::size_t piece : {std::size_t{1}, c.bytes.size()}) {
            EXPECT_EQ(ErrorText([&] { Inflate(c.bytes, piece); }), c.want);
        }
    }
}

TEST(GzipReader, ReadsAFileThroughADescriptor)
{
    const TempDir dir;
    const std::string text = LogText(5000);
    const auto path = WriteSample(dir, "access.log.3.gz", Member(text) + Member(text));
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    core::GzipReader reader(
        [fd](char* buffer, std::size_t capacity) {
            return static_cast<std::size_t>(::read(fd, buffer, capacity));
        },
        u"access.log.3.gz");
    std::string out;
    char buffer[1000];
    while (const std::size_t got = reader.Read(buffer, sizeof buffer)) {
        out.append(buffer, got);
    }
    ::close(fd);
    EXPECT_EQ(out, text + text);
}

} // namespace
