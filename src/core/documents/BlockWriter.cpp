#include "core/documents/BlockWriter.h"

#include "parallel/Workers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace core {

void WriteBlocksInOrder(ByteSink& sink, std::size_t count, unsigned threads,
                        const BlockFormat& format)
{
    if (threads <= 1 || count <= 1) {
        std::string buffer;
        for (std::size_t i = 0; i < count; ++i) {
            sink.Write(format(i, buffer));
        }
        return;
    }
    // Blocks are taken in order and each thread holds one at a time, so the
    // block that is due is always held by a running thread: no thread waits
    // for one that the system did not start.
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable turn;
    std::size_t due = 0;
    bool failed = false;
    const auto fail = [&] {
        std::lock_guard lock(mutex);
        failed = true;
        turn.notify_all();
    };
    parallel::RunOnThreads(static_cast<unsigned>(std::min<std::size_t>(threads, count)), [&] {
        std::string buffer;
        for (std::size_t i; (i = next.fetch_add(1)) < count;) {
            std::string_view bytes;
            try {
                bytes = format(i, buffer);
            } catch (...) {
                fail();
                throw;
            }
            std::unique_lock lock(mutex);
            turn.wait(lock, [&] { return due == i || failed; });
            if (failed) {
                return;
            }
            try {
                sink.Write(bytes);
            } catch (...) {
                failed = true;
                turn.notify_all();
                throw;
            }
            ++due;
            turn.notify_all();
        }
    });
}

} // namespace core
