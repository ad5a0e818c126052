// The gzip reader inflated by zlib: the reference that GzipReader (ISA-L) is
// held against in tests and fuzz targets, both reading every input alike -
// the same bytes, or a damaged file. The loader's table uses GzipReader.
// Members one after another, each member's CRC-32 and length checked, zero
// bytes after the last member taken as padding; throws core::Error naming
// the file with zlib's reason, std::bad_alloc when zlib has no memory; the
// source's own errors pass through.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace core {

class ZlibGzipReader {
public:
    // Fills up to `capacity` bytes and returns how many; 0 only at the end.
    using Source = std::function<std::size_t(char* buffer, std::size_t capacity)>;

    // `name` stands for the file in messages (PathText of its path).
    ZlibGzipReader(Source compressed, std::u16string name);
    ~ZlibGzipReader();
    ZlibGzipReader(const ZlibGzipReader&) = delete;
    ZlibGzipReader& operator=(const ZlibGzipReader&) = delete;

    // The next decompressed bytes, up to `capacity`; 0 only once the last
    // member (and any padding) has ended with the source.
    std::size_t Read(char* buffer, std::size_t capacity);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace core
