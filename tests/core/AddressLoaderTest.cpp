/*
 * Feeds the address loader ANSI, UTF-8, UTF-16 and gzip input and checks that the list it builds
 * agrees with a plain reference scan of the same bytes. ReferenceMatches gives the expected
 * matches in file order and OccurringOnce reduces them to the addresses found exactly once; the
 * loader has to reach that result for different chunk sizes, thread counts and kinds of source.
 * Control objects passed into a load record its progress, ask it to stop, or change the file while
 * it is being read. The error tests use sources and sinks that throw at a chosen point, or damaged
 * files, and compare the message that reaches the caller.
 */
#include "core/load/AddressLoader.h"

#include "GzipSample.h"
#include "LoaderSources.h"
#include "Loads.h"
#include "OrderedCollector.h"
#include "ReferenceList.h"
#include "TempFiles.h"
#include "core/Error.h"
#include "core/Messages.h"
#include "core/load/ChunkReader.h"
#include "core/text/TextFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::string_literals;
using testing_support::MemoryFile;
using testing_support::OccurringOnce;
using testing_support::OrderedCollector;
using testing_support::Pieces;
using testing_support::ReferenceMatches;
using testing_support::TempDir;
using testing_support::Texts;
using testing_support::WriteSample;
using Addresses = std::vector<std::u16string>;

// Writes the byte order mark and then two bytes for each unit, so u'1' (0x0031) becomes 31 00 in
// little endian and 00 31 in big endian. Units are taken one at a time without pairing surrogates,
// which lets a test encode a lone surrogate.
std::string Utf16(std::u16string_view text, bool bigEndian)
{
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        // The braces build a string of exactly two characters. The zero high byte of an ASCII
        // character is therefore kept, where a C string would end at it.
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

// Joins the copies without a separator, so the line itself has to bring its break or full stop.
// Zero or fewer times gives an empty string.
std::string Repeat(const std::string& line, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i) {
        all += line;
    }
    return all;
}

std::string NumberedList(int count, const char* lineEnd)
{
    std::string all;
    for (int i = 0; i < count; ++i) {
        all += "10." + std::to_string(i % 7) + "." + std::to_string(i % 256) + ".1" + lineEnd;
    }
    return all;
}

// Mixes surrogate pairs, a lone surrogate, the line separator U+2028 and a digit that is not ASCII
// with addresses that touch them. The literal is broken after such escapes because a hex escape
// takes in every hex digit behind it: \xDE00 followed directly by 5 would be read as \xDE005.
const std::u16string kWideText = u"a 1.2.3.4 \xD83D\xDE00"
                                 u"5.6.7.8\r\n9.9.9.9 \xD800"
                                 u"1.1.1.1"
                                 u"\x2028"
                                 u"2.2.2.2 1.2.3.4.5.6.7.8 1.2.3.4\n\x0661"
                                 u"3.3.3.3 x1.2.3.4 \xDBFF\xDC00"
                                 u"4.4.4.4";

// One text for the large comparison test. The name goes into the failure trace, and the bytes are
// what the loader reads, mark included.
struct Case {
    const char* name;
    std::string bytes;
    bool readAtOffsets = true; // when big enough; else the stream must take over
};

// Byte literals that hold a NUL carry the s suffix; without it the string would end at the first
// NUL and the bytes behind it would never reach the loader. Literals are also split after a hex
// escape when the next character could be read as another hex digit.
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
    {"utf8 lead byte before ascii", "\xEF\xBB\xBF"
                                    "1.2.3.4 5.6.7.8 \xC3"
                                    "9.9.9.9 1.1.1.1"},
    {"utf16le", Utf16(kWideText, false)},
    {"utf16be odd last byte", Utf16(kWideText, true) + "\x31"},
    {"utf16le nul ends the text", Utf16(u"1.2.3.4 5.6.7.8\n"s + u'\0' + u" 9.9.9.9", false), false},
    {"utf16 mark and one byte", "\xFF\xFE\x31"},
    {"word characters next to addresses", "a1.2.3.4 1.2.3.4b 1.2.3.4_ _1.2.3.4 5.6.7.8 x"},
    {"addresses cut by line breaks", "1.2.\r\n3.4 1.2\n.3.4 1.2.3\r.4 9.8.7.6"},
    {"lf cr and lone cr", "1.2.3.4\n\r5.6.7.8\r9.9.9.9\r\n\r\n"},
    {"no cut possible", "1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16.17.18.19.20.21.22.23.24.25"},
    {"long digit runs", std::string(300, '7') + "1.2.3.4 9.9.9.9 " + std::string(300, '1') +
                            ".2.3.4 " + Repeat("1.2.3.4.", 50) + "5"},
    // Longer than a page and two pieces of the largest chunk: read as a
    // stream, the run's matches handed on piece by piece (issue 24).
    {"runs longer than a page",
     Repeat("1.2.3.4.", 2000) + "5.6.7.8 " + Repeat("10.0.0.", 900) + "1 x" + Repeat("9.", 3000),
     false},
    // Made only of digits, full stops and line breaks: every LF is a cut.
    {"plain list lf", NumberedList(40, "\n") + "1.2.3.4\n1.2.3.4\n5.6.7.8"},
    {"plain list cr lf", NumberedList(40, "\r\n")},
    {"out of range numbers",
     Repeat("999.999.999.999\n", 10) + Repeat("1.2.3.4.5.6\n", 5) + "\n.\n"},
    {"empty", ""},
};

