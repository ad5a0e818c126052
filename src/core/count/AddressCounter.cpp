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
using detail::ThreadTables;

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

// With other threads counting: this thread's keys gathered for shard s, into
// it. Without `wait` they are left for later while another thread holds the
// shard or makes its table larger, unless kWaitingLimit of them wait.
void TakeWaiting(ThreadTables& mine, detail::CounterShards& counter, std::size_t s, bool counting,
                 bool wait);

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

// Adds the hot counts to the thread's tables, which then hold them all; the
// hot keys stay, counted from 0 again.
void FoldHot(ThreadTables& mine)
{
    mine.hotCounted.ForEachValue([&](AddressKey key, CountedSeen& hot) {
        if (hot.count == 0) {
            return;
        }
        const auto [seen, inserted] = mine.counted[detail::ShardOf(key)].TryEmplace(key, hot);
        if (inserted) {
            ++mine.entries;
        } else {
            detail::AddCount(*seen, hot);
        }
        hot = CountedSeen{kRepeated, kRepeated, 0};
    });
}

// Adds every entry of `from` to `into`, the chunks of `from` moved on by
// `chunkOffset`; `singles` counts the entries of `into` below the limit.
// The slots of a batch are asked for before any of its inserts, so that the
// misses of a table larger than the cache overlap.
void TakeIn(AddressTable& into, std::size_t& singles, const AddressTable& from,
            std::uint64_t chunkOffset);
void TakeIn(CountingTable& into, std::size_t& singles, const CountingTable& from,
            std::uint64_t chunkOffset);

template <class Table, class Add>
void TakeInBatches(Table& into, const Table& from, std::uint64_t chunkOffset, Add add)
{
    constexpr std::size_t kBatch = 16;
    std::array<typename Table::Entry, kBatch> batch;
    std::size_t n = 0;
    const auto insert = [&] {
        for (std::size_t i = 0; i < n; ++i) {
            into.Prefetch(batch[i].key);
        }
        for (std::size_t i = 0; i < n; ++i) {
            const auto [found, inserted] = into.TryEmplace(batch[i].key, batch[i].seen);
            add(*found, inserted, batch[i].seen);
        }
        n = 0;
    };
    from.ForEach([&](AddressKey key, auto seen) {
        if (chunkOffset != 0) {
            if (seen.chunk + chunkOffset >= kRepeated) {
                throw std::bad_alloc();
            }
            seen.chunk += static_cast<std::uint32_t>(chunkOffset);
        }
        batch[n++] = {key, seen};
        if (n == kBatch) {
            insert();
        }
    });
    insert();
}

// One entry of another table's, or one waiting, just put in: `found` is the
// entry in the table, `inserted` whether it was added with `seen`.
void AddTaken(std::size_t& singles, Seen& found, bool inserted, Seen seen)
{
    if (!inserted) {
        detail::Repeat(singles, found);
    } else if (seen.index != kRepeated) {
        ++singles;
    }
}

void AddTaken(std::size_t&, CountedSeen& found, bool inserted, CountedSeen seen)
{
    if (!inserted) {
        detail::AddCount(found, seen);
    }
}

void TakeIn(AddressTable& into, std::size_t& singles, const AddressTable& from,
            std::uint64_t chunkOffset)
{
    TakeInBatches(into, from, chunkOffset, [&](Seen& found, bool inserted, Seen seen) {
        AddTaken(singles, found, inserted, seen);
    });
}

void TakeIn(CountingTable& into, std::size_t& singles, const CountingTable& from,
            std::uint64_t chunkOffset)
{
    TakeInBatches(into, from, chunkOffset,
                  [&](CountedSeen& found, bool inserted, CountedSeen seen) {
                      AddTaken(singles, found, inserted, seen);
                  });
}

// Runs `work` on the shard's table with the lock let go and the shard marked
// as growing, so that no other thread touches the table meanwhile; takes the
// lock again and wakes the threads that wait for the shard, also when `work`
// throws.
template <class Work>
void GrowUnlocked(Shard& shard, std::unique_lock<std::mutex>& lock,
                  const detail::CounterShards& counter, Work work)
{
    shard.growing = true;
    lock.unlock();
    const auto done = [&] {
        lock.lock();
        shard.growing = false;
        shard.grown.notify_all();
    };
    try {
        work();
    } catch (...) {
        done();
        throw;
    }
    done();
    counter.ThrowIfBroken();
}

