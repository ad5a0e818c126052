// The workers' read buffers, mapped at once by the thread that starts them
// and written through by the system in the same call. Pages first touched by
// the workers' reads each take a fault, and the faults of all workers wait on
// the one lock that every thread start and every mapping holds: with fifteen
// workers their first chunks took several times as long as the later ones.
// Without the mapping the workers allocate their own buffers as before.
//
// Once a load is done its mapping is kept for the next one, as the threads
// are: mapping it again, and unmapping it, which stops every CPU the load ran
// on, cost more than reading a short log. One mapping is kept, the largest,
// up to kMostKept bytes; a load that finds it in use maps its own. Nothing
// here throws.
#pragma once

#include "core/load/AlignedBuffer.h"

#include <cstddef>

namespace core::detail {

class WorkerMemory {
public:
    WorkerMemory(unsigned workers, std::size_t each);
    WorkerMemory(const WorkerMemory&) = delete;
    WorkerMemory& operator=(const WorkerMemory&) = delete;
    ~WorkerMemory();

    // Worker `worker`'s buffer; an empty one (which grows on its own) where
    // the mapping failed.
    AlignedBuffer Buffer(unsigned worker) const
    {
        if (m_memory == nullptr || m_each * (worker + 1) > m_size) {
            return AlignedBuffer();
        }
        return AlignedBuffer(m_memory + m_each * worker, m_each);
    }

private:
    static constexpr std::size_t kMostKept = std::size_t{16} << 20;

    std::size_t m_each;
    std::size_t m_size;
    char* m_memory = nullptr;
};

} // namespace core::detail