// What stands before the file's own bytes when it is read from an offset;
// an odd length puts every UTF-16 unit at an odd offset.
const std::string kSkipped = "1.1.1.1 skipped\r\n";

// Every cut of the text, every thread count and every way of reading it
// must give the scan of the whole text: all matches in order, repeats and
// errors alike, and the exactly-once list of them.
TEST(AddressLoader, EveryPathGivesTheScanOfTheWholeText)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Set when the reference scan refuses the text as ill-formed. Each way of reading must
        // then throw as well, and there is no list to compare.
        bool refused = false;
        Addresses want;
        try {
            // The reference works on the whole text at once, so its result cannot depend on where
            // chunks or pieces are cut.
            want = ReferenceMatches(c.bytes);
        } catch (const core::Error&) {
            refused = true;
        }
        for (const std::size_t chunkSize : {4, 5, 7, 64, 4096}) {
            for (const unsigned threads : {1u, 2u, 8u}) {
                SCOPED_TRACE(testing::Message()
                             << "chunk " << chunkSize << ", threads " << threads);
                core::detail::LoadProgress progress(nullptr, 0);
                // The thread count goes into the settings and also into the context as its own
                // value; both must name the same number for the trace above to be true.
                const core::LoadSettings settings{chunkSize, threads, {}};
                const core::detail::ReadContext context{progress, settings, threads};
                // Pieces of 1 and 3 bytes tear apart marks, UTF-8 sequences and UTF-16 units. One
                // more than the size delivers the text in a single piece and stays above zero for
                // the empty text, where it is 0 + 1 = 1.
                for (const std::size_t piece :
                     {std::size_t{1}, std::size_t{3}, c.bytes.size() + 1}) {
                    SCOPED_TRACE(testing::Message() << "stream in pieces of " << piece);
                    OrderedCollector found;
                    // Kept as a lambda so that the same call can run inside EXPECT_THROW for a
                    // refused text and on its own for the others.
                    const auto read = [&] {
                        core::detail::ReadStream(Pieces(c.bytes, piece), found, 0, context);
                    };
                    if (refused) {
                        EXPECT_THROW(read(), core::Error);
                        // A refused read may have handed over some chunks before it threw, so what
                        // the collector holds at this point is not compared.
                        continue;
                    }
                    read();
                    EXPECT_EQ(found.Addresses(), want);
                    // The addresses alone would not show which chunk number they arrived under, so
                    // repeated delivery of a chunk is checked separately.
                    EXPECT_FALSE(found.ChunkCameTwice());
                }

                SCOPED_TRACE("read at offsets");
                const MemoryFile file(c.bytes, kSkipped);
                OrderedCollector found;
                if (refused) {
                    EXPECT_THROW(
                        core::detail::ReadDescriptor(file.fd(), u"test", found, 0, context),
                        core::Error);
                    // A fresh file for the second load, so that its result cannot depend on where
                    // the failed read left the first descriptor.
                    const MemoryFile again(c.bytes);
                    EXPECT_THROW(
                        testing_support::LoadAddressList(
                            {core::LoadSource::Descriptor(again.fd(), u"t")}, nullptr, settings),
                        core::Error);
                    continue;
                }
                // The result also tells which path was taken. Without looking at it, a loader that
                // always fell back to the stream would pass this test.
                const core::detail::SourceRead read =
                    core::detail::ReadDescriptor(file.fd(), u"test", found, 0, context);
                EXPECT_EQ(found.Addresses(), want);
                EXPECT_FALSE(found.ChunkCameTwice());
                // Offsets are expected from two chunks and four bytes upwards: 12 bytes for chunks
                // of 4, but 8196 for chunks of 4096. The case with runs longer than a page has
                // 28311 bytes and so passes this limit at every chunk size; only its false flag
                // makes the stream the expected path.
                const bool bigEnough = c.bytes.size() >= 2 * chunkSize + 4;
                EXPECT_EQ(read.path == core::detail::ReadPath::Offsets,
                          bigEnough && c.readAtOffsets);

                // Loads the same bytes once more through the complete loader, where addresses that
                // repeat have to drop out of the list.
                const MemoryFile again(c.bytes, kSkipped);
                EXPECT_EQ(
                    Texts(testing_support::LoadAddressList(
                        {core::LoadSource::Descriptor(again.fd(), u"test")}, nullptr, settings)),
                    OccurringOnce(want));
            }
        }
    }
}

