// The inside of the counter (AddressCounter.h), shared by its counting and its
// ordering: the distinct addresses in shards chosen by the top bits of their
// hash, each shard a table under its own lock.
#pragma once

#include "core/count/AddressTable.h"
#include "core/count/RepeatedSet.h"
#include "core/scan/AddressKey.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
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
    mutable std::mutex mutex;
    AddressTable seen;             // exactly once
    CountingTable counted;         // the rules that count every occurrence
    std::size_t singles = 0;       // entries below the limit
    bool growing = false;          // a thread makes the memory of a larger table
    std::condition_variable grown; // told when that thread is done
};

// The counting rules' threads each count the addresses they have found in
// the shards already (a log's regular visitors) in a small table of their
// own, without a lock; those counts go into the shards before the result is
// taken (AddressCounter::FlushHot). At most kHotEntries a thread.
inline constexpr std::size_t kHotEntries = 8192;

// A counter's number, new with every counter and every Clear, by which a
// thread tells whether the hot table it holds is still this counter's.
std::uint64_t NewCounterNumber();

struct CounterShards {
    std::array<Shard, kShardCount> shards;
    std::atomic<std::uint64_t> number{NewCounterNumber()};
    std::mutex hotMutex;
    std::vector<std::unique_ptr<CountingTable>> hot; // one a thread
    std::atomic<bool> broken{false};
    std::atomic<std::uint64_t> found{0}; // every address counted, repeats too
    RepeatedSet repeated;

    // Throws std::bad_alloc once an insert has failed: a table is never used
    // again after that, the load ends.
    void ThrowIfBroken() const
    {
        if (broken.load()) {
            throw std::bad_alloc();
        }
    }
};

// Adds every thread's hot counts to the shards and empties the hot tables;
// only while no thread counts. Throws std::bad_alloc.
void FlushHot(CounterShards& counter);
// Forgets the hot tables, for a fresh start: the threads make new ones.
void DropHot(CounterShards& counter);

// Records one more occurrence of an entry already there.
inline void Repeat(Shard& shard, Seen& seen)
{
    if (seen.index != kRepeated) {
        seen.index = kRepeated;
        --shard.singles;
    }
}

} // namespace core::detail
