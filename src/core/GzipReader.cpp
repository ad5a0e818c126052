#include "core/GzipReader.h"

#include "core/Error.h"
#include "core/MessageText.h"
#include "core/TextDecoder.h"
#include "core/Utf.h"

#include <new>
#include <string>
#include <zlib.h>

namespace core {

namespace {

// zlib's own texts ("incorrect data check" for a CRC, "incorrect length
// check" for ISIZE, ...) are what a user searching the web finds help for.
[[noreturn]] void ThrowDamaged(std::u16string_view name, std::string_view reason)
{
    throw Error(FormatMessage(kGzipDamagedMessage, {ToUtf8(name), reason}));
}

// 15 window bits plus 16: a gzip wrapper only, whose trailer inflate checks.
constexpr int kGzipWindowBits = 15 + 16;

} // namespace

struct GzipDecoder::State {
    std::u16string name;
    z_stream stream{};
    std::string out = std::string(kReadPieceSize, '\0');
    bool inMember = false;  // a member has begun and not yet ended
    bool anyMember = false; // at least one member has begun
    bool stopped = false;

    explicit State(std::u16string fileName) : name(std::move(fileName))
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
};

GzipDecoder::GzipDecoder(std::u16string name) : m_state(std::make_unique<State>(std::move(name))) {}

GzipDecoder::~GzipDecoder() = default;

bool GzipDecoder::Feed(std::string_view compressed, const ByteConsumer& consume)
{
    State& s = *m_state;
    z_stream& z = s.stream;
    // zlib's interface is not const-correct; it never writes the input.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    z.avail_in = static_cast<uInt>(compressed.size());
    while (!s.stopped) {
        if (!s.inMember) {
            if (z.avail_in == 0) {
                break;
            }
            if (s.anyMember && inflateReset(&z) != Z_OK) {
                // Another member follows the one that ended: a fresh header,
                // its own CRC and length.
                s.Fail(Z_STREAM_ERROR);
            }
            s.inMember = true;
            s.anyMember = true;
        }
        z.next_out = reinterpret_cast<Bytef*>(s.out.data());
        z.avail_out = static_cast<uInt>(s.out.size());
        const int code = inflate(&z, Z_NO_FLUSH);
        const std::size_t produced = s.out.size() - z.avail_out;
        if (code != Z_OK && code != Z_STREAM_END && code != Z_BUF_ERROR) {
            s.Fail(code == Z_NEED_DICT ? Z_DATA_ERROR : code);
        }
        if (code == Z_STREAM_END) {
            s.inMember = false; // the trailer is checked: CRC and length agree
        }
        if (produced > 0 && !consume(std::string_view(s.out.data(), produced))) {
            s.stopped = true;
        }
        // A full output buffer may leave output pending inside zlib even when
        // all input is taken; otherwise the input is used up.
        if ((z.avail_out != 0 && z.avail_in == 0) || (code == Z_BUF_ERROR && produced == 0)) {
            break;
        }
    }
    return !s.stopped;
}

void GzipDecoder::Finish()
{
    const State& s = *m_state;
    if (!s.stopped && (s.inMember || !s.anyMember)) {
        ThrowDamaged(s.name, "unexpected end of file");
    }
}

void ReadGzipInPieces(int fd, std::u16string_view name, std::size_t pieceSize,
                      const ByteConsumer& consume, std::string_view head)
{
    GzipDecoder decoder{std::u16string(name)};
    if (!decoder.Feed(head, consume)) {
        return;
    }
    bool more = true;
    ReadInPieces(fd, name, pieceSize, [&](std::string_view bytes) {
        more = decoder.Feed(bytes, consume);
        return more;
    });
    if (more) {
        decoder.Finish();
    }
}

} // namespace core