// Five files in different encodings have to give the same two addresses in the same order. A file
// without a mark that ends at its first zero byte gives an empty list and no error.
TEST(AddressLoader, SameAddressesFromEveryEncoding)
{
    const std::filesystem::path data = VELMORA_TEST_DATA;
    for (const char* name : {"utf8-bom.txt", "utf8-nomark.txt", "utf16le.txt", "utf16be.txt",
                             "ansi-mixed-breaks.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Texts(testing_support::LoadAddressList({core::LoadSource::File(data / name)})),
                  (Addresses{u"10.0.0.1", u"192.168.1.20"}));
    }
    // UTF-16 without its mark reads as ANSI: the zero byte of "1" ends the text.
    EXPECT_EQ(
        testing_support::LoadAddressList({core::LoadSource::File(data / "utf16le-nomark.txt")}),
        std::vector<core::AddressKey>{});
}

// A large file: many chunks on every thread, cut at every line break.
std::string LargeLog()
{
    // The 10.x.y.z part repeats after 3 * 250 * 7 = 5250 lines, so over 20000 lines each of these
    // addresses occurs three or four times and none is left in the exactly-once list. That list
    // consists of the 172.16 lines alone.
    std::string log;
    for (int i = 0; i < 20000; ++i) {
        log += "10." + std::to_string(i % 3) + "." + std::to_string(i % 250) + "." +
               std::to_string(i % 7) + " - GET /" + std::to_string(i) + "\n";
        if (i % 50 == 0) {
            log += "172.16." + std::to_string(i / 256) + "." + std::to_string(i % 256) + " once\n";
        }
    }
    // A line has at least 18 bytes, so the log exceeds 360000 bytes and fills more than 87 chunks
    // of 4096. Several tests need that many chunks.
    return log;
}

// Chunks of 4096 bytes on four threads. The empty third member means that no hook is called when a
// thread starts; the test of refused threads sets one.
const core::LoadSettings kSmallChunks{4096, 4, {}};

// Records what a load reports and can ask it to stop. Progress is guarded by a mutex and the count
// of questions is atomic, so both may be called from several threads. The tests read the reports
// only after the load has returned.
class CountingControl : public core::LoadControl {
public:
    // A negative number means that the control never asks for a stop.
    explicit CountingControl(int stopAfter = -1) : m_stopAfter(stopAfter) {}
    void Progress(std::uint64_t done, std::uint64_t total) override
    {
        std::lock_guard lock(m_mutex);
        reports.emplace_back(done, total);
    }
    // fetch_add returns the count before this call. With 1, the first question sees 0 and is
    // answered no, the second sees 1 and is answered yes, and so are the later ones; with 0, the
    // first is already a yes. A negative limit ends the test early and nothing is counted.
    bool Stopped() override { return m_stopAfter >= 0 && m_calls.fetch_add(1) >= m_stopAfter; }

    std::mutex m_mutex;
    // Pairs of bytes done and bytes in total, in the order in which the calls got the lock.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;

private:
    int m_stopAfter;
    std::atomic<int> m_calls{0};
};

// Runs a file of many chunks, one of 18 bytes, and one whose text ends at a NUL after its first
// line, since each could miss the final report in its own way.
TEST(AddressLoader, ProgressIsMonotoneAndEndsAtTheFileSize)
{
    TempDir dir;
    const std::string log = LargeLog();
    const auto large = WriteSample(dir, "large.log", log);
    const auto small = WriteSample(dir, "small.log", "1.2.3.4 x\n5.6.7.8\n");
    // The s suffix keeps the NUL in the string. The whole log follows it, so nearly all bytes of
    // this file lie behind the end of its text.
    const auto nul = WriteSample(dir, "nul.log", "1.2.3.4\n\0"s + log);
    for (const auto& file : {large, small, nul}) {
        SCOPED_TRACE(file.filename());
        CountingControl control;
        testing_support::LoadAddressList({core::LoadSource::File(file)}, &control, kSmallChunks);
        // Must stop the test here, because back() on an empty vector below would be undefined.
        ASSERT_FALSE(control.reports.empty());
        const auto size = std::filesystem::file_size(file);
        for (std::size_t i = 0; i < control.reports.size(); ++i) {
            EXPECT_EQ(control.reports[i].second, size);
            if (i > 0) {
                // Strictly greater, so a value reported twice fails as well. The reports stand in
                // order of arrival, which means that four threads may not overtake each other when
                // they report.
                EXPECT_GT(control.reports[i].first, control.reports[i - 1].first);
            }
        }
        // Also holds for the file with the NUL: the bytes behind the end of the text have to be
        // counted, or the progress would stop at 8 bytes.
        EXPECT_EQ(control.reports.back().first, size);
    }
}

