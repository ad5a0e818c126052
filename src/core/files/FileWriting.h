// Writing a save's bytes to its descriptor and making them durable. Every
// failure throws detail::WriteFailed.
#pragma once

#include "core/files/ByteSink.h"

#include <cstdint>
#include <string>

namespace core::detail {

// The content `write` produces, written to `fd` and flushed; returns its length.
std::uint64_t WriteContent(int fd, const ContentWriter& write);

void SyncFile(int fd);

// Makes a rename in the folder durable; best effort, see the definition.
void SyncDirectory(const std::string& directory);

} // namespace core::detail
