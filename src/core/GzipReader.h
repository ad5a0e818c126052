// Reading gzip files as a stream: compressed bytes go in in pieces of any
// size, the decompressed bytes come out in pieces to a consumer, with bounded
// memory whatever the file's size. A file may hold several members one after
// another (logrotate, `cat a.gz b.gz`); each member's CRC-32 and length are
// checked. Throws core::Error naming the file when the data is corrupt or ends
// inside a member, std::bad_alloc when zlib has no memory.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace core {

// The two bytes every gzip member begins with. A file is taken as gzip by
// them, never by its name.
inline constexpr std::string_view kGzipMagic = "\x1F\x8B";

inline constexpr char kGzipDamagedMessage[] =
    "Datei \"%s\" ist beschädigt oder unvollständig (gzip): %s";

inline bool IsGzipHead(std::string_view head)
{
    return head.substr(0, 2) == kGzipMagic;
}

// The decompressed bytes, piece by piece; returns false to stop reading.
using ByteConsumer = std::function<bool(std::string_view)>;

class GzipDecoder {
public:
    // `name` stands for the file in messages (PathText of its path).
    explicit GzipDecoder(std::u16string name);
    ~GzipDecoder();
    GzipDecoder(const GzipDecoder&) = delete;
    GzipDecoder& operator=(const GzipDecoder&) = delete;

    // Inflates the next compressed bytes and hands on what they give. Returns
    // false once the consumer has asked to stop; later calls then do nothing.
    bool Feed(std::string_view compressed, const ByteConsumer& consume);
    // After the last compressed byte: throws when the file ended inside a
    // member (or held no member at all).
    void Finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Reads a gzip file from the descriptor to its end in pieces of at most
// `pieceSize` compressed bytes; `head` holds bytes the caller has already read
// from it (to recognise it) and go first. Read failures carry the loader's
// message for `name`.
void ReadGzipInPieces(int fd, std::u16string_view name, std::size_t pieceSize,
                      const ByteConsumer& consume, std::string_view head = {});

} // namespace core
