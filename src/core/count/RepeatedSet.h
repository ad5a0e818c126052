// Addresses that some thread has counted to the limit, for every thread to
// see before it looks in a shard of the counter: insert-only, without locks,
// and bounded; only an accelerator, whatever it does not hold the shards
// still decide. Throws std::bad_alloc when it cannot be made.
#pragma once

#include "core/scan/AddressKey.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <memory>

namespace core::detail {

class RepeatedSet {
public:
    bool Contains(AddressKey key) const
    {
        for (std::size_t i = Home(key);; i = (i + 1) & kMask) {
            const AddressKey here = std::atomic_ref(m_slots[i]).load(std::memory_order_relaxed);
            if (here == key) {
                return true;
            }
            if (here == 0) {
                return false;
            }
        }
    }
    void Insert(AddressKey key);
    void Clear();

private:
    static constexpr unsigned kBits = 15;
    static constexpr std::size_t kMask = (std::size_t{1} << kBits) - 1;
    static constexpr std::size_t kAtMost = (std::size_t{1} << kBits) / 2;
    static constexpr std::size_t Home(AddressKey key)
    {
        return static_cast<std::size_t>((key * 0xD6E8FEB86659FD93ULL) >> (64 - kBits));
    }
    struct Free {
        void operator()(AddressKey* memory) const { std::free(memory); }
    };
    static AddressKey* Allocate();

    // Zeroed by the allocator, which for fresh memory means untouched: pages
    // of slots that no thread writes cost nothing. Accessed as
    // std::atomic_ref.
    std::unique_ptr<AddressKey[], Free> m_slots{Allocate()};
    std::atomic<std::size_t> m_size{0};
};

} // namespace core::detail
