// Where a save lands: every symbolic link on the way to the name resolved, each
// held to the rule for links in shared folders. Throws detail::CannotCreate.
#pragma once

#include <string>

namespace core::detail {

// The file a save to `path` lands in. The name's own links are followed too,
// since replacing a link would cut the user's link and leave the file it
// names stale. In a sticky folder that others may write (the system's
// temporary folder, a shared upload folder) a link is followed only when it
// belongs to the user running the program or to the folder's owner (the
// kernel's fs.protected_symlinks rule, whatever the system's setting): any
// other may have been planted, and the save is refused with
// kSharedFolderLinkReason.
std::string ResolveLinks(const std::string& path);

// The folder part of a path, "." for a bare name.
std::string DirectoryOf(const std::string& path);

std::string BaseNameOf(const std::string& path);

} // namespace core::detail
