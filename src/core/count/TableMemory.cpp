#include "core/count/TableMemory.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace core::detail {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// `bytes` of addresses that begin on a huge page's boundary, so that a
// table's huge pages line up with it and stay whole when it grows;
// nullptr where there are none.
void* MapAligned(std::size_t bytes, int protection)
{
    // Addresses only (PROT_NONE) take no memory, nor count as promised.
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | (protection == PROT_NONE ? MAP_NORESERVE : 0);
    void* room = ::mmap(nullptr, bytes + kHugePage, protection, flags, -1, 0);
    if (room == MAP_FAILED) {
        return nullptr;
    }
    const auto begin = reinterpret_cast<std::uintptr_t>(room);
    const std::uintptr_t aligned = (begin + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > begin) {
        ::munmap(room, aligned - begin);
    }
    if (const std::uintptr_t tail = begin + kHugePage - aligned; tail > 0) {
        ::munmap(reinterpret_cast<void*>(aligned + bytes), tail);
    }
    return reinterpret_cast<void*>(aligned);
}

} // namespace

void* MapTableMemory(std::size_t bytes)
{
    void* memory = bytes >= kHugePage ? MapAligned(bytes, PROT_READ | PROT_WRITE) : nullptr;
    if (memory == nullptr) {
        memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    }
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

void* MapUntouchedMemory(std::size_t bytes)
{
    void* memory =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        throw std::bad_alloc();
    }
    return memory;
}

void* GrowTableMemory(void* memory, std::size_t bytes, std::size_t larger)
{
    // Longer where it is if the addresses after it are free; else moved to
    // addresses on a huge page's boundary, where its huge pages stay whole
    // (moved elsewhere they would be split into small ones).
    void* grown = ::mremap(memory, bytes, larger, 0);
    if (grown == MAP_FAILED) {
        void* const aligned = MapAligned(larger, PROT_NONE);
        if (aligned == nullptr) {
            throw std::bad_alloc();
        }
        grown = ::mremap(memory, bytes, larger, MREMAP_MAYMOVE | MREMAP_FIXED, aligned);
        if (grown == MAP_FAILED) {
            ::munmap(aligned, larger);
            throw std::bad_alloc();
        }
    }
    char* const fresh = static_cast<char*>(grown) + bytes;
    const std::size_t more = larger - bytes;
#if defined(MADV_HUGEPAGE)
    ::madvise(grown, larger, MADV_HUGEPAGE);
#endif
#if defined(MADV_POPULATE_WRITE)
    if (::madvise(fresh, more, MADV_POPULATE_WRITE) == 0) {
        return grown;
    }
    if (errno == ENOMEM) {
        // Shrinking in place gives back what was added and cannot fail.
        ::mremap(grown, larger, bytes, 0);
        throw std::bad_alloc();
    }
#endif
    std::memset(fresh, 0, more);
    return grown;
}

void UnmapTableMemory(void* memory, std::size_t bytes)
{
    ::munmap(memory, bytes);
}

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

} // namespace core::detail
