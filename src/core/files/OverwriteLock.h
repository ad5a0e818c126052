// Saves that overwrite one file in place take turns: each holds an advisory
// lock (flock) on the file from before its reservation until it has closed it.
// Throws detail::CannotCreate when the lock stays taken.
#pragma once

namespace core::detail {

// How long a save waits for another's overwrite, in seconds.
inline constexpr int kOverwriteLockWaitSeconds = 5;

// Takes the lock on the open file `fd`; closing the descriptor lets it go.
// Another save's lock is waited for, trying again every few milliseconds, for
// kOverwriteLockWaitSeconds; then kFileLockedReason. A file system without
// locks leaves the save as it was before there were any.
void LockForOverwrite(int fd);

} // namespace core::detail
