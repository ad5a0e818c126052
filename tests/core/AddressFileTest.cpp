#include "core/load/AddressFile.h"

#include "FakeWindow.h"
#include "Loads.h"
#include "ReferenceList.h"
#include "TempFiles.h"
#include "core/Error.h"
#include "core/Messages.h"
#include "core/count/AddressCounter.h"
#include "core/count/AddressTable.h"
#include "core/count/CounterShards.h"
#include "core/pipeline/LoadList.h"
#include "core/text/TextFile.h"
#include "parallel/Workers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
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

// Counts `keys` in chunks of `perChunk`, numbered from `begin` on and taken
// last first on `threads` threads: the first half of the chunks into `first`,
// the rest into `later` (which may be the same counter). Returns the chunks.
std::size_t CountOutOfOrder(const std::vector<core::AddressKey>& keys, std::size_t perChunk,
                            unsigned threads, core::AddressCounter& first,
                            core::AddressCounter& later, std::uint64_t begin = 0)
{
    const std::size_t chunks = (keys.size() + perChunk - 1) / perChunk;
    std::atomic<std::size_t> taken{0};
    parallel::RunOnThreads(threads, [&] {
        for (std::size_t n; (n = taken.fetch_add(1)) < chunks;) {
            const std::size_t chunk = chunks - 1 - n;
            const auto from = keys.begin() + static_cast<std::ptrdiff_t>(chunk * perChunk);
            (chunk < chunks / 2 ? first : later)
                .AddChunk(begin + chunk,
                          std::vector<core::AddressKey>(
                              from, chunk + 1 == chunks ? keys.end() : from + perChunk));
        }
    });
    return chunks;
}

// Only the piece size varies between the tests; the other settings stay the same.
core::LoadSettings Pieces(std::size_t chunkSize)
{
    return {chunkSize, 2, {}};
}

std::string ExtractError(const std::filesystem::path& file, std::size_t chunkSize)
{
    return testing_support::ErrorText([&] {
        testing_support::LoadAddressList({core::LoadSource::File(file)}, nullptr,
                                         Pieces(chunkSize));
    });
}

TEST(LoadAddressList, IllFormedUtf8FarBehindTheFirstPieceFailsTheWholeRead)
{
    TempDir dir;
    std::string lines;
    for (int i = 0; i < 5000; ++i) {
        lines += "10.0." + std::to_string(i % 256) + ".1 GET /\r\n";
    }
    const auto plain = WriteSample(dir, "late.txt", "\xEF\xBB\xBF" + lines + "\xC3(");
    const auto behindNul = WriteSample(dir, "nul.txt", "\xEF\xBB\xBF" + lines + "\0 \xED\xA0\x80"s);
    for (const auto& file : {plain, behindNul}) {
        SCOPED_TRACE(file.filename());
        EXPECT_EQ(ExtractError(file, 4096), core::Translated(core::kNoMappingMessage));
    }
}

TEST(LoadAddressList, ReadsFilesBeyondTwoGibibytes)
{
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
    EXPECT_EQ(ExtractError(file, core::kReadPieceSize), core::Translated(core::kNoMappingMessage));
}

TEST(LoadAddressList, ReadsStandardInputPipes)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string bytes = "from 1.2.3.4 to 5.6.7.8 and 1.2.3.4 9.9.9.9\n";
    ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fds[1]);
    EXPECT_EQ(testing_support::Texts(testing_support::LoadAddressList(
                  {core::LoadSource::Descriptor(fds[0], u"-")}, nullptr, Pieces(4))),
              (Addresses{u"5.6.7.8", u"9.9.9.9"}));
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
};

