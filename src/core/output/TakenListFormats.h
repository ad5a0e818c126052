// The output formats of a list taken as it stands (TakenLines): its lines,
// and the import documents of its text. Each gives the bytes that the same
// format gives for the list's lines as strings, without making them: the
// lines format writes every line in UTF-8, each followed by LF; a document
// holds the matches of the lines, every line that is a plain address a key.
// The documents' constructors throw core::Error for values XML cannot carry;
// writing passes the sink's errors on.
#pragma once

#include "core/documents/BanList.h"
#include "core/output/OutputFormat.h"
#include "core/text/TakenLines.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace core {

// The lines, each followed by LF. The lines stay the caller's.
class TakenLineListFormat final : public OutputFormat {
public:
    explicit TakenLineListFormat(const TakenLines& lines) : m_lines(lines) {}
    std::uint64_t Size() const override;
    void Write(ByteSink& sink) const override;

private:
    const TakenLines& m_lines;
};

// The document that BuildBanListDocument gives for the lines' text, each line
// followed by CR LF, with the same families. Takes the lines: their memory
// goes as their matches are found, so that the list is not held twice.
std::unique_ptr<OutputFormat>
TakenListDocumentFormat(BanListKind kind, std::u16string_view reason, TakenLines lines,
                        AddressFamilies families = AddressFamilies::Ipv4);

} // namespace core
