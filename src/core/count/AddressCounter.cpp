#include "core/count/AddressCounter.h"

#include "core/count/CounterShards.h"
#include "parallel/Workers.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cstddef>
#include <mutex>
#include <new>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace core {

using detail::AddressTable;
using detail::kRepeated;
using detail::Seen;
using detail::Shard;

namespace {

// Lets the other hardware thread of the core run while this one waits.
void Pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// One chunk's distinct addresses, grouped by shard: the key and its first
// index in the chunk, kRepeated for one seen again within it. Each thread
// keeps its own from chunk to chunk.
struct CountedEntry {
    AddressKey key;
    std::uint32_t index; // the first within the chunk
    std::uint64_t count; // within the chunk
};

// Adds `more` to `seen`: the counts add up, the first appearance is the
// earlier one.
void AddCount(detail::CountedSeen& seen, detail::CountedSeen more)
{
    seen.count += more.count;
    if (more.chunk < seen.chunk || (more.chunk == seen.chunk && more.index < seen.index)) {
        seen.chunk = more.chunk;
        seen.index = more.index;
    }
}

// This thread's hot table of the counter (CounterShards.h).
detail::CountingTable& HotTableOf(detail::CounterShards& counter)
{
    struct Held {
        std::uint64_t number = 0;
        detail::CountingTable* table = nullptr;
    };
    thread_local Held held;
    const std::uint64_t number = counter.number.load(std::memory_order_relaxed);
    if (held.number != number) {
        std::lock_guard lock(counter.hotMutex);
        counter.hot.push_back(std::make_unique<detail::CountingTable>());
        held = {number, counter.hot.back().get()};
    }
    return *held.table;
}

struct ChunkGroups {
    AddressTable local; // the first index within the chunk
    std::array<std::vector<std::pair<AddressKey, std::uint32_t>>, detail::kShardCount> groups;
    // The same for the rules that count: the first index and the count.
    detail::CountingTable localCounted;
    std::array<std::vector<CountedEntry>, detail::kShardCount> countedGroups;

    static ChunkGroups& OfThisThread()
    {
        thread_local ChunkGroups groups;
        return groups;
    }

    // Empty, and small again after a huge chunk or a failed call: the
    // loader's threads wait for the next load with what they hold.
    void Reset()
    {
        if (local.capacity() > (std::size_t{1} << 16)) {
            local.Release();
            for (auto& group : groups) {
                group = {};
            }
        }
        if (localCounted.capacity() > (std::size_t{1} << 16)) {
            localCounted.Release();
            for (auto& group : countedGroups) {
                group = {};
            }
        }
        local.Drain([](AddressKey, Seen) {}); // after a failed call
        localCounted.Drain([](AddressKey, detail::CountedSeen) {});
        for (auto& group : groups) {
            group.clear();
        }
        for (auto& group : countedGroups) {
            group.clear();
        }
    }

    // For the rules that count: every occurrence counts, so no address is
    // passed over. `counts` gives each key's count (a summary's), or none
    // for one each.
    void GroupCounted(const std::vector<AddressKey>& keys, const std::uint64_t* counts,
                      std::uint32_t chunk, detail::CountingTable& hot)
    {
        if (counts != nullptr) {
            GroupCountedIn(localCounted, keys, counts, chunk, hot);
        } else {
            GroupCountedIn(local, keys, counts, chunk, hot);
        }
    }

    // A log's chunk counts its repeats in the narrower table, the count in place of the
    // chunk (a chunk holds fewer than 2^32 addresses); a summary's counts need the wide one.
    template <class Table>
    void GroupCountedIn(Table& table, const std::vector<AddressKey>& keys,
                        const std::uint64_t* counts, std::uint32_t chunk,
                        detail::CountingTable& hot)
    {
        constexpr bool kWide = std::is_same_v<Table, detail::CountingTable>;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const std::uint64_t count = counts != nullptr ? counts[i] : 1;
            if (hot.size() != 0) {
                if (detail::CountedSeen* regular = hot.Find(keys[i])) {
                    AddCount(*regular, {chunk, static_cast<std::uint32_t>(i), count});
                    continue;
                }
            }
            const auto index = static_cast<std::uint32_t>(i);
            if constexpr (kWide) {
                const auto [seen, inserted] =
                    table.TryEmplace(keys[i], detail::CountedSeen{0, index, count});
                if (!inserted) {
                    seen->count += count;
                }
            } else {
                const auto [seen, inserted] = table.TryEmplace(keys[i], Seen{1, index});
                if (!inserted) {
                    ++seen->chunk;
                }
            }
        }
        table.Drain([this](AddressKey key, const auto& seen) {
            if constexpr (kWide) {
                countedGroups[detail::ShardOf(key)].push_back({key, seen.index, seen.count});
            } else {
                countedGroups[detail::ShardOf(key)].push_back({key, seen.index, seen.chunk});
            }
        });
    }

