#include "core/Workers.h"

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <sched.h>

namespace core {

unsigned UsableCpuCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) {
            return static_cast<unsigned>(count);
        }
    }
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? hardware : 1;
}

namespace {

// Counts the helpers of one RunOnThreads call that are still running.
class Latch {
public:
    void Add()
    {
        std::lock_guard lock(m_mutex);
        ++m_running;
    }
    void Done()
    {
        std::lock_guard lock(m_mutex);
        if (--m_running == 0) {
            m_ended.notify_all();
        }
    }
    void Wait()
    {
        std::unique_lock lock(m_mutex);
        m_ended.wait(lock, [&] { return m_running == 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ended;
    std::size_t m_running = 0;
};

// Threads that have run a piece of work wait here for the next one, so that
// the loader's passes (reading, then the exactly-once list's passes) start
// their helpers in microseconds, not in the tens of microseconds a new thread
// costs each. A thread is kept while fewer than kKept wait; the pool lives as
// long as the process, and its waiting threads end with it.
class Pool {
public:
    static Pool& Get()
    {
        static Pool* const pool = new Pool; // never destroyed: see above
        return *pool;
    }

    // Runs `task` on a waiting thread or on a new one; throws
    // std::system_error when the system refuses a new thread.
    void Run(const std::function<void()>* task, Latch* latch)
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_waiting.empty()) {
                Slot* slot = m_waiting.back();
                m_waiting.pop_back();
                slot->task = task;
                slot->latch = latch;
                slot->wake.notify_one();
                return;
            }
        }
        auto* slot = new Slot{task, latch, {}};
        try {
            std::thread([this, slot] { Serve(slot); }).detach();
        } catch (...) {
            delete slot;
            throw;
        }
    }

private:
    static constexpr std::size_t kKept = 256;

    struct Slot {
        const std::function<void()>* task;
        Latch* latch;
        std::condition_variable wake;
    };

    void Serve(Slot* slot)
    {
        for (;;) {
            (*slot->task)(); // never throws: RunOnThreads wraps the work
            Latch* latch = slot->latch;
            {
                std::unique_lock lock(m_mutex);
                slot->task = nullptr;
                const bool keep = m_waiting.size() < kKept;
                if (keep) {
                    m_waiting.push_back(slot);
                }
                // The call may return as soon as the latch is done, so that
                // comes last of everything this thread does for it.
                latch->Done();
                if (!keep) {
                    lock.unlock();
                    delete slot;
                    return;
                }
                slot->wake.wait(lock, [&] { return slot->task != nullptr; });
            }
        }
    }

    std::mutex m_mutex;
    std::vector<Slot*> m_waiting;
};

} // namespace

void RunOnThreads(unsigned threads, const std::function<void()>& work,
                  const std::function<void()>& beforeStart)
{
    std::mutex mutex;
    std::exception_ptr first;
    const std::function<void()> run = [&] {
        try {
            work();
        } catch (...) {
            std::lock_guard lock(mutex);
            if (!first) {
                first = std::current_exception();
            }
        }
    };
    Latch latch;
    try {
        for (unsigned i = 1; i < threads; ++i) {
            if (beforeStart) {
                beforeStart();
            }
            latch.Add();
            try {
                Pool::Get().Run(&run, &latch);
            } catch (...) {
                latch.Done();
                throw;
            }
        }
    } catch (const std::system_error&) {
        // Fewer threads than asked: the ones running do the work.
    } catch (const std::bad_alloc&) {
    }
    run();
    latch.Wait();
    if (first) {
        std::rethrow_exception(first);
    }
}

} // namespace core
