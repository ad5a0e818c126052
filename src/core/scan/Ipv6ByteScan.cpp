#include "core/scan/Ipv6ByteScan.h"

#include "core/scan/Ipv6Pattern.h"
#include "core/scan/Ipv6ScanKernels.h"

namespace core {

std::size_t ScanIpv6Bytes(std::string_view span, int before, bool moreFollows,
                          std::vector<Ipv6Address>& addresses, std::vector<std::uint64_t>* begins,
                          std::vector<std::uint64_t>* ends)
{
    return detail::Ipv6ScanKernelOf(ChosenScanKernels().level)(
        reinterpret_cast<const unsigned char*>(span.data()), span.size(), before, moreFollows,
        addresses, begins, ends);
}

// --- Ipv6ByteStream -----------------------------------------------------------------

Ipv6ByteStream::Ipv6ByteStream() : m_kernel(detail::Ipv6ScanKernelOf(ChosenScanKernels().level)) {}

std::size_t Ipv6ByteStream::Scan(std::string_view span, int before, bool moreFollows,
                                 std::vector<Ipv6Address>& addresses,
                                 std::vector<std::uint64_t>* begins,
                                 std::vector<std::uint64_t>* ends)
{
    const std::size_t reported = begins != nullptr ? begins->size() : 0;
    const std::size_t reportedEnds = ends != nullptr ? ends->size() : 0;
    const std::size_t resume = m_kernel(reinterpret_cast<const unsigned char*>(span.data()),
                                        span.size(), before, moreFollows, addresses, begins, ends);
    if (begins != nullptr) {
        for (std::size_t i = reported; i < begins->size(); ++i)
            (*begins)[i] += m_base;
    }
    if (ends != nullptr) {
        for (std::size_t i = reportedEnds; i < ends->size(); ++i)
            (*ends)[i] += m_base;
    }
    return resume;
}

void Ipv6ByteStream::Feed(std::string_view piece, bool last, std::vector<Ipv6Address>& addresses,
                          std::vector<std::uint64_t>* begins, std::vector<std::uint64_t>* ends)
{
    // A piece longer than this is scanned where it lies, after the seam of the
    // tail and its first bytes has been scanned in a copy.
    constexpr std::size_t kSeam = kLongestIpv6Token + 18;
    std::string_view rest = m_tail;
    int before = m_before;
    std::size_t resume = 0;
    if (m_tail.size() + piece.size() <= 2 * kSeam) {
        m_tail.append(piece);
        rest = m_tail;
        resume = Scan(rest, before, !last, addresses, begins, ends);
    } else {
        // The seam's resume point lies at least kSeam - kLongestIpv6Token
        // bytes into the piece, so the rest of the piece has its own byte
        // before it.
        const std::size_t tailSize = m_tail.size();
        m_tail.append(piece.substr(0, kSeam));
        const std::size_t seamResume = Scan(m_tail, before, true, addresses, begins, ends);
        const std::size_t from = seamResume - tailSize;
        m_base += seamResume;
        rest = piece.substr(from);
        before = static_cast<unsigned char>(piece[from - 1]);
        resume = Scan(rest, before, !last, addresses, begins, ends);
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