// Chunks arrive in any order, from any thread; the file order comes from
// their numbers. A second counter absorbed into the first stands for a later
// source of the same load.
TEST(AddressCounter, KeepsOnlyAddressesThatOccurOnce)
{
    for (const auto& c : kRepeatCases) {
        for (const std::size_t perChunk : {1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << perChunk << " per chunk");
            core::AddressCounter first;
            core::AddressCounter later;
            const std::size_t chunks = (c.in.size() + perChunk - 1) / perChunk;
            for (std::size_t chunk = chunks; chunk-- > 0;) {
                std::vector<core::AddressKey> keys;
                for (std::size_t i = chunk * perChunk;
                     i < std::min(c.in.size(), (chunk + 1) * perChunk); ++i) {
                    keys.push_back(core::PackAddress(c.in[i]));
                }
                (chunk < chunks / 2 ? first : later).AddChunk(chunk, keys);
            }
            first.Absorb(later);
            EXPECT_EQ(testing_support::Texts(first.TakeResult(3)), c.want);
        }
    }
}

// Enough distinct addresses that every table grows many times while chunks
// arrive out of order, from one thread or from several at once (a table then
// grows while other threads wait to insert); a repeat in a later chunk, in the
// same chunk, or in the absorbed counter must still drop every copy across
// those growths.
TEST(AddressCounter, KeepsFileOrderWhileTablesGrow)
{
    constexpr std::uint32_t kDistinct = 200000;
    constexpr std::size_t kPerChunk = 1000;
    std::vector<core::AddressKey> all;
    for (std::uint32_t i = 0; i < kDistinct; ++i) {
        const std::string text = "10." + std::to_string(i >> 16) + "." +
                                 std::to_string((i >> 8) & 0xFF) + "." + std::to_string(i & 0xFF);
        all.push_back(core::PackAddress(std::u16string(text.begin(), text.end())));
    }
    std::vector<core::AddressKey> in = all;
    std::vector<core::AddressKey> want;
    for (std::uint32_t i = 0; i < kDistinct; ++i) {
        if (i % 7 == 3) {
            in.push_back(all[i]); // again at the end
        } else if (i % 11 == 5) {
            in.insert(in.begin() + i + 1, all[i]); // right behind itself, mostly in its chunk
        } else {
            want.push_back(all[i]);
        }
    }
    for (const unsigned threads : {1u, 8u}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        core::AddressCounter first;
        core::AddressCounter later;
        CountOutOfOrder(in, kPerChunk, threads, first, later);
        first.Absorb(later);
        EXPECT_EQ(first.TakeResult(4), want);
    }
}

// A chunk of repeats and a few singles far behind them: their order within
// the chunk comes from their positions, however far apart.
TEST(AddressCounter, KeepsTheOrderOfAFewSinglesAmongManyRepeats)
{
    const core::AddressKey repeated = core::PackAddress(u"7.7.7.7");
    const core::AddressKey late = core::PackAddress(u"9.9.9.9");
    const core::AddressKey early = core::PackAddress(u"1.1.1.1");
    const core::AddressKey next = core::PackAddress(u"5.5.5.5");
    std::vector<core::AddressKey> keys(100, repeated);
    keys.push_back(late);
    keys.insert(keys.end(), 100, repeated);
    keys.push_back(early);
    core::AddressCounter filter;
    filter.AddChunk(1, {next});
    filter.AddChunk(0, keys);
    EXPECT_EQ(filter.TakeResult(2), (std::vector<core::AddressKey>{late, early, next}));
}

// A thread remembers the addresses it found repeated, for one counter's
// contents only: not for another counter, nor after a fresh start.
TEST(AddressCounter, WhatAThreadFoundRepeatedHoldsForThatCounterOnly)
{
    const core::AddressKey x = core::PackAddress(u"1.2.3.4");
    const core::AddressKey y = core::PackAddress(u"5.6.7.8");
    core::AddressCounter first;
    first.AddChunk(0, {x, x, y});
    core::AddressCounter second;
    second.AddChunk(0, {x});
    first.AddChunk(1, {x});
    EXPECT_EQ(second.TakeResult(), std::vector<core::AddressKey>{x});
    EXPECT_EQ(first.TakeResult(), std::vector<core::AddressKey>{y});

    core::AddressCounter restarted;
    restarted.AddChunk(0, {x, x});
    restarted.Clear();
    restarted.AddChunk(0, {x});
    EXPECT_EQ(restarted.TakeResult(), std::vector<core::AddressKey>{x});
}

