#include "core/count/ShardInserts.h"

#include "parallel/Workers.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace core::detail {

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

} // namespace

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

namespace {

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

} // namespace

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

namespace {

// Runs `work` on the shard's table with the lock let go and the shard marked
// as growing, so that no other thread touches the table meanwhile; takes the
// lock again and wakes the threads that wait for the shard, also when `work`
// throws.
template <class Work>
void GrowUnlocked(Shard& shard, std::unique_lock<std::mutex>& lock, const CounterShards& counter,
                  Work work)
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
                                    std::size_t more, const CounterShards& counter)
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

} // namespace

void TakeWaiting(ThreadTables& mine, CounterShards& counter, std::size_t s, bool counting,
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

namespace {

// With the shard's lock held; lets go of it at the end. Moves this thread's
// entries of the shard into it. False when they are left for later, as
// another thread is making the shard's table larger; with `wait`, it waits
// for that thread instead.
template <class Table>
bool SpillShard(Shard& shard, Table& into, Table& from, std::size_t& fromSingles,
                std::unique_lock<std::mutex>& lock, bool wait, const CounterShards& counter)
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

} // namespace

// The thread's tables into the shards, when they hold more than the thread's
// share. A shard that another thread holds is left for later rather than
// waited for: by then that thread has mostly moved on. A lock is held for a
// while, and a thread that sleeps on it takes tens of microseconds to wake,
// so the busy ones are tried again a while before they are waited for.
void SpillIfFull(ThreadTables& mine, CounterShards& counter, bool counting)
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

namespace {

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
} // namespace core::detail
