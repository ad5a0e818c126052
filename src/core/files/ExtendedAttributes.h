// A file's extended attributes (user.*, security.*, trusted.* as far as the
// process may see them, and ACLs as system.posix_acl_access), read whole from
// one file and written to another. Failures are returned, not thrown.
#pragma once

#include <string>
#include <vector>

namespace core::detail {

struct ExtendedAttribute {
    std::string name;
    std::string value;
};

struct AttributeFailure {
    std::string name; // empty: the list of names itself
    int errorNumber;
};

struct ExtendedAttributes {
    std::vector<ExtendedAttribute> attributes;
    std::vector<AttributeFailure> unread;
};

// The attributes of `path`, a link itself not followed. A file system without
// extended attributes has none, which is no failure.
ExtendedAttributes ReadExtendedAttributes(const std::string& path);

// Gives the open file `fd` the attribute; 0 or the error number. One the file
// has already, with the same value (security.selinux, given by the folder),
// is not set again.
int WriteExtendedAttribute(int fd, const ExtendedAttribute& attribute);

} // namespace core::detail