// The counts of many threads' tables, merged: an address each thread saw
// once is seen more than once, counts add up, and the first appearance is
// the earliest of them, whichever thread saw it. The threads count at once,
// so each one's keys go into the shards in batches while others still
// count, and half the chunks are counted by a second counter, taken in at
// the end.
TEST(AddressCounter, ThreadsTablesMergeAsOneTableWould)
{
    constexpr unsigned kThreads = 8;
    constexpr std::uint32_t kDistinct = 300000;
    static_assert(kDistinct / kThreads > core::detail::kLeastSpill);
    constexpr std::size_t kPerChunk = 997;
    std::vector<core::AddressKey> in;
    for (std::uint32_t i = 0; i < kDistinct; ++i) {
        in.push_back((std::uint64_t{i} << 8) | 0x11); // nonzero, in the shape of no text: a key
    }
    for (std::uint32_t i = 0; i < kDistinct; ++i) {
        for (std::uint32_t again = 0; again < i % 3; ++again) {
            in.push_back(in[(i * 7919u + again * 104729u) % kDistinct]); // far from the first
        }
    }
    // What one plain count gives: each address's count, in order of first appearance.
    std::vector<core::AddressKey> order;
    std::map<core::AddressKey, std::uint64_t> count;
    for (const core::AddressKey key : in) {
        if (count[key]++ == 0) {
            order.push_back(key);
        }
    }
    const core::KeepRule rules[] = {core::KeepRule::ExactlyOnce(), core::KeepRule::AtLeast(2),
                                    core::KeepRule::MostFrequent(1000)};
    for (const core::KeepRule rule : rules) {
        SCOPED_TRACE(testing::Message() << "rule " << static_cast<int>(rule.kind()));
        core::AddressCounter::Counted want;
        for (const core::AddressKey key : order) {
            if (rule.kind() == core::KeepRule::Kind::MostFrequent || rule.Keeps(count[key])) {
                want.keys.push_back(key);
                want.counts.push_back(count[key]);
            }
        }
        if (rule.kind() == core::KeepRule::Kind::MostFrequent) {
            std::vector<std::size_t> by(want.keys.size());
            for (std::size_t i = 0; i < by.size(); ++i) {
                by[i] = i;
            }
            std::stable_sort(by.begin(), by.end(), [&](std::size_t a, std::size_t b) {
                return want.counts[a] > want.counts[b];
            });
            core::AddressCounter::Counted top;
            for (std::size_t i = 0; i < rule.n(); ++i) {
                top.keys.push_back(want.keys[by[i]]);
                top.counts.push_back(want.counts[by[i]]);
            }
            want = top;
        }
        core::AddressCounter first(rule);
        core::AddressCounter later(rule);
        CountOutOfOrder(in, kPerChunk, kThreads, first, later);
        EXPECT_EQ(later.Found() + first.Found(), in.size());
        if (rule.IsDefault()) {
            first.Absorb(later, 0, 3);
        } else {
            first.Absorb(std::move(later), 0, 3);
        }
        EXPECT_EQ(first.Distinct(), kDistinct);
        const core::AddressCounter::Counted got = first.TakeCounted(4);
        EXPECT_EQ(got.keys, want.keys);
        EXPECT_EQ(got.counts, want.counts);
    }
}

