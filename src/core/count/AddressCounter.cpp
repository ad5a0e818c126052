#include "core/count/AddressCounter.h"

#include "core/count/CounterShards.h"
#include "core/count/ShardInserts.h"
#include "parallel/Workers.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cstddef>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace core {

using detail::AddressTable;
using detail::CountedSeen;
using detail::CountingTable;
using detail::kRepeated;
using detail::kShardCount;
using detail::Seen;
using detail::Shard;
using detail::SpillIfFull;
using detail::TakeIn;
using detail::TakeWaiting;
using detail::ThreadTables;

namespace {

// This thread's tables in the counter, made at its first chunk. A thread
// that counts for several counters in turn finds its own again by its id.
ThreadTables& TablesOf(detail::CounterShards& counter)
{
    struct Held {
        std::uint64_t number = 0;
        ThreadTables* tables = nullptr;
    };
    thread_local Held held;
    const std::uint64_t number = counter.number.load(std::memory_order_relaxed);
    if (held.number != number) {
        std::lock_guard lock(counter.threadsMutex);
        const std::thread::id me = std::this_thread::get_id();
        ThreadTables* mine = nullptr;
        for (const auto& tables : counter.threads) {
            if (tables->owner == me) {
                mine = tables.get();
            }
        }
        if (mine == nullptr) {
            counter.threads.push_back(std::make_unique<ThreadTables>());
            mine = counter.threads.back().get();
            mine->owner = me;
            counter.threadCount.store(counter.threads.size(), std::memory_order_relaxed);
        }
        held = {number, mine};
    }
    return *held.tables;
}

// How far ahead of its insert a key's slot is asked for: far enough that the
// miss of a table larger than the cache is over when the insert comes. Only
// the keys that go to the tables count: a hot one is done at once, and a run
// of them would otherwise leave too little time between a prefetch and its
// insert.
constexpr std::size_t kAhead = 32;

// The keys waiting for their inserts, by their indexes in the chunk, oldest
// first; `insert` is called for each in turn once kAhead wait, and for the
// rest at the end.
template <class Insert> class Waiting {
public:
    explicit Waiting(Insert insert) : m_insert(insert) {}
    void Add(std::size_t at)
    {
        if (m_count == kAhead) {
            m_insert(m_ring[m_first]);
            m_first = (m_first + 1) % kAhead;
            --m_count;
        }
        m_ring[(m_first + m_count) % kAhead] = at;
        ++m_count;
    }
    void Finish()
    {
        for (; m_count > 0; --m_count) {
            m_insert(m_ring[m_first]);
            m_first = (m_first + 1) % kAhead;
        }
    }

private:
    Insert m_insert;
    std::array<std::size_t, kAhead> m_ring{};
    std::size_t m_first = 0;
    std::size_t m_count = 0;
};

// Exactly once: a key seen again, in this chunk or an earlier one of this
// thread's, no longer needs where it first appeared, and once it is in the
// hot table no longer needs looking at. Any other key's slot is asked for
// ahead of its insert.
void CountOnce(ThreadTables& mine, const std::vector<AddressKey>& keys, std::uint32_t chunk,
               detail::CounterShards* shared)
{
    if (shared != nullptr) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const AddressKey key = keys[i];
            if (mine.hotSeen[ThreadTables::HotSlot(key)] != key) {
                const std::size_t s = detail::ShardOf(key);
                const std::size_t waiting =
                    mine.waitingSeen.Add(s, {key, Seen{chunk, static_cast<std::uint32_t>(i)}});
                if (waiting >= detail::kWaitingBatch && waiting % 32 == 0) {
                    TakeWaiting(mine, *shared, s, false, false);
                }
            }
        }
        return;
    }
    Waiting waiting([&](std::size_t at) {
        const AddressKey key = keys[at];
        const std::size_t s = detail::ShardOf(key);
        const auto [seen, inserted] =
            mine.seen[s].TryEmplace(key, Seen{chunk, static_cast<std::uint32_t>(at)});
        if (inserted) {
            ++mine.singles[s];
            ++mine.entries;
        } else {
            detail::Repeat(mine.singles[s], *seen);
            mine.hotSeen[ThreadTables::HotSlot(key)] = key;
        }
    });
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const AddressKey key = keys[i];
        if (mine.hotSeen[ThreadTables::HotSlot(key)] != key) {
            mine.seen[detail::ShardOf(key)].Prefetch(key);
            waiting.Add(i);
        }
    }
    waiting.Finish();
}

