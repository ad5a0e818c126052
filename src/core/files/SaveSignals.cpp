#include "core/files/SaveSignals.h"

#include "core/files/AtomicFile.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace core {

namespace {

static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

// The folder (a descriptor) and name of the named temporary file of the save
// in progress; -1 when there is none.
std::atomic<int> g_temporaryFolder{-1};
char g_temporaryName[detail::kMaxRegisteredNameLength + 1];

// While the target is overwritten in place, or a finished temporary file takes
// its place, the handlers only note their signal; it is raised again after.
std::atomic<bool> g_holdSignals{false};
std::atomic<int> g_heldSignal{0};

// The signals whose default action ends the process, after POSIX's table and
// Linux's additions, but for SIGKILL and SIGSTOP, which no handler sees, and
// SIGXFSZ, which saves ignore so that a file-size limit fails a write instead.
// The real-time signals end it too and are added at run time, since glibc
// keeps the lowest for itself.
constexpr int kEndingSignals[] = {
    SIGHUP,    SIGINT,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGPOLL, SIGPROF,
    SIGXCPU,   SIGVTALRM, SIGABRT, SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGTRAP, SIGSYS,
#if defined(SIGSTKFLT)
    SIGSTKFLT,
#endif
#if defined(SIGPWR)
    SIGPWR,
#endif
};

// Faults of the program's own: the instruction that raised one would only run
// again, so they cannot be held back (and blocking them is undefined).
bool IsFault(int signalNumber)
{
    switch (signalNumber) {
    case SIGABRT:
    case SIGSEGV:
    case SIGBUS:
    case SIGFPE:
    case SIGILL:
    case SIGTRAP:
    case SIGSYS:
        return true;
    default:
        return false;
    }
}

template <class Visit> void ForEachEndingSignal(Visit&& visit)
{
    for (const int signalNumber : kEndingSignals) {
        visit(signalNumber);
    }
    for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) {
        visit(signalNumber);
    }
}

extern "C" void EndBySignal(int signalNumber)
{
    if (g_holdSignals.load() && !IsFault(signalNumber)) {
        int none = 0;
        g_heldSignal.compare_exchange_strong(none, signalNumber);
        return;
    }
    RemoveTemporaryFileOfSave();
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    ::sigemptyset(&standard.sa_mask);
    ::sigaction(signalNumber, &standard, nullptr);
    // Delivered when the handler returns, so the caller sees the process end
    // by this signal (a fault: the instruction runs again and faults for good).
    ::raise(signalNumber);
}

// Only where the program has the default: a signal ignored at start (nohup)
// stays ignored, and a handler someone else set (a sanitizer's) stays.
void HandleIfDefault(int signalNumber)
{
    struct sigaction previous {};
    if (::sigaction(signalNumber, nullptr, &previous) != 0 ||
        (previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_DFL) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = EndBySignal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signalNumber, &action, nullptr);
}

} // namespace

namespace detail {

void RegisterTemporary(int folder, const std::string& name)
{
    const std::size_t length = std::min(name.size(), kMaxRegisteredNameLength);
    std::memcpy(g_temporaryName, name.data(), length);
    g_temporaryName[length] = '\0';
    g_temporaryFolder.store(folder);
}

void UnregisterTemporary()
{
    g_temporaryFolder.store(-1);
}

HeldSignals::HeldSignals()
{
    sigset_t signals;
    ::sigemptyset(&signals);
    ForEachEndingSignal([&signals](int signalNumber) {
        if (!IsFault(signalNumber)) {
            ::sigaddset(&signals, signalNumber);
        }
    });
    ::pthread_sigmask(SIG_BLOCK, &signals, &m_previous);
    g_holdSignals.store(true);
}

HeldSignals::~HeldSignals()
{
    g_holdSignals.store(false);
    ::pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    if (const int held = g_heldSignal.exchange(0); held != 0) {
        ::raise(held);
    }
}

} // namespace detail

void RemoveTemporaryFileOfSave() noexcept
{
    const int folder = g_temporaryFolder.exchange(-1);
    if (folder >= 0) {
        ::unlinkat(folder, g_temporaryName, 0);
    }
}

void InstallSaveSignalHandlers()
{
    ::signal(SIGXFSZ, SIG_IGN);
    ForEachEndingSignal(HandleIfDefault);
}

} // namespace core
