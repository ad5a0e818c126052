#include "core/files/SaveSignals.h"

#include "core/files/AtomicFile.h"

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace core {

namespace {

static_assert(std::atomic<int>::is_always_lock_free);

// The folder (a descriptor) and name of the named temporary file of the save
// in progress; -1 when there is none.
std::atomic<int> g_temporaryFolder{-1};
char g_temporaryName[detail::kMaxRegisteredNameLength + 1];

// While the target is overwritten in place, or a finished temporary file takes
// its place, the handlers only note their signal; it is raised again after.
std::atomic<bool> g_holdSignals{false};
std::atomic<int> g_heldSignal{0};

// The signals that end the program which a save cleans up after.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void EndBySignal(int signalNumber)
{
    if (g_holdSignals.load()) {
        g_heldSignal.store(signalNumber);
        return;
    }
    RemoveTemporaryFileOfSave();
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    ::sigemptyset(&standard.sa_mask);
    ::sigaction(signalNumber, &standard, nullptr);
    // Delivered when the handler returns, so the caller sees the process end
    // by this signal.
    ::raise(signalNumber);
}

// A signal that is ignored already (nohup) stays ignored.
void HandleUnlessIgnored(int signalNumber)
{
    struct sigaction previous {};
    if (::sigaction(signalNumber, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) {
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
    for (const int signalNumber : kEndingSignals) {
        ::sigaddset(&signals, signalNumber);
    }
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
    for (const int signalNumber : kEndingSignals) {
        HandleUnlessIgnored(signalNumber);
    }
}

} // namespace core
