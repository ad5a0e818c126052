// The loader's threads: as many as the process may run on, and a way to run
// one piece of work on several threads that takes whatever threads the system
// grants, down to the calling thread alone. A worker's exception is carried to
// the caller; nothing here throws otherwise, except std::bad_alloc.
#pragma once

#include <functional>

namespace core {

// The CPUs this process may run on (its affinity mask, so `taskset` counts),
// at least 1.
unsigned UsableCpuCount();

// Starts up to threads - 1 threads, which then wait, and returns at once:
// a program that will soon load something calls this first, so that the
// load finds its threads running. They are those a call of RunOnThreads
// would start.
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

} // namespace core