// Makes the shard's table large enough for `more` entries, with the lock let
// go while it grows, so that the others do not wait for its pages. A mapped
// table doubles in its own memory; another gets new memory, and the memory
// it leaves comes back, to be freed after the lock.
template <class Table>
typename Table::SlotMemory MakeRoom(Shard& shard, Table& table, std::unique_lock<std::mutex>& lock,
                                    std::size_t more, const detail::CounterShards& counter)
{
    const unsigned bits = table.BitsFor(more);
    const std::size_t needed = std::size_t{1} << bits;
    if (bits == 0) {
        return {};
    }
    if (table.capacity() * sizeof(typename Table::Entry) >= detail::kHugeTable) {
        GrowUnlocked(shard, lock, counter, [&] {
            while (table.capacity() < needed && table.DoubleInPlace()) {
            }
        });
        if (table.capacity() >= needed) {
            return {};
        } // else not doubled in its own memory: made anew below
    }
    typename Table::SlotMemory room;
    GrowUnlocked(shard, lock, counter, [&] { room = Table::Allocate(bits); });
    if (table.capacity() < needed) {
        return table.MoveInto(std::move(room), bits);
    } // else another thread has grown it meanwhile
    return {};
}

// Inserts `n` entries into `into`, which has room for them, each slot asked
// for a few inserts ahead; `add(found, inserted, entry)` for each.
template <class Table, class Add>
void InsertAhead(Table& into, const typename Table::Entry* entries, std::size_t n, Add add)
{
    constexpr std::size_t kLead = 16;
    for (std::size_t i = 0; i < std::min(n, kLead); ++i) {
        into.Prefetch(entries[i].key);
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (i + kLead < n) {
            into.Prefetch(entries[i + kLead].key);
        }
        const auto [found, inserted] = into.TryEmplace(entries[i].key, entries[i].seen);
        add(*found, inserted, entries[i]);
    }
}

void TakeWaiting(ThreadTables& mine, detail::CounterShards& counter, std::size_t s, bool counting,
                 bool wait)
{
    Shard& shard = counter.shards[s];
    const std::size_t n = counting ? mine.waitingCounted.Size(s) : mine.waitingSeen.Size(s);
    if (n == 0) {
        return;
    }
    wait = wait || n >= detail::kWaitingLimit;
    std::unique_lock lock(shard.mutex, std::defer_lock);
    if (wait) {
        lock.lock();
    } else if (!lock.try_lock()) {
        return;
    }
    if (shard.growing && !wait) {
        return;
    }
    shard.grown.wait(lock, [&] { return !shard.growing; });
    counter.ThrowIfBroken();
    if (counting) {
        const CountingTable::SlotMemory old = MakeRoom(shard, shard.counted, lock, n, counter);
        InsertAhead(
            shard.counted, mine.waitingCounted.Of(s), n,
            [&](CountedSeen& found, bool inserted, const CountingTable::Entry& e) {
                if (!inserted) {
                    detail::AddCount(found, e.seen);
                    if (!mine.summaries && mine.hotCounted.size() < detail::kHotEntries) {
                        mine.hotCounted.TryEmplace(e.key, CountedSeen{kRepeated, kRepeated, 0});
                    }
                }
            });
        mine.waitingCounted.Empty(s);
        lock.unlock(); // before the old memory is freed
    } else {
        const AddressTable::SlotMemory old = MakeRoom(shard, shard.seen, lock, n, counter);
        InsertAhead(shard.seen, mine.waitingSeen.Of(s), n,
                    [&](Seen& found, bool inserted, const AddressTable::Entry& e) {
                        if (inserted) {
                            ++shard.singles;
                        } else {
                            detail::Repeat(shard.singles, found);
                            mine.hotSeen[ThreadTables::HotSlot(e.key)] = e.key;
                        }
                    });
        mine.waitingSeen.Empty(s);
        lock.unlock();
    }
}

// With the shard's lock held; lets go of it at the end. Moves this thread's
// entries of the shard into it. False when they are left for later, as
// another thread is making the shard's table larger; with `wait`, it waits
// for that thread instead.
template <class Table>
bool SpillShard(Shard& shard, Table& into, Table& from, std::size_t& fromSingles,
                std::unique_lock<std::mutex>& lock, bool wait, const detail::CounterShards& counter)
{
    typename Table::SlotMemory old;
    if (shard.growing && !wait) {
        lock.unlock();
        return false;
    }
    shard.grown.wait(lock, [&] { return !shard.growing; });
    counter.ThrowIfBroken();
    if (into.size() == 0) {
        into.Swap(from); // the first to come: its memory becomes the shard's
        std::swap(shard.singles, fromSingles);
    } else {
        old = MakeRoom(shard, into, lock, from.size(), counter);
        TakeIn(into, shard.singles, from, 0);
        from.Empty();
    }
    fromSingles = 0;
    lock.unlock();
    return true;
}