// Asks for a stop at the first question, early on, and well into the load, for a descriptor and
// for a stream. LoadWithoutRules is used because its result carries the stopped state beside the
// addresses.
TEST(AddressLoader, StoppedControlStopsEveryPath)
{
    const std::string log = LargeLog();
    const MemoryFile file(log);
    // A limit of 40 works only if the loader asks at least 41 times, which the more than 87 chunks
    // of the log leave room for.
    for (const int stopAfter : {0, 1, 5, 40}) {
        for (const unsigned threads : {1u, 4u}) {
            SCOPED_TRACE(testing::Message()
                         << "stop after " << stopAfter << ", threads " << threads);
            const core::LoadSettings settings{4096, threads, {}};
            // Each load gets a new control, since the count of questions is not set back and a
            // used control would stop the next load at once.
            CountingControl atOffsets(stopAfter);
            const core::LoadedList offsets = testing_support::LoadWithoutRules(
                {core::LoadSource::Descriptor(file.fd(), u"f")}, &atOffsets, settings);
            EXPECT_TRUE(offsets.Stopped());
            // A stopped load must not pass on what it found so far; a partial list could show an
            // address as occurring once that is repeated further on.
            EXPECT_TRUE(offsets.addresses.empty());
            CountingControl stream(stopAfter);
            EXPECT_TRUE(testing_support::LoadWithoutRules(
                            {core::LoadSource::Stream(Pieces(log, 1000), u"-")}, &stream, settings)
                            .Stopped());
        }
    }
    // StopFlag: the plain control for a caller on another thread.
    core::StopFlag flag;
    // Set before the load begins, so the first question already gets a yes.
    flag.Stop();
    EXPECT_TRUE(
        testing_support::LoadWithoutRules({core::LoadSource::Descriptor(file.fd(), u"f")}, &flag)
            .Stopped());
}

// A source that throws while it is read must have its error come out with the text unchanged, with
// no further prefix and no second message.
TEST(AddressLoader, ReadErrorInTheMiddleIsTheLoadersMessage)
{
    const std::string log = LargeLog();
    const std::string message = core::CannotOpenText(u"-", "Input/output error");
    // Fails before the first byte, then at 5000, which lies behind the first chunk of 4096, and
    // then in the middle, when workers may still be busy with earlier chunks.
    for (const std::size_t failAfter : {std::size_t{0}, std::size_t{5000}, log.size() / 2}) {
        SCOPED_TRACE(failAfter);
        const auto source = core::LoadSource::Stream(
            Pieces(log, 4096, failAfter, std::make_exception_ptr(core::Error(message))), u"-");
        EXPECT_EQ(testing_support::ErrorText(
                      [&] { testing_support::LoadAddressList({source}, nullptr, kSmallChunks); }),
                  message);
    }
    // An allocation failure anywhere ends the load as what it is.
    const auto starved = core::LoadSource::Stream(
        Pieces(log, 4096, log.size() / 2, std::make_exception_ptr(std::bad_alloc())), u"-");
    EXPECT_THROW(testing_support::LoadAddressList({starved}, nullptr, kSmallChunks),
                 std::bad_alloc);
}

// Fails every chunk from `first` on, each with its own text.
class FailingSink : public core::ChunkSink {
public:
    // The number counts chunks from zero, so 3 lets the first three pass.
    explicit FailingSink(std::uint64_t first) : m_first(first) {}
    void AddChunk(std::uint64_t chunk, const std::vector<core::AddressKey>&) override
    {
        // Later chunks throw too, each with its own number in the text. That is how the test can
        // tell which of several failures was chosen.
        if (chunk >= m_first) {
            throw core::Error("chunk " + std::to_string(chunk));
        }
    }
    // Nothing is kept between chunks, so there is nothing to drop.
    void Clear() override {}

private:
    std::uint64_t m_first;
};

// However the workers race, a stream raises the error of the first chunk in
// file order that failed, also when a read error follows.
TEST(AddressLoader, StreamRaisesTheErrorOfTheFirstFailedChunk)
{
    // With eight threads, chunks 3, 4 and 5 can all be in work and fail in any order, yet the
    // caller has to see chunk 3 each time.
    const std::string log = LargeLog();
    const auto readError = std::make_exception_ptr(core::Error("read error"));
    for (const unsigned threads : {1u, 3u, 8u}) {
        // npos lies beyond the log, so no read error occurs. A quarter of the log is more than
        // 90000 bytes, far behind chunk 3, which lies near byte 12288; the read error therefore
        // comes later in file order and must lose.
        for (const std::size_t failAfter : {std::string::npos, log.size() / 4}) {
            SCOPED_TRACE(testing::Message()
                         << threads << " threads, read fails after " << failAfter);
            core::detail::LoadProgress progress(nullptr, 0);
            const core::detail::ReadContext context{progress, kSmallChunks, threads};
            // Which worker fails first differs from run to run, so one pass could succeed by luck.
            // Repeating it makes a wrong choice more likely to show.
            for (int round = 0; round < 10; ++round) {
                FailingSink sink(3);
                EXPECT_EQ(testing_support::ErrorText([&] {
                              core::detail::ReadStream(Pieces(log, 4096, failAfter, readError),
                                                       sink, 0, context);
                          }),
                          "chunk 3");
            }
        }
    }
}

