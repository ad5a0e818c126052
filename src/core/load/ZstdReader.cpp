// zstd: frames one after another, skippable frames among them skipped, each
// frame's checksum checked when it has one; the window as large as zstd(1)
// allows by default (ZSTD_d_windowLogMax).
#include "core/load/CompressedInput.h"
#include "core/load/FormatReaders.h"

#include <new>
#include <zstd.h>
#include <zstd_errors.h>

namespace core::detail {

namespace {

class ZstdReader {
public:
    ZstdReader(ByteSource compressed, std::u16string name)
        : m_input(std::move(compressed), std::move(name), "zstd"), m_stream(ZSTD_createDStream())
    {
        if (m_stream == nullptr) {
            throw std::bad_alloc();
        }
    }
    ~ZstdReader() { ZSTD_freeDStream(m_stream); }
    ZstdReader(const ZstdReader&) = delete;
    ZstdReader& operator=(const ZstdReader&) = delete;

    std::size_t Read(char* buffer, std::size_t capacity)
    {
        while (capacity > 0) {
            if (m_input.Available() == 0) {
                m_input.Refill();
            }
            if (m_input.Available() == 0 && !m_pending) {
                if (!m_frameEnded) {
                    m_input.Cut(); // inside a frame, or before any
                }
                return 0;
            }
            ZSTD_inBuffer in{m_input.Next(), m_input.Available(), 0};
            ZSTD_outBuffer out{buffer, capacity, 0};
            const std::size_t hint = ZSTD_decompressStream(m_stream, &out, &in);
            m_input.Take(in.pos);
            if (ZSTD_isError(hint)) {
                if (ZSTD_getErrorCode(hint) == ZSTD_error_memory_allocation) {
                    throw std::bad_alloc();
                }
                m_input.Damaged(ZSTD_getErrorName(hint));
            }
            if (in.pos > 0 || out.pos > 0) {
                // The frame is done and all of it handed out. A call that did
                // nothing speaks of a next frame that has not begun.
                m_frameEnded = hint == 0;
            }
            m_pending = out.pos == out.size;
            if (out.pos > 0) {
                return out.pos;
            }
        }
        return 0;
    }

private:
    CompressedInput m_input;
    ZSTD_DStream* m_stream;
    bool m_frameEnded = false;
    bool m_pending = false; // the output was full: zstd may hold more
};

} // namespace

ByteSource OpenZstd(ByteSource compressed, std::u16string fileName)
{
    return AsByteSource(std::make_shared<ZstdReader>(std::move(compressed), std::move(fileName)));
}

} // namespace core::detail
