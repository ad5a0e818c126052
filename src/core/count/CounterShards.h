// The inside of the counter (AddressCounter.h), shared by its counting and its
// ordering. The addresses end up in shards chosen by the top bits of the
// address's hash, each shard a table under its own lock. A thread that counts
// alone counts into tables of its own, split as the shards are, without a
// lock; at the merge they become the shards' as they are. While several
// threads count, each gathers its keys by shard and takes a batch at a time
// into the shard, so that every address is inserted once; only a thread's
// hot table (the addresses it has seen again) stays its own. Tables a thread
// filled alone before others came go into the shards once they have grown
// past its share of a bound (so that addresses seen by many threads are not
// held many times over), and, for what is left, once per load, each shard on
// one thread.
#pragma once

#include "core/count/AddressTable.h"
#include "core/count/TableMemory.h"
#include "core/scan/AddressKey.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace core::detail {

// Eight bytes of numbers a slot, so that a table of millions of addresses
// moves half as much memory as with full-width ones. More than 2^32 chunks or
// addresses in one chunk would need more memory than their keys: those throw
// std::bad_alloc. An address counted to the limit (exactly once: seen again)
// has kRepeated for its index: where it first appeared no longer matters.
inline constexpr std::uint32_t kRepeated = 0xFFFFFFFF;

inline constexpr unsigned kShardBits = 6;
inline constexpr std::size_t kShardCount = std::size_t{1} << kShardBits;

// The nibbles of the last characters vary most; a multiplicative hash spreads
// them into the top bits, which choose the shard (the table takes the ones
// below them).
constexpr std::size_t ShardOf(AddressKey key)
{
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> (64 - kShardBits));
}

struct Shard {
    Shard()
    {
        seen.LeapWhileSmall();
        counted.LeapWhileSmall();
    }

    mutable std::mutex mutex;
    AddressTable seen;             // exactly once
    CountingTable counted;         // the rules that count every occurrence
    std::size_t singles = 0;       // entries below the limit
    bool growing = false;          // a thread makes the memory of a larger table
    std::condition_variable grown; // told when that thread is done
};

// How many keys a thread gathers for a shard before it takes them there,
// should the shard's lock be free and its table not growing; at
// kWaitingLimit it waits for them. A table grows for milliseconds while its
// new pages are mapped: the threads go on counting meanwhile, into at most
// kShardCount * kWaitingLimit entries each (2 MiB, with counts 3 MiB).
inline constexpr std::size_t kWaitingBatch = 256;
inline constexpr std::size_t kWaitingLimit = 8 * kWaitingBatch;

// A thread's entries waiting for their shards, at most kWaitingLimit each, in
// memory mapped on its own at the first one and given back to the system
// with the thread's tables: only the pages written hold memory, and none of
// it stays with the allocator for the rest of the load.
template <class Entry> class WaitingEntries {
public:
    std::size_t Size(std::size_t s) const { return m_sizes[s]; }
    Entry* Of(std::size_t s) { return m_memory.get() + s * kWaitingLimit; }
    // Returns how many wait for shard s now; never more than kWaitingLimit
    // before Empty(s).
    std::size_t Add(std::size_t s, Entry entry)
    {
        if (!m_memory) {
            m_memory =
                Memory(static_cast<Entry*>(MapUntouchedMemory(kBytes)), TableMemoryFree{kBytes});
        }
        Of(s)[m_sizes[s]] = entry;
        return ++m_sizes[s];
    }
    void Empty(std::size_t s) { m_sizes[s] = 0; }

private:
    static constexpr std::size_t kBytes = kShardCount * kWaitingLimit * sizeof(Entry);
    using Memory = std::unique_ptr<Entry[], TableMemoryFree>;
    Memory m_memory;
    std::array<std::size_t, kShardCount> m_sizes{};
};

