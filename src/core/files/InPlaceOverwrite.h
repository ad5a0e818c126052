// The save of a writable file in a folder that takes no new files (a drop
// folder): the file cannot be replaced, so its bytes are overwritten. Throws
// detail::CannotCreate (file untouched) and detail::WriteFailed.
#pragma once

#include "core/files/ByteSink.h"

#include <cstdint>
#include <string>

namespace core::detail {

// Not atomic: the old bytes are overwritten. The lock keeps other saves of
// this kind out until the file is complete, the reservation keeps a full disk
// from cutting the new content short, held signals keep an interrupt from
// doing so; only a SIGKILL or a power loss during the overwrite can.
void OverwriteInPlace(const std::string& target, std::uint64_t size, const ContentWriter& write);

} // namespace core::detail
