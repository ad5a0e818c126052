// The ordering stage: the addresses the keep rule keeps, put back in order of
// first appearance with no comparison of positions. The threads' tables are
// merged into the shards first (CounterShards.h). Each shard gathers its kept
// entries at the front of its own table, noting each chunk's highest
// position among them; every position then has a bit, each chunk's whole
// words of its own, and each kept entry sets its position's bit. With the
// bits before each word counted, an entry's place in the list is that count
// and the bits below its own in its word: each shard writes its entries
// straight there. Every pass over entries runs on the threads, shard by
// shard, and touches each entry once where it lies (with millions of
// distinct addresses a serial pass costs more than the load); the only new
// memory is the list and a bit for each position, the list's pages mapped
// while the shards gather: a fresh page costs more than the work done in it.
#include "core/count/AddressCounter.h"

#include "core/count/CounterShards.h"
#include "parallel/Workers.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace core {

using detail::AddressTable;
using detail::kRepeated;
using detail::kShardCount;
using detail::Seen;
using detail::Shard;

namespace {

// A thread put to work costs about as much as sorting thousands of entries:
// a short list is put in order on one or a few.
constexpr std::size_t kEntriesPerThread = std::size_t{1} << 12;

// The positions of the kept entries, a bit each: chunk c's positions take
// words from first[c] on, as many as its highest kept position needs. Beside
// each word is the count of the bits set in the words before it, so that a
// position's place among all kept ones is two loads and a popcount. A bit
// and a half a position: for millions of distinct addresses a few MiB,
// beside the hundreds of their tables.
class PositionBits {
public:
    // Per shard: each chunk's highest kept position plus one, 0 for none.
    using Ends = std::array<std::vector<std::uint32_t>, kShardCount>;

    // Words for every chunk any shard keeps entries of; `ends` are let go
    // of before the words are made. Throws std::bad_alloc.
    explicit PositionBits(Ends& ends)
    {
        std::size_t chunks = 0;
        for (const auto& shard : ends) {
            chunks = std::max(chunks, shard.size());
        }
        m_first.assign(chunks + 1, 0);
        for (std::size_t c = 0; c < chunks; ++c) {
            std::uint32_t end = 0;
            for (const auto& shard : ends) {
                if (c < shard.size()) {
                    end = std::max(end, shard[c]);
                }
            }
            m_first[c + 1] = m_first[c] + (std::size_t{end} + 63) / 64;
        }
        ends = {};
        m_bits = std::make_unique<std::uint64_t[]>(m_first[chunks]); // zeroed
        m_before = std::make_unique_for_overwrite<std::uint32_t[]>(m_first[chunks]);
    }

    std::size_t Chunks() const { return m_first.size() - 1; }
    // The words of chunks before `chunk`.
    std::size_t WordsBefore(std::size_t chunk) const { return m_first[chunk]; }

    void Set(std::uint32_t chunk, std::uint32_t index)
    {
        m_bits[m_first[chunk] + index / 64] |= std::uint64_t{1} << (index % 64);
    }

    // Once every bit is set; returns how many are. Throws std::bad_alloc
    // past 2^32 of them, which would need far more memory for their entries.
    std::size_t CountBefore()
    {
        std::size_t before = 0;
        for (std::size_t w = 0; w < m_first.back(); ++w) {
            if (before > kRepeated) {
                throw std::bad_alloc();
            }
            m_before[w] = static_cast<std::uint32_t>(before);
            before += static_cast<std::size_t>(std::popcount(m_bits[w]));
        }
        return before;
    }

    std::size_t PlaceOf(std::uint32_t chunk, std::uint32_t index) const
    {
        const std::size_t w = m_first[chunk] + index / 64;
        const std::uint64_t below = (std::uint64_t{1} << (index % 64)) - 1;
        return std::size_t{m_before[w]} +
               static_cast<std::size_t>(std::popcount(m_bits[w] & below));
    }

private:
    std::vector<std::size_t> m_first;
    std::unique_ptr<std::uint64_t[]> m_bits;
    std::unique_ptr<std::uint32_t[]> m_before;
};

// Moves the shard's kept entries to the front of its table and notes each
// chunk's highest position among them.
template <class Table, class Keep>
std::size_t GatherKept(Table& table, Keep keep, std::vector<std::uint32_t>& ends)
{
    const std::size_t count = table.Compact(keep);
    const typename Table::Entry* gathered = table.Entries();
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t chunk = gathered[i].seen.chunk;
        if (chunk >= ends.size()) {
            ends.resize(chunk + 1, 0);
        }
        ends[chunk] = std::max(ends[chunk], gathered[i].seen.index + 1);
    }
    return count;
}

