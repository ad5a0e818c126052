#include "core/scan/AddressKey.h"

#include "parallel/Workers.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <thread>

#include <sys/mman.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace core {

namespace {

// Lets the other hardware thread of the core run while this one waits.
void Pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// 0 marks the unused high nibbles, so a shorter address never equals a longer one.
constexpr unsigned kDot = 11;

// Memory mapped ahead of its first use, a slice at a time on several threads:
// a page first touched costs more than filling it, and one thread touching
// a large block alone waits for each of its pages in turn.
constexpr std::size_t kSliceBytes = std::size_t{4} << 20;

// Maps slice `slice` of the `bytes` at `memory` (its whole pages); where the
// system cannot, the pages come at their first use as before.
void PopulateSlice(void* memory, std::size_t bytes, std::size_t slice)
{
#if defined(MADV_POPULATE_WRITE)
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(memory);
    const std::uintptr_t from = (begin + slice * kSliceBytes + page - 1) / page * page;
    const std::uintptr_t to =
        std::min(begin + bytes, begin + (slice + 1) * kSliceBytes) / page * page;
    if (from < to) {
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
    }
#else
    (void)memory;
    (void)bytes;
    (void)slice;
#endif
}

} // namespace

namespace detail {

void* MapTableMemory(std::size_t bytes)
{
    void* memory =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        throw std::bad_alloc();
    }
#if defined(MADV_HUGEPAGE)
    ::madvise(memory, bytes, MADV_HUGEPAGE); // a hint: refused, small pages do
#endif
#if defined(MADV_POPULATE_WRITE)
    if (::madvise(memory, bytes, MADV_POPULATE_WRITE) == 0) {
        return memory;
    }
    if (errno == ENOMEM) {
        ::munmap(memory, bytes);
        throw std::bad_alloc();
    }
#endif
    // Without the call the pages are written through by hand, as new[] would.
    std::memset(memory, 0, bytes);
    return memory;
}

void UnmapTableMemory(void* memory, std::size_t bytes)
{
    ::munmap(memory, bytes);
}

} // namespace detail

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

char* WriteAddress(AddressKey key, char* out)
{
    const std::size_t length = AddressLength(key);
    if (length == 0) {
        return out;
    }
#if defined(__SSE2__)
    // All characters at once: the first one's nibble moved to the top, the
    // bytes reversed so that it comes first, each byte split into its two
    // nibbles in text order, and each nibble made a character by adding '0' - 1
    // (the full stop's 11 lands 12 above '.').
    const std::uint64_t top = __builtin_bswap64(key << (64 - 4 * length));
    const __m128i bytes = _mm_cvtsi64_si128(static_cast<long long>(top));
    const __m128i low = _mm_set1_epi8(0x0F);
    const __m128i nibbles =
        _mm_unpacklo_epi8(_mm_and_si128(_mm_srli_epi16(bytes, 4), low), _mm_and_si128(bytes, low));
    const __m128i dots = _mm_and_si128(_mm_cmpeq_epi8(nibbles, _mm_set1_epi8(kDot)),
                                       _mm_set1_epi8(kDot + '0' - 1 - '.'));
    const __m128i characters = _mm_sub_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0' - 1)), dots);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), characters);
#else
    // The last character sits in the lowest nibble: written from the back.
    static constexpr char kCharacters[16] = {'?', '0', '1', '2', '3', '4', '5', '6',
                                             '7', '8', '9', '.', '?', '?', '?', '?'};
    static_assert(kCharacters[kDot] == '.');
    for (std::size_t i = length; i-- > 0; key >>= 4) {
        out[i] = kCharacters[key & 0xF];
    }
#endif
    return out + length;
}