// Asks for eight threads while the hook lets only 0, 1 or 3 start. The load has to finish with the
// complete list in each case, including the one where no thread was granted.
TEST(AddressLoader, RefusedThreadsLeaveTheWorkToTheOnesThatStarted)
{
    const std::string log = LargeLog();
    const Addresses want = OccurringOnce(ReferenceMatches(log));
    // An empty expected list would let a load pass that lost all of its work.
    ASSERT_FALSE(want.empty());
    const MemoryFile file(log);
    for (const int granted : {0, 1, 3}) {
        SCOPED_TRACE(testing::Message() << granted << " threads granted");
        // Held through a shared pointer because the lambda is stored in the settings while the
        // test still has to set the count back between the two loads. It is a plain int, so the
        // hook must not run on two threads at once.
        auto starts = std::make_shared<int>(0);
        core::LoadSettings settings{4096, 8, [starts, granted] {
                                        // Compares the count before this start. With one thread
                                        // granted, the first call sees 0 and passes, the second
                                        // sees 1 and throws.
                                        if ((*starts)++ >= granted) {
                                            // This is the error with which std::thread itself
                                            // reports that the system has no thread to give, so
                                            // the loader meets the same exception as in a real
                                            // shortage.
                                            throw std::system_error(std::make_error_code(
                                                std::errc::resource_unavailable_try_again));
                                        }
                                    }};
        EXPECT_EQ(Texts(testing_support::LoadAddressList(
                      {core::LoadSource::Descriptor(file.fd(), u"f")}, nullptr, settings)),
                  want);
        *starts = 0;
        // The count was set to zero again, so the stream gets the same number of threads. Pieces
        // of 777 bytes do not line up with the chunks of 4096.
        EXPECT_EQ(Texts(testing_support::LoadAddressList(
                      {core::LoadSource::Stream(Pieces(log, 777), u"-")}, nullptr, settings)),
                  want);
    }
}

TEST(AddressLoader, SeveralSourcesKeepWhatOccursOnceInAllTogether)
{
    TempDir dir;
    const auto first = WriteSample(dir, "a.log", "1.1.1.1 2.2.2.2 3.3.3.3 2.2.2.2\n");
    const auto second = WriteSample(dir, "b.log",
                                    "\xEF\xBB\xBF"
                                    "4.4.4.4 1.1.1.1 5.5.5.5\n");
    const std::string third = Utf16(u"6.6.6.6 4.4.4.4\r\n7.7.7.7", false);
    // Combines a plain file, a UTF-8 file with its mark and a UTF-16 stream, each decoded by its
    // own mark, with chunks of 4 bytes on three threads.
    const auto list = testing_support::LoadAddressList(
        {core::LoadSource::File(first), core::LoadSource::File(second),
         core::LoadSource::Stream(Pieces(third, 5), u"-")},
        nullptr, {4, 3, {}});
    // The remaining addresses keep the order of the sources and, within a source, the order of the
    // text.
    EXPECT_EQ(Texts(list), (Addresses{u"3.3.3.3", u"5.5.5.5", u"6.6.6.6", u"7.7.7.7"}));

    // A file that cannot be opened fails the load before anything is read.
    CountingControl control;
    // The missing file stands second on purpose: the first one could be read, and only opening all
    // of them beforehand keeps it from being started.
    EXPECT_THROW(
        testing_support::LoadAddressList(
            {core::LoadSource::File(first), core::LoadSource::File(dir.path() / "missing.log")},
            &control),
        core::Error);
    EXPECT_TRUE(control.reports.empty());
}

