#include "core/count/TableMemory.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace core::detail {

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

void* MapUntouchedMemory(std::size_t bytes)
{
    void* memory =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        throw std::bad_alloc();
    }
    return memory;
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
