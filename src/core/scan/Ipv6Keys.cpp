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
// hash's top bits, each an open-addressing table of numbers under its own
// lock (a number's address is its key there).
constexpr unsigned kShardBits = 6;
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
        const std::lock_guard lock(shard.mutex);
        if ((shard.size + 1) * 4 > shard.slots.size() * 3) {
            Grow(shard);
        }
        const std::size_t mask = shard.slots.size() - 1;
        for (std::size_t i = Home(hash, mask);; i = (i + 1) & mask) {
            const std::uint32_t number = shard.slots[i];
            if (number == kEmpty) {
                const std::uint32_t made = Append(address);
                shard.slots[i] = made;
                ++shard.size;
                return made;
            }
            if (At(number) == address) {
                return number;
            }
        }
    }

    std::size_t Size() const { return m_next.load(); }

private:
    struct Shard {
        std::mutex mutex;
        std::vector<std::uint32_t> slots;
        std::size_t size = 0;
    };

    static std::size_t Home(std::uint64_t hash, std::size_t mask)
    {
        return static_cast<std::size_t>(hash) & mask;
    }

    void Grow(Shard& shard)
    {
        std::vector<std::uint32_t> grown(shard.slots.empty() ? 64 : shard.slots.size() * 2, kEmpty);
        const std::size_t mask = grown.size() - 1;
        for (const std::uint32_t number : shard.slots) {
            if (number == kEmpty) {
                continue;
            }
            std::size_t i = Home(Hash(At(number)), mask);
            while (grown[i] != kEmpty) {
                i = (i + 1) & mask;
            }
            grown[i] = number;
        }
        shard.slots = std::move(grown);
    }

    // Under a shard's lock; numbers are handed out across shards, so the
    // segment a new number needs is made under a lock of its own.
    std::uint32_t Append(const Ipv6Address& address)
    {
        const std::uint64_t number = m_next.load();
        for (std::uint64_t taken = number;;) {
            if (taken >= kSegments * kSegmentSize - 1) {
                throw std::bad_alloc();
            }
            if (m_next.compare_exchange_weak(taken, taken + 1)) {
                Ipv6Address* segment = SegmentFor(taken);
                segment[taken & (kSegmentSize - 1)] = address;
                return static_cast<std::uint32_t>(taken);
            }
        }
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
