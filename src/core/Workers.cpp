#include "core/Workers.h"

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

void RunOnThreads(unsigned threads, const std::function<void()>& work,
                  const std::function<void()>& beforeStart)
{
    std::mutex mutex;
    std::exception_ptr first;
    const auto run = [&] {
        try {
            work();
        } catch (...) {
            std::lock_guard lock(mutex);
            if (!first) {
                first = std::current_exception();
            }
        }
    };
    {
        std::vector<std::jthread> helpers;
        try {
            helpers.reserve(threads > 1 ? threads - 1 : 0);
            for (unsigned i = 1; i < threads; ++i) {
                if (beforeStart) {
                    beforeStart();
                }
                helpers.emplace_back(run);
            }
        } catch (const std::system_error&) {
            // Fewer threads than asked: the ones running do the work.
        } catch (const std::bad_alloc&) {
        }
        run();
    } // joins the helpers
    if (first) {
        std::rethrow_exception(first);
    }
}

} // namespace core
