#include "core/load/AlignedBuffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace core::detail {

void AlignedBuffer::Reserve(std::size_t size, std::size_t keep)
{
    if (size <= m_capacity) {
        return;
    }
    const std::size_t page = PageSize();
    const std::size_t capacity = (size + page - 1) / page * page;
    std::unique_ptr<char, Free> grown(static_cast<char*>(std::aligned_alloc(page, capacity)),
                                      Free{true});
    if (!grown) {
        throw std::bad_alloc();
    }
    if (keep > 0) {
        std::memcpy(grown.get(), m_data.get(), keep);
    }
    m_data = std::move(grown);
    m_capacity = capacity;
}

} // namespace core::detail
