// Opening the sources of a load: every file is opened before anything is
// read, so that a name that cannot be opened fails the load before any work;
// a regular file's size counts for the progress; and each source is
// recognised by its first bytes as text or as one of the compressed formats
// (Decompressors.h). Throws core::Error with the open's message.
#pragma once

#include "core/load/AddressLoader.h"
#include "core/load/ChunkReader.h"
#include "core/load/Decompressors.h"
#include "core/text/TextFile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace core::detail {

// A source ready to be read: files are opened before anything is read, so a
// name that cannot be opened fails the load before any work.
struct OpenSource {
    const LoadSource* source;
    std::optional<FileHandle> file;
    int fd = -1;
    std::u16string name;
    std::optional<std::uint64_t> size; // of a regular file, from its offset on
    // Set where the source is read as a stream: a pipe or a stream source
    // (its first bytes, read to recognise it, are handed out again), and any
    // compressed file (its compressed bytes).
    ByteSource bytes;
    const Decompressor* format = nullptr; // none: text
    bool Compressed() const { return format != nullptr; }
};

std::vector<OpenSource> OpenAll(const std::vector<LoadSource>& sources);

// Called in a catch block. In a load of several files the decoding fault,
// whose text names no file, is said to be in its file; a load of one file
// keeps the bare text.
[[noreturn]] void RethrowNamingFile(const OpenSource& o, bool severalFiles);

} // namespace core::detail
