#include "core/scan/Ipv6Keys.h"

#include <array>
#include <atomic>
#include <cassert>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace core {

namespace {

// The addresses by number, in segments that never move once made, so that
// a key's address is read without a lock.
constexpr unsigned kSegmentBits = 16;
constexpr std::size_t kSegmentSize = std::size_t{1} << kSegmentBits;
constexpr std::size_t kSegments = std::size_t{1} << 16; // 2^32 addresses in all

// Numbers to addresses, and addresses to numbers in shards chosen by the
// hash's top bits, each an open-addressing table of numbers (a number's
// address is its key there). A table is read without a lock: a number is
// published in its slot only after its address has been written, and a
// table that grows leaves the old one in place for the readers still in it.
// Only an address not found takes its shard's lock, to add it.
constexpr unsigned kShardBits = 8;
constexpr std::uint32_t kEmpty = 0xFFFFFFFF;

std::uint64_t Hash(const Ipv6Address& address)
{
    std::uint64_t h =
        (address.high ^ (address.low * 0xC2B2AE3D27D4EB4FULL)) * 0x9E3779B97F4A7C15ULL;
    return h ^ (h >> 29);
}

class Pool {
public:
    ~Pool()
    {
        for (auto& segment : m_segments) {
            delete[] segment.load(std::memory_order_relaxed);
        }
    }

    const Ipv6Address& At(std::uint32_t number) const
    {
        const Ipv6Address* segment =
            m_segments[number >> kSegmentBits].load(std::memory_order_acquire);
        assert(segment != nullptr);
        return segment[number & (kSegmentSize - 1)];
    }

    std::uint32_t NumberOf(const Ipv6Address& address)
    {
        const std::uint64_t hash = Hash(address);
        Shard& shard = m_shards[hash >> (64 - kShardBits)];
        if (const Table* table = shard.table.load(std::memory_order_acquire)) {
            const std::uint32_t number = Find(*table, address, hash);
            if (number != kEmpty) {
                return number;
            }
        }
        const std::lock_guard lock(shard.mutex);
        const Table* table = shard.table.load(std::memory_order_relaxed);
        if (table != nullptr) {
            const std::uint32_t number = Find(*table, address, hash);
            if (number != kEmpty) {
                return number;
            }
        }
        if (table == nullptr || (shard.size + 1) * 4 > (table->mask + 1) * 3) {
            table = Grow(shard);
        }
        for (std::size_t i = Home(hash, table->mask);; i = (i + 1) & table->mask) {
            std::atomic<std::uint32_t>& slot = table->slots[i];
            if (slot.load(std::memory_order_relaxed) == kEmpty) {
                const std::uint32_t made = Append(address);
                slot.store(made, std::memory_order_release);
                ++shard.size;
                return made;
            }
        }
    }

private:
    struct Table {
        explicit Table(std::size_t size)
            : mask(size - 1), slots(std::make_unique<std::atomic<std::uint32_t>[]>(size))
        {
            for (std::size_t i = 0; i < size; ++i) {
                slots[i].store(kEmpty, std::memory_order_relaxed);
            }
        }
        std::size_t mask;
        std::unique_ptr<std::atomic<std::uint32_t>[]> slots;
    };

    struct Shard {
        std::mutex mutex;
        std::atomic<const Table*> table{nullptr};
        std::vector<std::unique_ptr<Table>> tables; // the one in use last
        std::size_t size = 0;
    };

    static std::size_t Home(std::uint64_t hash, std::size_t mask)
    {
        return static_cast<std::size_t>(hash) & mask;
    }

    // The address's number in the table, or kEmpty.
    std::uint32_t Find(const Table& table, const Ipv6Address& address, std::uint64_t hash) const
    {
        for (std::size_t i = Home(hash, table.mask);; i = (i + 1) & table.mask) {
            const std::uint32_t number = table.slots[i].load(std::memory_order_acquire);
            if (number == kEmpty || At(number) == address) {
                return number;
            }
        }
    }

    // Under the shard's lock: a table twice the size with every number of the
    // one before, which stays for the readers that still probe it.
    const Table* Grow(Shard& shard)
    {
        const Table* old = shard.table.load(std::memory_order_relaxed);
        auto grown = std::make_unique<Table>(old == nullptr ? 64 : 2 * (old->mask + 1));
        if (old != nullptr) {
            for (std::size_t i = 0; i <= old->mask; ++i) {
                const std::uint32_t number = old->slots[i].load(std::memory_order_relaxed);
                if (number == kEmpty) {
                    continue;
                }
                std::size_t at = Home(Hash(At(number)), grown->mask);
                while (grown->slots[at].load(std::memory_order_relaxed) != kEmpty) {
                    at = (at + 1) & grown->mask;
                }
                grown->slots[at].store(number, std::memory_order_relaxed);
            }
        }
        const Table* made = grown.get();
        shard.tables.push_back(std::move(grown));
        shard.table.store(made, std::memory_order_release);
        return made;
    }

