#include "core/AddressFile.h"

#include "FakeWindow.h"
#include "TempFiles.h"
#include "core/AddressScanner.h"
#include "core/Error.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using testing_support::FakeWindow;
using testing_support::TempDir;
using testing_support::U16;
using testing_support::WriteSample;
using namespace std::string_literals;
using Addresses = std::vector<std::u16string>;

const std::filesystem::path kData = VELMORA_TEST_DATA;

std::string Utf16Le(std::u16string_view text) {
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

// What one scan over the whole text form gives: the result the pieces must match.
Addresses ScanWholeText(const std::filesystem::path& file) {
    return core::FindAddresses(core::JoinLines(core::LoadTextLines(U16(file))),
                               core::AddressPattern::Strict);
}

TEST(ExtractAddresses, SameAddressesFromEveryEncoding) {
    for (const char* name : {"utf8-bom.txt", "utf8-nomark.txt", "utf16le.txt", "utf16be.txt",
                             "ansi-mixed-breaks.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(core::ExtractAddressesFromFile(U16(kData / name)),
                  (Addresses{u"10.0.0.1", u"192.168.1.20"}));
    }
    // UTF-16 without its mark reads as ANSI: the zero byte of "1" ends the text.
    EXPECT_EQ(core::ExtractAddressesFromFile(U16(kData / "utf16le-nomark.txt")), Addresses{});
}

struct PieceCase {
    const char* name;
    std::string bytes;
    Addresses want;
};

const PieceCase kPieceCases[] = {
    {"addresses_across_lines",
     "x 1.2.3.4 y 10.20.30.40\r\n255.255.255.255",
     {u"1.2.3.4", u"10.20.30.40", u"255.255.255.255"}},
    {"utf8_sequences_around_addresses",
     "\xEF\xBB\xBF\xC3\xA9"
     "1.2.3.4\xE2\x82\xAC \xF0\x9F\x98\x80"
     "5.6.7.8\xF0\x9F\x98\x80\n",
     {u"1.2.3.4", u"5.6.7.8"}},
    {"utf16_surrogate_pairs_around_addresses",
     Utf16Le(u"\U0001F600"
             u"1.2.3.4\U0001F600 x9.9.9.9 \xD800"
             u"8.8.8.8"),
     {u"1.2.3.4", u"8.8.8.8"}},
    {"word_characters_next_to_addresses",
     "a1.2.3.4 1.2.3.4b 1.2.3.4_ _1.2.3.4 5.6.7.8",
     {u"5.6.7.8"}},
    {"dotted_runs",
     "1.2.3.4.5.6.7.8 1.1.1.1.1.1.1.1.1 0.1.2.3.4",
     {u"1.2.3.4", u"5.6.7.8", u"1.1.1.1", u"1.1.1.1", u"0.1.2.3"}},
    {"address_cut_by_line_breaks", "1.2.\r\n3.4 1.2\n.3.4 1.2.3\r.4", {}},
    {"long_digit_run_without_safe_cut",
     std::string(3000, '7') + "1.2.3.4 9.9.9.9 " + std::string(3000, '1') + ".2.3.4",
     {u"9.9.9.9"}},
    {"lf_cr_and_lone_cr", "1.2.3.4\n\r5.6.7.8\r", {u"1.2.3.4", u"5.6.7.8"}},
    {"nothing_behind_nul", "1.2.3.4\n\0 5.6.7.8"s, {u"1.2.3.4"}},
};

TEST(ExtractAddresses, PiecesOfAnySizeGiveTheScanOfTheWholeText) {
    TempDir dir;
    for (const auto& c : kPieceCases) {
        SCOPED_TRACE(c.name);
        const auto file = WriteSample(dir, c.name, c.bytes);
        EXPECT_EQ(ScanWholeText(file), c.want);
        for (std::size_t piece : {1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 64, 4096}) {
            EXPECT_EQ(core::ExtractAddressesFromFile(U16(file), piece), c.want)
                << "pieces of " << piece;
        }
    }
}

std::string ExtractError(const std::filesystem::path& file, std::size_t piece) {
    return testing_support::ErrorText([&] { core::ExtractAddressesFromFile(U16(file), piece); });
}

TEST(ExtractAddresses, IllFormedUtf8FarBehindTheFirstPieceFailsTheWholeRead) {
    TempDir dir;
    std::string lines;
    for (int i = 0; i < 5000; ++i) {
        lines += "10.0." + std::to_string(i % 256) + ".1 GET /\r\n";
    }
    const auto plain = WriteSample(dir, "late.txt", "\xEF\xBB\xBF" + lines + "\xC3(");
    const auto behindNul = WriteSample(dir, "nul.txt", "\xEF\xBB\xBF" + lines + "\0 \xED\xA0\x80"s);
    for (const auto& file : {plain, behindNul}) {
        SCOPED_TRACE(file.filename());
        EXPECT_EQ(ExtractError(file, 4096), core::kNoMappingMessage);
    }
}

TEST(ExtractAddresses, ReadsFilesBeyondTwoGibibytes) {
    // A sparse file: an address, then zeros up to 2 GiB, then a byte that is no
    // UTF-8. Only a reader that gets past the 32-bit boundary sees it.
    TempDir dir;
    const auto file = WriteSample(dir, "huge.txt",
                                  "\xEF\xBB\xBF"
                                  "1.2.3.4\r\n");
    {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const off_t end = (off_t{1} << 31) + 16;
        ASSERT_EQ(::pwrite(fd, "\xC0", 1, end), 1);
        ::close(fd);
    }
    EXPECT_EQ(ExtractError(file, core::kReadPieceSize), core::kNoMappingMessage);
}

TEST(ExtractAddresses, ReadsStandardInputPipes) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string bytes = "from 1.2.3.4 to 5.6.7.8\n";
    ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fds[1]);
    EXPECT_EQ(core::ExtractAddressesFromDescriptor(fds[0], u"-"),
              (Addresses{u"1.2.3.4", u"5.6.7.8"}));
    ::close(fds[0]);
}

