// The readers of the compressed formats that the decompressors' table
// (Decompressors.cpp) names, one file each: the decompressed bytes of a
// source, with every check the format carries, several streams one after
// another read as one file as their own tools read them. Each throws
// core::Error naming the file (kCompressedDamagedMessage) when the data is
// damaged or cut, std::bad_alloc when its library has no memory; the
// source's own errors pass through. `fileName` stands for the file in
// messages.
#pragma once

#include "core/load/ByteSource.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace core::detail {

ByteSource OpenGzip(ByteSource compressed, std::u16string fileName);
ByteSource OpenZstd(ByteSource compressed, std::u16string fileName);
ByteSource OpenXz(ByteSource compressed, std::u16string fileName);
ByteSource OpenBzip2(ByteSource compressed, std::u16string fileName);
ByteSource OpenLz4(ByteSource compressed, std::u16string fileName);

// The first bytes of a format's streams: a zstd frame (not a skippable one,
// whose magic lz4 shares), an xz stream, a bzip2 stream (the level digit
// follows), an lz4 frame.
inline constexpr std::string_view kZstdMagic = "\x28\xB5\x2F\xFD";
inline constexpr std::string_view kXzMagic{"\xFD\x37\x7A\x58\x5A\x00", 6};
inline constexpr std::string_view kBzip2Magic = "BZh";
inline constexpr std::string_view kLz4Magic = "\x04\x22\x4D\x18";

// A reader as a ByteSource: a std::function must be copyable, the readers
// are not.
template <class Reader> ByteSource AsByteSource(std::shared_ptr<Reader> reader)
{
    return [reader = std::move(reader)](char* buffer, std::size_t capacity) {
        return reader->Read(buffer, capacity);
    };
}

} // namespace core::detail
