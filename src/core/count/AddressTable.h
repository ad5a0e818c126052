// The counter's table: address keys to where an address first appeared (its
// chunk and its index in it), and for the rules that count, its count; open
// addressing with linear probing. Sixteen bytes a slot (24 with the count)
// and no separate control bytes, so one probe touches one cache line; Prefetch lets a batch of
// inserts into a table far larger than the cache wait for memory once, not once per key. A key is
// never 0 (every character has a nonzero nibble), so 0 marks an empty slot.
// Nothing here throws except std::bad_alloc, which leaves the table as it
// was.
#pragma once

#include "core/count/TableMemory.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace core::detail {

using TableKey = std::uint64_t; // an AddressKey

// Where an address first appeared. The counter marks an address that has
// reached its count limit by an index no chunk reaches (AddressCounter.h).
struct Seen {
    std::uint32_t chunk;
    std::uint32_t index; // within the chunk
};

// The same with the full count, for the rules that count every occurrence:
// the first appearance is then never forgotten.
struct CountedSeen {
    std::uint32_t chunk;
    std::uint32_t index;
    std::uint64_t count;
};

template <class Value> class BasicAddressTable {
public:
    struct Entry {
        TableKey key;
        Value seen;
    };

    std::size_t size() const { return m_size; }
    std::size_t capacity() const { return m_slots ? m_mask + 1 : 0; }

    // Asks for the key's home slot. Safe without the lock that guards the
    // table, while another thread may grow it: at worst it names slots of the
    // table before, and a prefetch is wasted.
    void Prefetch(TableKey key) const
    {
        const Slot* table = m_hintSlots.load(std::memory_order_relaxed);
        const unsigned bits = m_hintBits.load(std::memory_order_relaxed);
        if (table != nullptr && bits != 0) {
            __builtin_prefetch(table + HomeIn(key, bits), 1);
        }
    }

    bool Contains(TableKey key) const
    {
        if (!m_slots) {
            return false;
        }
        for (std::size_t i = Home(key);; i = (i + 1) & m_mask) {
            if (m_slots[i].key == key) {
                return true;
            }
            if (m_slots[i].key == 0) {
                return false;
            }
        }
    }

    // The key's value, or none.
    Value* Find(TableKey key)
    {
        if (!m_slots) {
            return nullptr;
        }
        for (std::size_t i = Home(key);; i = (i + 1) & m_mask) {
            if (m_slots[i].key == key) {
                return &m_slots[i].seen;
            }
            if (m_slots[i].key == 0) {
                return nullptr;
            }
        }
    }

    using SlotMemory = std::unique_ptr<Entry[], TableMemoryFree>;

    // Zero when `more` entries fit into the table as it is; otherwise the
    // size (as a power of two) of a table that holds them too.
    unsigned BitsFor(std::size_t more) const
    {
        unsigned bits = m_slots ? m_bits : kFirstBits - 1;
        const unsigned now = bits;
        while ((m_size + more) * 4 > (std::size_t{1} << bits) * 3) {
            ++bits;
        }
        return bits == now ? 0 : Leap(bits);
    }
    // Memory for a table of that size. Needs no lock: a caller that guards
    // the table with one makes the memory without it, for a fresh page
    // costs a fault that may wait for the whole process's memory lock.
    static SlotMemory Allocate(unsigned bits) { return AllocateSlots(std::size_t{1} << bits); }
    // Makes the table grow fourfold while it comes from the allocator: of
    // the memory it grows out of, which the allocator keeps for the process,
    // there is then a third of the size it reaches there rather than all of
    // it. For the counter's shards, which reach their size together: their
    // 64 tables would leave dozens of MiB while the list is made.
    void LeapWhileSmall() { m_leaps = true; }
    // Moves the entries into `memory`, made by Allocate(bits) for a larger
    // table, and returns the memory they were in, which the caller may free
    // once it has let go of its lock.
    SlotMemory MoveInto(SlotMemory memory, unsigned bits)
    {
        const std::size_t oldCapacity = capacity();
        SlotMemory old = std::exchange(m_slots, std::move(memory));
        m_bits = bits;
        m_mask = (std::size_t{1} << bits) - 1;
        m_hintSlots = m_slots.get();
        m_hintBits = bits;
        for (std::size_t i = 0; i < oldCapacity; ++i) {
            if (old[i].key != 0) {
                std::size_t at = Home(old[i].key);
                while (m_slots[at].key != 0) {
                    at = (at + 1) & m_mask;
                }
                m_slots[at] = old[i];
            }
        }
        return old;
    }

    // Makes room for `more` entries at once, so that many inserts grow the
    // table once rather than step by step.
    void Reserve(std::size_t more)
    {
        if (const unsigned bits = BitsFor(more); bits != 0) {
            while (m_bits < bits && DoubleInPlace()) {
            }
            if (m_bits < bits) {
                MoveInto(Allocate(bits), bits);
            }
        }
    }

    // Doubles a table whose slots are mapped on their own, in its own memory
    // made twice as long: only the added half is new pages (which the system
    // must clear), and the slots are never held twice. False for a smaller
    // table (below kHugeTable, whose pages would stay small), which MoveInto
    // grows. Throws std::bad_alloc, leaving the table
    // as it was.
    //
    // With one more bit, a key's home is twice its home before or one past
    // that, so going down from the last slot every entry moves up, into slots
    // that only entries already moved or nothing hold, and slot i is free once
    // its entry is taken out. The few that would land below the slot being
    // looked at (where entries not moved yet lie) or past the end wait aside
    // and go in at the end, as into any table.
    bool DoubleInPlace()
    {
        const std::size_t mapped = m_slots ? m_slots.get_deleter().mappedBytes : 0;
        if (mapped < kHugeTable) {
            return false;
        }
        const std::size_t half = capacity();
        std::vector<Entry> aside;
        aside.reserve(m_size); // address space: its pages are made only if used
        Slot* const slots = static_cast<Slot*>(GrowTableMemory(m_slots.get(), mapped, 2 * mapped));
        (void)m_slots.release(); // the same memory, moved and made longer
        m_slots = SlotMemory(slots, TableMemoryFree{2 * mapped});
        const unsigned bits = m_bits + 1;
        const std::size_t end = 2 * half;
        for (std::size_t i = half; i-- > 0;) {
            if (slots[i].key == 0) {
                continue;
            }
            const Slot entry = slots[i];
            slots[i].key = 0;
            std::size_t at = HomeIn(entry.key, bits);
            if (at < i) {
                aside.push_back(entry);
                continue;
            }
            while (at < end && slots[at].key != 0) {
                ++at;
            }
            if (at == end) {
                aside.push_back(entry);
                continue;
            }
            slots[at] = entry;
        }
        m_bits = bits;
        m_mask = end - 1;
        m_hintSlots = slots;
        m_hintBits = bits;
        for (const Slot& entry : aside) {
            std::size_t at = Home(entry.key);
            while (slots[at].key != 0) {
                at = (at + 1) & m_mask;
            }
            slots[at] = entry;
        }
        return true;
    }

    // Exchanges the contents of two tables, memory and all.
    void Swap(BasicAddressTable& other)
    {
        std::swap(m_slots, other.m_slots);
        std::swap(m_mask, other.m_mask);
        std::swap(m_bits, other.m_bits);
        std::swap(m_size, other.m_size);
        m_hintSlots = m_slots.get();
        m_hintBits = m_bits;
        other.m_hintSlots = other.m_slots.get();
        other.m_hintBits = other.m_bits;
    }

    // Empties the table, keeping its memory for the entries to come.
    void Empty()
    {
        if (m_size != 0) {
            std::memset(static_cast<void*>(m_slots.get()), 0, capacity() * sizeof(Slot));
            m_size = 0;
        }
    }

    // The key's entry, and whether it was added just now with `seen`.
    std::pair<Value*, bool> TryEmplace(TableKey key, Value seen)
    {
        if ((m_size + 1) * 4 > capacity() * 3) {
            Grow(); // at most three quarters full: probes stay short
        }
        for (std::size_t i = Home(key);; i = (i + 1) & m_mask) {
            Slot& slot = m_slots[i];
            if (slot.key == key) {
                return {&slot.seen, false};
            }
            if (slot.key == 0) {
                slot = Slot{key, seen};
                ++m_size;
                return {&slot.seen, true};
            }
        }
    }

    template <typename F> void ForEach(F&& f) const
    {
        for (std::size_t i = 0; i < capacity(); ++i) {
            if (m_slots[i].key != 0) {
                f(m_slots[i].key, m_slots[i].seen);
            }
        }
    }

    // The same with each value to change in place.
    template <typename F> void ForEachValue(F&& f)
    {
        for (std::size_t i = 0; i < capacity(); ++i) {
            if (m_slots[i].key != 0) {
                f(m_slots[i].key, m_slots[i].seen);
            }
        }
    }

    // Hands every entry to `f` and empties the table, keeping its memory.
    template <typename F> void Drain(F&& f)
    {
        for (std::size_t i = 0; i < capacity() && m_size > 0; ++i) {
            if (m_slots[i].key != 0) {
                f(m_slots[i].key, m_slots[i].seen);
                m_slots[i].key = 0;
                --m_size;
            }
        }
    }

    // Moves the entries for which keep(seen) holds to the front of the
    // slots and returns how many there are; Entries() gives them out. The
    // table is no longer a table after that: only Release() may follow.
    template <typename F> std::size_t Compact(F&& keep)
    {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < capacity(); ++i) {
            if (m_slots[i].key != 0 && keep(m_slots[i].seen)) {
                m_slots[kept++] = m_slots[i];
            }
        }
        m_size = kept;
        return kept;
    }
    Entry* Entries() { return m_slots.get(); }
    const Entry* Entries() const { return m_slots.get(); }

    void Release()
    {
        m_hintSlots = nullptr;
        m_slots.reset();
        m_mask = 0;
        m_bits = 0;
        m_size = 0;
    }

