// Decoding a file's bytes the way the list is loaded: byte-order mark, strict
// UTF-8, UTF-16 in either byte order, otherwise Windows-1252; the text ends at
// its first NUL. Throws core::Error (kNoMappingMessage) for ill-formed UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace core {

enum class TextEncoding { Ansi, Utf8, Utf16Le, Utf16Be };

struct EncodingMark {
    TextEncoding encoding;
    std::size_t size; // bytes of the mark, skipped before the text
};

// The mark table, first match wins. `head` is the file's first bytes, at least
// three of them unless the file is shorter.
EncodingMark DetectEncoding(std::string_view head);

// Bytes per code unit: 2 for UTF-16, else 1.
std::size_t UnitSize(TextEncoding encoding);

// The whole content of a file, decoded and cut at the first NUL.
std::u16string DecodeText(std::string_view bytes);

// DecodeText for a file that arrives in pieces of any size: a mark, a UTF-8
// sequence or a UTF-16 code unit may be split anywhere. Feed() throws as soon
// as ill-formed UTF-8 is seen, Finish() when the file ends inside a sequence.
class TextStreamDecoder {
public:
    // Finds the encoding from the mark at the beginning of the bytes.
    TextStreamDecoder() = default;
    // Decodes bytes that follow the mark (or stand anywhere behind it) in the
    // given encoding; no mark is looked for. A UTF-16 piece may end in an odd
    // byte, which Finish ignores.
    explicit TextStreamDecoder(TextEncoding encoding);

    // Appends the text decoded from the next bytes of the file to `out`.
    void Feed(std::string_view bytes, std::u16string& out);
    // After the last piece.
    void Finish(std::u16string& out);
    // True once the text has ended at a NUL.
    bool Ended() const { return m_ended; }
    // True once later bytes can change neither the text nor the outcome, so
    // a reader may stop. UTF-8 behind a NUL still has to be checked.
    bool Done() const;

private:
    enum class State { Undecided, Decided, Given };

    void Decide(bool final, std::u16string& out);
    void Decode(const unsigned char* bytes, std::size_t size, std::u16string& out);
    void DecodeUtf8(const unsigned char* bytes, std::size_t size, std::u16string& out);
    // Completes the UTF-8 sequence the last piece cut off, if these bytes
    // hold the rest of it; returns how many of them it took.
    std::size_t CompletePendingUtf8(const unsigned char* bytes, std::size_t size, char16_t*& out);
    void DecodeUtf16(const unsigned char* bytes, std::size_t size, std::u16string& out);
    void DecodeAnsi(const unsigned char* bytes, std::size_t size, std::u16string& out);
    char16_t* StoreUnits(const unsigned char* bytes, std::size_t units, char16_t* out) const;

    State m_state = State::Undecided;
    TextEncoding m_encoding = TextEncoding::Ansi;
    unsigned char m_head[3] = {};
    std::size_t m_headSize = 0;
    // A UTF-8 sequence or UTF-16 code unit that the last piece cut off.
    unsigned char m_pending[4] = {};
    std::size_t m_pendingSize = 0;
    std::uint64_t m_bytesAfterMark = 0;
    bool m_ended = false;
};

} // namespace core
