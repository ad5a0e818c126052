#include "parallel/Workers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <sched.h>
#include <unistd.h>

namespace parallel {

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
// thread. A call's helpers are queued as tasks; any thread that is free takes
// the next, and new threads are started only for tasks that the waiting and
// the starting threads cannot take. A thread is kept while fewer than kKept
// wait; the pool lives as long as the process, and its waiting threads end
// with it.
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
        std::size_t start = 0;
        {
            std::lock_guard lock(m_mutex);
            for (std::size_t i = 0; i < count; ++i) {
                m_tasks.push_back({task, latch});
            }
            start = Missing();
            m_starting += start;
        }
        m_work.notify_all();
        if (start > 0) {
            StartNew(start);
        }
    }

    // Lets the waiting threads end, and those that wait later too.
    void Release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_work.notify_all();
    }

    // Starts threads until `count` are waiting or starting.
    void Prepare(std::size_t count)
    {
        std::size_t start = 0;
        {
            std::lock_guard lock(m_mutex);
            m_released = false;
            const std::size_t free = m_waiting + m_starting;
            start = count > free ? count - free : 0;
            m_starting += start;
        }
        if (start > 0) {
            StartNew(start);
            AwaitStarted();
        }
    }

private:
    static constexpr std::size_t kKept = 256;

    struct Task {
        const std::function<void()>* run;
        Latch* latch;
    };

    // Queued tasks that no waiting or starting thread will take; with the
    // lock held.
    std::size_t Missing() const
    {
        const std::size_t free = m_waiting + m_starting;
        return m_tasks.size() > free ? m_tasks.size() - free : 0;
    }

    // Waits until every thread started has begun to look for tasks. The
    // system puts a new thread on the CPU of the thread that starts it, and
    // there it waits until that thread sleeps or the CPUs' loads are
    // balanced next: a starter that went on with work of its own held its
    // new threads back for 1.5 to 4 ms, a tenth of a 1 GiB load on 15 CPUs
    // (the last of 15 workers began 3.4 ms after the load, 1.4 ms with the
    // wait). Only threads started without tasks are waited for: with tasks
    // queued, a thread that has started others takes one at once and holds
    // them back itself.
    void AwaitStarted()
    {
        std::unique_lock lock(m_mutex);
        m_started.wait(lock, [&] { return m_starting == 0; });
    }

    // Starts one thread that starts the other count - 1 in turn.
    void StartNew(std::size_t count)
    {
        try {
            std::thread([this, count] {
                Spread(count - 1);
                Serve();
            }).detach();
        } catch (...) { // std::system_error or std::bad_alloc: fewer threads
            Refused(count);
        }
    }

    // Halves what is left to start, again and again: one half to a new
    // thread, which does the same with it, the rest here.
    void Spread(std::size_t rest)
    {
        while (rest > 0) {
            const std::size_t half = (rest + 1) / 2;
            StartNew(half);
            rest -= half;
        }
    }

    // `count` starting threads will not come: tasks left without a thread
    // are taken back and counted off, so that no call waits for them. The
    // call's own thread does their share.
    void Refused(std::size_t count)
    {
        std::lock_guard lock(m_mutex);
        m_starting -= count;
        if (m_starting == 0) {
            m_started.notify_all();
        }
        for (std::size_t n = Missing(); n > 0; --n) {
            Latch* latch = m_tasks.back().latch;
            m_tasks.pop_back();
            latch->Done();
        }
    }

    void Serve()
    {
        std::unique_lock lock(m_mutex);
        if (--m_starting == 0) {
            m_started.notify_all();
        }
        for (;;) {
            if (m_tasks.empty()) {
                if (m_waiting >= kKept || m_released) {
                    return;
                }
                ++m_waiting;
                m_work.wait(lock, [&] { return !m_tasks.empty() || m_released; });
                --m_waiting;
                if (m_tasks.empty()) {
                    return;
                }
            }
            const Task task = m_tasks.front();
            m_tasks.pop_front();
            lock.unlock();
            (*task.run)(); // never throws: RunOnThreads wraps the work
            lock.lock();
            // The call may return as soon as the latch is done, so that comes
            // last of everything this thread does for it.
            task.latch->Done();
        }
    }

    const pid_t m_process = ::getpid();
    std::mutex m_mutex;
    std::condition_variable m_work;
    std::deque<Task> m_tasks;
    std::size_t m_waiting = 0;         // threads waiting for a task
    std::size_t m_starting = 0;        // threads started that have not yet looked for one
    std::condition_variable m_started; // m_starting has come down to 0
    bool m_released = false;
};

} // namespace

void PrepareThreads(unsigned threads)
{
    if (threads > 1) {
        Pool::Get().Prepare(threads - 1);
    }
}

void ReleaseThreads()
{
    Pool::Get().Release();
}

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

void ForEachIndex(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& step,
                  const std::function<void()>& beforeStart)
{
    if (count == 0) {
        return;
    }
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const auto runs =
        static_cast<unsigned>(std::clamp<std::size_t>(count, 1, std::max(threads, 1u)));
    RunOnThreads(
        runs,
        [&] {
            try {
                for (std::size_t i; !failed.load(std::memory_order_relaxed) &&
                                    (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
                    step(i);
                }
            } catch (...) {
                failed.store(true, std::memory_order_relaxed);
                throw;
            }
        },
        beforeStart);
}

} // namespace parallel
