#include "skin/PlatformText.h"

#include <utility>

namespace skin {

namespace {

TextTranslator& Translator()
{
    static TextTranslator translator;
    return translator;
}

} // namespace

void SetTextTranslator(TextTranslator translator)
{
    Translator() = std::move(translator);
}

QString PlatformText(const char* english)
{
    const TextTranslator& translator = Translator();
    return translator ? translator(english) : QString::fromUtf8(english);
}

} // namespace skin
