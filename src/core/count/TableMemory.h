// Memory for the counter's large tables and for the ordered list: mapped on
// its own, in huge pages where the system has them, and written through
// ahead of use, for a page first touched costs more than filling it. Throws
// std::bad_alloc.
#pragma once

#include <cstddef>

namespace core::detail {

// From this size on a table's slots are mapped on their own (in huge pages
// from 2 MiB), and given back to the system when the table grows or ends.
// Smaller ones come from the allocator: mapping and unmapping them, while a
// dozen threads count, costs more than all their inserts.
inline constexpr std::size_t kLargeTable = std::size_t{1} << 20;

// From this size on a table is mapped from a huge page's boundary (in huge
// pages where the system has them) and grows in its own memory.
inline constexpr std::size_t kHugeTable = std::size_t{2} << 20;

// Zeroed memory for `bytes` (at least kLargeTable) mapped ahead of use.
void* MapTableMemory(std::size_t bytes);
// Zeroed memory for `bytes` mapped on its own, its pages made at their first
// use; given back by UnmapTableMemory too.
void* MapUntouchedMemory(std::size_t bytes);
void UnmapTableMemory(void* memory, std::size_t bytes);
// Makes the memory of MapTableMemory(bytes) `larger` bytes long, its first
// `bytes` as they were (it may move), the rest zeroed and mapped ahead of use
// as there. Throws std::bad_alloc, leaving the memory as it was.
void* GrowTableMemory(void* memory, std::size_t bytes, std::size_t larger);

struct TableMemoryFree {
    std::size_t mappedBytes; // 0: from new[]
    template <typename T> void operator()(T* memory) const
    {
        if (mappedBytes == 0) {
            delete[] memory;
        } else {
            UnmapTableMemory(memory, mappedBytes);
        }
    }
};

// Memory is mapped ahead of its first use a slice at a time on several
// threads: one thread touching a large block alone waits for each of its
// pages in turn.
inline constexpr std::size_t kSliceBytes = std::size_t{4} << 20;

// The slices of `bytes`.
constexpr std::size_t SliceCount(std::size_t bytes)
{
    return (bytes + kSliceBytes - 1) / kSliceBytes;
}

// Maps slice `slice` of the `bytes` at `memory` (its whole pages); where the
// system cannot, the pages come at their first use.
void PopulateSlice(void* memory, std::size_t bytes, std::size_t slice);

} // namespace core::detail
