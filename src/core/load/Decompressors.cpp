#include "core/load/Decompressors.h"

#include "core/load/FormatReaders.h"
#include "core/load/GzipReader.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <utility>

namespace core {

namespace {

// "BZh", the block size '1' to '9', then the first block's or the stream's
// end marker: "BZh" alone begins words and lines of plain text.
bool IsBzip2Head(std::string_view head)
{
    constexpr std::string_view kBlock("\x31\x41\x59\x26\x53\x59", 6);
    constexpr std::string_view kEnd("\x17\x72\x45\x38\x50\x90", 6);
    return head.size() >= 10 && head[3] >= '1' && head[3] <= '9' &&
           (head.substr(4, 6) == kBlock || head.substr(4, 6) == kEnd);
}

constexpr std::array kDecompressors = {
    Decompressor{kGzipMagic, "gzip", ".gz", "application/gzip", detail::OpenGzip},
    Decompressor{detail::kZstdMagic, "zstd", ".zst", "application/zstd", detail::OpenZstd},
    Decompressor{detail::kXzMagic, "xz", ".xz", "application/x-xz", detail::OpenXz},
    Decompressor{detail::kBzip2Magic, "bzip2", ".bz2", "application/x-bzip2", detail::OpenBzip2, 10,
                 IsBzip2Head},
    Decompressor{detail::kLz4Magic, "lz4", ".lz4", "application/x-lz4", detail::OpenLz4},
};

} // namespace

std::span<const Decompressor> Decompressors()
{
    return kDecompressors;
}

std::string FormatNames()
{
    std::string names;
    for (const Decompressor& format : kDecompressors) {
        names += names.empty() ? "" : ", ";
        names += format.name;
    }
    return names;
}

std::size_t MagicLength()
{
    std::size_t longest = 0;
    for (const Decompressor& format : kDecompressors) {
        longest = std::max(longest, format.HeadLength());
    }
    return longest;
}

const Decompressor* RecogniseFormat(std::string_view head)
{
    for (const Decompressor& format : kDecompressors) {
        if (head.substr(0, format.magic.size()) == format.magic &&
            (format.confirms == nullptr || format.confirms(head))) {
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

void DrainToEnd(const ByteSource& bytes, const std::function<bool()>& stopped)
{
    std::string buffer(std::size_t{1} << 20, '\0');
    while ((!stopped || !stopped()) && bytes(buffer.data(), buffer.size()) > 0) {
    }
}

ByteSource TextBytes(ByteSource raw, std::u16string name, bool* compressed)
{
    std::string head;
    ByteSource bytes = WithHead(std::move(raw), head);
    const Decompressor* format = RecogniseFormat(head);
    if (compressed != nullptr) {
        *compressed = format != nullptr;
    }
    if (format != nullptr) {
        return format->open(std::move(bytes), std::move(name));
    }
    return bytes;
}

} // namespace core