    // Repeats within the chunk are counted first, in a small table that
    // stays in the cache: a plain list of one address over and over then
    // takes a shard's lock once per chunk, not once per line, and the threads
    // do not queue at that one shard. An address some thread has already
    // counted to the limit is passed over at once: a log's regular visitors
    // make most of its lines, and their entries in the shards need not be
    // looked at again.
    void Group(const std::vector<AddressKey>& keys, const detail::RepeatedSet& repeated)
    {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (repeated.Contains(keys[i])) {
                continue;
            }
            const auto [seen, inserted] =
                local.TryEmplace(keys[i], Seen{0, static_cast<std::uint32_t>(i)});
            if (!inserted) {
                seen->index = kRepeated;
            }
        }
        local.Drain([this](AddressKey key, Seen seen) {
            groups[detail::ShardOf(key)].emplace_back(key, seen.index);
        });
    }
};

// Every key's slot is asked for first, in all shards at once, so that the
// misses of tables larger than the cache overlap, and are over by the time
// the shard's lock is held.
template <bool kCounted>
void PrefetchSlots(const ChunkGroups& chunk, const detail::CounterShards& counter)
{
    for (std::size_t s = 0; s < detail::kShardCount; ++s) {
        if constexpr (kCounted) {
            for (const auto& entry : chunk.countedGroups[s]) {
                counter.shards[s].counted.Prefetch(entry.key);
            }
        } else {
            for (const auto& entry : chunk.groups[s]) {
                counter.shards[s].seen.Prefetch(entry.first);
            }
        }
    }
}

// Makes the shard's table large enough for `more` entries. A table that must
// grow gets its new memory made by one thread with the lock let go, so that
// the others do not wait for its pages; the memory it leaves comes back, to
// be freed after the lock, too.
template <class Table>
typename Table::SlotMemory MakeRoom(Shard& shard, Table& table, std::unique_lock<std::mutex>& lock,
                                    std::size_t more, const detail::CounterShards& counter)
{
    const unsigned bits = table.BitsFor(more);
    if (bits == 0) {
        return {};
    }
    shard.growing = true;
    lock.unlock();
    typename Table::SlotMemory room;
    try {
        room = Table::Allocate(bits);
    } catch (...) {
        lock.lock();
        shard.growing = false;
        shard.grown.notify_all();
        throw;
    }
    lock.lock();
    shard.growing = false;
    shard.grown.notify_all();
    counter.ThrowIfBroken();
    if (table.capacity() < (std::size_t{1} << bits)) {
        return table.MoveInto(std::move(room), bits);
    } // else an insert has grown it meanwhile, as it does past three quarters
    return {};
}

// With the shard's lock held; lets go of it at the end. False when the group
// is left for later, as another thread is making the shard's table larger;
// with `wait`, it waits for that thread instead.
bool InsertGroup(std::size_t s, std::vector<std::pair<AddressKey, std::uint32_t>>& group,
                 std::uint32_t chunk, std::unique_lock<std::mutex>& lock, bool wait,
                 detail::CounterShards& counter)
{
    Shard& shard = counter.shards[s];
    AddressTable::SlotMemory old;
    try {
        counter.ThrowIfBroken();
        if (shard.growing && !wait) {
            lock.unlock();
            return false;
        }
        shard.grown.wait(lock, [&] { return !shard.growing; });
        old = MakeRoom(shard, shard.seen, lock, group.size(), counter);
        for (const auto& [key, index] : group) {
            const auto [seen, inserted] = shard.seen.TryEmplace(key, Seen{chunk, index});
            if (!inserted) {
                detail::Repeat(shard, *seen);
            } else if (index != kRepeated) {
                ++shard.singles;
                continue;
            }
            counter.repeated.Insert(key);
        }
    } catch (...) {
        counter.broken = true;
        throw;
    }
    group.clear();
    lock.unlock();
    return true;
}

