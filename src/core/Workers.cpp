#include "core/Workers.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <sched.h>
#include <unistd.h>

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
    void Add(std::size_t count)
    {
        std::lock_guard lock(m_mutex);
        m_running += count;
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
// costs each. New threads start new threads themselves, so that the first
// pass has all of its threads after a few such costs, not after one per
// thread. A thread is kept while fewer than kKept wait; the pool lives as
// long as the process, and its waiting threads end with it.
class Pool {
public:
    // The pool of this process. A child made by fork() has none of the
    // threads that wait in its parent's pool, so it starts a pool of its own.
    static Pool& Get()
    {
        static std::atomic<Pool*> current{new Pool}; // never destroyed: see above
        Pool* pool = current.load();
        if (pool->m_process != ::getpid()) {
            Pool* fresh = new Pool;
            if (current.compare_exchange_strong(pool, fresh)) {
                pool = fresh;
            } else {
                delete fresh; // another thread of the child was first
            }
        }
        return *pool;
    }

    // Runs `task` on `count` threads, each counted off the latch once done;
    // a thread the system refuses is counted off at once.
    void Run(std::size_t count, const std::function<void()>* task, Latch* latch)
    {
        {
            std::lock_guard lock(m_mutex);
            for (; count > 0 && !m_waiting.empty(); --count) {
                Slot* slot = m_waiting.back();
                m_waiting.pop_back();
                slot->task = task;
                slot->latch = latch;
                slot->wake.notify_one();
            }
        }
        if (count > 0) {
            StartNew(count, task, latch);
        }
    }

private:
    static constexpr std::size_t kKept = 256;

    struct Slot {
        const std::function<void()>* task;
        Latch* latch;
        std::condition_variable wake;
    };

    // Starts one thread that starts the other count - 1 in turn.
    void StartNew(std::size_t count, const std::function<void()>* task, Latch* latch)
    {
        Slot* slot = nullptr;
        try {
            slot = new Slot{task, latch, {}};
            std::thread([this, slot, count] {
                Spread(count - 1, slot->task, slot->latch);
                Serve(slot);
            }).detach();
        } catch (...) { // std::system_error or std::bad_alloc: fewer threads
            delete slot;
            for (std::size_t i = 0; i < count; ++i) {
                latch->Done();
            }
        }
    }

    // Halves what is left to start, again and again: one half to a new
    // thread, which does the same with it, the rest here.
    void Spread(std::size_t rest, const std::function<void()>* task, Latch* latch)
    {
        while (rest > 0) {
            const std::size_t half = (rest + 1) / 2;
            StartNew(half, task, latch);
            rest -= half;
        }
    }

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

    const pid_t m_process = ::getpid();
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
    unsigned helpers = 0;
    try {
        for (; helpers + 1 < threads; ++helpers) {
            if (beforeStart) {
                beforeStart();
            }
        }
    } catch (const std::system_error&) {
        // Fewer threads than asked: the ones running do the work.
    } catch (const std::bad_alloc&) {
    }
    Latch latch;
    latch.Add(helpers);
    if (helpers > 0) {
        Pool::Get().Run(helpers, &run, &latch);
    }
    run();
    latch.Wait();
    if (first) {
        std::rethrow_exception(first);
    }
}

} // namespace core
