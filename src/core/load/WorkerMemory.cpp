#include "core/load/WorkerMemory.h"

#include <mutex>
#include <utility>

#include <sys/mman.h>

namespace core::detail {

namespace {

struct Kept {
    std::mutex mutex;
    char* memory = nullptr;
    std::size_t size = 0;
};

Kept& TheKept()
{
    static Kept* const kept = new Kept; // never destroyed: loads may run until the end
    return *kept;
}

} // namespace

WorkerMemory::WorkerMemory(unsigned workers, std::size_t each)
    : m_each((each + PageSize() - 1) / PageSize() * PageSize()), m_size(m_each * workers)
{
    Kept& kept = TheKept();
    {
        std::lock_guard lock(kept.mutex);
        if (kept.memory != nullptr && kept.size >= m_size) {
            m_memory = std::exchange(kept.memory, nullptr);
            m_size = kept.size;
            return;
        }
    }
    void* mapped = ::mmap(nullptr, m_size, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (mapped != MAP_FAILED) {
        m_memory = static_cast<char*>(mapped);
    }
}

WorkerMemory::~WorkerMemory()
{
    if (m_memory == nullptr) {
        return;
    }
    if (m_size <= kMostKept) {
        Kept& kept = TheKept();
        std::lock_guard lock(kept.mutex);
        if (kept.memory == nullptr || kept.size < m_size) {
            std::swap(kept.memory, m_memory);
            std::swap(kept.size, m_size);
        }
    }
    if (m_memory != nullptr) {
        ::munmap(m_memory, m_size);
    }
}

} // namespace core::detail
