// Opening a source: the compressed formats the loader reads, one table
// entry each, recognised by the first bytes of a source and never by its
// name. A new format is one more entry in Decompressors() and its reader
// (FormatReaders.h). Text that is not
// compressed passes as it is. The readers throw core::Error naming the file
// when its data is damaged; the source's own errors pass through.
#pragma once

#include "core/load/ByteSource.h"

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace core {

struct Decompressor {
    std::string_view magic; // the bytes every stream of the format begins with
    std::string_view name;  // the format in messages
    // The usual ending of its files' names (the open dialog's filter) and
    // its MIME type (the desktop entry's); neither is used to recognise it.
    std::string_view extension;
    std::string_view mimeType;
    // The decompressed bytes of `compressed`; `fileName` stands for the file
    // in messages (PathText of its path).
    ByteSource (*open)(ByteSource compressed, std::u16string fileName);
    // Where the magic alone is text a log may begin with ("BZh"): how many
    // first bytes the format is told by, and the check of them.
    std::size_t headLength = 0;
    bool (*confirms)(std::string_view head) = nullptr;

    // How many first bytes recognising the format takes.
    constexpr std::size_t HeadLength() const
    {
        return headLength > magic.size() ? headLength : magic.size();
    }
};

std::span<const Decompressor> Decompressors();

// The formats' names as a list for texts: "gzip, zstd, xz, bzip2, lz4".
std::string FormatNames();

// How many first bytes recognising a source takes: the longest head.
std::size_t MagicLength();

// The format whose magic `head` begins with (and whose check, where it has
// one, the head passes); none for anything else.
const Decompressor* RecogniseFormat(std::string_view head);

// Reads the first bytes of a source that can be read only once (MagicLength,
// fewer at an early end) into `head`, and gives a source that hands them out
// again before the rest.
ByteSource WithHead(ByteSource rest, std::string& head);

// Reads `bytes` to their end, discarding them, unless `stopped` says so
// first: a compressed source whose text has ended early is still checked to
// the end of its data.
void DrainToEnd(const ByteSource& bytes, const std::function<bool()>& stopped = {});

// The bytes of a source as text: decompressed when it begins like one of the
// formats, as they are otherwise.
// `compressed`, when given, says which.
ByteSource TextBytes(ByteSource raw, std::u16string name, bool* compressed = nullptr);

} // namespace core
