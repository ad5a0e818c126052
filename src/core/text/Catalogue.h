// The language of the platform's messages: gettext's catalogues (.mo) of the
// texts in Messages.h, and the choice of one from the environment as gettext
// makes it. The English texts are the message ids, so a message no catalogue
// holds is shown in English, never empty. Throws only std::bad_alloc, and
// MessageCatalogue not even that.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core {

// The file name of every catalogue, as gettext's domain:
// <locale folder>/<language>/LC_MESSAGES/velmora-banned-ip-list.mo.
inline constexpr char kCatalogueDomain[] = "velmora-banned-ip-list";

// One compiled catalogue (msgfmt's .mo, either byte order).
class Catalogue {
public:
    // Nothing when the bytes are no catalogue. Entries with a context or a
    // plural, empty translations and translations whose "%s" placeholders do
    // not match the message id's are left out.
    static std::optional<Catalogue> Parse(std::string bytes);

    // The translation of `id`, NUL-terminated, or nullptr. The text lives as
    // long as the catalogue.
    const char* Find(std::string_view id) const noexcept;

    std::size_t Size() const { return m_entries.size(); }

private:
    std::string m_bytes;
    // Sorted by id; views into m_bytes (a moved std::string may move its
    // characters, so the views are made after the last move).
    std::vector<std::pair<std::string_view, const char*>> m_entries;
};

// The languages the environment asks for, in gettext's order: the locale of
// messages is the first of LC_ALL, LC_MESSAGES and LANG that is set and not
// empty; under "C" or "POSIX" (or none) the answer is empty (English), else
// the entries of LANGUAGE (a list separated by colons) when it is set, else the
// locale (so "C.UTF-8" alone gives "C", which has no catalogue). Each entry
// gives its language and territory ("de_DE", from "de_DE.UTF-8@euro"), then its
// language alone ("de"). No installed locale is needed: only the variables are
// read.
std::vector<std::string> RequestedLanguages();

// The catalogue the messages come from now: that of the first of
// RequestedLanguages() that has one, built into the program (po/*.po at build
// time) or else installed (beside the program in ../share/locale, then in
// /usr/share/locale); nullptr for English, also where an entry "en", "C" or
// "POSIX" comes first, since English needs no catalogue. A built-in catalogue wins over an
// installed one of the same language, so that the program's texts and its
// catalogue never disagree; files add languages without a new build.
// `language`, when given, gets the entry that was found ("de"), or is emptied.
const Catalogue* MessageCatalogue(std::string* language = nullptr) noexcept;

// The entry of RequestedLanguages() whose catalogue is in use, empty for English.
std::string MessageLanguage();

} // namespace core
