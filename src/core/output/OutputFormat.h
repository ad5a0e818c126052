// The output stage: what a command writes, as one of the formats, each a type
// behind one interface, written in order through a ByteSink (standard output,
// or a file's safe replacement). A new format is one more class here. The
// documents' constructors throw core::Error for values XML cannot carry;
// writing passes the sink's errors on.
#pragma once

#include "core/documents/BanList.h"
#include "core/files/AtomicFile.h"
#include "core/scan/AddressKey.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace core {

class OutputFormat {
public:
    virtual ~OutputFormat() = default;
    // The number of bytes Write gives; may take a pass over the list, so it
    // is asked only where a file is sized beforehand.
    virtual std::uint64_t Size() const = 0;
    // The sink's Write is called one piece at a time, in order, but not
    // always on the calling thread.
    virtual void Write(ByteSink& sink) const = 0;
};

// A loaded list, one address a line, each followed by LF. The list stays the
// caller's.
class ListFormat final : public OutputFormat {
public:
    explicit ListFormat(const std::vector<AddressKey>& list) : m_list(list) {}
    std::uint64_t Size() const override;
    void Write(ByteSink& sink) const override;

private:
    const std::vector<AddressKey>& m_list;
};

// One of the two import documents, of a loaded list (whose keys it keeps) or
// of a list's text.
class BanListDocumentFormat final : public OutputFormat {
public:
    BanListDocumentFormat(BanListKind kind, std::u16string_view reason,
                          std::vector<AddressKey> list)
        : m_document(BuildBanListDocument(std::move(list), reason, kind))
    {
    }
    BanListDocumentFormat(BanListKind kind, std::u16string_view reason, std::u16string_view text)
        : m_document(BuildBanListDocument(text, reason, kind))
    {
    }
    std::uint64_t Size() const override { return m_document.EncodedSize(); }
    void Write(ByteSink& sink) const override { m_document.WriteTo(sink); }

private:
    BanListDocument m_document;
};

} // namespace core
