// What the caller of a load sees of it while it runs: its progress, and a way
// to stop it. A stop ends every stage soon, and each stage says so in what it
// returns (Outcome::Stopped), never by an exception.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>

namespace core {

// How a stage ended: it ran to its end, or the control stopped it first.
enum class Outcome { Done, Stopped };

// Called from the workers, so both must be cheap and safe to call from
// several threads at once.
class LoadControl {
public:
    virtual ~LoadControl() = default;
    // Bytes read of all sources so far, of `total` (the sum of the regular
    // files' sizes; 0 while nothing of the total is known, as for a pipe).
    // `done` never decreases during a load and ends at `total` for files.
    virtual void Progress(std::uint64_t done, std::uint64_t total) = 0;
    // Polled between chunks; once true, the load ends soon with
    // Outcome::Stopped.
    virtual bool Stopped() = 0;
};

// A control for callers that only want to stop a load from another thread.
class StopFlag : public LoadControl {
public:
    void Progress(std::uint64_t, std::uint64_t) override {}
    bool Stopped() override { return m_stop.load(std::memory_order_relaxed); }
    void Stop() { m_stop.store(true, std::memory_order_relaxed); }

private:
    std::atomic<bool> m_stop{false};
};

// Test seam: the core never throws this. A loader that stands in for the
// core's in the window's tests throws it to end a stopped load; the window's
// job takes any end of a stopped load as the stop.
class LoadCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "load cancelled"; }
};

} // namespace core