    // A new number for the address, written before the number is handed out.
    std::uint32_t Append(const Ipv6Address& address)
    {
        const std::uint64_t taken = m_next.fetch_add(1);
        if (taken >= kSegments * kSegmentSize - 1) {
            throw std::bad_alloc();
        }
        Ipv6Address* segment = SegmentFor(taken);
        segment[taken & (kSegmentSize - 1)] = address;
        return static_cast<std::uint32_t>(taken);
    }

    Ipv6Address* SegmentFor(std::uint64_t number)
    {
        std::atomic<Ipv6Address*>& slot = m_segments[number >> kSegmentBits];
        Ipv6Address* segment = slot.load(std::memory_order_acquire);
        if (segment != nullptr) {
            return segment;
        }
        const std::lock_guard lock(m_segmentMutex);
        segment = slot.load(std::memory_order_acquire);
        if (segment == nullptr) {
            segment = new Ipv6Address[kSegmentSize];
            slot.store(segment, std::memory_order_release);
        }
        return segment;
    }

    std::array<Shard, std::size_t{1} << kShardBits> m_shards;
    std::array<std::atomic<Ipv6Address*>, kSegments> m_segments{};
    std::mutex m_segmentMutex;
    std::atomic<std::uint64_t> m_next{0};
};

Pool& ThePool()
{
    static Pool* pool = new Pool; // never destroyed: keys may be written at exit
    return *pool;
}

// A thread's last few addresses, so that a log's regular visitors do not
// take a lock each time they are found.
struct CacheEntry {
    Ipv6Address address;
    AddressKey key = 0;
};
constexpr std::size_t kCacheSize = 1024;

} // namespace

AddressKey Ipv6Key(const Ipv6Address& address)
{
    thread_local std::array<CacheEntry, kCacheSize> cache{};
    CacheEntry& entry = cache[Hash(address) & (kCacheSize - 1)];
    if (entry.key != 0 && entry.address == address) {
        return entry.key;
    }
    const AddressKey key = kIpv6KeyTag | ThePool().NumberOf(address);
    entry = {address, key};
    return key;
}

AddressKey KeyOfFoundIpv6(const Ipv6Address& address, AddressFamilies families)
{
    if (families == AddressFamilies::Both) {
        if (const std::optional<std::uint32_t> ipv4 = MappedIpv4(address)) {
            return PackAddressValue(*ipv4);
        }
    }
    return Ipv6Key(address);
}

Ipv6Address Ipv6OfKey(AddressKey key)
{
    assert(IsIpv6Key(key));
    return ThePool().At(static_cast<std::uint32_t>(key));
}

char* WriteIpv6Address(const Ipv6Address& address, char* out)
{
    constexpr char kDigits[] = "0123456789abcdef";
    const bool mapped = IsIpv4Mapped(address);
    const int hexGroups = mapped ? 6 : 8;

    // The first of the longest runs of two or more zero groups.
    int runStart = -1;
    int runLength = 1;
    for (int g = 0; g < hexGroups;) {
        if (address.Group(g) != 0) {
            ++g;
            continue;
        }
        int end = g;
        while (end < hexGroups && address.Group(end) == 0) {
            ++end;
        }
        if (end - g > runLength) {
            runStart = g;
            runLength = end - g;
        }
        g = end;
    }

    for (int g = 0; g < hexGroups; ++g) {
        if (g == runStart) {
            *out++ = ':';
            *out++ = ':';
            g += runLength - 1;
            continue;
        }
        if (g > 0 && g != runStart + runLength) {
            *out++ = ':';
        }
        const unsigned group = address.Group(g);
        bool leading = true;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = group >> shift & 0xF;
            if (leading && digit == 0 && shift > 0) {
                continue;
            }
            leading = false;
            *out++ = kDigits[digit];
        }
    }
    if (mapped) {
        // The run of five zero groups always comes first: "::ffff:" then the tail.
        *out++ = ':';
        const auto ipv4 = static_cast<std::uint32_t>(address.low);
        for (int octet = 3; octet >= 0; --octet) {
            const unsigned value = ipv4 >> (8 * octet) & 0xFF;
            if (value >= 100) {
                *out++ = static_cast<char>('0' + value / 100);
            }
            if (value >= 10) {
                *out++ = static_cast<char>('0' + value / 10 % 10);
            }
            *out++ = static_cast<char>('0' + value % 10);
            if (octet > 0) {
                *out++ = '.';
            }
        }
    }
    return out;
}

namespace detail {

std::size_t Ipv6KeyLength(AddressKey key)
{
    char text[kLongestAddressText];
    return static_cast<std::size_t>(WriteIpv6Address(Ipv6OfKey(key), text) - text);
}

} // namespace detail

} // namespace core