// Ill-formed UTF-8 in one file of several is said to be in that file, plain
// or compressed; a load of one file keeps the bare text.
TEST(AddressLoader, IllFormedTextInOneOfSeveralFilesNamesThatFile)
{
    // The byte C3 announces a two-byte sequence, but 28 is not a continuation byte, so decoding
    // fails at that place.
    TempDir dir;
    const std::string bad = "\xEF\xBB\xBF"
                            "1.2.3.4 \xC3\x28\n";
    const auto good = WriteSample(dir, "good.txt", "5.6.7.8\n");
    const auto plain = WriteSample(dir, "bad.txt", bad);
    // Here the fault shows only after decompression, and the message has to name the compressed
    // file that was given.
    const auto packed = WriteSample(dir, "bad.txt.gz", testing_support::GzipMember(bad));
    for (const auto& file : {plain, packed}) {
        SCOPED_TRACE(file.native());
        EXPECT_EQ(testing_support::ErrorText([&] {
                      testing_support::LoadAddressList(
                          {core::LoadSource::File(good), core::LoadSource::File(file)});
                  }),
                  "Datei \"" + file.native() + "\": " + core::Translated(core::kNoMappingMessage));
        EXPECT_EQ(testing_support::ErrorText(
                      [&] { testing_support::LoadAddressList({core::LoadSource::File(file)}); }),
                  core::Translated(core::kNoMappingMessage));
    }
}

// Rotated logs: plain and gzip files (several members, as logrotate and cat
// write them) in one load, every one decoded on its own, on one thread or
// many, give the list of the same files uncompressed.
TEST(AddressLoader, GzipFilesAreReadLikeTheirText)
{
    using testing_support::GzipMember;
    // The expected list comes from the uncompressed files through the same loader, so this test
    // compares two loads and leaves the correctness of the plain one to the tests above.
    TempDir dir;
    const std::string large = LargeLog();
    const std::string wide = Utf16(u"9.9.9.9 and 10.0.0.1 and 8.8.4.4\r\n", false);
    const std::string texts[] = {"1.1.1.1 plain\n8.8.4.4\n", large, wide,
                                 "\x1F\x8B"
                                 " inside: text, not gzip again 7.7.7.7\n",
                                 "172.16.0.0 once more\n2.2.2.2\n"};
    // The log is divided at byte 70000, wherever that falls in a line, so text has to run on from
    // one gzip member into the next. The fourth text begins with the gzip mark inside its member
    // and must not be unpacked a second time.
    const std::string files[] = {
        texts[0], GzipMember(large.substr(0, 70000)) + GzipMember(large.substr(70000)),
        GzipMember(wide), GzipMember(texts[3]), texts[4]};
    std::vector<core::LoadSource> plain;
    std::vector<core::LoadSource> mixed;
    for (std::size_t i = 0; i < std::size(files); ++i) {
        // Text that begins like gzip would be taken for gzip uncompressed.
        const std::string text = i == 3 ? texts[i].substr(2) : texts[i];
        plain.push_back(
            core::LoadSource::File(WriteSample(dir, "plain." + std::to_string(i), text)));
        // The names end in a number and never in .gz, so compressed files can be recognised only
        // by their content.
        mixed.push_back(
            core::LoadSource::File(WriteSample(dir, "access.log." + std::to_string(i), files[i])));
    }
    const auto want = testing_support::LoadAddressList(plain, nullptr, kSmallChunks);
    // The log alone brings about 400 addresses. The bound keeps two equally empty lists from
    // counting as agreement.
    ASSERT_GT(want.size(), 50u);
    EXPECT_EQ(std::count(want.begin(), want.end(), core::PackAddress(u"7.7.7.7")), 1);
    EXPECT_EQ(std::count(want.begin(), want.end(), core::PackAddress(u"8.8.4.4")), 0);
    for (const unsigned threads : {1u, 2u, 15u}) {
        SCOPED_TRACE(threads);
        EXPECT_EQ(testing_support::LoadAddressList(mixed, nullptr, {4096, threads, {}}), want);
    }
    // Standard input and a stream in pieces of one byte are recognised too.
    const MemoryFile input(files[1]);
    // Puts the descriptor back to the first byte, where the gzip mark stands, whatever position
    // the file was left in.
    ASSERT_EQ(::lseek(input.fd(), 0, SEEK_SET), 0);
    // The first end is for reading and the second for writing. A pipe cannot be read at offsets,
    // unlike the memory file beside it.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // A pipe holds only a limited number of bytes, so a write can block until someone reads; on
    // its own thread it cannot hold up the load. Closing the write end afterwards gives the reader
    // its end of file.
    std::thread writer([&] {
        EXPECT_EQ(::write(pipeEnds[1], files[2].data(), files[2].size()),
                  static_cast<ssize_t>(files[2].size()));
        ::close(pipeEnds[1]);
    });
    // Gives the five texts in the same order as before, three of them now through a descriptor, a
    // pipe and a stream, so the same list is expected.
    const auto streamed = testing_support::LoadAddressList(
        {mixed[0], core::LoadSource::Descriptor(input.fd(), u"big.gz"),
         core::LoadSource::Descriptor(pipeEnds[0], u"-"),
         core::LoadSource::Stream(Pieces(files[3], 1), u"s.gz"), mixed[4]},
        nullptr, kSmallChunks);
    // The reading end is closed only after the writer has finished; a write to a pipe without a
    // reader would raise SIGPIPE.
    writer.join();
    ::close(pipeEnds[0]);
    EXPECT_EQ(streamed, want);
}

