#include "core/load/GzipReader.h"
#include "core/load/ZlibGzipReader.h"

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

const std::string kFailed = "failed: ";

// The text `read` gives, or kFailed and the message of the core::Error it throws.
template <class Read> std::string ErrorOr(Read&& read)
{
    try {
        return read();
    } catch (const core::Error& e) {
        return kFailed + e.what();
    }
}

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
// of at most `out` bytes: with ISA-L (the loader's reader), and with zlib, the
// reference, which must read it alike.
template <class Reader>
std::string InflateWith(const std::string& compressed, std::size_t piece, std::size_t out)
{
    Reader reader(PiecesOf(compressed, piece), u"/logs/access.log.2.gz");
    std::string text;
    std::string buffer(out, '\0');
    while (const std::size_t got = reader.Read(buffer.data(), buffer.size())) {
        text.append(buffer, 0, got);
    }
    EXPECT_EQ(reader.Read(buffer.data(), buffer.size()), 0u) << "the end stays the end";
    return text;
}

std::string Inflate(const std::string& compressed, std::size_t piece, std::size_t out = 65536)
{
    const std::string isal =
        ErrorOr([&] { return InflateWith<core::GzipReader>(compressed, piece, out); });
    const std::string zlib =
        ErrorOr([&] { return InflateWith<core::ZlibGzipReader>(compressed, piece, out); });
    EXPECT_EQ(isal, zlib) << "ISA-L and zlib read alike";
    if (isal.starts_with(kFailed)) {
        throw core::Error(isal.substr(kFailed.size()));
    }
    return isal;
}

// A member with every optional header field (RFC 1952), its header CRC as given.
std::string MemberWithFields(const std::string& data, unsigned flags, int headerCrcDelta = 0)
{
    const std::string plain = Member(data);
    std::string header = "\x1F\x8B\x08"s + static_cast<char>(flags) + plain.substr(4, 6);
    if ((flags & 0x04) != 0) {
        header += "\x05\x00"
                  "extra"s;
    }
    if ((flags & 0x08) != 0) {
        header += "access.log"s + '\0';
    }
    if ((flags & 0x10) != 0) {
        header += "a comment"s + '\0';
    }
    if ((flags & 0x02) != 0) {
        const auto crc =
            static_cast<unsigned>(crc32(0, reinterpret_cast<const Bytef*>(header.data()),
                                        static_cast<uInt>(header.size())) +
                                  static_cast<unsigned>(headerCrcDelta));
        header += static_cast<char>(crc & 0xFF);
        header += static_cast<char>((crc >> 8) & 0xFF);
    }
    return header + plain.substr(10);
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
        // As gzip -t and zcat take them.
        {"zero_padding_after_the_last_member", Member(a) + Member(b) + std::string(1000, '\0'),
         a + b},
        {"every_header_field", MemberWithFields(b, 0x1E) + MemberWithFields(a, 0x0C), b + a},
    };
    for (const Case& c : cases) {
        for (const std::size_t piece :
             {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}, std::size_t{7},
              std::size_t{4096}, c.compressed.size()}) {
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
        {"padding_then_garbage", good + "\0\0\0x"s, prefix + "incorrect header check"},
        {"padding_then_a_member", good + "\0\0"s + good, prefix + "incorrect header check"},
        {"zeros_instead_of_a_member", std::string(20, '\0'), prefix + "incorrect header check"},
        {"header_crc_altered", MemberWithFields("1.2.3.4\n", 0x02, 1),
         prefix + "header crc mismatch"},
        {"reserved_header_flag", MemberWithFields("1.2.3.4\n", 0x20),
         prefix + "unknown header flags set"},
        {"cut_inside_the_header_name", MemberWithFields("1.2.3.4\n", 0x08).substr(0, 14),
         prefix + "unexpected end of file"},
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
