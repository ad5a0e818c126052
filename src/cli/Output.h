// Writing to a descriptor that may be a pipe, a terminal or a file: short
// writes are continued, interrupted ones retried, and a descriptor that is not
// ready (non-blocking, EAGAIN) is waited for. Throws core::Error with the
// core's write message and the system's reason on any failure, so success is
// never reported after a lost write; a reader that went away (EPIPE) is told
// apart for a quiet exit.
#pragma once

#include "core/Error.h"
#include "core/files/AtomicFile.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace cli {

// The reader of the pipe has gone (EPIPE). SIGPIPE must be ignored for this.
class BrokenPipe : public core::Error {
public:
    BrokenPipe();
};

class DescriptorWriter final : public core::BufferedSink {
public:
    explicit DescriptorWriter(int fd) : m_fd(fd) {}
    DescriptorWriter(const DescriptorWriter&) = delete;
    DescriptorWriter& operator=(const DescriptorWriter&) = delete;
    ~DescriptorWriter() = default;

private:
    void WriteThrough(std::string_view bytes) override;

    int m_fd;
};

// All bytes, with the same failure rules.
void WriteAll(int fd, std::string_view bytes);

// What the command produces, `size()` bytes from `write`: to standard output, or
// with `output` through the core's safe replacement of that file, whose
// warning (attributes of the old file not kept) goes to standard error. An `output`
// that is a character device or a FIFO (/dev/null, a terminal, a named pipe)
// is opened and written to instead, never created, cut or replaced; one that
// names the file standard output writes to (/dev/stdout redirected to a file)
// is written as standard output.
//
// A failed write throws core::Error with the core's write message followed by
// the system's reason ("Stream-Schreibfehler. No space left on device").
// The size is asked for only where a file is replaced: a pass over a long
// list costs nearly as much as writing it.
void WriteOutput(const std::optional<std::filesystem::path>& output,
                 const std::function<std::uint64_t()>& size, const core::ContentWriter& write);

} // namespace cli
