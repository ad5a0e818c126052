#include "core/AddressKey.h"

#include "core/Workers.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <functional>
#include <memory>
#include <new>

namespace core {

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
    // The last character sits in the lowest nibble: written from the back.
    const std::size_t length = (static_cast<std::size_t>(std::bit_width(key)) + 3) / 4;
    const std::size_t at = out.size();
    out.resize(at + length);
    // By table: a test for the full stop would be mispredicted at every one.
    static constexpr char kCharacters[16] = {'?', '0', '1', '2', '3', '4', '5', '6',
                                             '7', '8', '9', '.', '?', '?', '?', '?'};
    static_assert(kCharacters[kDot] == '.');
    for (std::size_t i = at + length; i-- > at; key >>= 4) {
        out[i] = kCharacters[key & 0xF];
    }
}

std::u16string UnpackAddress(AddressKey key)
{
    std::string ascii;
    AppendAddress(key, ascii);
    return std::u16string(ascii.begin(), ascii.end());
}

std::uint32_t AddressValue(AddressKey key)
{
    std::uint32_t value = 0;
    unsigned number = 0;
    for (int shift = 60; shift >= 0; shift -= 4) {
        const auto nibble = static_cast<unsigned>((key >> shift) & 0xF);
        if (nibble == 0) {
            continue; // above the text
        }
        if (nibble == kDot) {
            value = (value << 8) | number;
            number = 0;
        } else {
            number = number * 10 + (nibble - 1);
        }
    }
    assert(number <= 255);
    return (value << 8) | number;
}

void ExactlyOnceFilter::AddChunk(std::uint64_t chunk, const std::vector<AddressKey>& keys)
{
    // Repeats within the chunk are counted first, in a small table that stays
    // in the cache: a plain list of one address over and over then takes a
    // shard's lock once per chunk, not once per line, and the threads do not
    // queue at that one shard.
    struct Local {
        std::uint64_t index; // of the first copy within the chunk
        bool repeated;
    };
    thread_local absl::flat_hash_map<AddressKey, Local> local;
    thread_local std::array<std::vector<std::pair<AddressKey, Local>>, std::size_t{1} << kShardBits>
        groups;
    ThrowIfBroken();
    local.clear(); // also after a failed call
    for (auto& group : groups) {
        group.clear();
    }
    local.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto [it, inserted] = local.try_emplace(keys[i], Local{i, false});
        if (!inserted) {
            it->second.repeated = true;
        }
    }
    for (const auto& [key, seen] : local) {
        // The nibbles of the last characters vary most; a multiplicative hash
        // spreads them into the top bits.
        const auto shard =
            static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> (64 - kShardBits));
        groups[shard].emplace_back(key, seen);
    }
    for (std::size_t s = 0; s < groups.size(); ++s) {
        if (groups[s].empty()) {
            continue;
        }
        Shard& shard = m_shards[s];
        {
            std::lock_guard lock(shard.mutex);
            ThrowIfBroken();
            try {
                for (const auto& [key, seen] : groups[s]) {
                    const auto [it, inserted] =
                        shard.seen.try_emplace(key, Seen{chunk, seen.index, seen.repeated});
                    if (!inserted) {
                        it->second.repeated = true;
                    }
                }
            } catch (...) {
                m_broken = true;
                throw;
            }
        }
        groups[s].clear();
    }
}

void ExactlyOnceFilter::ThrowIfBroken() const
{
    if (m_broken.load()) {
        throw std::bad_alloc();
    }
}

void ExactlyOnceFilter::Clear()
{
    ThrowIfBroken();
    for (Shard& shard : m_shards) {
        std::lock_guard lock(shard.mutex);
        shard.seen.clear();
    }
}

void ExactlyOnceFilter::Absorb(const ExactlyOnceFilter& later, std::uint64_t chunkOffset)
{
    ThrowIfBroken();
    later.ThrowIfBroken();
    for (std::size_t s = 0; s < m_shards.size(); ++s) {
        std::scoped_lock lock(m_shards[s].mutex, later.m_shards[s].mutex);
        auto& seen = m_shards[s].seen;
        try {
            for (const auto& [key, entry] : later.m_shards[s].seen) {
                Seen moved = entry;
                moved.chunk += chunkOffset;
                const auto [it, inserted] = seen.try_emplace(key, moved);
                if (!inserted) {
                    it->second.repeated = true;
                }
            }
        } catch (...) {
            m_broken = true;
            throw;
        }
    }
}

std::vector<AddressKey> ExactlyOnceFilter::Result(unsigned threads) const
{
    // The single occurrences are put back in file order by chunk: counted
    // per chunk, placed into their chunk's stretch, and each stretch (one
    // chunk's few addresses) sorted by position. No merge of everything, and
    // every pass over all of them runs shard by shard on the threads: with
    // millions of distinct addresses a serial pass costs more than the load.
    struct Entry {
        std::uint64_t chunk;
        std::uint64_t index;
        AddressKey key;
    };
    ThrowIfBroken();
    constexpr std::size_t kShards = std::tuple_size_v<decltype(m_shards)>;
    std::array<std::vector<Entry>, kShards> singles;
    std::array<std::uint64_t, kShards> chunksSeen{};
    const auto eachShard = [&](const auto& step) {
        std::atomic<std::size_t> next{0};
        RunOnThreads(threads, [&] {
            for (std::size_t s; (s = next.fetch_add(1)) < kShards;) {
                step(s);
            }
        });
    };
    eachShard([&](std::size_t s) {
        std::lock_guard lock(m_shards[s].mutex);
        singles[s].reserve(m_shards[s].seen.size());
        for (const auto& [key, seen] : m_shards[s].seen) {
            if (!seen.repeated) {
                singles[s].push_back({seen.chunk, seen.index, key});
                chunksSeen[s] = std::max(chunksSeen[s], seen.chunk + 1);
            }
        }
    });
    const auto chunks =
        static_cast<std::size_t>(*std::max_element(chunksSeen.begin(), chunksSeen.end()));

    // Where each shard's entries of each chunk go: chunk by chunk, and within
    // a chunk shard by shard.
    std::array<std::vector<std::size_t>, kShards> place;
    eachShard([&](std::size_t s) {
        place[s].assign(chunks, 0);
        for (const Entry& e : singles[s]) {
            ++place[s][static_cast<std::size_t>(e.chunk)];
        }
    });
    std::vector<std::size_t> start(chunks + 1, 0);
    for (std::size_t c = 0, total = 0; c < chunks; ++c) {
        start[c] = total;
        for (std::size_t s = 0; s < kShards; ++s) {
            const std::size_t count = place[s][c];
            place[s][c] = total;
            total += count;
        }
        start[c + 1] = total;
    }
    // Not zeroed first: every slot is written once, on the threads.
    const auto placed = std::make_unique_for_overwrite<std::pair<std::uint64_t, AddressKey>[]>(
        start[chunks]); // index, key
    eachShard([&](std::size_t s) {
        for (const Entry& e : singles[s]) {
            placed[place[s][static_cast<std::size_t>(e.chunk)]++] = {e.index, e.key};
        }
        singles[s] = {};
        place[s] = {};
    });
    std::atomic<std::size_t> nextChunk{0};
    std::vector<AddressKey> keys(start[chunks]);
    RunOnThreads(threads, [&] {
        for (std::size_t c; (c = nextChunk.fetch_add(1)) < chunks;) {
            std::sort(placed.get() + start[c], placed.get() + start[c + 1]);
            for (std::size_t i = start[c]; i < start[c + 1]; ++i) {
                keys[i] = placed[i].second;
            }
        }
    });
    return keys;
}

} // namespace core
