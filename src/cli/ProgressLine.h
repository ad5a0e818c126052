// The load's progress on a terminal: one line on standard error that rewrites
// itself a few times a second once the load has taken a second, with the
// bytes read, the rate and, where the total is known, the time left. The line
// is cleared when it ends, before anything else is written. Nothing here
// throws; where no thread can be started there is simply no line.
#pragma once

#include "core/load/LoadControl.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace cli {

// The line's text, cut to `width` characters: "Reading: 1.2 GiB of 3.4 GiB
// (35%), 250.0 MiB/s, 0:09 left"; without a total (a pipe) the bytes and the
// rate only.
std::string ProgressText(std::uint64_t done, std::uint64_t total, double bytesPerSecond,
                         std::size_t width);

class ProgressLine : public core::LoadControl {
public:
    // Draws on `fd`, which should be a terminal (see Wanted).
    explicit ProgressLine(int fd);
    ~ProgressLine() override;
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Whether a line belongs on `fd`: a terminal.
    static bool Wanted(int fd);

    void Progress(std::uint64_t done, std::uint64_t total) override;
    bool Stopped() override { return false; }

    // Stops the updates and clears the line; later calls do nothing.
    void End();

private:
    using Clock = std::chrono::steady_clock;

    void Draw(Clock::time_point now);
    void Write(const std::string& text) const;

    int m_fd;
    std::atomic<std::uint64_t> m_done{0};
    std::atomic<std::uint64_t> m_total{0};
    // The bytes done at each drawing of the last few seconds, and at the start.
    std::deque<std::pair<Clock::time_point, std::uint64_t>> m_samples{{Clock::now(), 0}};
    std::size_t m_shown = 0; // characters on the line now
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_ending = false;
    std::optional<std::thread> m_thread;
};

} // namespace cli