// One thread's counts, split by shard as the shards are, so that merging
// shard s of every thread is work of its own. Only its thread touches it
// while the load runs.
struct ThreadTables {
    std::thread::id owner;
    std::array<AddressTable, kShardCount> seen;
    std::array<CountingTable, kShardCount> counted;
    std::array<std::size_t, kShardCount> singles{};
    std::size_t entries = 0; // in all of them
    // The addresses this thread has seen again (a log's regular visitors,
    // who make most of its lines), looked up first where they stay in the
    // cache; each is in the tables above too. Exactly once needs nothing
    // more of them: a slot a hash picks of a few thousand, the last key there
    // seen again, one load to ask. The counting rules count in a table of
    // at most kHotEntries and add those counts to the ones above before they
    // are merged (FoldHot).
    std::vector<AddressKey> hotSeen = std::vector<AddressKey>(kHotSlots, 0);
    CountingTable hotCounted;
    // The thread counts a summary's lines, which never repeat within one:
    // the hot table would only hold addresses seen again in another summary,
    // each once or a few times, and cost a lookup a line; it stays empty.
    bool summaries = false;
    // While other threads count too: the keys bound for each shard, which go
    // there a batch at a time (with its lock held once for the batch, and
    // the slots of its entries asked for ahead) rather than into the tables
    // above first and into the shard again later.
    WaitingEntries<AddressTable::Entry> waitingSeen;
    WaitingEntries<CountingTable::Entry> waitingCounted;

    static constexpr unsigned kHotBits = 15;
    static constexpr std::size_t kHotSlots = std::size_t{1} << kHotBits;
    static constexpr std::size_t HotSlot(AddressKey key)
    {
        return static_cast<std::size_t>((key * 0xD6E8FEB86659FD93ULL) >> (64 - kHotBits));
    }
};

inline constexpr std::size_t kHotEntries = 8192;

// How many entries a thread holds before they go into the shards: an
// address that every thread sees takes a slot in each of their tables, and
// a log of millions of distinct addresses would take far more memory than
// the shards alone without a bound. The more threads, the more addresses
// are held many times over, so a thread's share is kSpillEntries divided by
// the square of their number (all of them together then hold at most
// kSpillEntries / threads), but never below kLeastSpill, so that one of many
// threads still counts most repeats on its own.
inline constexpr std::size_t kSpillEntries = std::size_t{1} << 17;
inline constexpr std::size_t kLeastSpill = std::size_t{1} << 13;

// A counter's number, new with every counter, every Clear and every merge,
// by which a thread tells whether the tables it holds are still this
// counter's.
std::uint64_t NewCounterNumber();

struct CounterShards {
    std::array<Shard, kShardCount> shards;
    std::atomic<std::uint64_t> number{NewCounterNumber()};
    std::mutex threadsMutex;
    std::vector<std::unique_ptr<ThreadTables>> threads; // one a counting thread
    std::atomic<std::size_t> threadCount{0};
    std::atomic<bool> broken{false};
    std::atomic<std::uint64_t> found{0}; // every address counted, repeats too

    // Throws std::bad_alloc once an insert has failed: a table is never used
    // again after that, the load ends.
    void ThrowIfBroken() const
    {
        if (broken.load()) {
            throw std::bad_alloc();
        }
    }
};

// Merges every thread's tables into the shards, on up to `threads` threads,
// and forgets them; only while no thread counts. Throws std::bad_alloc (the
// counter is broken then).
void MergeThreads(CounterShards& counter, unsigned threads);
// Forgets the threads' tables, for a fresh start: the threads make new ones.
void DropThreads(CounterShards& counter);

// Records one more occurrence of an entry already there.
inline void Repeat(std::size_t& singles, Seen& seen)
{
    if (seen.index != kRepeated) {
        seen.index = kRepeated;
        --singles;
    }
}

// Adds `more` to `seen`: the counts add up, the first appearance is the
// earlier one.
inline void AddCount(CountedSeen& seen, CountedSeen more)
{
    seen.count += more.count;
    if (more.chunk < seen.chunk || (more.chunk == seen.chunk && more.index < seen.index)) {
        seen.chunk = more.chunk;
        seen.index = more.index;
    }
}

} // namespace core::detail