// The same for the rules that count: the counts add up, and the first
// appearance is the earliest of the chunks (which arrive in any order).
bool InsertCountedGroup(std::size_t s, std::vector<CountedEntry>& group, std::uint32_t chunk,
                        std::unique_lock<std::mutex>& lock, bool wait,
                        detail::CounterShards& counter, detail::CountingTable& hot)
{
    Shard& shard = counter.shards[s];
    detail::CountingTable::SlotMemory old;
    try {
        counter.ThrowIfBroken();
        if (shard.growing && !wait) {
            lock.unlock();
            return false;
        }
        shard.grown.wait(lock, [&] { return !shard.growing; });
        old = MakeRoom(shard, shard.counted, lock, group.size(), counter);
        for (const CountedEntry& entry : group) {
            const auto [seen, inserted] = shard.counted.TryEmplace(
                entry.key, detail::CountedSeen{chunk, entry.index, entry.count});
            if (!inserted) {
                AddCount(*seen, {chunk, entry.index, entry.count});
                if (hot.size() < detail::kHotEntries) {
                    // Seen again: from now on this thread counts it on its own.
                    hot.TryEmplace(entry.key, {kRepeated, kRepeated, 0});
                }
            }
        }
    } catch (...) {
        counter.broken = true;
        throw;
    }
    group.clear();
    lock.unlock();
    return true;
}

// A shard that another thread holds is left for later rather than waited
// for: by then that thread has mostly moved on. A lock is mostly held for a
// microsecond, and a thread that sleeps on it takes tens of them to wake, so
// the busy ones are tried again a while before they are waited for.
template <bool kCounted>
void InsertGroups(ChunkGroups& chunk, std::uint32_t chunkNumber, detail::CounterShards& counter,
                  [[maybe_unused]] detail::CountingTable* hot = nullptr)
{
    // The shards whose groups are still to go in.
    std::array<std::uint8_t, detail::kShardCount> pending;
    std::size_t pendingCount = 0;
    for (std::size_t s = 0; s < detail::kShardCount; ++s) {
        if (kCounted ? !chunk.countedGroups[s].empty() : !chunk.groups[s].empty()) {
            pending[pendingCount++] = static_cast<std::uint8_t>(s);
        }
    }
    constexpr int kRounds = 64;
    for (int round = 0; pendingCount > 0; ++round) {
        const bool wait = round > kRounds;
        std::size_t left = 0;
        for (std::size_t i = 0; i < pendingCount; ++i) {
            const std::size_t s = pending[i];
            std::unique_lock lock(counter.shards[s].mutex, std::defer_lock);
            if (wait) {
                lock.lock();
            } else if (!lock.try_lock()) {
                pending[left++] = pending[i];
                continue;
            }
            bool done = false;
            if constexpr (kCounted) {
                done = InsertCountedGroup(s, chunk.countedGroups[s], chunkNumber, lock, wait,
                                          counter, *hot);
            } else {
                done = InsertGroup(s, chunk.groups[s], chunkNumber, lock, wait, counter);
            }
            if (!done) {
                pending[left++] = pending[i];
            }
        }
        pendingCount = left;
        if (left > 0) {
            Pause();
        }
    }
}

} // namespace

namespace detail {

std::uint64_t NewCounterNumber()
{
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1);
}

void FlushHot(CounterShards& counter)
{
    std::lock_guard hotLock(counter.hotMutex);
    for (const auto& hot : counter.hot) {
        hot->Drain([&](AddressKey key, CountedSeen seen) {
            if (seen.count == 0) {
                return;
            }
            Shard& shard = counter.shards[ShardOf(key)];
            std::lock_guard lock(shard.mutex);
            try {
                const auto [found, inserted] = shard.counted.TryEmplace(key, seen);
                if (!inserted) {
                    AddCount(*found, seen);
                }
            } catch (...) {
                counter.broken = true;
                throw;
            }
        });
    }
}

void DropHot(CounterShards& counter)
{
    std::lock_guard hotLock(counter.hotMutex);
    counter.hot.clear();
    counter.number = NewCounterNumber();
}

} // namespace detail

AddressCounter::AddressCounter(KeepRule rule, bool countAll)
    : m_rule(rule), m_counting(countAll || rule.NeedsCounts()),
      m_shards(std::make_unique<detail::CounterShards>())
{
}

AddressCounter::~AddressCounter() = default;

void AddressCounter::AddChunk(std::uint64_t chunk, const std::vector<AddressKey>& keys)
{
    detail::CounterShards& counter = *m_shards;
    counter.ThrowIfBroken();
    if (chunk >= kRepeated || keys.size() >= kRepeated) {
        throw std::bad_alloc();
    }
    ChunkGroups& groups = ChunkGroups::OfThisThread();
    groups.Reset();
    counter.found.fetch_add(keys.size(), std::memory_order_relaxed);
    if (m_counting) {
        detail::CountingTable& hot = HotTableOf(counter);
        groups.GroupCounted(keys, nullptr, static_cast<std::uint32_t>(chunk), hot);
        PrefetchSlots<true>(groups, counter);
        InsertGroups<true>(groups, static_cast<std::uint32_t>(chunk), counter, &hot);
        return;
    }
    groups.Group(keys, counter.repeated);
    PrefetchSlots<false>(groups, counter);
    InsertGroups<false>(groups, static_cast<std::uint32_t>(chunk), counter);
}

