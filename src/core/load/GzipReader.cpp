#include "core/load/GzipReader.h"

#include "core/load/CompressedInput.h"
#include "core/load/FormatReaders.h"

#include <algorithm>
#include <cstdint>
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

namespace core {

namespace {

// The header's flags (RFC 1952).
constexpr unsigned kHeaderCrc = 0x02;
constexpr unsigned kExtra = 0x04;
constexpr unsigned kName = 0x08;
constexpr unsigned kComment = 0x10;
constexpr unsigned kReserved = 0xE0;
constexpr unsigned kDeflate = 8;

// The most one call inflates: ISA-L checks the CRC of what it wrote at the
// end of each call, fastest while those bytes are still in the cache.
constexpr std::size_t kMostOut = std::size_t{256} << 10;

enum class Phase { BetweenMembers, Body, Trailer, Padding, End };

} // namespace

struct GzipReader::State {
    detail::CompressedInput input;
    inflate_state inflate{};
    Phase phase = Phase::BetweenMembers;
    bool anyMember = false;
    // The trailer's bytes that ISA-L had already taken into its bit buffer.
    unsigned char trailer[8]{};
    std::size_t trailerHeld = 0;

    State(Source compressed, std::u16string name)
        : input(std::move(compressed), std::move(name), "gzip")
    {
        isal_inflate_init(&inflate);
    }

    // A member's header, checked as zlib checks it and with its messages.
    void ReadHeader()
    {
        unsigned char header[10];
        std::uint32_t crc = 0;
        const auto take = [&](unsigned char* bytes, std::size_t n) {
            for (std::size_t i = 0; i < n; ++i) {
                bytes[i] = input.TakeByte();
            }
            crc = crc32_gzip_refl(crc, bytes, n);
        };
        take(header, 2);
        if (header[0] != 0x1F || header[1] != 0x8B) {
            input.Damaged("incorrect header check");
        }
        take(header + 2, 2);
        if (header[2] != kDeflate) {
            input.Damaged("unknown compression method");
        }
        const unsigned flags = header[3];
        if ((flags & kReserved) != 0) {
            input.Damaged("unknown header flags set");
        }
        take(header + 4, 6); // time, extra flags, system
        if ((flags & kExtra) != 0) {
            unsigned char length[2];
            take(length, 2);
            for (unsigned n = length[0] | (unsigned{length[1]} << 8); n > 0; --n) {
                unsigned char byte;
                take(&byte, 1);
            }
        }
        for (const unsigned field : {kName, kComment}) {
            if ((flags & field) != 0) {
                for (unsigned char byte = 1; byte != 0;) {
                    take(&byte, 1);
                }
            }
        }
        if ((flags & kHeaderCrc) != 0) {
            const unsigned want = crc & 0xFFFF;
            const unsigned low = input.TakeByte();
            const unsigned got = low | (unsigned{input.TakeByte()} << 8);
            if (got != want) {
                input.Damaged("header crc mismatch");
            }
        }
    }

