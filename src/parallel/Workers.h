// The program's threads: as many as the process may run on, and a way to run
// one piece of work on several threads that takes whatever threads the system
// grants, down to the calling thread alone. A worker's exception is carried to
// the caller; nothing here throws otherwise, except std::bad_alloc. The core's
// loader and the memo's line store both run their parallel work here.
#pragma once

#include <cstddef>
#include <functional>

namespace parallel {

// The CPUs this process may run on (its affinity mask, so `taskset` counts),
// at least 1.
unsigned UsableCpuCount();

// Starts up to threads - 1 threads, which then wait, and returns once they
// have begun to (about a millisecond for 15): a program that will
// soon load something calls this first, so that the load finds its threads
// running. They are those a call of RunOnThreads would start.
void PrepareThreads(unsigned threads);

// Lets the waiting threads end, as they finish what they run: for a program
// that needs them no more. A thread that waits would otherwise have to be
// woken at the process's end, which then waits for it. Later calls of
// RunOnThreads start threads anew, and let them end when done, until
// PrepareThreads keeps threads again.
void ReleaseThreads();

// Runs work() on the calling thread and on up to threads - 1 more, and returns
// once every run has ended; then rethrows the first exception a run threw.
// The extra threads are kept waiting for the next call once they are done, so
// a call costs little more than its work. `beforeStart`, when set, is called
// before each extra thread is put to work; a std::system_error from it counts
// as a thread the system refused (tests use it to stand for such a system).
void RunOnThreads(unsigned threads, const std::function<void()>& work,
                  const std::function<void()>& beforeStart = {});

// Calls step(i) once for every i below `count`, on up to `threads` threads
// (never more than `count`), each taking the next index as it is free. After
// a step threw, the indexes not yet taken are skipped; the first exception is
// rethrown once every thread has ended. `beforeStart` as for RunOnThreads.
void ForEachIndex(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& step,
                  const std::function<void()>& beforeStart = {});

} // namespace parallel