void AddressCounter::AddCountedChunk(std::uint64_t chunk, const std::vector<AddressKey>& keys,
                                     const std::vector<std::uint64_t>& counts)
{
    detail::CounterShards& counter = *m_shards;
    counter.ThrowIfBroken();
    assert(m_counting && counts.size() == keys.size());
    if (chunk >= kRepeated || keys.size() >= kRepeated) {
        throw std::bad_alloc();
    }
    ChunkGroups& groups = ChunkGroups::OfThisThread();
    groups.Reset();
    for (const std::uint64_t count : counts) {
        counter.found.fetch_add(count, std::memory_order_relaxed);
    }
    detail::CountingTable& hot = HotTableOf(counter);
    groups.GroupCounted(keys, counts.data(), static_cast<std::uint32_t>(chunk), hot);
    PrefetchSlots<true>(groups, counter);
    InsertGroups<true>(groups, static_cast<std::uint32_t>(chunk), counter, &hot);
}

std::uint64_t AddressCounter::Found() const
{
    return m_shards->found.load();
}

std::size_t AddressCounter::Distinct() const
{
    std::size_t distinct = 0;
    for (const Shard& shard : m_shards->shards) {
        std::lock_guard lock(shard.mutex);
        distinct += shard.seen.size() + shard.counted.size();
    }
    return distinct;
}

void AddressCounter::Clear()
{
    m_shards->ThrowIfBroken();
    for (Shard& shard : m_shards->shards) {
        std::lock_guard lock(shard.mutex);
        shard.seen.Release();
        shard.counted.Release();
        shard.singles = 0;
    }
    m_shards->repeated.Clear();
    m_shards->found = 0;
    DropHot(*m_shards);
}

void AddressCounter::Absorb(const AddressCounter& later, std::uint64_t chunkOffset,
                            unsigned threads)
{
    detail::CounterShards& counter = *m_shards;
    counter.ThrowIfBroken();
    later.m_shards->ThrowIfBroken();
    FlushHot(counter);
    FlushHot(*later.m_shards);
    const auto absorbShard = [&](std::size_t s) {
        Shard& shard = counter.shards[s];
        const Shard& from = later.m_shards->shards[s];
        std::scoped_lock lock(shard.mutex, from.mutex);
        from.counted.ForEach([&](AddressKey key, detail::CountedSeen entry) {
            if (entry.chunk + chunkOffset >= kRepeated) {
                throw std::bad_alloc();
            }
            entry.chunk += static_cast<std::uint32_t>(chunkOffset);
            const auto [found, inserted] = shard.counted.TryEmplace(key, entry);
            if (!inserted) {
                AddCount(*found, entry);
            }
        });
        from.seen.ForEach([&](AddressKey key, Seen entry) {
            if (entry.chunk + chunkOffset >= kRepeated) {
                throw std::bad_alloc();
            }
            entry.chunk += static_cast<std::uint32_t>(chunkOffset);
            const auto [found, inserted] = shard.seen.TryEmplace(key, entry);
            if (!inserted) {
                detail::Repeat(shard, *found);
            } else if (entry.index != kRepeated) {
                ++shard.singles;
            }
        });
    };
    try {
        // The shards are independent: each is taken in whole by one thread.
        parallel::ForEachIndex(counter.shards.size(), std::max(threads, 1u), absorbShard);
    } catch (...) {
        counter.broken = true;
        throw;
    }
    counter.found += later.m_shards->found.load();
}

void AddressCounter::Absorb(AddressCounter&& later, std::uint64_t chunkOffset, unsigned threads)
{
    m_shards->ThrowIfBroken();
    later.m_shards->ThrowIfBroken();
    FlushHot(*m_shards);
    const bool empty =
        std::all_of(m_shards->shards.begin(), m_shards->shards.end(), [](const Shard& shard) {
            return shard.seen.size() == 0 && shard.counted.size() == 0;
        });
    if (empty && chunkOffset == 0 && m_rule == later.m_rule && m_counting == later.m_counting) {
        std::swap(m_shards, later.m_shards);
        return;
    }
    Absorb(std::as_const(later), chunkOffset, threads);
}

} // namespace core