// Several sources' counters, each numbered from chunk 0 and counted on
// several threads at once, taken in together after the first source's: the
// counts, the exactly-once verdicts and the order of first appearance across
// the counters come out as one counter of the whole load gives them, for
// each rule. An empty source among them moves no offset on, and a source of
// one address keeps it between the sources around it.
TEST(AddressCounter, AbsorbAllTakesInManyCountersAsOneCounterWould)
{
    constexpr std::size_t kPerChunk = 499;
    const std::vector<std::size_t> sizes = {30000, 25000, 0, 40000, 1, 20000};
    std::vector<std::vector<core::AddressKey>> sources;
    std::uint32_t n = 1;
    for (const std::size_t size : sizes) {
        std::vector<core::AddressKey>& keys = sources.emplace_back();
        for (std::size_t i = 0; i < size; ++i) {
            n = n * 1103515245u + 12345u;
            keys.push_back((std::uint64_t{(n >> 8) % 90000} << 8) | 0x11);
        }
    }
    const core::AddressKey lateOnly = core::PackAddress(u"203.0.113.9");
    sources[4] = {lateOnly};
    const auto count = [&](core::AddressCounter& into, const std::vector<core::AddressKey>& keys,
                           std::uint64_t begin) {
        return CountOutOfOrder(keys, kPerChunk, 4, into, into, begin);
    };
    const core::KeepRule rules[] = {core::KeepRule::ExactlyOnce(), core::KeepRule::AtLeast(2),
                                    core::KeepRule::MostFrequent(500)};
    for (const core::KeepRule rule : rules) {
        SCOPED_TRACE(testing::Message() << "rule " << static_cast<int>(rule.kind()));
        core::AddressCounter whole(rule);
        core::AddressCounter first(rule);
        std::vector<std::unique_ptr<core::AddressCounter>> own;
        std::vector<core::AddressCounter::Later> later;
        std::uint64_t next = 0;
        for (std::size_t s = 0; s < sources.size(); ++s) {
            count(whole, sources[s], next);
            core::AddressCounter* into = &first;
            if (s > 0) {
                into = own.emplace_back(std::make_unique<core::AddressCounter>(rule)).get();
                later.push_back({into, next});
            }
            next += count(*into, sources[s], 0);
        }
        first.AbsorbAll(later, 3);
        EXPECT_EQ(first.Found(), whole.Found());
        EXPECT_EQ(first.Distinct(), whole.Distinct());
        const core::AddressCounter::Counted got = first.TakeCounted(4);
        const core::AddressCounter::Counted want = whole.TakeCounted(4);
        EXPECT_EQ(got.keys, want.keys);
        EXPECT_EQ(got.counts, want.counts);
        if (rule.IsDefault()) {
            EXPECT_NE(std::find(got.keys.begin(), got.keys.end(), lateOnly), got.keys.end());
            EXPECT_GT(got.keys.size(), 1000u);
        }
    }
}

// A thread that counts alone keeps tables of its own; once a second thread
// counts too, whose keys go to the shards in batches, the first one's tables
// go there as well when it counts again (into shards that hold entries by
// then), and what the first one counted last is merged at the end. Counts,
// first appearances and the order come out as one plain count gives them.
TEST(AddressCounter, TablesOfALoneThreadJoinTheShardsOnceOthersCount)
{
    constexpr std::uint32_t kDistinct = 120000;
    constexpr std::size_t kPerChunk = 1000;
    std::vector<core::AddressKey> in;
    for (std::uint32_t i = 0; i < kDistinct; ++i) {
        in.push_back((std::uint64_t{i} << 8) | 0x11);
        if (i % 5 == 0) {
            in.push_back((std::uint64_t{i / 2} << 8) | 0x11); // seen again, mostly later
        }
    }
    std::map<core::AddressKey, std::uint64_t> count;
    std::vector<core::AddressKey> order;
    for (const core::AddressKey key : in) {
        if (count[key]++ == 0) {
            order.push_back(key);
        }
    }
    const std::size_t chunks = (in.size() + kPerChunk - 1) / kPerChunk;
    const auto chunk = [&](std::size_t c) {
        const auto from = in.begin() + static_cast<std::ptrdiff_t>(c * kPerChunk);
        return std::vector<core::AddressKey>(from, c + 1 == chunks ? in.end() : from + kPerChunk);
    };
    for (const core::KeepRule rule : {core::KeepRule::ExactlyOnce(), core::KeepRule::AtLeast(2)}) {
        SCOPED_TRACE(testing::Message() << "rule " << static_cast<int>(rule.kind()));
        core::AddressCounter::Counted want;
        for (const core::AddressKey key : order) {
            if (rule.Keeps(count[key])) {
                want.keys.push_back(key);
                want.counts.push_back(count[key]);
            }
        }
        core::AddressCounter counter(rule);
        // Alone: more than a thread's share among two.
        for (std::size_t c = chunks / 2; c < chunks; ++c) {
            counter.AddChunk(c, chunk(c));
        }
        std::thread second([&] {
            for (std::size_t c = 0; c < chunks / 4; ++c) {
                counter.AddChunk(c, chunk(c));
            }
        });
        second.join();
        for (std::size_t c = chunks / 4; c < chunks / 2; ++c) {
            counter.AddChunk(c, chunk(c));
        }
        EXPECT_EQ(counter.Found(), in.size());
        const core::AddressCounter::Counted got = counter.TakeCounted(3);
        EXPECT_EQ(got.keys, want.keys);
        EXPECT_EQ(got.counts, want.counts);
    }
}

