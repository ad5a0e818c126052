#include "core/load/Decompressors.h"

#include "core/load/GzipReader.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

namespace core {

namespace {

ByteSource OpenGzip(ByteSource compressed, std::u16string fileName)
{
    // A std::function must be copyable; the reader is not.
    auto reader = std::make_shared<GzipReader>(std::move(compressed), std::move(fileName));
    return [reader](char* buffer, std::size_t capacity) { return reader->Read(buffer, capacity); };
}

constexpr std::array kDecompressors = {
    Decompressor{kGzipMagic, "gzip", OpenGzip},
};

} // namespace

std::span<const Decompressor> Decompressors()
{
    return kDecompressors;
}

std::size_t MagicLength()
{
    std::size_t longest = 0;
    for (const Decompressor& format : kDecompressors) {
        longest = std::max(longest, format.magic.size());
    }
    return longest;
}

const Decompressor* RecogniseFormat(std::string_view head)
{
    for (const Decompressor& format : kDecompressors) {
        if (head.substr(0, format.magic.size()) == format.magic) {
            return &format;
        }
    }
    return nullptr;
}

ByteSource WithHead(ByteSource rest, std::string& head)
{
    head.resize(MagicLength());
    std::size_t got = 0;
    while (got < head.size()) {
        const std::size_t n = rest(head.data() + got, head.size() - got);
        if (n == 0) {
            break;
        }
        got += n;
    }
    head.resize(got);
    return [rest = std::move(rest), head, at = std::size_t{0}](char* buffer,
                                                               std::size_t capacity) mutable {
        if (at < head.size()) {
            const std::size_t n = std::min(capacity, head.size() - at);
            head.copy(buffer, n, at);
            at += n;
            return n;
        }
        return rest(buffer, capacity);
    };
}

ByteSource TextBytes(ByteSource raw, std::u16string name)
{
    std::string head;
    ByteSource bytes = WithHead(std::move(raw), head);
    if (const Decompressor* format = RecogniseFormat(head)) {
        return format->open(std::move(bytes), std::move(name));
    }
    return bytes;
}

} // namespace core
