#include "core/count/RepeatedSet.h"

#include <new>

namespace core::detail {

AddressKey* RepeatedSet::Allocate()
{
    void* memory = std::calloc(std::size_t{1} << kBits, sizeof(AddressKey));
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return static_cast<AddressKey*>(memory);
}

void RepeatedSet::Insert(AddressKey key)
{
    // Never more than half full, so a probe always ends at an empty slot.
    if (m_size.load(std::memory_order_relaxed) >= kAtMost) {
        return;
    }
    for (std::size_t i = Home(key);; i = (i + 1) & kMask) {
        const std::atomic_ref slot(m_slots[i]);
        AddressKey here = slot.load(std::memory_order_relaxed);
        if (here == 0 && slot.compare_exchange_strong(here, key, std::memory_order_relaxed)) {
            m_size.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        if (here == key) {
            return;
        }
    }
}

void RepeatedSet::Clear()
{
    if (m_size.load(std::memory_order_relaxed) == 0) {
        return;
    }
    // Only slots in use are written: a page no key reached stays untouched.
    for (std::size_t i = 0; i <= kMask; ++i) {
        const std::atomic_ref slot(m_slots[i]);
        if (slot.load(std::memory_order_relaxed) != 0) {
            slot.store(0, std::memory_order_relaxed);
        }
    }
    m_size = 0;
}

} // namespace core::detail
