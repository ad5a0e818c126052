#include "core/count/AddressCounter.h"

#include "core/count/CounterShards.h"
#include "parallel/Workers.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <new>
#include <thread>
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
struct ChunkGroups {
    AddressTable local; // the first index within the chunk
    std::array<std::vector<std::pair<AddressKey, std::uint32_t>>, detail::kShardCount> groups;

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
        local.Drain([](AddressKey, Seen) {}); // after a failed call
        for (auto& group : groups) {
            group.clear();
        }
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
void PrefetchSlots(const ChunkGroups& chunk, const detail::CounterShards& counter)
{
    for (std::size_t s = 0; s < chunk.groups.size(); ++s) {
        for (const auto& entry : chunk.groups[s]) {
            counter.shards[s].seen.Prefetch(entry.first);
        }
    }
}

// Makes the shard's table large enough for `more` entries. A table that must
// grow gets its new memory made by one thread with the lock let go, so that
// the others do not wait for its pages; the memory it leaves comes back, to
// be freed after the lock, too.
AddressTable::SlotMemory MakeRoom(Shard& shard, std::unique_lock<std::mutex>& lock,
                                  std::size_t more, const detail::CounterShards& counter)
{
    const unsigned bits = shard.seen.BitsFor(more);
    if (bits == 0) {
        return {};
    }
    shard.growing = true;
    lock.unlock();
    AddressTable::SlotMemory room;
    try {
        room = AddressTable::Allocate(bits);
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
    if (shard.seen.capacity() < (std::size_t{1} << bits)) {
        return shard.seen.MoveInto(std::move(room), bits);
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
        old = MakeRoom(shard, lock, group.size(), counter);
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

// A shard that another thread holds is left for later rather than waited
// for: by then that thread has mostly moved on. A lock is mostly held for a
// microsecond, and a thread that sleeps on it takes tens of them to wake, so
// the busy ones are tried again a while before they are waited for.
void InsertGroups(ChunkGroups& chunk, std::uint32_t chunkNumber, detail::CounterShards& counter)
{
    // The shards whose groups are still to go in.
    std::array<std::uint8_t, detail::kShardCount> pending;
    std::size_t pendingCount = 0;
    for (std::size_t s = 0; s < chunk.groups.size(); ++s) {
        if (!chunk.groups[s].empty()) {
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
            if (!InsertGroup(s, chunk.groups[s], chunkNumber, lock, wait, counter)) {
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

AddressCounter::AddressCounter(KeepRule rule)
    : m_rule(rule), m_shards(std::make_unique<detail::CounterShards>())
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
    groups.Group(keys, counter.repeated);
    PrefetchSlots(groups, counter);
    InsertGroups(groups, static_cast<std::uint32_t>(chunk), counter);
}

void AddressCounter::Clear()
{
    m_shards->ThrowIfBroken();
    for (Shard& shard : m_shards->shards) {
        std::lock_guard lock(shard.mutex);
        shard.seen.Release();
        shard.singles = 0;
    }
    m_shards->repeated.Clear();
}

void AddressCounter::Absorb(const AddressCounter& later, std::uint64_t chunkOffset,
                            unsigned threads)
{
    detail::CounterShards& counter = *m_shards;
    counter.ThrowIfBroken();
    later.m_shards->ThrowIfBroken();
    const auto absorbShard = [&](std::size_t s) {
        Shard& shard = counter.shards[s];
        const Shard& from = later.m_shards->shards[s];
        std::scoped_lock lock(shard.mutex, from.mutex);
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
        if (threads <= 1) {
            for (std::size_t s = 0; s < counter.shards.size(); ++s) {
                absorbShard(s);
            }
            return;
        }
        // The shards are independent: each is taken in whole by one thread.
        std::atomic<std::size_t> next{0};
        parallel::RunOnThreads(
            static_cast<unsigned>(std::min<std::size_t>(threads, counter.shards.size())), [&] {
                for (std::size_t s; (s = next.fetch_add(1)) < counter.shards.size();) {
                    absorbShard(s);
                }
            });
    } catch (...) {
        counter.broken = true;
        throw;
    }
}

void AddressCounter::Absorb(AddressCounter&& later, std::uint64_t chunkOffset, unsigned threads)
{
    m_shards->ThrowIfBroken();
    later.m_shards->ThrowIfBroken();
    const bool empty = std::all_of(m_shards->shards.begin(), m_shards->shards.end(),
                                   [](const Shard& shard) { return shard.seen.size() == 0; });
    if (empty && chunkOffset == 0 && m_rule == later.m_rule) {
        std::swap(m_shards, later.m_shards);
        return;
    }
    Absorb(std::as_const(later), chunkOffset, threads);
}

} // namespace core