// The rules that count: every occurrence counts, and the first appearance is
// the earliest one. `counts` gives each key's count (a summary's), or none
// for one each. A hot key counts in the hot table at once; counts add up in
// any order.
void CountEach(ThreadTables& mine, const std::vector<AddressKey>& keys, const std::uint64_t* counts,
               std::uint32_t chunk, detail::CounterShards* shared)
{
    const auto one = [&](std::size_t at) {
        return CountedSeen{chunk, static_cast<std::uint32_t>(at),
                           counts != nullptr ? counts[at] : 1};
    };
    if (shared != nullptr) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const AddressKey key = keys[i];
            if (CountedSeen* hot = mine.hotCounted.Find(key); hot != nullptr) {
                detail::AddCount(*hot, one(i));
            } else {
                const std::size_t s = detail::ShardOf(key);
                const std::size_t waiting = mine.waitingCounted.Add(s, {key, one(i)});
                if (waiting >= detail::kWaitingBatch && waiting % 32 == 0) {
                    TakeWaiting(mine, *shared, s, true, false);
                }
            }
        }
        return;
    }
    Waiting waiting([&](std::size_t at) {
        const AddressKey key = keys[at];
        const auto [seen, inserted] = mine.counted[detail::ShardOf(key)].TryEmplace(key, one(at));
        if (inserted) {
            ++mine.entries;
        } else {
            detail::AddCount(*seen, one(at));
            if (!mine.summaries && mine.hotCounted.size() < detail::kHotEntries) {
                mine.hotCounted.TryEmplace(key, CountedSeen{kRepeated, kRepeated, 0});
            }
        }
    });
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const AddressKey key = keys[i];
        if (CountedSeen* hot = mine.hotCounted.Find(key); hot != nullptr) {
            detail::AddCount(*hot, one(i));
        } else {
            mine.counted[detail::ShardOf(key)].Prefetch(key);
            waiting.Add(i);
        }
    }
    waiting.Finish();
}

} // namespace

namespace detail {

std::uint64_t NewCounterNumber()
{
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1);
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
    ThreadTables& mine = TablesOf(counter);
    counter.found.fetch_add(keys.size(), std::memory_order_relaxed);
    try {
        // The only thread counts into tables of its own, which become the
        // shards' at the merge; with others, the keys go to the shards.
        detail::CounterShards* const shared =
            counter.threadCount.load(std::memory_order_relaxed) > 1 ? &counter : nullptr;
        if (m_counting) {
            CountEach(mine, keys, nullptr, static_cast<std::uint32_t>(chunk), shared);
        } else {
            CountOnce(mine, keys, static_cast<std::uint32_t>(chunk), shared);
        }
        SpillIfFull(mine, counter, m_counting);
    } catch (...) {
        counter.broken = true; // a chunk counted in part
        throw;
    }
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
    ThreadTables& mine = TablesOf(counter);
    mine.summaries = true;
    // Added up here and once to the shared total: a line each would have
    // every thread of a merge wait on its cache line.
    std::uint64_t found = 0;
    for (const std::uint64_t count : counts) {
        found += count;
    }
    counter.found.fetch_add(found, std::memory_order_relaxed);
    try {
        CountEach(mine, keys, counts.data(), static_cast<std::uint32_t>(chunk),
                  counter.threadCount.load(std::memory_order_relaxed) > 1 ? &counter : nullptr);
        SpillIfFull(mine, counter, true);
    } catch (...) {
        counter.broken = true;
        throw;
    }
}

std::uint64_t AddressCounter::Found() const
{
    return m_shards->found.load();
}

std::size_t AddressCounter::Distinct() const
{
    // The threads that counted merge their tables, as many as there were.
    detail::MergeThreads(
        *m_shards, static_cast<unsigned>(m_shards->threadCount.load(std::memory_order_relaxed)));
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
    DropThreads(*m_shards);
    for (Shard& shard : m_shards->shards) {
        std::lock_guard lock(shard.mutex);
        shard.seen.Release();
        shard.counted.Release();
        shard.singles = 0;
    }
    m_shards->found = 0;
}

void AddressCounter::Absorb(const AddressCounter& later, std::uint64_t chunkOffset,
                            unsigned threads)
{
    detail::CounterShards& counter = *m_shards;
    counter.ThrowIfBroken();
    later.m_shards->ThrowIfBroken();
    MergeThreads(counter, threads);
    MergeThreads(*later.m_shards, threads);
    const auto absorbShard = [&](std::size_t s) {
        Shard& shard = counter.shards[s];
        Shard& from = later.m_shards->shards[s];
        std::scoped_lock lock(shard.mutex, from.mutex);
        TakeIn(shard.counted, shard.singles, from.counted, chunkOffset);
        TakeIn(shard.seen, shard.singles, from.seen, chunkOffset);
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
    MergeThreads(*m_shards, threads);
    MergeThreads(*later.m_shards, threads);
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

void AddressCounter::AbsorbAll(const std::vector<Later>& later, unsigned threads)
{
    detail::CounterShards& counter = *m_shards;
    counter.ThrowIfBroken();
    for (const Later& each : later) {
        assert(each.counter != this);
        each.counter->m_shards->ThrowIfBroken();
    }
    threads = std::max(threads, 1u);
    MergeThreads(counter, threads);
    // Each of the others is merged on a thread of its own: one source's
    // counter is mostly one thread's tables, which become its shards at
    // little cost, so that a merge each on all the threads would mostly wait.
    parallel::ForEachIndex(later.size(), threads,
                           [&](std::size_t i) { MergeThreads(*later[i].counter->m_shards, 1); });
    const auto absorbShard = [&](std::size_t s) {
        Shard& shard = counter.shards[s];
        std::lock_guard lock(shard.mutex);
        for (const Later& each : later) {
            Shard& from = each.counter->m_shards->shards[s];
            std::lock_guard fromLock(from.mutex);
            TakeIn(shard.counted, shard.singles, from.counted, each.chunkOffset);
            TakeIn(shard.seen, shard.singles, from.seen, each.chunkOffset);
        }
    };
    try {
        parallel::ForEachIndex(counter.shards.size(), threads, absorbShard);
    } catch (...) {
        counter.broken = true;
        throw;
    }
    for (const Later& each : later) {
        counter.found += each.counter->m_shards->found.load();
    }
}

} // namespace core
