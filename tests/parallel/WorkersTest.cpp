#include "parallel/Workers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Every run waits until all `threads` runs have begun, so the call only ends
// if they truly run at the same time; the threads they ran on are collected.
std::set<std::thread::id> RunTogether(unsigned threads)
{
    std::mutex mutex;
    std::condition_variable arrived;
    unsigned count = 0;
    std::set<std::thread::id> ids;
    parallel::RunOnThreads(threads, [&] {
        std::unique_lock lock(mutex);
        ids.insert(std::this_thread::get_id());
        ++count;
        arrived.notify_all();
        if (!arrived.wait_for(lock, std::chrono::seconds(20), [&] { return count == threads; })) {
            throw std::runtime_error("the runs did not run at the same time");
        }
    });
    return ids;
}

// The threads of this process, as the system counts them.
std::size_t ThreadCount()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

TEST(RunOnThreads, RunsConcurrentlyAndKeepsItsThreadsForTheNextCall)
{
    const std::set<std::thread::id> first = RunTogether(6);
    EXPECT_EQ(first.size(), 6u);
    EXPECT_TRUE(first.count(std::this_thread::get_id()));
    const std::size_t threads = ThreadCount();
    EXPECT_EQ(RunTogether(6).size(), 6u);
    EXPECT_EQ(ThreadCount(), threads); // the waiting ones did it
}

// Threads started ahead take the next call's work: it starts no more.
// A program that needs its threads no more lets them go; a later call still
// runs on as many threads, started anew.
TEST(RunOnThreads, ReleasedThreadsEndAndLaterCallsStartTheirOwn)
{
    const std::size_t before = ThreadCount();
    EXPECT_EQ(RunTogether(4).size(), 4u);
    parallel::ReleaseThreads();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ThreadCount() > before && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(ThreadCount(), before);
    EXPECT_EQ(RunTogether(4).size(), 4u);
}

TEST(RunOnThreads, PreparedThreadsTakeTheNextCall)
{
    parallel::PrepareThreads(12);
    const std::set<std::thread::id> ran = RunTogether(12);
    EXPECT_EQ(ran.size(), 12u);
    const std::size_t threads = ThreadCount();
    parallel::PrepareThreads(12); // enough are waiting already
    RunTogether(12);
    EXPECT_EQ(ThreadCount(), threads);
}

TEST(RunOnThreads, NestedCallsAndTheFirstErrorComeBack)
{
    std::atomic<int> inner{0};
    parallel::RunOnThreads(4, [&] { parallel::RunOnThreads(3, [&] { ++inner; }); });
    EXPECT_EQ(inner.load(), 12);

    std::atomic<int> runs{0};
    EXPECT_THROW(parallel::RunOnThreads(5,
                                        [&] {
                                            if (++runs == 1) {
                                                throw std::logic_error("first");
                                            }
                                        }),
                 std::logic_error);
    EXPECT_EQ(runs.load(), 5);
}

TEST(RunOnThreads, ARefusedThreadLeavesTheWorkToTheOthers)
{
    unsigned asked = 0;
    std::atomic<int> runs{0};
    parallel::RunOnThreads(
        8, [&] { ++runs; },
        [&] {
            if (++asked == 3) {
                throw std::system_error(
                    std::make_error_code(std::errc::resource_unavailable_try_again));
            }
        });
    EXPECT_EQ(asked, 3u);
    EXPECT_EQ(runs.load(), 3); // two helpers and the calling thread
}

// A child made by fork() has none of its parent's waiting threads: its
// calls must start their own rather than wait for them.
TEST(RunOnThreads, WorksInAForkedChild)
{
    RunTogether(4); // leaves threads waiting in the parent
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(20);
        std::atomic<int> runs{0};
        parallel::RunOnThreads(4, [&] { ++runs; });
        ::_exit(runs.load() == 4 ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// Every index is stepped exactly once, whatever the threads, and no thread
// more than the indexes is used.
TEST(ForEachIndex, StepsEveryIndexOnce)
{
    for (const auto& [count, threads] :
         {std::pair<std::size_t, unsigned>{0, 4}, {1, 8}, {7, 1}, {1000, 4}, {3, 16}}) {
        std::vector<std::atomic<int>> seen(count);
        std::mutex mutex;
        std::set<std::thread::id> ids;
        parallel::ForEachIndex(count, threads, [&](std::size_t i) {
            ++seen[i];
            std::lock_guard lock(mutex);
            ids.insert(std::this_thread::get_id());
        });
        for (std::size_t i = 0; i < count; ++i) {
            EXPECT_EQ(seen[i].load(), 1) << count << " indexes, index " << i;
        }
        EXPECT_LE(ids.size(), std::max<std::size_t>(1, std::min<std::size_t>(count, threads)));
    }
}

// A step's exception reaches the caller, the later indexes are skipped, and
// threads the system refuses only make the work run on fewer.
TEST(ForEachIndex, CarriesTheFirstExceptionAndTakesRefusedThreadsAsFewer)
{
    std::atomic<std::size_t> steps{0};
    EXPECT_THROW(parallel::ForEachIndex(100000, 1,
                                        [&](std::size_t i) {
                                            ++steps;
                                            if (i == 10) {
                                                throw std::bad_alloc();
                                            }
                                        }),
                 std::bad_alloc);
    EXPECT_EQ(steps.load(), 11u);

    std::vector<std::atomic<int>> seen(64);
    parallel::ForEachIndex(
        seen.size(), 8, [&](std::size_t i) { ++seen[i]; },
        [] {
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        });
    for (const auto& count : seen) {
        EXPECT_EQ(count.load(), 1);
    }
}

} // namespace
