#include "core/scan/ByteScanner.h"

#include "core/scan/ByteScanCandidates.h"

namespace core {

std::size_t ScanStrictBytes(std::string_view span, int before, bool moreFollows,
                            std::vector<AddressKey>& keys, std::vector<std::uint64_t>* begins)
{
    return ChosenScanKernels().scanStrictBytes(reinterpret_cast<const unsigned char*>(span.data()),
                                               span.size(), before, moreFollows, keys, begins);
}

// --- StrictByteStream ----------------------------------------------------------------

void StrictByteStream::Scan(std::string_view span, int before, bool moreFollows, std::uint64_t base,
                            std::vector<AddressKey>& keys, std::vector<std::uint64_t>* begins,
                            std::size_t& resume)
{
    const std::size_t reported = begins != nullptr ? begins->size() : 0;
    resume = m_kernels->scanStrictBytes(reinterpret_cast<const unsigned char*>(span.data()),
                                        span.size(), before, moreFollows, keys, begins);
    if (begins != nullptr) {
        for (std::size_t i = reported; i < begins->size(); ++i)
            (*begins)[i] += base;
    }
}

void StrictByteStream::Feed(std::string_view piece, bool last, std::vector<AddressKey>& keys,
                            std::vector<std::uint64_t>* begins)
{
    // A piece longer than this is scanned where it lies, after the seam of the
    // tail and its first bytes has been scanned in a copy.
    constexpr std::size_t kSeam = 2 * detail::kStartWindow + 2;
    std::string_view rest = m_tail;
    int before = m_before;
    std::size_t resume = 0;
    if (m_tail.size() + piece.size() <= 2 * kSeam) {
        m_tail.append(piece);
        rest = m_tail;
        Scan(rest, before, !last, m_base, keys, begins, resume);
    } else {
        // The seam's resume point lies at least kSeam - kStartWindow bytes
        // into the piece, so the rest of the piece has its own byte before it.
        const std::size_t tailSize = m_tail.size();
        m_tail.append(piece.substr(0, kSeam));
        std::size_t seamResume = 0;
        Scan(m_tail, before, true, m_base, keys, begins, seamResume);
        const std::size_t from = seamResume - tailSize;
        m_base += seamResume;
        rest = piece.substr(from);
        before = static_cast<unsigned char>(piece[from - 1]);
        Scan(rest, before, !last, m_base, keys, begins, resume);
    }
    if (last) {
        Reset();
        return;
    }
    m_before = resume > 0 ? static_cast<unsigned char>(rest[resume - 1]) : before;
    m_base += resume;
    // rest may view m_tail itself.
    m_tail = std::string(rest.substr(resume));
}

} // namespace core
