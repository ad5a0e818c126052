#include "core/load/ZlibGzipReader.h"

#include "core/Error.h"
#include "core/Messages.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <zlib.h>

namespace core {

namespace {

// zlib's own texts ("incorrect data check" for a CRC, "incorrect length
// check" for ISIZE, ...) are what a user searching the web finds help for.
[[noreturn]] void ThrowDamaged(std::u16string_view name, std::string_view reason)
{
    throw Error(DamagedText(name, "gzip", reason));
}

// 15 window bits plus 16: a gzip wrapper only, whose trailer inflate checks.
constexpr int kGzipWindowBits = 15 + 16;

constexpr std::size_t kInputSize = std::size_t{128} << 10;

} // namespace

struct ZlibGzipReader::State {
    Source source;
    std::u16string name;
    z_stream stream{};
    std::string input = std::string(kInputSize, '\0');
    bool sourceEnded = false;
    bool inMember = false;  // a member has begun and not yet ended
    bool anyMember = false; // at least one member has begun
    bool padding = false;   // zero bytes after the last member

    State(Source compressed, std::u16string fileName)
        : source(std::move(compressed)), name(std::move(fileName))
    {
        if (inflateInit2(&stream, kGzipWindowBits) != Z_OK) {
            throw std::bad_alloc();
        }
    }
    ~State() { inflateEnd(&stream); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    [[noreturn]] void Fail(int code)
    {
        if (code == Z_MEM_ERROR) {
            throw std::bad_alloc();
        }
        ThrowDamaged(name, stream.msg != nullptr ? stream.msg : zError(code));
    }

    void Refill()
    {
        const std::size_t got = source(input.data(), input.size());
        if (got == 0) {
            sourceEnded = true;
            return;
        }
        // zlib's interface is not const-correct; it never writes the input.
        stream.next_in = reinterpret_cast<Bytef*>(input.data());
        stream.avail_in = static_cast<uInt>(got);
    }
};

ZlibGzipReader::ZlibGzipReader(Source compressed, std::u16string name)
    : m_state(std::make_unique<State>(std::move(compressed), std::move(name)))
{
}

ZlibGzipReader::~ZlibGzipReader() = default;

std::size_t ZlibGzipReader::Read(char* buffer, std::size_t capacity)
{
    State& s = *m_state;
    z_stream& z = s.stream;
    while (capacity > 0) {
        if (z.avail_in == 0 && !s.sourceEnded) {
            s.Refill();
        }
        if (s.sourceEnded && z.avail_in == 0 && !s.inMember) {
            if (!s.anyMember) {
                ThrowDamaged(s.name, "unexpected end of file"); // not even a header
            }
            return 0;
        }
        if (!s.inMember && s.anyMember && (s.padding || *z.next_in == 0)) {
            // Zero bytes after the last member, to the end: padding.
            s.padding = true;
            if (std::any_of(z.next_in, z.next_in + z.avail_in, [](Bytef b) { return b != 0; })) {
                ThrowDamaged(s.name, "incorrect header check");
            }
            z.avail_in = 0;
            continue;
        }
        if (!s.inMember) {
            // Another member follows the one that ended: a fresh header,
            // its own CRC and length.
            if (s.anyMember && inflateReset(&z) != Z_OK) {
                s.Fail(Z_STREAM_ERROR);
            }
            s.inMember = true;
            s.anyMember = true;
        }
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = static_cast<uInt>(std::min<std::size_t>(capacity, UINT32_MAX));
        const int code = inflate(&z, Z_NO_FLUSH);
        const auto produced =
            static_cast<std::size_t>(reinterpret_cast<char*>(z.next_out) - buffer);
        if (code == Z_STREAM_END) {
            s.inMember = false; // the trailer is checked: CRC and length agree
        } else if (code == Z_BUF_ERROR) {
            // No progress: fine while more input can come.
            if (z.avail_in == 0 && s.sourceEnded) {
                ThrowDamaged(s.name, "unexpected end of file");
            }
            if (z.avail_in > 0) {
                s.Fail(code); // cannot happen with room for output; never spin
            }
        } else if (code != Z_OK) {
            s.Fail(code == Z_NEED_DICT ? Z_DATA_ERROR : code);
        }
        if (produced > 0) {
            return produced;
        }
    }
    return 0;
}

} // namespace core