// Sorts the shard's `count` gathered entries by the block of their chunk, in
// place: counted by block, then each entry swapped straight into its block's
// place. `begins` gets where each block's entries begin, and one more for
// the end.
template <class Entry>
void BucketByBlock(Entry* e, std::size_t count, const std::vector<std::uint32_t>& blockOf,
                   std::size_t blocks, std::vector<std::size_t>& begins)
{
    begins.assign(blocks + 1, 0);
    for (std::size_t i = 0; i < count; ++i) {
        ++begins[blockOf[e[i].seen.chunk] + 1];
    }
    for (std::size_t b = 1; b <= blocks; ++b) {
        begins[b] += begins[b - 1];
    }
    std::vector<std::size_t> next(begins.begin(), begins.end() - 1);
    for (std::size_t b = 0; b < blocks; ++b) {
        while (next[b] < begins[b + 1]) {
            const std::size_t home = blockOf[e[next[b]].seen.chunk];
            if (home == b) {
                ++next[b];
            } else {
                std::swap(e[next[b]], e[next[home]++]);
            }
        }
    }
}

// The ordering after the gathering: every kept entry's bit, then each entry
// written at its place, with its count where `counts` is given. `gathered[s]`
// entries of shard s lie at the front of its table `part`. On several
// threads the chunks are split into blocks of about as many bits each, and
// each shard's entries sorted by block first: a block's bits and its
// stretch of the list are then written by one thread alone, with no word or
// cache line that another thread writes too.
template <class Table>
void PlaceInOrder(detail::CounterShards& counter, Table Shard::*part, PositionBits::Ends& ends,
                  const std::array<std::size_t, kShardCount>& gathered, unsigned threads,
                  AddressKey* out, std::uint64_t* counts)
{
    PositionBits bits(ends);
    const std::size_t chunks = bits.Chunks();
    const std::size_t words = bits.WordsBefore(chunks);
    const std::size_t blocks = threads > 1 ? std::min<std::size_t>(chunks, threads * 8) : 1;
    std::vector<std::uint32_t> blockOf(blocks > 1 ? chunks : 0);
    for (std::size_t c = 0, b = 0; c < blockOf.size(); ++c) {
        while (b + 1 < blocks && bits.WordsBefore(c) >= (b + 1) * words / blocks) {
            ++b;
        }
        blockOf[c] = static_cast<std::uint32_t>(b);
    }
    std::array<std::vector<std::size_t>, kShardCount> begins;
    parallel::ForEachIndex(kShardCount, threads, [&](std::size_t s) {
        if (blocks > 1) {
            BucketByBlock((counter.shards[s].*part).Entries(), gathered[s], blockOf, blocks,
                          begins[s]);
        } else {
            begins[s] = {0, gathered[s]};
        }
    });
    const auto eachEntry = [&](std::size_t b, const auto& f) {
        for (std::size_t s = 0; s < kShardCount; ++s) {
            const auto* e = (counter.shards[s].*part).Entries();
            for (std::size_t i = begins[s][b]; i < begins[s][b + 1]; ++i) {
                f(e[i]);
            }
        }
    };
    parallel::ForEachIndex(blocks, threads, [&](std::size_t b) {
        eachEntry(b, [&](const auto& e) { bits.Set(e.seen.chunk, e.seen.index); });
    });
    // Kept positions are those of distinct addresses: no two share a bit.
    [[maybe_unused]] const std::size_t placed = bits.CountBefore();
    assert(placed == [&] {
        std::size_t all = 0;
        for (const std::size_t n : gathered) {
            all += n;
        }
        return all;
    }());
    parallel::ForEachIndex(blocks, threads, [&](std::size_t b) {
        eachEntry(b, [&](const auto& e) {
            const std::size_t at = bits.PlaceOf(e.seen.chunk, e.seen.index);
            out[at] = e.key;
            if constexpr (!std::is_same_v<Table, AddressTable>) {
                counts[at] = e.seen.count;
            }
        });
    });
}