// The thread's tables into the shards, when they hold more than the thread's
// share. A shard that another thread holds is left for later rather than
// waited for: by then that thread has mostly moved on. A lock is held for a
// while, and a thread that sleeps on it takes tens of microseconds to wake,
// so the busy ones are tried again a while before they are waited for.
void SpillIfFull(ThreadTables& mine, detail::CounterShards& counter, bool counting)
{
    const std::size_t threads =
        std::max<std::size_t>(counter.threadCount.load(std::memory_order_relaxed), 1);
    // The only thread that counts holds no address twice: its tables become
    // the shards' at the merge as they are, with no entry inserted again.
    // Should another thread come, the spill then swaps them in all the same.
    if (threads == 1) {
        return;
    }
    if (mine.entries <=
        std::max(detail::kLeastSpill, detail::kSpillEntries / (threads * threads))) {
        return;
    }
    if (counting) {
        FoldHot(mine);
    }
    std::array<std::uint8_t, kShardCount> pending;
    std::size_t pendingCount = 0;
    for (std::size_t s = 0; s < kShardCount; ++s) {
        if ((counting ? mine.counted[s].size() : mine.seen[s].size()) != 0) {
            pending[pendingCount++] = static_cast<std::uint8_t>(s);
        }
    }
    constexpr int kRounds = 64;
    for (int round = 0; pendingCount > 0; ++round) {
        const bool wait = round > kRounds;
        std::size_t left = 0;
        for (std::size_t i = 0; i < pendingCount; ++i) {
            const std::size_t s = pending[i];
            Shard& shard = counter.shards[s];
            std::unique_lock lock(shard.mutex, std::defer_lock);
            if (wait) {
                lock.lock();
            } else if (!lock.try_lock()) {
                pending[left++] = pending[i];
                continue;
            }
            const bool done = counting ? SpillShard(shard, shard.counted, mine.counted[s],
                                                    mine.singles[s], lock, wait, counter)
                                       : SpillShard(shard, shard.seen, mine.seen[s],
                                                    mine.singles[s], lock, wait, counter);
            if (!done) {
                pending[left++] = pending[i];
            }
        }
        pendingCount = left;
        if (left > 0) {
            Pause();
        }
    }
    mine.entries = 0;
}

// Every thread's entries of shard s into it. The largest table of them all
// becomes the shard's, so that the one that holds most of its addresses is
// not copied, and it grows once to hold the others too.
template <class Table>
void MergeShard(Table& into, std::size_t& singles,
                const std::vector<std::unique_ptr<ThreadTables>>& threads, std::size_t s,
                std::array<Table, kShardCount> ThreadTables::*part,
                detail::WaitingEntries<typename Table::Entry> ThreadTables::*waiting)
{
    ThreadTables* largest = nullptr;
    std::size_t all = into.size();
    for (const auto& tables : threads) {
        const std::size_t size = ((*tables).*part)[s].size();
        all += size;
        if (size > (largest != nullptr ? ((*largest).*part)[s].size() : into.size())) {
            largest = tables.get();
        }
    }
    if (largest != nullptr) {
        into.Swap(((*largest).*part)[s]);
        std::swap(singles, largest->singles[s]);
    }
    into.Reserve(all - into.size());
    for (const auto& tables : threads) {
        Table& from = ((*tables).*part)[s];
        if (from.size() != 0) {
            TakeIn(into, singles, from, 0);
        }
        from.Release(); // here, on the threads: unmapping a large table takes long
        tables->singles[s] = 0;
    }
    for (const auto& tables : threads) {
        detail::WaitingEntries<typename Table::Entry>& from = (*tables).*waiting;
        if (const std::size_t n = from.Size(s); n != 0) {
            into.Reserve(n);
            InsertAhead(into, from.Of(s), n,
                        [&](auto& found, bool inserted, const typename Table::Entry& e) {
                            AddTaken(singles, found, inserted, e.seen);
                        });
            from.Empty(s);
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

void MergeThreads(CounterShards& counter, unsigned threads)
{
    std::lock_guard threadsLock(counter.threadsMutex);
    if (counter.threads.empty()) {
        return;
    }
    try {
        parallel::ForEachIndex(counter.threads.size(), std::max(threads, 1u),
                               [&](std::size_t t) { FoldHot(*counter.threads[t]); });
        parallel::ForEachIndex(kShardCount, std::max(threads, 1u), [&](std::size_t s) {
            Shard& shard = counter.shards[s];
            std::lock_guard lock(shard.mutex);
            // A counter counts in one of the two; the other's tables are empty.
            MergeShard(shard.seen, shard.singles, counter.threads, s, &ThreadTables::seen,
                       &ThreadTables::waitingSeen);
            MergeShard(shard.counted, shard.singles, counter.threads, s, &ThreadTables::counted,
                       &ThreadTables::waitingCounted);
        });
    } catch (...) {
        counter.broken = true;
        throw;
    }
    counter.threads.clear();
    counter.threadCount = 0;
    counter.number = NewCounterNumber();
}

void DropThreads(CounterShards& counter)
{
    std::lock_guard threadsLock(counter.threadsMutex);
    counter.threads.clear();
    counter.threadCount = 0;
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
