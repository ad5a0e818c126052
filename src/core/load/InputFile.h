// A name given to the command line as an input: a regular file, or the stream
// it stands for - a FIFO (waited for until a writer opens it), a socket
// (connected to), or standard input or another open descriptor named as
// /dev/stdin, /dev/fd/N or /proc/self/fd/N (the process substitution
// `<(zcat old.log)` gives such a name). A folder, a block device and any
// other character device are refused, so a read can neither hang on a device
// nor run forever. Throws core::Error with the open message.
#pragma once

#include "core/text/TextFile.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace core {

struct InputCheck {
    bool stream = false;
    std::optional<std::uint64_t> size; // of a regular file
};

// What the name stands for, found without reading from it: a FIFO is not
// opened (its writer would take that for its reader), a regular file is
// opened and closed again, so that a name that could not be opened fails
// before anything is read. `name` is what messages call the file
// (FileNameText).
InputCheck CheckInput(const std::filesystem::path& path, const std::u16string& name);

// Opens the name for reading: a regular file, or a stream as above. A FIFO
// waits here for its writer.
FileHandle OpenInput(const std::filesystem::path& path, const std::u16string& name);

// The descriptor that /dev/stdin, /dev/fd/N, /proc/self/fd/N or
// /proc/<this process>/fd/N names; none for any other name.
std::optional<int> NamedDescriptor(const std::filesystem::path& path);

} // namespace core
