// How a counter's entries reach its shards: a thread's waiting keys in
// batches, a thread's tables when they grow past its share, every thread's
// tables at the merge, and another counter's shards (AddressCounter::Absorb).
// A shard's table grows with its lock let go, while the shard is marked as
// growing; every path here waits for that before it touches the table.
#pragma once

#include "core/count/CounterShards.h"

#include <cstddef>
#include <cstdint>

namespace core::detail {

// Adds the hot counts to the thread's tables, which then hold them all; the
// hot keys stay, counted from 0 again.
void FoldHot(ThreadTables& mine);

// Adds every entry of `from` to `into`, the chunks of `from` moved on by
// `chunkOffset`; `singles` counts the entries of `into` below the limit.
// The slots of a batch are asked for before any of its inserts, so that the
// misses of a table larger than the cache overlap.
void TakeIn(AddressTable& into, std::size_t& singles, const AddressTable& from,
            std::uint64_t chunkOffset);
void TakeIn(CountingTable& into, std::size_t& singles, const CountingTable& from,
            std::uint64_t chunkOffset);

// With other threads counting: this thread's keys gathered for shard s, into
// it. Without `wait` they are left for later while another thread holds the
// shard or makes its table larger, unless kWaitingLimit of them wait.
void TakeWaiting(ThreadTables& mine, CounterShards& counter, std::size_t s, bool counting,
                 bool wait);

// The thread's tables into the shards, when they hold more than the thread's
// share.
void SpillIfFull(ThreadTables& mine, CounterShards& counter, bool counting);

} // namespace core::detail