// A fresh start while threads hold tables and repeats of their own: what
// they counted before is forgotten, on every thread.
TEST(AddressCounter, AFreshStartForgetsWhatEveryThreadCounted)
{
    constexpr unsigned kThreads = 4;
    std::vector<core::AddressKey> repeated;
    for (std::uint64_t i = 1; i <= 5000; ++i) {
        repeated.push_back(i << 4);
    }
    for (const core::KeepRule rule : {core::KeepRule::ExactlyOnce(), core::KeepRule::AtLeast(1)}) {
        core::AddressCounter counter(rule);
        std::atomic<std::size_t> taken{0};
        parallel::RunOnThreads(kThreads, [&] {
            for (std::size_t n; (n = taken.fetch_add(1)) < 64;) {
                counter.AddChunk(n, repeated); // every key seen again on every thread
            }
        });
        counter.Clear();
        taken = 0;
        parallel::RunOnThreads(kThreads, [&] {
            for (std::size_t n; (n = taken.fetch_add(1)) < 50;) {
                counter.AddChunk(n,
                                 {repeated.begin() + static_cast<std::ptrdiff_t>(n * 100),
                                  repeated.begin() + static_cast<std::ptrdiff_t>(n * 100 + 100)});
            }
        });
        EXPECT_EQ(counter.Found(), repeated.size());
        const core::AddressCounter::Counted got = counter.TakeCounted(2);
        EXPECT_EQ(got.keys, repeated);
        EXPECT_EQ(got.counts, std::vector<std::uint64_t>(repeated.size(), 1));
    }
}

