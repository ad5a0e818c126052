// bzip2: streams one after another, as bzip2(1) and pbzip2 write them, each
// block's and each stream's CRC checked.
#include "core/load/CompressedInput.h"
#include "core/load/FormatReaders.h"

#include <bzlib.h>
#include <new>

namespace core::detail {

namespace {

class Bzip2Reader {
public:
    Bzip2Reader(ByteSource compressed, std::u16string name)
        : m_input(std::move(compressed), std::move(name), "bzip2")
    {
    }
    ~Bzip2Reader()
    {
        if (m_inStream) {
            BZ2_bzDecompressEnd(&m_stream);
        }
    }
    Bzip2Reader(const Bzip2Reader&) = delete;
    Bzip2Reader& operator=(const Bzip2Reader&) = delete;

    std::size_t Read(char* buffer, std::size_t capacity)
    {
        while (capacity > 0) {
            if (m_input.Available() == 0) {
                m_input.Refill();
            }
            if (!m_inStream) {
                if (m_input.Available() == 0) {
                    if (!m_anyStream) {
                        m_input.Cut();
                    }
                    return 0;
                }
                m_stream = bz_stream{};
                if (BZ2_bzDecompressInit(&m_stream, 0, 0) != BZ_OK) {
                    throw std::bad_alloc();
                }
                m_inStream = true;
                m_anyStream = true;
            }
            const std::size_t available = m_input.Available();
            m_stream.next_in = const_cast<char*>(m_input.Next()); // never written
            m_stream.avail_in = static_cast<unsigned>(std::min<std::size_t>(available, UINT32_MAX));
            m_stream.next_out = buffer;
            m_stream.avail_out = static_cast<unsigned>(std::min<std::size_t>(capacity, UINT32_MAX));
            const int code = BZ2_bzDecompress(&m_stream);
            const std::size_t taken = available - m_stream.avail_in;
            m_input.Take(taken);
            const auto produced = static_cast<std::size_t>(m_stream.next_out - buffer);
            if (code == BZ_STREAM_END) {
                BZ2_bzDecompressEnd(&m_stream);
                m_inStream = false;
            } else if (code == BZ_MEM_ERROR) {
                throw std::bad_alloc();
            } else if (code == BZ_DATA_ERROR_MAGIC) {
                m_input.Damaged("bad magic number");
            } else if (code == BZ_DATA_ERROR) {
                m_input.Damaged("data integrity (CRC) error in data");
            } else if (code != BZ_OK) {
                m_input.Damaged("internal error");
            } else if (produced == 0 && taken == 0 && m_input.Ended()) {
                m_input.Cut(); // the stream's end never came
            }
            if (produced > 0) {
                return produced;
            }
        }
        return 0;
    }

private:
    CompressedInput m_input;
    bz_stream m_stream{};
    bool m_inStream = false;
    bool m_anyStream = false;
};

} // namespace

ByteSource OpenBzip2(ByteSource compressed, std::u16string fileName)
{
    return AsByteSource(std::make_shared<Bzip2Reader>(std::move(compressed), std::move(fileName)));
}

} // namespace core::detail
