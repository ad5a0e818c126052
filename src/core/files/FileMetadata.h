// What a new file takes over from the file it replaces: owner and permission
// bits.
#pragma once

#include <sys/stat.h>

namespace core::detail {

// Both best effort: keeping the owner only works for root or the owner's own
// saves (otherwise the file is ours, as if we had created it), and file
// systems without Unix permissions (a FAT stick) refuse both, which must not
// fail a save that a plain write would manage.
void KeepOwnerAndMode(int fd, const struct stat& replaced);

// The bits of a new file: 0666 less the umask, as a plain create gives it.
void SetNewFileMode(int fd);

} // namespace core::detail
