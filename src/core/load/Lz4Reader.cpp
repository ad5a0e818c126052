// lz4: frames one after another (the frame format; skippable frames among
// them skipped), each block's and the content's checksum checked when the
// frame has them.
#include "core/load/CompressedInput.h"
#include "core/load/FormatReaders.h"

#include <lz4frame.h>
#include <new>
#include <string_view>

namespace core::detail {

namespace {

class Lz4Reader {
public:
    Lz4Reader(ByteSource compressed, std::u16string name)
        : m_input(std::move(compressed), std::move(name), "lz4")
    {
        if (LZ4F_isError(LZ4F_createDecompressionContext(&m_context, LZ4F_VERSION))) {
            throw std::bad_alloc();
        }
    }
    ~Lz4Reader() { LZ4F_freeDecompressionContext(m_context); }
    Lz4Reader(const Lz4Reader&) = delete;
    Lz4Reader& operator=(const Lz4Reader&) = delete;

    std::size_t Read(char* buffer, std::size_t capacity)
    {
        while (capacity > 0) {
            if (m_input.Available() == 0) {
                m_input.Refill();
            }
            if (m_input.Available() == 0 && !m_pending) {
                if (!m_frameEnded) {
                    m_input.Cut();
                }
                return 0;
            }
            std::size_t taken = m_input.Available();
            std::size_t produced = capacity;
            const std::size_t hint =
                LZ4F_decompress(m_context, buffer, &produced, m_input.Next(), &taken, nullptr);
            m_input.Take(taken);
            if (LZ4F_isError(hint)) {
                std::string_view reason = LZ4F_getErrorName(hint);
                if (reason.starts_with("ERROR_")) {
                    reason.remove_prefix(6);
                }
                if (reason == "allocation_failed") {
                    throw std::bad_alloc();
                }
                m_input.Damaged(reason);
            }
            if (taken > 0 || produced > 0) {
                m_frameEnded = hint == 0; // as for zstd (ZstdReader.cpp)
            }
            m_pending = produced == capacity;
            if (produced > 0) {
                return produced;
            }
        }
        return 0;
    }

private:
    CompressedInput m_input;
    LZ4F_dctx* m_context = nullptr;
    bool m_frameEnded = false;
    bool m_pending = false;
};

} // namespace

ByteSource OpenLz4(ByteSource compressed, std::u16string fileName)
{
    return AsByteSource(std::make_shared<Lz4Reader>(std::move(compressed), std::move(fileName)));
}

} // namespace core::detail
