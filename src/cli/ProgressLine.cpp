#include "cli/ProgressLine.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <new>
#include <system_error>

#include <sys/ioctl.h>
#include <unistd.h>

namespace cli {

namespace {

// The line appears only for a load that takes longer than this, and is
// drawn again at every tick.
constexpr std::chrono::milliseconds kFirstAfter{1000};
constexpr std::chrono::milliseconds kTick{250};
// The rate is taken over about the last few seconds, so that it follows a
// source that slows down or speeds up.
constexpr std::chrono::seconds kRateSpan{4};

std::string Bytes(double bytes)
{
    static constexpr std::array<const char*, 6> kUnits = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};
    std::size_t unit = 0;
    while (bytes >= 1024 && unit + 1 < kUnits.size()) {
        bytes /= 1024;
        ++unit;
    }
    std::array<char, 32> text{};
    if (unit == 0) {
        std::snprintf(text.data(), text.size(), "%.0f %s", bytes, kUnits[unit]);
    } else {
        std::snprintf(text.data(), text.size(), "%.1f %s", bytes, kUnits[unit]);
    }
    return text.data();
}

// "0:09", "12:34", "1:02:03".
std::string Duration(double seconds)
{
    const auto whole = static_cast<unsigned long long>(seconds + 0.5);
    std::array<char, 32> text{};
    if (whole >= 3600) {
        std::snprintf(text.data(), text.size(), "%llu:%02llu:%02llu", whole / 3600, whole / 60 % 60,
                      whole % 60);
    } else {
        std::snprintf(text.data(), text.size(), "%llu:%02llu", whole / 60, whole % 60);
    }
    return text.data();
}

std::size_t TerminalWidth(int fd)
{
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

// A run in the background leaves the terminal to the job in front (and would
// be stopped for writing to it where the terminal says so).
bool InFront(int fd)
{
    return ::tcgetpgrp(fd) == ::getpgrp();
}

} // namespace

std::string ProgressText(std::uint64_t done, std::uint64_t total, double bytesPerSecond,
                         std::size_t width)
{
    std::string text = "Reading: " + Bytes(static_cast<double>(done));
    // A file that grew while it was read may pass the total.
    const bool known = total > 0 && done <= total;
    if (known) {
        text += " of " + Bytes(static_cast<double>(total)) + " (" +
                std::to_string(done * 100 / total) + "%)";
    }
    text += ", " + Bytes(bytesPerSecond) + "/s";
    if (known && bytesPerSecond > 0) {
        text += ", " + Duration(static_cast<double>(total - done) / bytesPerSecond) + " left";
    }
    text.resize(std::min(text.size(), width));
    return text;
}

bool ProgressLine::Wanted(int fd)
{
    return ::isatty(fd) == 1;
}

ProgressLine::ProgressLine(int fd) : m_fd(fd)
{
    try {
        m_thread.emplace([this] {
            std::unique_lock lock(m_mutex);
            if (m_wake.wait_for(lock, kFirstAfter, [this] { return m_ending; })) {
                return;
            }
            do {
                try {
                    Draw(Clock::now());
                } catch (const std::bad_alloc&) {
                    // This time without the line.
                }
            } while (!m_wake.wait_for(lock, kTick, [this] { return m_ending; }));
        });
    } catch (const std::system_error&) {
        // No thread for it: the load runs without the line.
    }
}

ProgressLine::~ProgressLine()
{
    End();
}

void ProgressLine::Progress(std::uint64_t done, std::uint64_t total)
{
    m_done.store(done, std::memory_order_relaxed);
    m_total.store(total, std::memory_order_relaxed);
}

void ProgressLine::End()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_ending) {
            return;
        }
        m_ending = true;
    }
    m_wake.notify_all();
    if (m_thread) {
        m_thread->join();
    }
    if (m_shown > 0 && InFront(m_fd)) {
        // Blanks over the line, then back to its start: no terminal's
        // escape sequences needed.
        Write("\r" + std::string(m_shown, ' ') + "\r");
        m_shown = 0;
    }
}

void ProgressLine::Draw(Clock::time_point now)
{
    if (!InFront(m_fd)) {
        return;
    }
    const std::uint64_t done = m_done.load(std::memory_order_relaxed);
    const std::uint64_t total = m_total.load(std::memory_order_relaxed);
    // The rate over the last few seconds: from the oldest sample within them.
    m_samples.emplace_back(now, done);
    while (m_samples.size() > 2 && now - m_samples[1].first >= kRateSpan) {
        m_samples.pop_front();
    }
    const auto [then, doneThen] = m_samples.front();
    const double seconds = std::chrono::duration<double>(now - then).count();
    const double rate =
        seconds > 0 ? static_cast<double>(done - std::min(done, doneThen)) / seconds : 0;
    // The last column is left free: a line that fills it wraps on some
    // terminals, and the carriage return would no longer reach its start.
    const std::string text = ProgressText(done, total, rate, TerminalWidth(m_fd) - 1);
    std::string line = "\r" + text;
    if (text.size() < m_shown) {
        line.append(m_shown - text.size(), ' ');
    }
    Write(line);
    m_shown = std::max(m_shown, text.size());
}

void ProgressLine::Write(const std::string& text) const
{
    std::size_t at = 0;
    while (at < text.size()) {
        const ssize_t wrote = ::write(m_fd, text.data() + at, text.size() - at);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return; // a terminal that takes nothing more; the line is only a help
        }
        at += static_cast<std::size_t>(wrote);
    }
}

} // namespace cli