void AppendAddress(AddressKey key, std::string& out)
{
    const std::size_t at = out.size();
    out.resize(at + kAddressRoom);
    out.resize(static_cast<std::size_t>(WriteAddress(key, out.data() + at) - out.data()));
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
    thread_local detail::AddressTable local; // the first index within the chunk
    thread_local std::array<std::vector<std::pair<AddressKey, std::uint32_t>>,
                            std::size_t{1} << kShardBits>
        groups;
    ThrowIfBroken();
    if (chunk >= kRepeated || keys.size() >= kRepeated) {
        throw std::bad_alloc();
    }
    if (local.capacity() > (std::size_t{1} << 16)) {
        // Left by a huge chunk, or by a failed call: the loader's threads
        // wait for the next load with what they hold.
        local.Release();
        for (auto& group : groups) {
            group = {};
        }
    }
    local.Drain([](AddressKey, Seen) {}); // after a failed call
    for (auto& group : groups) {
        group.clear();
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // An address some thread has already found repeated is passed over at
        // once: a log's regular visitors make most of its lines, and their
        // entries in the shards need not be looked at again.
        if (m_repeated.Contains(keys[i])) {
            continue;
        }
        const auto [seen, inserted] =
            local.TryEmplace(keys[i], Seen{0, static_cast<std::uint32_t>(i)});
        if (!inserted) {
            seen->index = kRepeated;
        }
    }
    local.Drain([](AddressKey key, Seen seen) {
        // The nibbles of the last characters vary most; a multiplicative hash
        // spreads them into the top bits.
        const auto shard =
            static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> (64 - kShardBits));
        groups[shard].emplace_back(key, seen.index);
    });
    // Every key's slot is asked for first, in all shards at once, so that
    // the misses of tables larger than the cache overlap, and are over by
    // the time the shard's lock is held.
    for (std::size_t s = 0; s < groups.size(); ++s) {
        for (const auto& entry : groups[s]) {
            m_shards[s].seen.Prefetch(entry.first);
        }
    }
    const auto chunk32 = static_cast<std::uint32_t>(chunk);
    // With the shard's lock held; lets go of it at the end. False when the
    // group is left for later, as another thread is making the shard's table
    // larger; with `wait`, it waits for that thread instead.
    const auto insert = [&](std::size_t s, std::unique_lock<std::mutex>& lock, bool wait) {
        Shard& shard = m_shards[s];
        detail::AddressTable::SlotMemory room;
        detail::AddressTable::SlotMemory old;
        try {
            ThrowIfBroken();
            // A table that must grow for the group gets its new memory made
            // by one thread with the lock let go, so that the others do not
            // wait for its pages; the memory it leaves is freed after the
            // lock, too.
            if (shard.growing && !wait) {
                lock.unlock();
                return false;
            }
            shard.grown.wait(lock, [&] { return !shard.growing; });
            const unsigned bits = shard.seen.BitsFor(groups[s].size());
            if (bits != 0) {
                shard.growing = true;
                lock.unlock();
                try {
                    room = detail::AddressTable::Allocate(bits);
                } catch (...) {
                    lock.lock();
                    shard.growing = false;
                    shard.grown.notify_all();
                    throw;
                }
                lock.lock();
                shard.growing = false;
                shard.grown.notify_all();
                ThrowIfBroken();
                if (shard.seen.capacity() < (std::size_t{1} << bits)) {
                    old = shard.seen.MoveInto(std::move(room), bits);
                } // else an insert has grown it meanwhile, as it does past three quarters
            }
            for (const auto& [key, index] : groups[s]) {
                const auto [seen, inserted] = shard.seen.TryEmplace(key, Seen{chunk32, index});
                if (!inserted) {
                    Repeat(shard, *seen);
                } else if (index != kRepeated) {
                    ++shard.singles;
                    continue;
                }
                m_repeated.Insert(key);
            }
        } catch (...) {
            m_broken = true;
            throw;
        }
        groups[s].clear();
        lock.unlock();
        return true;
    };
    // A shard that another thread holds is left for later rather than waited
    // for: by then that thread has mostly moved on. A lock is mostly held for
    // a microsecond, and a thread that sleeps on it takes tens of them to
    // wake, so the busy ones are tried again a while before they are waited
    // for. `pending` holds the shards whose groups are still to go in.
    std::array<std::uint8_t, kShardCount> pending;
    std::size_t pendingCount = 0;
    for (std::size_t s = 0; s < groups.size(); ++s) {
        if (!groups[s].empty()) {
            pending[pendingCount++] = static_cast<std::uint8_t>(s);
        }
    }
    constexpr int kRounds = 64;
    for (int round = 0; pendingCount > 0; ++round) {
        const bool wait = round > kRounds;
        std::size_t left = 0;
        for (std::size_t i = 0; i < pendingCount; ++i) {
            std::unique_lock lock(m_shards[pending[i]].mutex, std::defer_lock);
            if (wait) {
                lock.lock();
            } else if (!lock.try_lock()) {
                pending[left++] = pending[i];
                continue;
            }
            if (!insert(pending[i], lock, wait)) {
                pending[left++] = pending[i];
            }
        }
        pendingCount = left;
        if (left > 0) {
            Pause();
        }
    }
}

namespace {

constexpr std::size_t RepeatedHome(AddressKey key, unsigned bits)
{
    return static_cast<std::size_t>((key * 0xD6E8FEB86659FD93ULL) >> (64 - bits));
}

} // namespace

AddressKey* ExactlyOnceFilter::RepeatedSet::Allocate()
{
    void* memory = std::calloc(std::size_t{1} << kBits, sizeof(AddressKey));
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return static_cast<AddressKey*>(memory);
}

