#include "core/text/TextDecoder.h"

#include "core/Messages.h"
#include "core/text/TextFile.h"
#include "core/text/TextLines.h"

#include "TempFiles.h"
#include "core/Error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testing_support::TempDir;
using testing_support::U16;
using testing_support::WriteSample;
using namespace std::string_literals;
using Lines = std::vector<std::u16string>;

struct DecodeCase {
    const char* name;
    std::string bytes;
    std::u16string want;
};

// clang-format off
const DecodeCase kDecodeCases[] = {
    {"empty_file", ""s, u""},
    {"utf8_mark_only", "\xEF\xBB\xBF"s, u""},
    {"utf8_mark", "\xEF\xBB\xBF" "1.2.3.4 \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"s, u"1.2.3.4 \u00E9\u20AC\U0001F600"},
    {"utf8_second_mark_is_a_character", "\xEF\xBB\xBF\xEF\xBB\xBF" "A"s, u"\uFEFF" "A"},
    {"utf8_largest_code_point", "\xEF\xBB\xBF\xF4\x8F\xBF\xBF"s, u"\U0010FFFF"},
    {"utf8_without_mark_is_ansi", "\xC3\xA9"s, u"\u00C3\u00A9"},
    {"cut_utf8_mark_is_ansi", "\xEF\xBB"s, u"\u00EF\u00BB"},
    {"one_byte_ef_is_ansi", "\xEF"s, u"\u00EF"},
    {"utf16le_mark_only", "\xFF\xFE"s, u""},
    {"utf16le", "\xFF\xFE" "1\0.\0" "=\xD8\x00\xDE"s, u"1.\U0001F600"},
    {"utf16be", "\xFE\xFF" "\0" "1\0.\xD8=\xDE\x00"s, u"1.\U0001F600"},
    {"utf16_odd_last_byte_ignored", "\xFF\xFE" "A\0B"s, u"A"},
    {"utf16_lone_surrogates_pass", "\xFF\xFE\x00\xD8" "A\0\x00\xDC"s, u"\xD800" u"A\xDC00"},
    {"utf16_mark_then_nul_gives_nothing", "\xFF\xFE\0\0A\0"s, u""},
    {"utf16_without_mark_is_ansi_cut_at_nul", "1\0.\0"s, u"1"},
    {"single_ff_is_ansi", "\xFF"s, u"\u00FF"},
    {"single_fe_is_ansi", "\xFE"s, u"\u00FE"},
    {"fe_fe_is_ansi", "\xFE\xFE"s, u"\u00FE\u00FE"},
    {"ansi_defined_high_bytes", "\x80\x85\x9F\xA0\xFF"s, u"\u20AC\u2026\u0178\u00A0\u00FF"},
    {"ansi_undefined_bytes_become_c1", "\x81\x8D\x8F\x90\x9D"s, u"\u0081\u008D\u008F\u0090\u009D"},
    {"ansi_cut_at_nul", "1.2.3.4\0" "5.6.7.8"s, u"1.2.3.4"},
    {"ansi_nul_first", "\0" "1.2.3.4"s, u""},
    {"utf8_cut_at_nul", "\xEF\xBB\xBF" "a\0b\xC3\xA9"s, u"a"},
};

// Every row fails the whole read with the no-mapping message.
const DecodeCase kIllFormedCases[] = {
    {"overlong_two_bytes", "\xEF\xBB\xBF" "a\xC0\xAF"s, u""},
    {"overlong_c1", "\xEF\xBB\xBF\xC1\xBF"s, u""},
    {"overlong_three_bytes", "\xEF\xBB\xBF\xE0\x80\xAF"s, u""},
    {"overlong_four_bytes", "\xEF\xBB\xBF\xF0\x80\x80\xAF"s, u""},
    {"encoded_high_surrogate", "\xEF\xBB\xBF\xED\xA0\x80"s, u""},
    {"encoded_low_surrogate", "\xEF\xBB\xBF\xED\xBF\xBF"s, u""},
    {"above_10ffff", "\xEF\xBB\xBF\xF4\x90\x80\x80"s, u""},
    {"lead_f5", "\xEF\xBB\xBF\xF5\x80\x80\x80"s, u""},
    {"byte_ff", "\xEF\xBB\xBF" "1.2.3.4\xFF"s, u""},
    {"lone_continuation", "\xEF\xBB\xBF\x80"s, u""},
    {"truncated_at_end", "\xEF\xBB\xBF" "1.2.3.4\xE2\x82"s, u""},
    {"truncated_before_ascii", "\xEF\xBB\xBF\xE2\x82" "A"s, u""},
    {"truncated_four_bytes", "\xEF\xBB\xBF\xF0\x9F\x98"s, u""},
    {"ill_formed_behind_nul", "\xEF\xBB\xBF" "1.2.3.4\0\xC3"s, u""},
    {"utf16le_mark_and_one_byte", "\xFF\xFE" "A"s, u""},
    {"utf16be_mark_and_one_byte", "\xFE\xFF" "A"s, u""},
};
// clang-format on

