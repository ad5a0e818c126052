// Reading gzip files as a stream (the gzip entry of the decompressors' table),
// inflated by ISA-L: the reader pulls compressed bytes from a source in pieces
// and hands out the decompressed bytes in pieces, with bounded memory whatever
// the file's size, so the loader reads them like any file's bytes. A file may
// hold several members one after another (logrotate, `cat a.gz b.gz`); each
// member's header, CRC-32 and length are checked, and zero bytes after the
// last member are padding, as gzip and zcat take them. Throws core::Error
// naming the file when the data is corrupt or ends inside a member, with
// zlib's texts for what zlib would say too (ZlibGzipReader.h is the
// reference it is tested against); the source's own errors pass through.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace core {

// The two bytes every gzip member begins with. A file is taken as gzip by
// them, never by its name (core/load/Decompressors.h).
inline constexpr std::string_view kGzipMagic = "\x1F\x8B";

class GzipReader {
public:
    // Fills up to `capacity` bytes and returns how many; 0 only at the end.
    using Source = std::function<std::size_t(char* buffer, std::size_t capacity)>;

    // `name` stands for the file in messages (PathText of its path).
    GzipReader(Source compressed, std::u16string name);
    ~GzipReader();
    GzipReader(const GzipReader&) = delete;
    GzipReader& operator=(const GzipReader&) = delete;

    // The next decompressed bytes, up to `capacity`; 0 only once the last
    // member (and any padding) has ended with the source. Throws when the
    // source ends inside a member (or before any member).
    std::size_t Read(char* buffer, std::size_t capacity);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace core
