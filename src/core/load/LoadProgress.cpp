#include "core/load/LoadProgress.h"

#include <algorithm>

namespace core::detail {

void LoadProgress::Add(std::uint64_t bytes)
{
    std::lock_guard lock(m_mutex);
    m_source += bytes;
    Report();
}

void LoadProgress::Reach(std::uint64_t position)
{
    std::lock_guard lock(m_mutex);
    m_source = std::max(m_source, position);
    Report();
}

void LoadProgress::EndSource(std::uint64_t size)
{
    std::lock_guard lock(m_mutex);
    m_source = std::max(m_source, size);
    Report();
    m_before += m_source;
    m_source = 0;
}

void LoadProgress::Report()
{
    // Called under the lock, so the control sees the figures in order.
    const std::uint64_t done = m_before + m_source;
    if (m_control != nullptr && done > m_reported) {
        m_reported = done;
        m_control->Progress(done, m_total);
    }
}

} // namespace core::detail