TEST(AddressLoader, ADamagedGzipFileFailsWithItsNameAndProgressCountsCompressedBytes)
{
    using testing_support::GzipMember;
    TempDir dir;
    const std::string good = GzipMember(LargeLog());
    std::string crc = good;
    // A gzip member ends with a four-byte checksum and a four-byte length. The eighth byte from
    // the end is the first of the checksum, so the data still unpacks completely and only the
    // final comparison fails.
    crc[crc.size() - 8] = static_cast<char>(crc[crc.size() - 8] ^ 1);
    const auto first = WriteSample(dir, "access.log.2.gz", good);
    // Half of the file breaks off inside the compressed data, which gives a different message from
    // the wrong checksum.
    const auto cut = WriteSample(dir, "access.log.3.gz", good.substr(0, good.size() / 2));
    const auto altered = WriteSample(dir, "access.log.4.gz", crc);
    const auto plain = WriteSample(dir, "access.log", LargeLog());
    // A fault in a plain file is reported as a damaged file's is: the first
    // in the order given.
    const auto illFormed =
        WriteSample(dir, "access.log.1", "\xEF\xBB\xBF" + LargeLog() + "1.2.3.4 \xC3\x28\n");
    const std::string cutText =
        "Datei \"" + cut.string() +
        "\" ist beschädigt oder unvollständig (gzip): unexpected end of file";
    const std::string illFormedText =
        "Datei \"" + illFormed.string() + "\": " + core::Translated(core::kNoMappingMessage);
    // On fifteen threads the plain files are read beside the compressed
    // ones, on fewer after them.
    for (const unsigned threads : {1u, 4u, 15u}) {
        SCOPED_TRACE(threads);
        // Puts the same three files in two orders. The intact one never matters; the expected
        // message changes only with which of the two faulty files is named first.
        for (const auto& [sources, want] :
             {std::pair{std::vector{illFormed, first, cut}, illFormedText},
              std::pair{std::vector{first, cut, illFormed}, cutText}}) {
            std::vector<core::LoadSource> load;
            for (const auto& file : sources) {
                load.push_back(core::LoadSource::File(file));
            }
            EXPECT_EQ(testing_support::ErrorText([&] {
                          testing_support::LoadAddressList(load, nullptr, {4096, threads, {}});
                      }),
                      want);
        }
        // The first damaged file in the order given, whichever fails first.
        EXPECT_EQ(testing_support::ErrorText([&] {
                      // Two of these files are damaged. The cut one is shorter and the other fails
                      // at its end, but the position in this list decides and not the time of the
                      // failure.
                      testing_support::LoadAddressList(
                          {core::LoadSource::File(plain), core::LoadSource::File(first),
                           core::LoadSource::File(cut), core::LoadSource::File(altered)},
                          nullptr, {4096, threads, {}});
                  }),
                  "Datei \"" + cut.string() +
                      "\" ist beschädigt oder unvollständig (gzip): unexpected end of file");
        EXPECT_EQ(testing_support::ErrorText([&] {
                      testing_support::LoadAddressList(
                          {core::LoadSource::File(altered), core::LoadSource::File(first)}, nullptr,
                          {4096, threads, {}});
                  }),
                  "Datei \"" + altered.string() +
                      "\" ist beschädigt oder unvollständig (gzip): incorrect data check");

        // Counts progress over a compressed file, a plain one and the first one again. The same
        // file given twice is read and counted twice.
        CountingControl control;
        testing_support::LoadAddressList({core::LoadSource::File(first),
                                          core::LoadSource::File(plain),
                                          core::LoadSource::File(first)},
                                         &control, {4096, threads, {}});
        // A compressed file counts with its size on disk, since its unpacked size is not known
        // beforehand. The total must hold from the first report on.
        const auto total = 2 * good.size() + std::filesystem::file_size(plain);
        ASSERT_FALSE(control.reports.empty());
        for (std::size_t i = 0; i < control.reports.size(); ++i) {
            EXPECT_EQ(control.reports[i].second, total);
            if (i > 0) {
                EXPECT_GT(control.reports[i].first, control.reports[i - 1].first);
            }
        }
        EXPECT_EQ(control.reports.back().first, total);

        // The stop is also asked for while only compressed files are loaded, at the first question
        // and at the fourth.
        for (const int stopAfter : {0, 3}) {
            CountingControl stopping(stopAfter);
            EXPECT_TRUE(testing_support::LoadWithoutRules(
                            {core::LoadSource::File(first), core::LoadSource::File(first)},
                            &stopping, {4096, threads, {}})
                            .Stopped());
        }
    }
}

