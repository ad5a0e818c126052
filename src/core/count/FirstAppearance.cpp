// The ordering stage: the addresses the keep rule keeps, put back in order of
// first appearance chunk by chunk, with no merge of everything and no
// comparison of positions. The threads' tables are merged into the shards
// first (CounterShards.h). Each shard gathers its kept entries at the front
// of its own table and buckets them by chunk; then each chunk's stretch of
// the list is filled by one thread from every shard's few entries of that
// chunk, in order of their positions in it. Every pass runs on the threads (with millions of
// distinct addresses a serial pass costs more than the load), no thread writes where another does,
// and the only new memory is the list itself, mapped while the shards gather:
// a fresh page costs more than the work done in it.
#include "core/count/AddressCounter.h"

#include "core/count/CounterShards.h"
#include "parallel/Workers.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <functional>
#include <mutex>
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

// Per shard: where each chunk's entries begin among its gathered ones, and
// one more for the end.
using ChunkBegins = std::array<std::vector<std::size_t>, kShardCount>;

// Moves the shard's kept entries to the front of its table and sorts them by
// chunk: counted by chunk, then each entry swapped straight into its chunk's
// place, in place and in one pass.
template <class Table, class Keep>
void GatherByChunk(Table& table, Keep keep, std::vector<std::size_t>& begins)
{
    const std::size_t count = table.Compact(keep);
    typename Table::Entry* gathered = table.Entries();
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t chunk = gathered[i].seen.chunk;
        if (chunk + 2 > begins.size()) {
            begins.resize(chunk + 2, 0);
        }
        ++begins[chunk + 1];
    }
    for (std::size_t c = 1; c < begins.size(); ++c) {
        begins[c] += begins[c - 1];
    }
    std::vector<std::size_t> next(begins.begin(), begins.end());
    for (std::size_t c = 0; c + 1 < begins.size(); ++c) {
        while (next[c] < begins[c + 1]) {
            const std::size_t home = gathered[next[c]].seen.chunk;
            if (home == c) {
                ++next[c];
            } else {
                std::swap(gathered[next[c]], gathered[next[home]++]);
            }
        }
    }
}

std::size_t InShard(const ChunkBegins& from, std::size_t s, std::size_t c)
{
    const std::vector<std::size_t>& begins = from[s];
    return c + 1 < begins.size() ? begins[c + 1] - begins[c] : 0;
}

// Where each chunk's stretch of the list begins, and one more for the end.
std::vector<std::size_t> StretchStarts(const ChunkBegins& from)
{
    std::size_t chunks = 0;
    for (const auto& begins : from) {
        chunks = std::max(chunks, begins.empty() ? 0 : begins.size() - 1);
    }
    std::vector<std::size_t> start(chunks + 1, 0);
    for (std::size_t c = 0; c < chunks; ++c) {
        std::size_t count = 0;
        for (std::size_t s = 0; s < kShardCount; ++s) {
            count += InShard(from, s, c);
        }
        start[c + 1] = start[c] + count;
    }
    return start;
}

// Puts the entries in order of their positions (first), none above `last`:
// one counting pass per eleven bits that `last` has, each a stable bucket of
// every entry by those bits, from the lowest up. Positions in a chunk are
// unique, so the order is the whole order.
template <class Item>
void SortByPosition(std::vector<Item>& items, std::vector<Item>& spare, std::uint32_t last)
{
    constexpr unsigned kDigitBits = 11;
    constexpr std::size_t kDigits = std::size_t{1} << kDigitBits;
    spare.resize(items.size());
    for (unsigned shift = 0; shift < 32 && (last >> shift) != 0; shift += kDigitBits) {
        std::array<std::size_t, kDigits> begins{};
        for (const Item& item : items) {
            ++begins[(item.first >> shift) & (kDigits - 1)];
        }
        std::size_t at = 0;
        for (std::size_t& begin : begins) {
            at += std::exchange(begin, at);
        }
        for (const Item& item : items) {
            spare[begins[(item.first >> shift) & (kDigits - 1)]++] = item;
        }
        items.swap(spare);
    }
}

