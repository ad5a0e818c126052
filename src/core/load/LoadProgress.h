// Progress and stop of one load over all its sources, as the readers report
// them to the load's control. Nothing here throws.
#pragma once

#include "core/load/LoadControl.h"

#include <cstdint>
#include <mutex>

namespace core::detail {

// Progress and stop of one load over all its sources; safe from any thread.
class LoadProgress {
public:
    LoadProgress(LoadControl* control, std::uint64_t total) : m_control(control), m_total(total) {}

    // Bytes of the current source done (chunks read at offsets).
    void Add(std::uint64_t bytes);
    // The current source read up to `position` (a stream).
    void Reach(std::uint64_t position);
    // The current source is over; a regular file counts as read whole.
    void EndSource(std::uint64_t size);
    bool Stopped() const { return m_control != nullptr && m_control->Stopped(); }

private:
    void Report(); // with m_mutex held

    LoadControl* m_control;
    std::uint64_t m_total;
    std::mutex m_mutex;
    std::uint64_t m_before = 0; // the sources before the current one
    std::uint64_t m_source = 0; // the current one
    std::uint64_t m_reported = 0;
};

} // namespace core::detail
