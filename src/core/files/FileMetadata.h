// What a new file takes over from the file it replaces: owner, permission
// bits, extended attributes and ACLs, as editors that save safely do. Owner
// and bits go on before the content is written, the attributes after it,
// since a write takes security.capability away.
#pragma once

#include "core/files/ExtendedAttributes.h"

#include <string>
#include <string_view>
#include <sys/stat.h>

namespace core::detail {

class FileMetadata {
public:
    // Read from `path`, the file to be replaced, whose stat is `info`.
    FileMetadata(const std::string& path, const struct stat& info);

    // Both best effort: keeping the owner only works for root or the owner's
    // own saves (otherwise the file is ours, as if we had created it), and
    // file systems without Unix permissions (a FAT stick) refuse both, which
    // must not fail a save that a plain write would manage. A file with an
    // ACL first gets the bits that give its group what the ACL gives it, not
    // the ACL's mask: the mask only comes back with the ACL.
    void KeepOwnerAndMode(int fd);

    // The extended attributes, ACLs last (setting the bits would change their
    // mask). Returns what was not kept, each name with the system's reason
    // ("user.origin: Operation not supported"), empty when all was. Throws
    // CannotCreate with kAttributesNotKeptReason when something was not kept
    // and the permission bits were not either: the file would be open wider
    // than the one it replaces.
    std::string KeepAttributes(int fd) const;

private:
    struct stat m_info;
    ExtendedAttributes m_attributes;
    bool m_modeKept = false;
};

// The bits of a new file: 0666 less the umask, as a plain create gives it.
void SetNewFileMode(int fd);

// What an access ACL (system.posix_acl_access's value) gives the file's own
// group, as permission bits (0-7): its entry as far as the mask lets it
// through; nothing for an ACL that cannot be read.
mode_t OwningGroupBits(std::string_view acl);

} // namespace core::detail