// Past 1 MiB a table's slots are mapped on their own, and past 2 MiB they
// grow in their own memory: every entry must survive the growths into and
// within that memory, step by step or, as the counter's shards grow below it,
// fourfold; also where runs of keys crowd the first slots and wrap round
// from the last ones, which a growth in place moves last.
TEST(AddressTable, KeepsEveryEntryOfALargeTable)
{
    constexpr std::uint32_t kEntries = 400000; // 8 MiB of slots
    constexpr std::uint32_t kCrowd = 3000;
    // The key whose hash is `product`: the hash multiplies by an odd number,
    // whose inverse (by Newton's steps modulo 2^64) undoes it.
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;
    std::uint64_t inverse = kMultiplier;
    for (int step = 0; step < 6; ++step) {
        inverse *= 2 - kMultiplier * inverse;
    }
    ASSERT_EQ(kMultiplier * inverse, 1u);
    const auto keyOf = [&](std::uint32_t i, bool crowded) -> std::uint64_t {
        if (!crowded || i >= 2 * kCrowd) {
            return std::uint64_t{i} + 1;
        }
        // Homes at the very first slot, or at the last one, of any size.
        const std::uint64_t product =
            i < kCrowd ? i + 1 : (std::uint64_t{1} << 56) - 1 - (i - kCrowd);
        return product * inverse;
    };
    for (const auto& [leaps, crowded] : {std::pair{false, false}, std::pair{true, false},
                                         std::pair{false, true}, std::pair{true, true}}) {
        SCOPED_TRACE(std::string(leaps ? "fourfold while small" : "twofold") +
                     (crowded ? ", crowded ends" : ""));
        core::detail::AddressTable table;
        if (leaps) {
            table.LeapWhileSmall();
        }
        for (std::uint32_t i = 0; i < kEntries; ++i) {
            if (i == kEntries / 2) {
                table.Reserve(kEntries / 4); // as a merge makes room
            }
            const auto [seen, inserted] = table.TryEmplace(keyOf(i, crowded), {i, i});
            ASSERT_TRUE(inserted);
        }
        ASSERT_GE(table.capacity() * sizeof(core::detail::AddressTable::Entry),
                  core::detail::kLargeTable);
        EXPECT_EQ(table.size(), kEntries);
        std::uint64_t sum = 0;
        table.ForEach([&](std::uint64_t key, core::detail::Seen seen) {
            EXPECT_EQ(key, keyOf(seen.index, crowded));
            sum += seen.index;
        });
        EXPECT_EQ(sum, std::uint64_t{kEntries} * (kEntries - 1) / 2);
        for (std::uint32_t i = 0; i < kEntries; ++i) {
            const core::detail::Seen* seen = table.Find(keyOf(i, crowded));
            ASSERT_NE(seen, nullptr) << i;
            ASSERT_EQ(seen->index, i);
        }
        EXPECT_FALSE(table.TryEmplace(keyOf(kEntries - 1, crowded), {0, 0}).second);
    }
}

// The number is that of the files besides the first: 14 names give +13, a single name gets no
// suffix, and no names give an empty caption.
TEST(LoadCaption, NamesTheFirstFileAndCountsTheOthers)
{
    EXPECT_EQ(core::LoadCaption({}), u"");
    EXPECT_EQ(core::LoadCaption({u"/var/log/access.log"}), u"/var/log/access.log");
    EXPECT_EQ(core::LoadCaption({u"/a", u"/b"}), u"/a (+1)");
    EXPECT_EQ(core::LoadCaption(std::vector<std::u16string>(14, u"/x")), u"/x (+13)");
}

TEST(OpenAddressFile, CancelChangesNothing)
{
    FakeWindow window;
    window.memo = u"9.9.9.9\r\n";
    window.openDialog.Cancel();
    core::OpenAddressFile(window);
    EXPECT_EQ(window.openDialog.filter(), core::kOpenFilter);
    EXPECT_EQ(window.openDialog.executions(), 1);
    EXPECT_EQ(window.memo, u"9.9.9.9\r\n");
    EXPECT_EQ(window.caption, u"Velmora ");
    // An equal memo could also come from writing the same text again; the counter rules that out.
    EXPECT_EQ(window.replacements, 0);
}

TEST(OpenAddressFile, ShowsTheAddressesThatOccurOnceInOneReplacement)
{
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
    // Opens on the same window, so the old list must give way and the counter must reach 2 even
    // though there is nothing to show.
    core::OpenAddressFile(window);
    EXPECT_EQ(window.caption, U16(empty));
    EXPECT_EQ(window.memo, u"");
    EXPECT_EQ(window.replacements, 2);
}

TEST(OpenAddressFile, FailedReadKeepsTheListAndShowsThePathInTheCaption)
{
    TempDir dir;
    const auto missing = dir.path() / "missing.txt";
    const auto invalid = WriteSample(dir, "invalid.txt",
                                     "\xEF\xBB\xBF"
                                     "1.2.3.4\r\n\xFF");
    const struct {
        std::filesystem::path file;
        std::string message;
    } cases[] = {
        {missing, "Datei " + missing.string() +
                      " kann nicht geöffnet werden. Datei oder Verzeichnis nicht gefunden"},
        {invalid, core::Translated(core::kNoMappingMessage)},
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
