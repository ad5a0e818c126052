// Page-aligned buffers for the readers: the kernel copies whole pages into
// them, at twice the speed of a copy into memory of another alignment.
// Reserve throws std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <unistd.h>

namespace core::detail {

inline std::size_t PageSize()
{
    static const std::size_t size = [] {
        const long page = ::sysconf(_SC_PAGESIZE);
        return page > 0 ? static_cast<std::size_t>(page) : std::size_t{4096};
    }();
    return size;
}

constexpr std::uint64_t AlignDown(std::uint64_t value, std::uint64_t alignment)
{
    return value - value % alignment;
}

// Page-aligned memory, so that the kernel copies whole pages into it.
class AlignedBuffer {
public:
    AlignedBuffer() = default;
    // Starts with `capacity` bytes at `memory`, which stay the caller's.
    AlignedBuffer(char* memory, std::size_t capacity)
        : m_data(memory, Free{false}), m_capacity(capacity)
    {
    }

    char* data() { return m_data.get(); }
    const char* data() const { return m_data.get(); }
    std::size_t capacity() const { return m_capacity; }

    // Keeps the first `keep` bytes.
    void Reserve(std::size_t size, std::size_t keep = 0);

private:
    struct Free {
        Free() : owned(true) {}
        explicit Free(bool isOwned) : owned(isOwned) {}
        bool owned;
        void operator()(char* p) const
        {
            if (owned) {
                std::free(p);
            }
        }
    };
    std::unique_ptr<char, Free> m_data;
    std::size_t m_capacity = 0;
};

} // namespace core::detail