// Within a chunk the positions are those of all its matches, the repeated
// ones too, so they are few more than the kept ones: each key is put at its
// position in a small table and the table read in order. A chunk whose kept
// addresses are far fewer than its matches is radix-sorted by position.
// With `counts`, each key's count goes to the same place there.
template <class Entry>
void FillStretch(const std::array<const Entry*, kShardCount>& entries, const ChunkBegins& from,
                 std::size_t c, std::size_t count, AddressKey* out, std::uint64_t* counts)
{
    const auto eachEntry = [&](const auto& f) {
        for (std::size_t s = 0; s < kShardCount; ++s) {
            const std::size_t n = InShard(from, s, c);
            if (n == 0) {
                continue;
            }
            const Entry* e = entries[s] + from[s][c];
            for (std::size_t i = 0; i < n; ++i) {
                f(e[i]);
            }
        }
    };
    std::uint32_t last = 0;
    eachEntry([&](const auto& e) { last = std::max(last, e.seen.index); });
    constexpr bool kCounted = !std::is_same_v<Entry, AddressTable::Entry>;
    if (last / 8 <= count) {
        thread_local std::vector<AddressKey> byPosition;
        thread_local std::vector<std::uint64_t> countByPosition;
        byPosition.assign(std::size_t{last} + 1, 0);
        if constexpr (kCounted) {
            countByPosition.resize(std::size_t{last} + 1);
        }
        eachEntry([&](const auto& e) {
            byPosition[e.seen.index] = e.key;
            if constexpr (kCounted) {
                countByPosition[e.seen.index] = e.seen.count;
            }
        });
        for (std::size_t i = 0; i < byPosition.size(); ++i) {
            if (byPosition[i] != 0) { // a key is never 0
                *out++ = byPosition[i];
                if constexpr (kCounted) {
                    *counts++ = countByPosition[i];
                }
            }
        }
        if (byPosition.capacity() > (std::size_t{1} << 16)) {
            byPosition = {}; // left by a huge chunk; the thread waits for the next load with it
            countByPosition = {};
        }
        return;
    }
    thread_local std::vector<std::pair<std::uint32_t, const Entry*>> stretch;
    thread_local std::vector<std::pair<std::uint32_t, const Entry*>> spare;
    stretch.clear();
    eachEntry([&](const auto& e) { stretch.emplace_back(e.seen.index, &e); });
    SortByPosition(stretch, spare, last);
    for (const auto& [index, e] : stretch) {
        *out++ = e->key;
        if constexpr (kCounted) {
            *counts++ = e->seen.count;
        }
    }
    if (stretch.capacity() > (std::size_t{1} << 16)) {
        stretch = {};
        spare = {};
    }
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
    ChunkBegins from;
    parallel::ForEachIndex(slices + kShardCount, threads, [&](std::size_t t) {
        if (t < slices) {
            detail::PopulateSlice(keys.data(), total * sizeof(AddressKey), t);
            return;
        }
        Shard& shard = counter.shards[t - slices];
        std::lock_guard lock(shard.mutex);
        const KeepRule rule = m_rule;
        GatherByChunk(
            shard.seen,
            [rule](Seen seen) {
                return rule.Keeps(seen.index == kRepeated ? rule.CountLimit() : 1);
            },
            from[t - slices]);
    });
    std::array<const AddressTable::Entry*, kShardCount> tables{};
    for (std::size_t s = 0; s < kShardCount; ++s) {
        tables[s] = counter.shards[s].seen.Entries();
    }
    const std::vector<std::size_t> start = StretchStarts(from);
    const std::size_t chunks = start.size() - 1;
    // The count kept while counting is what was gathered.
    assert(start[chunks] == total);
    keys.resize(start[chunks]);

    parallel::ForEachIndex(chunks, threads, [&](std::size_t c) {
        if (const std::size_t count = start[c + 1] - start[c]; count != 0) {
            FillStretch(tables, from, c, count, keys.data() + start[c], nullptr);
        }
    });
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
// gathered by chunk, then each chunk's stretch filled in order of position.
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
    ChunkBegins from;
    const KeepRule rule = m_rule;
    parallel::ForEachIndex(kShardCount, threads, [&](std::size_t s) {
        Shard& shard = counter.shards[s];
        std::lock_guard lock(shard.mutex);
        GatherByChunk(
            shard.counted, [rule](detail::CountedSeen seen) { return rule.Keeps(seen.count); },
            from[s]);
    });
    std::array<const detail::CountingTable::Entry*, kShardCount> tables{};
    for (std::size_t s = 0; s < kShardCount; ++s) {
        tables[s] = counter.shards[s].counted.Entries();
    }
    const std::vector<std::size_t> start = StretchStarts(from);
    const std::size_t chunks = start.size() - 1;
    // The list's pages mapped on the threads first: with millions of addresses their
    // faults, one after another here, would cost more than filling them.
    Counted list;
    const std::size_t total = start[chunks];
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
    parallel::ForEachIndex(chunks, threads, [&](std::size_t c) {
        if (const std::size_t count = start[c + 1] - start[c]; count != 0) {
            FillStretch(tables, from, c, count, list.keys.data() + start[c],
                        list.counts.data() + start[c]);
        }
    });
    ReleaseTables(counter, threads);
    return list;
}

} // namespace core
