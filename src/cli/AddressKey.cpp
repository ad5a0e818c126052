#include "cli/AddressKey.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <functional>
#include <queue>
#include <thread>
#include <tuple>

namespace cli {

namespace {

// 0 marks the unused high nibbles, so a shorter address never equals a longer one.
constexpr unsigned kDot = 11;

} // namespace

AddressKey PackAddress(std::u16string_view address)
{
    assert(!address.empty() && address.size() <= kMaxAddressLength);
    AddressKey key = 0;
    for (const char16_t c : address) {
        assert(c == u'.' || (c >= u'0' && c <= u'9'));
        const unsigned nibble = c == u'.' ? kDot : static_cast<unsigned>(c - u'0') + 1;
        key = (key << 4) | nibble;
    }
    return key;
}

void AppendAddress(AddressKey key, std::string& out)
{
    char reversed[kMaxAddressLength];
    std::size_t length = 0;
    for (; key != 0; key >>= 4) {
        const auto nibble = static_cast<unsigned>(key & 0xF);
        reversed[length++] = nibble == kDot ? '.' : static_cast<char>('0' + nibble - 1);
    }
    while (length > 0) {
        out.push_back(reversed[--length]);
    }
}

std::u16string UnpackAddress(AddressKey key)
{
    std::string ascii;
    AppendAddress(key, ascii);
    return std::u16string(ascii.begin(), ascii.end());
}

void ExactlyOnceFilter::AddChunk(std::uint64_t chunk, const std::vector<AddressKey>& keys)
{
    // Grouped by shard first, so that each shard's lock is taken once per chunk.
    thread_local std::array<std::vector<std::pair<AddressKey, std::uint64_t>>,
                            std::size_t{1} << kShardBits>
        groups;
    for (auto& group : groups) {
        group.clear(); // after a failed call
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // The nibbles of the last characters vary most; a multiplicative hash
        // spreads them into the top bits.
        const auto shard =
            static_cast<std::size_t>((keys[i] * 0x9E3779B97F4A7C15ULL) >> (64 - kShardBits));
        groups[shard].emplace_back(keys[i], i);
    }
    for (std::size_t s = 0; s < groups.size(); ++s) {
        if (groups[s].empty()) {
            continue;
        }
        Shard& shard = m_shards[s];
        {
            std::lock_guard lock(shard.mutex);
            for (const auto& [key, index] : groups[s]) {
                const auto [it, inserted] = shard.seen.try_emplace(key, Seen{chunk, index, false});
                if (!inserted) {
                    it->second.repeated = true;
                }
            }
        }
        groups[s].clear();
    }
}

void ExactlyOnceFilter::Clear()
{
    for (Shard& shard : m_shards) {
        std::lock_guard lock(shard.mutex);
        shard.seen.clear();
    }
}

std::vector<AddressKey> ExactlyOnceFilter::Result() const
{
    // Each shard's single occurrences are gathered and put in file order on
    // a thread of their own, then the shards are merged.
    using Entry = std::tuple<std::uint64_t, std::uint64_t, AddressKey>; // chunk, index, key
    std::array<std::vector<Entry>, std::tuple_size_v<decltype(m_shards)>> sorted;
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t s; (s = next.fetch_add(1)) < m_shards.size();) {
            std::lock_guard lock(m_shards[s].mutex);
            for (const auto& [key, seen] : m_shards[s].seen) {
                if (!seen.repeated) {
                    sorted[s].emplace_back(seen.chunk, seen.index, key);
                }
            }
            std::sort(sorted[s].begin(), sorted[s].end());
        }
    };
    {
        std::vector<std::jthread> workers(std::min<std::size_t>(
            std::max(1u, std::thread::hardware_concurrency()), sorted.size()));
        for (auto& worker : workers) {
            worker = std::jthread(work);
        }
    }

    using Head = std::pair<Entry, std::size_t>; // and its shard
    std::priority_queue<Head, std::vector<Head>, std::greater<>> heads;
    std::size_t total = 0;
    for (std::size_t s = 0; s < sorted.size(); ++s) {
        total += sorted[s].size();
        if (!sorted[s].empty()) {
            heads.emplace(sorted[s].front(), s);
        }
    }
    std::array<std::size_t, std::tuple_size_v<decltype(sorted)>> taken{};
    std::vector<AddressKey> keys;
    keys.reserve(total);
    while (!heads.empty()) {
        const std::size_t s = heads.top().second;
        keys.push_back(std::get<2>(heads.top().first));
        heads.pop();
        if (++taken[s] < sorted[s].size()) {
            heads.emplace(sorted[s][taken[s]], s);
        }
    }
    return keys;
}

} // namespace cli
