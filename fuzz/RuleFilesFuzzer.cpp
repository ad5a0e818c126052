// Target for the files the list rules and the loader read besides logs:
// exclusion lists, earlier export documents and gzip files. Whatever the bytes,
// each reader either gives a result or refuses with a message, and cutting the
// same bytes into pieces (a reader takes a file piece by piece) changes
// neither (expat's wording of an error aside). Exclusion entries are whole CIDR blocks; a gzip file
// is never taken for longer than what it decompresses to. Exclusion lists are read again with a
// line bound short enough for the fuzzer's inputs: that too does not depend on the pieces, and
// where it refuses nothing it reads what the unbounded read does.
//
// Input: one byte of mode, then the file. Mode % 3 picks the reader; mode / 3
// (plus one) is the size of the pieces of the second read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/Error.h"
#include "core/load/GzipReader.h"
#include "core/rules/ExclusionList.h"
#include "core/rules/ExportedAddresses.h"

namespace {

template <class Result> struct Outcome {
    Result result{};
    std::string error; // empty when the read succeeded
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

template <class Parser, class... Args, class Result = decltype(std::declval<Parser&>().Finish())>
Outcome<Result> Read(std::string_view bytes, std::size_t piece, const Args&... args)
{
    try {
        Parser parser(u"fuzz", args...);
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            parser.Feed(bytes.substr(at, piece));
        }
        return {parser.Finish(), {}};
    } catch (const core::Error& e) {
        return {{}, e.what()};
    }
}

// The gzip reader pulls its input; this parser shape lets it run through
// Read like the others.
class GzipParser {
public:
    explicit GzipParser(std::u16string name) : m_name(std::move(name)) {}
    // The source hands the bytes out again in pieces as large as they came.
    void Feed(std::string_view bytes)
    {
        m_compressed.append(bytes);
        m_piece = std::max(m_piece, bytes.size());
    }
    std::string Finish()
    {
        std::size_t at = 0;
        core::GzipReader reader(
            [&](char* buffer, std::size_t capacity) {
                const std::size_t n = std::min({capacity, m_piece, m_compressed.size() - at});
                m_compressed.copy(buffer, n, at);
                at += n;
                return n;
            },
            m_name);
        std::string out;
        char buffer[4096];
        // A bomb is no fault of the reader; stop well before memory runs out.
        while (out.size() < (std::size_t{16} << 20)) {
            const std::size_t got = reader.Read(buffer, sizeof buffer);
            if (got == 0) {
                break;
            }
            out.append(buffer, got);
        }
        return out;
    }

private:
    std::u16string m_name;
    std::string m_compressed;
    std::size_t m_piece = 0;
};

template <class Parser, class... Args>
auto Check(std::string_view bytes, std::size_t piece, const Args&... args)
{
    const auto whole = Read<Parser>(bytes, bytes.size() + 1, args...);
    const auto pieces = Read<Parser>(bytes, piece, args...);
    // Expat may name an error differently when a token is cut (a "syntax
    // error" becomes an "invalid token"); that it refuses must not change.
    constexpr bool kExactMessages = !std::is_same_v<Parser, core::ExportedAddressParser>;
    if (whole.result != pieces.result || whole.error.empty() != pieces.error.empty() ||
        (kExactMessages && whole.error != pieces.error)) {
        std::abort();
    }
    if constexpr (std::is_same_v<Parser, core::ExclusionListParser>) {
        if (whole.error.empty()) {
            for (const core::AddressRange& range : whole.result.ipv4) {
                const std::uint32_t size = range.last - range.first;
                // A CIDR block: its size is a power of two less one, and it
                // begins on a multiple of its size.
                if (range.first > range.last || (size & (size + 1)) != 0 ||
                    (range.first & size) != 0) {
                    std::abort();
                }
            }
            for (const core::Ipv6Range& range : whole.result.ipv6) {
                // The same over 128 bits: the bits that differ are the host
                // bits, all of them clear in the first address and set in the last.
                const std::uint64_t high = range.first.high ^ range.last.high;
                const std::uint64_t low = range.first.low ^ range.last.low;
                if ((high & (high + 1)) != 0 || (high != 0 && low != ~std::uint64_t{0}) ||
                    (low & (low + 1)) != 0 || (range.first.high & high) != 0 ||
                    (range.first.low & low) != 0) {
                    std::abort();
                }
            }
        }
    }
    return whole;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) {
        return 0;
    }
    const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t piece = data[0] / 3 + 1;
    switch (data[0] % 3) {
    case 0: {
        const auto unbounded = Check<core::ExclusionListParser>(file, piece);
        const auto bounded = Check<core::ExclusionListParser>(file, piece, std::size_t{piece + 7});
        if (bounded.error.empty() && bounded.result != unbounded.result) {
            std::abort();
        }
        break;
    }
    case 1:
        Check<core::ExportedAddressParser>(file, piece);
        break;
    default:
        Check<GzipParser>(file, piece);
        break;
    }
    return 0;
}