bool ExactlyOnceFilter::RepeatedSet::Contains(AddressKey key) const
{
    constexpr std::size_t mask = (std::size_t{1} << kBits) - 1;
    for (std::size_t i = RepeatedHome(key, kBits);; i = (i + 1) & mask) {
        const AddressKey here = std::atomic_ref(m_slots[i]).load(std::memory_order_relaxed);
        if (here == key) {
            return true;
        }
        if (here == 0) {
            return false;
        }
    }
}

void ExactlyOnceFilter::RepeatedSet::Insert(AddressKey key)
{
    // Never more than half full, so a probe always ends at an empty slot.
    if (m_size.load(std::memory_order_relaxed) >= kAtMost) {
        return;
    }
    constexpr std::size_t mask = (std::size_t{1} << kBits) - 1;
    for (std::size_t i = RepeatedHome(key, kBits);; i = (i + 1) & mask) {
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

void ExactlyOnceFilter::RepeatedSet::Clear()
{
    if (m_size.load(std::memory_order_relaxed) == 0) {
        return;
    }
    // Only slots in use are written: a page no key reached stays untouched.
    for (std::size_t i = 0; i < (std::size_t{1} << kBits); ++i) {
        const std::atomic_ref slot(m_slots[i]);
        if (slot.load(std::memory_order_relaxed) != 0) {
            slot.store(0, std::memory_order_relaxed);
        }
    }
    m_size = 0;
}

void ExactlyOnceFilter::Repeat(Shard& shard, Seen& seen)
{
    if (seen.index != kRepeated) {
        seen.index = kRepeated;
        --shard.singles;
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
        shard.seen.Release();
        shard.singles = 0;
    }
    m_repeated.Clear();
}

void ExactlyOnceFilter::Absorb(const ExactlyOnceFilter& later, std::uint64_t chunkOffset)
{
    ThrowIfBroken();
    later.ThrowIfBroken();
    for (std::size_t s = 0; s < m_shards.size(); ++s) {
        std::scoped_lock lock(m_shards[s].mutex, later.m_shards[s].mutex);
        Shard& shard = m_shards[s];
        try {
            later.m_shards[s].seen.ForEach([&](AddressKey key, Seen entry) {
                if (entry.chunk + chunkOffset >= kRepeated) {
                    throw std::bad_alloc();
                }
                entry.chunk += static_cast<std::uint32_t>(chunkOffset);
                const auto [found, inserted] = shard.seen.TryEmplace(key, entry);
                if (!inserted) {
                    Repeat(shard, *found);
                } else if (entry.index != kRepeated) {
                    ++shard.singles;
                }
            });
        } catch (...) {
            m_broken = true;
            throw;
        }
    }
}

std::vector<AddressKey> ExactlyOnceFilter::TakeResult(unsigned threads)
{
    // The single occurrences are put back in file order chunk by chunk, with
    // no merge of everything: each shard gathers its singles at the front of
    // its own table and sorts them by chunk; then each chunk's stretch of the
    // list is filled by one thread from every shard's few entries of that
    // chunk, in order of their positions in it. Every pass runs on the
    // threads (with millions of distinct addresses a serial pass costs more
    // than the load), no thread writes where another does, and the only new
    // memory is the list itself, mapped while the shards gather: a fresh
    // page costs more than the work done in it.
    ThrowIfBroken();
    constexpr std::size_t kShards = std::tuple_size_v<decltype(m_shards)>;
    // A thread put to work costs about as much as sorting thousands of
    // entries: a short list is put in order on one or a few.
    constexpr std::size_t kEntriesPerThread = std::size_t{1} << 12;
    std::size_t entries = 0;
    std::size_t total = 0;
    for (const Shard& shard : m_shards) {
        std::lock_guard lock(shard.mutex);
        entries += shard.seen.size();
        total += shard.singles;
    }
    threads = static_cast<unsigned>(
        std::clamp<std::size_t>(entries / kEntriesPerThread, 1, std::max(threads, 1u)));
    const auto eachTask = [&](std::size_t tasks, const auto& step) {
        parallel::ForEachIndex(tasks, threads, step);
    };

    std::vector<AddressKey> keys;
    keys.reserve(total);
    const std::size_t slices = (total * sizeof(AddressKey) + kSliceBytes - 1) / kSliceBytes;
    // Per shard: where each chunk's entries begin among its gathered ones.
    std::array<std::vector<std::size_t>, kShards> from;
    eachTask(slices + kShards, [&](std::size_t t) {
        if (t < slices) {
            PopulateSlice(keys.data(), total * sizeof(AddressKey), t);
            return;
        }
        t -= slices;
        Shard& shard = m_shards[t];
        std::lock_guard lock(shard.mutex);
        const std::size_t count =
            shard.seen.Compact([](Seen seen) { return seen.index != kRepeated; });
        detail::AddressTable::Entry* gathered = shard.seen.Entries();
        // Counted by chunk, then each entry swapped straight into its chunk's
        // place: in place and in one pass.
        std::vector<std::size_t>& begins = from[t];
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t chunk = gathered[i].seen.chunk;
            if (chunk + 2 > begins.size()) {
                begins.resize(chunk + 2, 0);
            }
            ++begins[chunk + 1];
        }
        for (std::size_t c = 1; c < begins.size(); ++c) {
            begins[c] += begins[c - 1];
        }
        std::vector<std::size_t> next(begins.begin(), begins.end());
        for (std::size_t c = 0; c + 1 < begins.size(); ++c) {
            while (next[c] < begins[c + 1]) {
                const std::size_t home = gathered[next[c]].seen.chunk;
                if (home == c) {
                    ++next[c];
                } else {
                    std::swap(gathered[next[c]], gathered[next[home]++]);
                }
            }
        }
    });
    std::size_t chunks = 0;
    for (const auto& begins : from) {
        chunks = std::max(chunks, begins.empty() ? 0 : begins.size() - 1);
    }
    const auto inShard = [&](std::size_t s, std::size_t c) {
        const std::vector<std::size_t>& begins = from[s];
        return c + 1 < begins.size() ? begins[c + 1] - begins[c] : 0;
    };
    // Where each chunk's stretch of the list begins.
    std::vector<std::size_t> start(chunks + 1, 0);
    for (std::size_t c = 0; c < chunks; ++c) {
        std::size_t count = 0;
        for (std::size_t s = 0; s < kShards; ++s) {
            count += inShard(s, c);
        }
        start[c + 1] = start[c] + count;
    }
    // The count kept while counting is what was gathered.
    assert(start[chunks] == total);
    keys.resize(start[chunks]);

    // Within a chunk the positions are those of all its matches, the repeated
    // ones too, so they are few more than the singles: each key is put at its
    // position in a small table and the table read in order, with no sort.
    // A chunk whose singles are far fewer than its matches is sorted.
    eachTask(chunks, [&](std::size_t c) {
        const std::size_t count = start[c + 1] - start[c];
        if (count == 0) {
            return;
        }
        const auto eachEntry = [&](const auto& f) {
            for (std::size_t s = 0; s < kShards; ++s) {
                const std::size_t n = inShard(s, c);
                if (n == 0) {
                    continue;
                }
                const detail::AddressTable::Entry* e = m_shards[s].seen.Entries() + from[s][c];
                for (std::size_t i = 0; i < n; ++i) {
                    f(e[i]);
                }
            }
        };
        std::uint32_t last = 0;
        eachEntry([&](const auto& e) { last = std::max(last, e.seen.index); });
        AddressKey* out = keys.data() + start[c];
        if (last / 8 <= count) {
            thread_local std::vector<AddressKey> byPosition;
            byPosition.assign(std::size_t{last} + 1, 0);
            eachEntry([&](const auto& e) { byPosition[e.seen.index] = e.key; });
            for (const AddressKey key : byPosition) {
                if (key != 0) { // a key is never 0
                    *out++ = key;
                }
            }
            if (byPosition.capacity() > (std::size_t{1} << 16)) {
                byPosition = {}; // left by a huge chunk; the thread waits for the next load with it
            }
            return;
        }
        thread_local std::vector<std::pair<std::uint32_t, AddressKey>> stretch;
        stretch.clear();
        eachEntry([&](const auto& e) { stretch.emplace_back(e.seen.index, e.key); });
        std::sort(stretch.begin(), stretch.end());
        for (const auto& [index, key] : stretch) {
            *out++ = key;
        }
        if (stretch.capacity() > (std::size_t{1} << 16)) {
            stretch = {};
        }
    });
    // Large tables are freed on the threads, for unmapping them takes long;
    // small ones here, where no other thread needs telling that their pages
    // have gone.
    std::vector<std::size_t> large;
    for (std::size_t s = 0; s < kShards; ++s) {
        if (m_shards[s].seen.capacity() * sizeof(detail::AddressTable::Entry) >=
            detail::kLargeTable) {
            large.push_back(s);
        }
    }
    eachTask(large.size(), [&](std::size_t t) {
        std::lock_guard lock(m_shards[large[t]].mutex);
        m_shards[large[t]].seen.Release();
    });
    for (Shard& shard : m_shards) {
        std::lock_guard lock(shard.mutex);
        shard.seen.Release();
        shard.singles = 0;
    }
    m_repeated.Clear(); // empty now
    return keys;
}

} // namespace core