    // Inflates into `buffer`; returns how many bytes it wrote.
    std::size_t Inflate(char* buffer, std::size_t capacity)
    {
        if (input.Available() == 0) {
            input.Refill();
        }
        const std::size_t available = input.Available();
        // ISA-L's interface is not const-correct; it never writes the input.
        inflate.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(input.Next()));
        inflate.avail_in = static_cast<std::uint32_t>(std::min<std::size_t>(available, UINT32_MAX));
        inflate.next_out = reinterpret_cast<std::uint8_t*>(buffer);
        inflate.avail_out = static_cast<std::uint32_t>(std::min(capacity, kMostOut));
        const int code = isal_inflate(&inflate);
        const std::size_t taken = available - inflate.avail_in;
        input.Take(taken);
        const auto produced =
            static_cast<std::size_t>(reinterpret_cast<char*>(inflate.next_out) - buffer);
        switch (code) {
        case ISAL_DECOMP_OK:
        case ISAL_END_INPUT:
        case ISAL_OUT_OVERFLOW:
            break;
        case ISAL_INVALID_LOOKBACK:
            input.Damaged("invalid distance too far back");
        case ISAL_INVALID_SYMBOL:
            input.Damaged("invalid code");
        default:
            input.Damaged("invalid block");
        }
        if (inflate.block_state == ISAL_BLOCK_FINISH) {
            // The deflate data has ended. ISA-L may have read some of the
            // trailer into its bit buffer already: the bits of the last
            // byte of the data, then whole bytes.
            const int bits = inflate.read_in_length;
            std::uint64_t held = inflate.read_in >> (bits % 8);
            trailerHeld = std::min<std::size_t>(static_cast<std::size_t>(bits / 8), sizeof trailer);
            for (std::size_t i = 0; i < trailerHeld; ++i, held >>= 8) {
                trailer[i] = static_cast<unsigned char>(held);
            }
            phase = Phase::Trailer;
        } else if (produced == 0 && taken == 0) {
            // Nothing done with the bytes there are: ISA-L wants more.
            if (!input.Refill()) {
                input.Cut();
            }
            if (input.Available() == available) {
                input.Damaged("invalid block"); // never spin on a full buffer
            }
        }
        return produced;
    }

    void CheckTrailer()
    {
        for (std::size_t i = trailerHeld; i < sizeof trailer; ++i) {
            trailer[i] = input.TakeByte();
        }
        const auto word = [&](std::size_t at) {
            return std::uint32_t{trailer[at]} | (std::uint32_t{trailer[at + 1]} << 8) |
                   (std::uint32_t{trailer[at + 2]} << 16) | (std::uint32_t{trailer[at + 3]} << 24);
        };
        if (word(0) != inflate.crc) {
            input.Damaged("incorrect data check");
        }
        if (word(4) != inflate.total_out) { // both modulo 2^32
            input.Damaged("incorrect length check");
        }
        phase = Phase::BetweenMembers;
    }

    // Zero bytes to the end of the file after the last member.
    void SkipPadding()
    {
        while (input.Any()) {
            const char* bytes = input.Next();
            const std::size_t n = input.Available();
            const auto* other = std::find_if(bytes, bytes + n, [](char c) { return c != 0; });
            if (other != bytes + n) {
                input.Damaged("incorrect header check");
            }
            input.Take(n);
        }
        phase = Phase::End;
    }
};

GzipReader::GzipReader(Source compressed, std::u16string name)
    : m_state(std::make_unique<State>(std::move(compressed), std::move(name)))
{
}

GzipReader::~GzipReader() = default;

std::size_t GzipReader::Read(char* buffer, std::size_t capacity)
{
    State& s = *m_state;
    while (capacity > 0) {
        switch (s.phase) {
        case Phase::BetweenMembers:
            if (!s.input.Any()) {
                if (!s.anyMember) {
                    s.input.Cut(); // not even a header
                }
                s.phase = Phase::End;
                break;
            }
            if (s.anyMember && *s.input.Next() == 0) {
                s.phase = Phase::Padding;
                break;
            }
            s.ReadHeader();
            isal_inflate_reset(&s.inflate);
            s.inflate.crc_flag = ISAL_GZIP_NO_HDR; // the CRC of the output, checked here
            s.anyMember = true;
            s.phase = Phase::Body;
            break;
        case Phase::Body:
            if (const std::size_t produced = s.Inflate(buffer, capacity)) {
                return produced;
            }
            break;
        case Phase::Trailer:
            s.CheckTrailer();
            break;
        case Phase::Padding:
            s.SkipPadding();
            break;
        case Phase::End:
            return 0;
        }
    }
    return 0;
}

} // namespace core

namespace core::detail {

ByteSource OpenGzip(ByteSource compressed, std::u16string fileName)
{
    return AsByteSource(std::make_shared<GzipReader>(std::move(compressed), std::move(fileName)));
}

} // namespace core::detail
