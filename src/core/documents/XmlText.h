// What the documents do to a text so that XML carries it: the check for
// characters XML 1.0 cannot carry at all, and the escapes of an attribute
// value and of a CDATA section. The check throws core::Error naming the
// value's holder.
#pragma once

#include <string>
#include <string_view>

namespace core::detail {

// XML 1.0 has no way to carry these at all, not even as character references,
// so escaping cannot save the document; the export is refused instead.
void RequireXmlCharacters(std::u16string_view value, std::string_view holder);

// The loose pattern lets any character but a line break stand between the
// numbers. Tab (and CR, LF, which a match cannot hold) are written as
// references too, since a reader's attribute normalisation would turn them into
// spaces.
std::u16string EscapeAttribute(std::u16string_view value);

// A CDATA section cannot hold its own terminator, so every "]]>" ends the
// section after "]]" and opens a new one for the ">".
std::u16string EscapeCdata(std::u16string_view value);

} // namespace core::detail
