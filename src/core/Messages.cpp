#include "core/Messages.h"

#include "core/SystemText.h"
#include "core/Utf.h"

#include <algorithm>

namespace core {

std::string MessageText(std::string_view pattern, std::u16string_view name, std::string_view reason)
{
    std::u16string shown(name);
    std::replace(shown.begin(), shown.end(), u'\0', u'\uFFFD');
    std::string text;
    std::size_t at = 0;
    int filled = 0;
    for (std::size_t hole; (hole = pattern.find("%s", at)) != std::string_view::npos;
         at = hole + 2) {
        text += pattern.substr(at, hole - at);
        text += filled++ == 0 ? ToUtf8(shown) : TrimSystemText(reason);
    }
    text += pattern.substr(at);
    return text;
}

} // namespace core
