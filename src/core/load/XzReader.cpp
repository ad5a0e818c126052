// xz: streams one after another with the stream padding xz allows between
// and after them, each block's integrity check (CRC-32, CRC-64, SHA-256) as
// the stream declares it; no memory limit, as xz(1) sets none by default.
#include "core/load/CompressedInput.h"
#include "core/load/FormatReaders.h"

#include <algorithm>
#include <cstdint>
#include <lzma.h>
#include <new>

namespace core::detail {

namespace {

// xz(1)'s words for liblzma's codes.
const char* Reason(lzma_ret code)
{
    switch (code) {
    case LZMA_FORMAT_ERROR:
        return "File format not recognized";
    case LZMA_OPTIONS_ERROR:
        return "Unsupported options";
    case LZMA_DATA_ERROR:
        return "Compressed data is corrupt";
    case LZMA_BUF_ERROR:
        return "unexpected end of file";
    case LZMA_MEMLIMIT_ERROR:
        return "Memory usage limit reached";
    default:
        return "Internal error (bug)";
    }
}

constexpr std::size_t kOutputPiece = std::size_t{64} << 10;

class XzReader {
public:
    XzReader(ByteSource compressed, std::u16string name)
        : m_input(std::move(compressed), std::move(name), "xz")
    {
        if (lzma_stream_decoder(&m_stream, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK) {
            throw std::bad_alloc();
        }
    }
    ~XzReader() { lzma_end(&m_stream); }
    XzReader(const XzReader&) = delete;
    XzReader& operator=(const XzReader&) = delete;

    std::size_t Read(char* buffer, std::size_t capacity)
    {
        // liblzma copies from its dictionary into the output: in pieces that
        // stay in the cache it decodes a tenth faster (measured on 1 GiB).
        capacity = std::min(capacity, kOutputPiece);
        while (capacity > 0 && !m_ended) {
            if (m_input.Available() == 0) {
                m_input.Refill();
            }
            const std::size_t available = m_input.Available();
            m_stream.next_in = reinterpret_cast<const std::uint8_t*>(m_input.Next());
            m_stream.avail_in = available;
            m_stream.next_out = reinterpret_cast<std::uint8_t*>(buffer);
            m_stream.avail_out = capacity;
            // LZMA_FINISH once the source has ended: only then may the last
            // stream end (another could follow).
            const lzma_ret code = lzma_code(&m_stream, m_input.Ended() ? LZMA_FINISH : LZMA_RUN);
            m_input.Take(available - m_stream.avail_in);
            const std::size_t produced = capacity - m_stream.avail_out;
            if (code == LZMA_STREAM_END) {
                m_ended = true;
            } else if (code == LZMA_MEM_ERROR) {
                throw std::bad_alloc();
            } else if (code != LZMA_OK) {
                m_input.Damaged(Reason(code));
            }
            if (produced > 0) {
                return produced;
            }
        }
        return 0;
    }

private:
    CompressedInput m_input;
    lzma_stream m_stream = LZMA_STREAM_INIT;
    bool m_ended = false;
};

} // namespace

ByteSource OpenXz(ByteSource compressed, std::u16string fileName)
{
    return AsByteSource(std::make_shared<XzReader>(std::move(compressed), std::move(fileName)));
}

} // namespace core::detail