private:
    using Slot = Entry;
    static constexpr unsigned kFirstBits = 4;

    // Zeroed slots. Those of a large table are mapped in huge pages where the
    // system has them: with millions of addresses every insert lands on
    // another page, and with small ones nearly every one costs a TLB miss.
    // Both kinds are written through at once: pages the system hands out
    // zeroed but first read would be copied at the first write, each with a
    // flush of every CPU's TLB.
    static SlotMemory AllocateSlots(std::size_t count)
    {
        const std::size_t bytes = count * sizeof(Slot);
        if (bytes < kLargeTable) {
            return SlotMemory(new Slot[count](), TableMemoryFree{0});
        }
        return SlotMemory(static_cast<Slot*>(MapTableMemory(bytes)), TableMemoryFree{bytes});
    }
    std::size_t Home(TableKey key) const { return HomeIn(key, m_bits); }
    static std::size_t HomeIn(TableKey key, unsigned bits)
    {
        // The top bits of the product choose the counter's shard; the table
        // takes the ones below them.
        return static_cast<std::size_t>(((key * 0x9E3779B97F4A7C15ULL) << 8) >> (64 - bits));
    }

    unsigned Leap(unsigned bits) const
    {
        if (m_leaps && (std::size_t{2} << bits) * sizeof(Slot) < kLargeTable) {
            return bits + 1;
        }
        return bits;
    }

    void Grow()
    {
        if (DoubleInPlace()) {
            return;
        }
        const unsigned bits = m_slots ? Leap(m_bits + 1) : kFirstBits;
        MoveInto(Allocate(bits), bits);
    }

    SlotMemory m_slots;
    // Copies of m_slots and m_bits for Prefetch.
    std::atomic<const Slot*> m_hintSlots{nullptr};
    std::atomic<unsigned> m_hintBits{0};
    std::size_t m_mask = 0;
    unsigned m_bits = 0;
    std::size_t m_size = 0;
    bool m_leaps = false;
};

using AddressTable = BasicAddressTable<Seen>;
using CountingTable = BasicAddressTable<CountedSeen>;

} // namespace core::detail