// Rewritten in place during the read, with its size and modification time
// put back: only the inode's change time tells, and the list must then be
// that of one state of the file, read again as a stream.
TEST(AddressLoader, FileRewrittenDuringTheReadIsReadAgain)
{
    TempDir dir;
    const std::string before = LargeLog();
    std::string after = before;
    for (char& c : after) {
        if (c == '0') {
            c = '9';
        }
    }
    const auto file = WriteSample(dir, "changing.log", before);
    // Uses the first progress report as the moment to change the file, because the load is certain
    // to be under way by then.
    struct RewritingControl : core::LoadControl {
        std::filesystem::path file;
        std::string bytes;
        std::atomic<bool> done{false};
        void Progress(std::uint64_t, std::uint64_t) override
        {
            // exchange returns the former value, so only the first report rewrites the file, even
            // if several arrive at once.
            if (done.exchange(true)) {
                return;
            }
            struct stat info {};
            // Opened without O_TRUNC and written in place, so the inode and the size stay as they
            // are.
            const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            // The times are taken before the write, which sets a new modification time.
            ASSERT_EQ(::fstat(fd, &info), 0);
            ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0),
                      static_cast<ssize_t>(bytes.size()));
            // futimens expects the access time first and the modification time second. The change
            // time cannot be set this way; the kernel renews it with this very call.
            const timespec times[2] = {info.st_atim, info.st_mtim};
            ASSERT_EQ(::futimens(fd, times), 0);
            ::close(fd);
        }
        bool Stopped() override { return false; }
    } control;
    control.file = file;
    control.bytes = after;
    const auto list =
        testing_support::LoadAddressList({core::LoadSource::File(file)}, &control, {4096, 1, {}});
    EXPECT_TRUE(control.done);
    // Expects the new content only. Chunks read before the rewrite must not leave any of the old
    // addresses in the list.
    EXPECT_EQ(Texts(list), OccurringOnce(ReferenceMatches(after)));
}

// Cut short or grown during the read: the list is that of the file as it is
// afterwards, read again as a stream, however many workers were reading past
// its new end meanwhile.
TEST(AddressLoader, FileCutShortOrGrownDuringTheReadIsReadAgain)
{
    TempDir dir;
    const std::string log = LargeLog();
    // What the file holds after the change and how many threads read it meanwhile.
    struct Change {
        std::string after;
        unsigned threads;
    };
    // The shortening runs on one thread and on four; the file is also emptied, and lengthened by a
    // line of 20 bytes that holds one more address.
    const Change changes[] = {
        {log.substr(0, log.size() / 3), 1},
        {log.substr(0, log.size() / 3), 4},
        {"", 4},
        {log + "192.0.2.77 appended\n", 4},
    };
    int round = 0;
    for (const Change& c : changes) {
        SCOPED_TRACE(testing::Message()
                     << c.after.size() << " bytes after, " << c.threads << " threads");
        // A new name for each round, since the file of the round before has been changed.
        const auto file = WriteSample(dir, "changing" + std::to_string(round++) + ".log", log);
        struct ChangingControl : core::LoadControl {
            std::filesystem::path file;
            std::string before;
            std::string after;
            std::atomic<bool> done{false};
            void Progress(std::uint64_t, std::uint64_t) override
            {
                if (done.exchange(true)) {
                    return;
                }
                const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
                ASSERT_GE(fd, 0);
                // The bytes that both states share. For a shortened file this is the new length,
                // and the write below has nothing left to do; for the longer one it is the old
                // length, and only the 20 new bytes are written.
                const std::size_t kept = std::min(before.size(), after.size());
                // Sets the new length in either direction. A lengthened file is filled with zeros
                // until the write that follows puts the text there.
                ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(after.size())), 0);
                ASSERT_EQ(::pwrite(fd, after.data() + kept, after.size() - kept,
                                   static_cast<off_t>(kept)),
                          static_cast<ssize_t>(after.size() - kept));
                ::close(fd);
            }
            bool Stopped() override { return false; }
        } control;
        control.file = file;
        control.before = log;
        control.after = c.after;
        const auto list = testing_support::LoadAddressList({core::LoadSource::File(file)}, &control,
                                                           {4096, c.threads, {}});
        EXPECT_TRUE(control.done);
        // The shortened log may end in the middle of a line or an address, so the expectation is
        // scanned from exactly those bytes. For the emptied file it is an empty list.
        EXPECT_EQ(Texts(list), OccurringOnce(ReferenceMatches(c.after)));
    }
}

TEST(AddressLoader, ListTextEndsEveryLineWithCrLf)
{
    EXPECT_EQ(core::AddressListText({}), u"");
    EXPECT_EQ(core::AddressListText(
                  {core::PackAddress(u"1.2.3.4"), core::PackAddress(u"001.002.003.004")}),
              u"1.2.3.4\r\n001.002.003.004\r\n");
}

} // namespace
