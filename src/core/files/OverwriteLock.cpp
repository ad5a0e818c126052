#include "core/files/OverwriteLock.h"

#include "core/Messages.h"
#include "core/files/SaveFailure.h"

#include <cerrno>
#include <chrono>
#include <string>
#include <sys/file.h>
#include <thread>

namespace core::detail {

namespace {

constexpr std::chrono::milliseconds kLockRetry{10};

} // namespace

void LockForOverwrite(int fd)
{
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(kOverwriteLockWaitSeconds);
    // Tried without blocking: a blocking wait could not end at the deadline.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) {
            continue;
        }
        // ENOLCK (NFS without its lock service), EINVAL or EOPNOTSUPP (a file
        // system without locks): nothing to exclude the others with, and no
        // reason to refuse a save that worked before.
        if (errno != EWOULDBLOCK) {
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            throw CannotCreate{
                EWOULDBLOCK,
                FormatMessage(kFileLockedReason, {std::to_string(kOverwriteLockWaitSeconds)})};
        }
        std::this_thread::sleep_for(kLockRetry);
    }
}

} // namespace core::detail