// Large tables are freed on the threads, for unmapping them takes long;
// small ones here, where no other thread needs telling that their pages have
// gone.
void ReleaseTables(detail::CounterShards& counter, unsigned threads)
{
    std::vector<std::size_t> large;
    for (std::size_t s = 0; s < kShardCount; ++s) {
        if (counter.shards[s].seen.capacity() * sizeof(AddressTable::Entry) +
                counter.shards[s].counted.capacity() * sizeof(detail::CountingTable::Entry) >=
            detail::kLargeTable) {
            large.push_back(s);
        }
    }
    parallel::ForEachIndex(large.size(), threads, [&](std::size_t t) {
        std::lock_guard lock(counter.shards[large[t]].mutex);
        counter.shards[large[t]].seen.Release();
        counter.shards[large[t]].counted.Release();
    });
    for (Shard& shard : counter.shards) {
        std::lock_guard lock(shard.mutex);
        shard.seen.Release();
        shard.counted.Release();
        shard.singles = 0;
    }
    counter.found = 0;
    detail::DropThreads(counter);
}

} // namespace

std::vector<AddressKey> AddressCounter::TakeResult(unsigned threads)
{
    if (m_counting) {
        return TakeCounted(threads).keys;
    }
    detail::CounterShards& counter = *m_shards;
    counter.ThrowIfBroken();
    detail::MergeThreads(counter, std::max(threads, 1u));
    // Only the entries below the limit know where they first appeared.
    assert(!m_rule.Keeps(m_rule.CountLimit()));
    std::size_t entries = 0;
    std::size_t total = 0; // kept
    for (const Shard& shard : counter.shards) {
        std::lock_guard lock(shard.mutex);
        entries += shard.seen.size();
        total += m_rule.Keeps(1) ? shard.singles : 0;
    }
    threads = static_cast<unsigned>(
        std::clamp<std::size_t>(entries / kEntriesPerThread, 1, std::max(threads, 1u)));

    std::vector<AddressKey> keys;
    keys.reserve(total);
    const std::size_t slices = detail::SliceCount(total * sizeof(AddressKey));
    PositionBits::Ends ends;
    std::array<std::size_t, kShardCount> gathered{};
    parallel::ForEachIndex(slices + kShardCount, threads, [&](std::size_t t) {
        if (t < slices) {
            detail::PopulateSlice(keys.data(), total * sizeof(AddressKey), t);
            return;
        }
        const std::size_t s = t - slices;
        Shard& shard = counter.shards[s];
        std::lock_guard lock(shard.mutex);
        const KeepRule rule = m_rule;
        gathered[s] = GatherKept(
            shard.seen,
            [rule](Seen seen) {
                return rule.Keeps(seen.index == kRepeated ? rule.CountLimit() : 1);
            },
            ends[s]);
    });
    // The count kept while counting is what was gathered.
    assert([&] {
        std::size_t all = 0;
        for (const std::size_t n : gathered) {
            all += n;
        }
        return all == total;
    }());
    keys.resize(total);
    PlaceInOrder(counter, &Shard::seen, ends, gathered, threads, keys.data(), nullptr);
    ReleaseTables(counter, threads);
    return keys;
}

AddressCounter::Counted AddressCounter::TakeCounted(unsigned threads)
{
    if (!m_counting) {
        Counted list;
        list.keys = TakeResult(threads);
        list.counts.assign(list.keys.size(), 1);
        return list;
    }
    if (m_rule.kind() == KeepRule::Kind::MostFrequent) {
        return TakeMostFrequent(threads);
    }
    return TakeCountedOrder(threads);
}