// Decodes the bytes as they would arrive from a reader that cuts them at
// `cuts`; nullopt when decoding fails with the no-mapping message.
std::optional<std::u16string> DecodeInPieces(const std::string& bytes,
                                             const std::vector<std::size_t>& cuts)
{
    core::TextStreamDecoder decoder;
    std::u16string text;
    try {
        std::size_t start = 0;
        for (std::size_t cut : cuts) {
            decoder.Feed(std::string_view(bytes).substr(start, cut - start), text);
            start = cut;
        }
        decoder.Feed(std::string_view(bytes).substr(start), text);
        decoder.Finish(text);
    } catch (const core::Error& e) {
        EXPECT_STREQ(e.what(), core::Translated(core::kNoMappingMessage));
        return std::nullopt;
    }
    return text;
}

// Whole, one byte at a time, and cut once at every position.
std::vector<std::vector<std::size_t>> CutPatterns(std::size_t size)
{
    std::vector<std::vector<std::size_t>> patterns{{}};
    std::vector<std::size_t> every;
    for (std::size_t i = 1; i < size; ++i) {
        every.push_back(i);
        patterns.push_back({i});
    }
    patterns.push_back(every);
    return patterns;
}

TEST(Decoder, MarksEncodingsAndNulHoweverTheBytesArrive)
{
    for (const auto& c : kDecodeCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(core::DecodeText(c.bytes), c.want);
        for (const auto& cuts : CutPatterns(c.bytes.size())) {
            EXPECT_EQ(DecodeInPieces(c.bytes, cuts), c.want) << cuts.size() << " cuts";
        }
    }
}

TEST(Decoder, IllFormedInputFailsTheWholeReadHoweverTheBytesArrive)
{
    for (const auto& c : kIllFormedCases) {
        SCOPED_TRACE(c.name);
        try {
            core::DecodeText(c.bytes);
            ADD_FAILURE() << "decoded without error";
        } catch (const core::Error& e) {
            EXPECT_STREQ(e.what(), core::Translated(core::kNoMappingMessage));
        }
        for (const auto& cuts : CutPatterns(c.bytes.size())) {
            EXPECT_EQ(DecodeInPieces(c.bytes, cuts), std::nullopt) << cuts.size() << " cuts";
        }
    }
}

TEST(Decoder, AnsiTakesEveryByteAndKeepsAscii)
{
    std::string all;
    for (int b = 1; b < 256; ++b) {
        all += static_cast<char>(b);
    }
    const std::u16string text = core::DecodeText(all);
    ASSERT_EQ(text.size(), 255u);
    for (int b = 1; b < 0x80; ++b) {
        EXPECT_EQ(text[static_cast<std::size_t>(b - 1)], char16_t(b));
    }
    for (int b = 0xA0; b < 0x100; ++b) {
        EXPECT_EQ(text[static_cast<std::size_t>(b - 1)], char16_t(b));
    }
}

struct SplitCase {
    const char* name;
    std::u16string text;
    Lines want;
};

const SplitCase kSplitCases[] = {
    {"empty", u"", {}},
    {"one_line_without_break", u"a", {u"a"}},
    {"break_at_end_adds_no_line", u"a\r\n", {u"a"}},
    {"crlf", u"a\r\nb", {u"a", u"b"}},
    {"lone_cr_and_lone_lf", u"a\rb\nc", {u"a", u"b", u"c"}},
    {"lf_cr_is_two_breaks", u"a\n\rb", {u"a", u"", u"b"}},
    {"cr_cr_lf", u"a\r\r\nb", {u"a", u"", u"b"}},
    {"only_a_break", u"\r\n", {u""}},
    {"empty_lines_remain", u"\n\n", {u"", u""}},
    {"empty_line_before_end", u"a\r\n\r\n", {u"a", u""}},
    {"nul_ends_the_text", std::u16string(u"a\nb\0c\nd", 7), {u"a", u"b"}},
    {"nul_first", std::u16string(u"\0a", 2), {}},
    {"other_breaks_are_characters", u"a\u0085b\u2028c\vd\fe", {u"a\u0085b\u2028c\vd\fe"}},
};

TEST(Decoder, SplitsLinesByTheRules)
{
    for (const auto& c : kSplitCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(core::SplitLines(c.text), c.want);
    }
}

TEST(Decoder, LinesSplitTheSameWhereverAPieceEnds)
{
    for (const auto& c : kSplitCases) {
        SCOPED_TRACE(c.name);
        const std::u16string text = c.text.substr(0, c.text.find(u'\0'));
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
            core::LineSplitter splitter;
            Lines lines;
            splitter.Append(text.substr(0, cut), lines);
            splitter.Append(text.substr(cut), lines);
            splitter.Finish(lines);
            EXPECT_EQ(lines, c.want) << "cut at " << cut;
        }
    }
}

