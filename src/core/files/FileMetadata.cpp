#include "core/files/FileMetadata.h"

#include <unistd.h>

namespace core::detail {

namespace {

mode_t CurrentUmask()
{
    // umask can only be read by setting it; the program's file work all runs on
    // its one user-interface thread.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

} // namespace

void KeepOwnerAndMode(int fd, const struct stat& replaced)
{
    [[maybe_unused]] const int ownerKept = ::fchown(fd, replaced.st_uid, replaced.st_gid);
    [[maybe_unused]] const int modeSet = ::fchmod(fd, replaced.st_mode & 0777);
}

void SetNewFileMode(int fd)
{
    [[maybe_unused]] const int modeSet = ::fchmod(fd, 0666 & ~CurrentUmask());
}

} // namespace core::detail