// The N most frequent need no order of everything: each shard, on the
// threads, puts its own N first (by count, then by first appearance), in
// place; the N of all are among those.
AddressCounter::Counted AddressCounter::TakeMostFrequent(unsigned threads)
{
    detail::CounterShards& counter = *m_shards;
    counter.ThrowIfBroken();
    detail::MergeThreads(counter, std::max(threads, 1u));
    std::size_t entries = 0;
    for (const Shard& shard : counter.shards) {
        std::lock_guard lock(shard.mutex);
        entries += shard.counted.size();
    }
    threads = static_cast<unsigned>(
        std::clamp<std::size_t>(entries / kEntriesPerThread, 1, std::max(threads, 1u)));
    using Entry = detail::CountingTable::Entry;
    const auto before = [](const Entry& a, const Entry& b) {
        if (a.seen.count != b.seen.count) {
            return a.seen.count > b.seen.count;
        }
        return a.seen.chunk != b.seen.chunk ? a.seen.chunk < b.seen.chunk
                                            : a.seen.index < b.seen.index;
    };
    const std::uint64_t n = m_rule.n();
    std::array<std::size_t, kShardCount> first{};
    parallel::ForEachIndex(kShardCount, threads, [&](std::size_t s) {
        Shard& shard = counter.shards[s];
        std::lock_guard lock(shard.mutex);
        const std::size_t size = shard.counted.Compact([](detail::CountedSeen) { return true; });
        Entry* e = shard.counted.Entries();
        const std::size_t m = static_cast<std::size_t>(std::min<std::uint64_t>(n, size));
        std::partial_sort(e, e + m, e + size, before);
        first[s] = m;
    });
    std::vector<Entry> chosen;
    for (std::size_t s = 0; s < kShardCount; ++s) {
        const Entry* e = counter.shards[s].counted.Entries();
        chosen.insert(chosen.end(), e, e + first[s]);
    }
    const std::size_t m = static_cast<std::size_t>(std::min<std::uint64_t>(n, chosen.size()));
    std::partial_sort(chosen.begin(), chosen.begin() + static_cast<std::ptrdiff_t>(m), chosen.end(),
                      before);
    Counted list;
    list.keys.reserve(m);
    list.counts.reserve(m);
    for (std::size_t i = 0; i < m; ++i) {
        list.keys.push_back(chosen[i].key);
        list.counts.push_back(chosen[i].seen.count);
    }
    ReleaseTables(counter, threads);
    return list;
}

// As TakeResult, over the tables with counts: each shard's kept entries
// gathered, then each written at its place, with its count beside it.
AddressCounter::Counted AddressCounter::TakeCountedOrder(unsigned threads)
{
    detail::CounterShards& counter = *m_shards;
    counter.ThrowIfBroken();
    detail::MergeThreads(counter, std::max(threads, 1u));
    std::size_t entries = 0;
    for (const Shard& shard : counter.shards) {
        std::lock_guard lock(shard.mutex);
        entries += shard.counted.size();
    }
    threads = static_cast<unsigned>(
        std::clamp<std::size_t>(entries / kEntriesPerThread, 1, std::max(threads, 1u)));
    PositionBits::Ends ends;
    std::array<std::size_t, kShardCount> gathered{};
    const KeepRule rule = m_rule;
    parallel::ForEachIndex(kShardCount, threads, [&](std::size_t s) {
        Shard& shard = counter.shards[s];
        std::lock_guard lock(shard.mutex);
        gathered[s] = GatherKept(
            shard.counted, [rule](detail::CountedSeen seen) { return rule.Keeps(seen.count); },
            ends[s]);
    });
    std::size_t total = 0;
    for (const std::size_t n : gathered) {
        total += n;
    }
    // The list's pages mapped on the threads first: with millions of addresses their
    // faults, one after another here, would cost more than filling them.
    Counted list;
    list.keys.reserve(total);
    list.counts.reserve(total);
    const std::size_t keySlices = detail::SliceCount(total * sizeof(AddressKey));
    const std::size_t countSlices = detail::SliceCount(total * sizeof(std::uint64_t));
    parallel::ForEachIndex(keySlices + countSlices, threads, [&](std::size_t t) {
        if (t < keySlices) {
            detail::PopulateSlice(list.keys.data(), total * sizeof(AddressKey), t);
        } else {
            detail::PopulateSlice(list.counts.data(), total * sizeof(std::uint64_t), t - keySlices);
        }
    });
    list.keys.resize(total);
    list.counts.resize(total);
    PlaceInOrder(counter, &Shard::counted, ends, gathered, threads, list.keys.data(),
                 list.counts.data());
    ReleaseTables(counter, threads);
    return list;
}

} // namespace core