TEST(Decoder, JoinLinesEndsEveryLineWithCrLf)
{
    EXPECT_EQ(core::JoinLines({}), u"");
    EXPECT_EQ(core::JoinLines({u""}), u"\r\n");
    EXPECT_EQ(core::JoinLines({u"a", u"", u"b"}), u"a\r\n\r\nb\r\n");
}

std::string OpenMessage(const std::filesystem::path& path, const char* reason)
{
    return "Datei " + path.string() + " kann nicht geöffnet werden. " + reason;
}

std::string LoadError(const std::u16string& path)
{
    return testing_support::ErrorText([&] { core::LoadTextLines(path); });
}

TEST(LoadTextLines, ReadsSampleFilesOfEveryEncoding)
{
    const Lines want = {u"Zugriff von 10.0.0.1 am M\u00E4rz", u"", u"Ende 192.168.1.20"};
    for (const char* name : {"utf8-bom.txt", "utf16le.txt", "utf16be.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(core::LoadTextLines(U16(std::filesystem::path(VELMORA_TEST_DATA) / name)), want);
    }
    const auto ansi = core::LoadTextLines(
        U16(std::filesystem::path(VELMORA_TEST_DATA) / "ansi-mixed-breaks.txt"));
    EXPECT_EQ(ansi, (Lines{u"Zugriff von 10.0.0.1 am M\u00E4rz \u20AC", u"", u"a", u"b",
                           u"Ende 192.168.1.20"}));
}

TEST(LoadTextLines, MissingFileNamesItsAbsolutePathAndTheSystemText)
{
    TempDir dir;
    const auto missing = dir.path() / "missing.txt";
    EXPECT_EQ(LoadError(U16(missing)),
              OpenMessage(missing, "Datei oder Verzeichnis nicht gefunden"));

    // A relative name is reported as the absolute path it stands for.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const std::string relative = LoadError(u"./sub/../missing.txt");
    std::filesystem::current_path(previous);
    EXPECT_EQ(relative, OpenMessage(missing, "Datei oder Verzeichnis nicht gefunden"));
}

TEST(LoadTextLines, RefusesWhatIsNotARegularFileOrNameWithoutWaiting)
{
    TempDir dir;
    const auto fifo = dir.path() / "fifo.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // No writer ever opens the FIFO: a blocking open or read would hang here.
    EXPECT_EQ(LoadError(U16(fifo)), OpenMessage(fifo, "Keine reguläre Datei"));
    EXPECT_EQ(LoadError(U16(dir.path())), OpenMessage(dir.path(), "Ist ein Verzeichnis"));
    EXPECT_EQ(LoadError(u"/dev/zero"), OpenMessage("/dev/zero", "Keine reguläre Datei"));

    // A name with a NUL is refused, not cut short to the file before it.
    const auto sample = WriteSample(dir, "a.txt", "1.2.3.4");
    const std::u16string withNul = U16(sample) + std::u16string(1, u'\0') + u"b";
    EXPECT_EQ(LoadError(withNul),
              OpenMessage(sample.string() + "\\x00b", "Das Argument ist ungültig"));
}

TEST(LoadTextLines, UnreadableFileReportsPermissionDenied)
{
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads every file";
    }
    TempDir dir;
    const auto file = WriteSample(dir, "secret.txt", "1.2.3.4");
    ASSERT_EQ(::chmod(file.c_str(), 0), 0);
    EXPECT_EQ(LoadError(U16(file)), OpenMessage(file, "Keine Berechtigung"));
}

TEST(LoadTextLines, ReadsPipesAndReportsReadErrorsThroughDescriptors)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string bytes = "\xFF\xFE"
                              "a\0\r\0\n\0b\0"s;
    ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fds[1]);
    EXPECT_EQ(core::LoadTextLinesFromDescriptor(fds[0], u"-", 3), (Lines{u"a", u"b"}));
    ::close(fds[0]);

    // A descriptor open only for writing cannot be read.
    TempDir dir;
    const auto path = WriteSample(dir, "out.txt", "");
    const int writeOnly = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writeOnly, 0);
    EXPECT_EQ(testing_support::ErrorText(
                  [&] { core::LoadTextLinesFromDescriptor(writeOnly, u"/x/out.txt"); }),
              "Datei /x/out.txt kann nicht geöffnet werden. Ungültiger Dateideskriptor");
    ::close(writeOnly);
}

TEST(LoadTextLines, CannotOpenTextTrimsTheReasonAndKeepsPercentSigns)
{
    EXPECT_EQ(core::CannotOpenText(u"/a/%s b.txt", "Sharing violation. \r\n"),
              "Datei /a/%s b.txt kann nicht geöffnet werden. Sharing violation");
    EXPECT_EQ(core::CannotOpenText(u"/\u00E4.txt", "..."),
              "Datei /\xC3\xA4.txt kann nicht geöffnet werden. ");
}

} // namespace
