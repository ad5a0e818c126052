// A strict-pattern match packed into 64 bits, so that a multi-GiB log costs
// memory per distinct address, not per character. A match is at most 15
// characters of digits and full stops; each takes four bits, so the packing
// is exact and keeps leading zeros (1.2.3.4 and 001.002.003.004 differ).
// Also where the matches of a chunk go, and the exactly-once filter over them.
// Nothing here throws except std::bad_alloc.
#pragma once

#include "core/load/AddressTable.h"

#include <array>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace core {

using AddressKey = std::uint64_t;

inline constexpr std::size_t kMaxAddressLength = 15;

// The text must be a strict-pattern match (asserted).
AddressKey PackAddress(std::u16string_view address);

// The address's length in characters.
constexpr std::size_t AddressLength(AddressKey key)
{
    return (static_cast<std::size_t>(std::bit_width(key)) + 3) / 4;
}

// Room that WriteAddress needs behind `out`: a few bytes more than the address.
inline constexpr std::size_t kAddressRoom = 16;

// Writes the address as ASCII at `out`, which has kAddressRoom bytes of room
// (those behind the address are overwritten), and returns its end.
char* WriteAddress(AddressKey key, char* out);

// Appends the address as ASCII.
void AppendAddress(AddressKey key, std::string& out);
std::u16string UnpackAddress(AddressKey key);

// The address's 32-bit value, the first number highest: 010.001.002.003 and
// 10.1.2.3 have the same one.
std::uint32_t AddressValue(AddressKey key);

// Receives each chunk's matches; chunks are numbered in file order, arrive
// in any order and from several threads at once.
class ChunkSink {
public:
    virtual ~ChunkSink() = default;
    virtual void AddChunk(std::uint64_t chunk, const std::vector<AddressKey>& keys) = 0;
    // Forgets everything, for a fresh start over the same file. Never called
    // after a failed AddChunk: that failure ends the load.
    virtual void Clear() = 0;
};

// Keeps the addresses that occur exactly once, in file order; a repeat
// anywhere drops every copy. Counting does not depend on the order in which
// chunks arrive, so the threads that scanned them can count them too; the
// file order comes back from the position of each single occurrence. Holds
// one entry per distinct address.
class ExactlyOnceFilter : public ChunkSink {
public:
    void AddChunk(std::uint64_t chunk, const std::vector<AddressKey>& keys) override;
    void Clear() override;
    // Takes in every address of `later`, whose chunks all come after this
    // filter's: what both hold is repeated.
    // `chunkOffset` is added to the chunk numbers of `later`, which a source
    // read on its own numbers from 0.
    void Absorb(const ExactlyOnceFilter& later, std::uint64_t chunkOffset = 0);
    // The addresses that occurred once, in file order; `threads` put them in
    // order (0: one). Leaves the filter empty.
    std::vector<AddressKey> TakeResult(unsigned threads = 1);

private:
    // Eight bytes of numbers, so that a table of millions of addresses moves
    // half as much memory as with full-width ones. More than 2^32 chunks or
    // addresses in one chunk would need more memory than their keys: those
    // throw std::bad_alloc.
    using Seen = detail::Seen;
    static constexpr std::uint32_t kRepeated = 0xFFFFFFFF; // Seen::index once seen again
    struct Shard {
        mutable std::mutex mutex;
        detail::AddressTable seen;
        std::size_t singles = 0;       // entries not repeated
        bool growing = false;          // a thread makes the memory of a larger table
        std::condition_variable grown; // told when that thread is done
    };
    // Records one more occurrence of an entry already there.
    static void Repeat(Shard& shard, Seen& seen);
    // Throws std::bad_alloc once an insert has failed: a table is never
    // used again after that, the load ends.
    void ThrowIfBroken() const;

    static constexpr unsigned kShardBits = 6;
    static constexpr std::size_t kShardCount = std::size_t{1} << kShardBits;
    std::array<Shard, kShardCount> m_shards;
    std::atomic<bool> m_broken{false};
    // Addresses found repeated, for every thread to see before it looks in a
    // shard: insert-only, without locks, and bounded; only an accelerator,
    // whatever it does not hold the shards still decide.
    class RepeatedSet {
    public:
        bool Contains(AddressKey key) const;
        void Insert(AddressKey key);
        void Clear();

    private:
        static constexpr unsigned kBits = 15;
        static constexpr std::size_t kAtMost = (std::size_t{1} << kBits) / 2;
        struct Free {
            void operator()(AddressKey* memory) const { std::free(memory); }
        };
        // Zeroed by the allocator, which for fresh memory means untouched:
        // pages of slots that no thread writes cost nothing. Accessed as
        // std::atomic_ref.
        std::unique_ptr<AddressKey[], Free> m_slots{Allocate()};
        static AddressKey* Allocate();
        std::atomic<std::size_t> m_size{0};
    };
    RepeatedSet m_repeated;
};

} // namespace core
