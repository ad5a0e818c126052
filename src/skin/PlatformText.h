// The platform's own texts that the skin shows (the close button and the
// window menu's entry, the memo's edit menu), written here in English. The
// application puts them into the user's language by a translator it
// installs once, before the first window; without one they stay English.
#pragma once

#include <QString>

#include <functional>

namespace skin {

using TextTranslator = std::function<QString(const char* english)>;

void SetTextTranslator(TextTranslator translator);

// The text in the language the translator gives, or as it stands.
QString PlatformText(const char* english);

} // namespace skin
