// The counting stage: every distinct address of a load with its count, up to
// the keep rule's limit, and where it first appeared. Counting does not depend
// on the order in which chunks arrive, so the threads that scanned them count
// them too; the order of first appearance comes back from the positions
// (the ordering stage, TakeResult). Holds one entry per distinct address.
// Nothing here throws except std::bad_alloc.
#pragma once

#include "core/count/ChunkSink.h"
#include "core/count/KeepRule.h"
#include "core/scan/AddressKey.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace core {

namespace detail {
struct CounterShards;
}

class AddressCounter : public ChunkSink {
public:
    // Counts up to the rule's limit; TakeResult then takes the rule's verdict.
    // With `countAll`, or a rule that needs them, every count is kept whole
    // (wider slots, and no address passed over once seen again).
    explicit AddressCounter(KeepRule rule = KeepRule::ExactlyOnce(), bool countAll = false);
    ~AddressCounter() override;
    AddressCounter(const AddressCounter&) = delete;
    AddressCounter& operator=(const AddressCounter&) = delete;

    KeepRule Rule() const { return m_rule; }

    void AddChunk(std::uint64_t chunk, const std::vector<AddressKey>& keys) override;
    // A chunk of addresses each with a count of its own (a summary's lines);
    // only for a counter that counts everything.
    void AddCountedChunk(std::uint64_t chunk, const std::vector<AddressKey>& keys,
                         const std::vector<std::uint64_t>& counts);
    // Every address counted so far, repeats too, and the distinct ones.
    std::uint64_t Found() const;
    std::size_t Distinct() const;
    void Clear() override;
    // Takes in every address of `later`, whose chunks all come after this
    // counter's: the counts add up. `chunkOffset` is added to the chunk
    // numbers of `later`, which a source read on its own numbers from 0.
    // The shards are taken in on up to `threads` threads at once.
    void Absorb(const AddressCounter& later, std::uint64_t chunkOffset = 0, unsigned threads = 1);
    // As above, for a counter no longer needed: while this one is empty, it
    // takes over the addresses of `later` at no cost, leaving `later` empty.
    void Absorb(AddressCounter&& later, std::uint64_t chunkOffset = 0, unsigned threads = 1);
    // One counter to take in, its chunk numbers moved on by `chunkOffset`.
    struct Later {
        const AddressCounter* counter;
        std::uint64_t chunkOffset = 0;
    };
    // Takes in every counter of `later`, each one's chunks after those of
    // this counter and of the ones before it in `later`: the same as an
    // Absorb of each in turn, in one pass over the shards, each shard taking
    // in all of them at once on one of up to `threads` threads.
    void AbsorbAll(const std::vector<Later>& later, unsigned threads = 1);
    // The addresses the rule keeps, in order of first appearance; `threads`
    // put them in order (0: one). Leaves the counter empty.
    std::vector<AddressKey> TakeResult(unsigned threads = 1);
    // The same with each kept address's count beside it, by the same place;
    // for the N most frequent, highest count first. Exactly once gives 1s.
    struct Counted {
        std::vector<AddressKey> keys;
        std::vector<std::uint64_t> counts;
    };
    Counted TakeCounted(unsigned threads = 1);

private:
    Counted TakeCountedOrder(unsigned threads);
    Counted TakeMostFrequent(unsigned threads);

    KeepRule m_rule;
    bool m_counting;
    std::unique_ptr<detail::CounterShards> m_shards;
};

} // namespace core