struct RepeatCase {
    const char* name;
    Addresses in;
    Addresses want;
};

const RepeatCase kRepeatCases[] = {
    {"worked_example",
     {u"1.1.1.1", u"2.2.2.2", u"1.1.1.1", u"3.3.3.3", u"2.2.2.2", u"2.2.2.2", u"4.4.4.4"},
     {u"3.3.3.3", u"4.4.4.4"}},
    {"nothing", {}, {}},
    {"twice", {u"1.2.3.4", u"1.2.3.4"}, {}},
    {"three_times", {u"1.2.3.4", u"1.2.3.4", u"1.2.3.4"}, {}},
    {"two_once_keep_order", {u"9.9.9.9", u"1.1.1.1"}, {u"9.9.9.9", u"1.1.1.1"}},
    {"a_b_a", {u"1.1.1.1", u"2.2.2.2", u"1.1.1.1"}, {u"2.2.2.2"}},
    {"contained_address_stays_whole", {u"10.0.0.1", u"10.0.0.10", u"10.0.0.1"}, {u"10.0.0.10"}},
    {"compared_as_text", {u"1.2.3.4", u"001.002.003.004"}, {u"1.2.3.4", u"001.002.003.004"}},
    {"empty_entries_go", {u"", u"1.2.3.4", u"", u""}, {u"1.2.3.4"}},
};

TEST(RemoveRepeatedAddresses, KeepsOnlyAddressesThatOccurOnce) {
    for (const auto& c : kRepeatCases) {
        SCOPED_TRACE(c.name);
        Addresses list = c.in;
        core::RemoveRepeatedAddresses(list);
        EXPECT_EQ(list, c.want);
    }
}

TEST(RemoveRepeatedAddresses, AgreesWithPlainCountingOnALargeList) {
    // Enough addresses, drawn from a small set, that the table grows and
    // probes past occupied slots.
    Addresses list;
    std::uint64_t state = 7;
    for (int i = 0; i < 20000; ++i) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        const auto n = static_cast<unsigned>((state >> 33) % 15000);
        list.push_back(
            core::FromUtf8("10." + std::to_string(n / 256) + "." + std::to_string(n % 256) + ".1"));
    }
    std::map<std::u16string, int> counts;
    for (const auto& address : list) {
        ++counts[address];
    }
    Addresses want;
    for (const auto& address : list) {
        if (counts[address] == 1) {
            want.push_back(address);
        }
    }
    ASSERT_GT(want.size(), 1000u);
    ASSERT_LT(want.size(), list.size() / 2);
    core::RemoveRepeatedAddresses(list);
    EXPECT_EQ(list, want);
}

TEST(OpenAddressFile, CancelChangesNothing) {
    FakeWindow window;
    window.memo = u"9.9.9.9\r\n";
    window.openDialog.Cancel();
    core::OpenAddressFile(window);
    EXPECT_EQ(window.openDialog.filter(), core::kOpenFilter);
    EXPECT_EQ(window.openDialog.executions(), 1);
    EXPECT_EQ(window.memo, u"9.9.9.9\r\n");
    EXPECT_EQ(window.caption, u"Velmora ");
    EXPECT_EQ(window.replacements, 0);
}

TEST(OpenAddressFile, ShowsTheAddressesThatOccurOnceInOneReplacement) {
    TempDir dir;
    const auto file =
        WriteSample(dir, "log.txt", "1.1.1.1 a\r\n2.2.2.2 b\r\n1.1.1.1 c\r\n3.3.3.3 d\r\n4.4.4.4");
    const auto empty = WriteSample(dir, "empty.txt", "\xEF\xBB\xBF");
    FakeWindow window;
    window.memo = u"9.9.9.9\r\n";
    window.openDialog.ConfirmWith(U16(file));
    core::OpenAddressFile(window);
    EXPECT_EQ(window.caption, U16(file));
    EXPECT_EQ(window.memo, u"2.2.2.2\r\n3.3.3.3\r\n4.4.4.4\r\n");
    EXPECT_EQ(window.replacements, 1);

    // A file without addresses is no failure: the list ends empty.
    window.openDialog.ConfirmWith(U16(empty));
    core::OpenAddressFile(window);
    EXPECT_EQ(window.caption, U16(empty));
    EXPECT_EQ(window.memo, u"");
    EXPECT_EQ(window.replacements, 2);
}

TEST(OpenAddressFile, FailedReadKeepsTheListAndShowsThePathInTheCaption) {
    TempDir dir;
    const auto missing = dir.path() / "missing.txt";
    const auto invalid = WriteSample(dir, "invalid.txt",
                                     "\xEF\xBB\xBF"
                                     "1.2.3.4\r\n\xFF");
    const struct {
        std::filesystem::path file;
        std::string message;
    } cases[] = {
        {missing,
         "Datei " + missing.string() + " kann nicht geöffnet werden. No such file or directory"},
        {invalid, core::kNoMappingMessage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.filename());
        FakeWindow window;
        window.memo = u"9.9.9.9\r\n";
        window.openDialog.ConfirmWith(U16(c.file));
        EXPECT_EQ(testing_support::ErrorText([&] { core::OpenAddressFile(window); }), c.message);
        EXPECT_EQ(window.caption, U16(c.file));
        EXPECT_EQ(window.memo, u"9.9.9.9\r\n");
        EXPECT_EQ(window.replacements, 0);
    }
}

} // namespace
