// What the loader's tests read from: a real regular file in memory, and bytes
// handed over in pieces as a pipe or a decompressor hands them over.
#pragma once

#include "core/load/AddressLoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <memory>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

namespace testing_support {

// A real regular file, read from an offset behind `skipped`.
class MemoryFile {
public:
    explicit MemoryFile(const std::string& bytes, const std::string& skipped = {})
        : m_fd(::memfd_create("loader-test", 0))
    {
        const std::string all = skipped + bytes;
        EXPECT_EQ(::write(m_fd, all.data(), all.size()), static_cast<ssize_t>(all.size()));
        EXPECT_EQ(::lseek(m_fd, static_cast<off_t>(skipped.size()), SEEK_SET),
                  static_cast<off_t>(skipped.size()));
    }
    ~MemoryFile() { ::close(m_fd); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// Bytes handed over in pieces of at most `piece`, as a pipe or a decompressor
// would; after `failAfter` bytes the next read fails with `failure`.
inline core::LoadSource::ByteSource Pieces(std::string bytes, std::size_t piece,
                                           std::size_t failAfter = std::string::npos,
                                           std::exception_ptr failure = nullptr)
{
    auto at = std::make_shared<std::size_t>(0);
    return
        [bytes = std::move(bytes), piece, failAfter, failure, at](char* out, std::size_t capacity) {
            if (*at >= failAfter) {
                std::rethrow_exception(failure);
            }
            const std::size_t n =
                std::min({capacity, piece, bytes.size() - *at,
                          failAfter == std::string::npos ? capacity : failAfter - *at});
            std::copy_n(bytes.data() + *at, n, out);
            *at += n;
            return n;
        };
}

} // namespace testing_support
