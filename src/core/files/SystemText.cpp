#include "core/files/SystemText.h"

#include "core/Messages.h"
#include "core/text/Utf.h"

#include <cstring>
#include <filesystem>
#include <system_error>

namespace core {

std::string TrimSystemText(std::string_view text)
{
    std::size_t end = text.size();
    while (end > 0) {
        const char c = text[end - 1];
        if (c != '.' && c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\v' && c != '\f') {
            break;
        }
        --end;
    }
    return std::string(text.substr(0, end));
}

std::string SystemErrorText(int errorNumber)
{
    // glibc's English text whatever locale the process has set (the window's
    // Qt sets the user's, and strerror would follow it where the locale is
    // installed): the catalogue decides the language, installed or not.
    if (const char* english = strerrordesc_np(errorNumber)) {
        return std::string(Translated(TrimSystemText(english)));
    }
    return TrimSystemText(std::system_category().message(errorNumber));
}

std::u16string AbsolutePath(std::u16string_view path)
{
    namespace fs = std::filesystem;
    std::error_code failed;
    const fs::path absolute = fs::absolute(fs::path(ToUtf8(path)), failed);
    if (failed) {
        return std::u16string(path);
    }
    return FromUtf8(absolute.lexically_normal().string());
}

} // namespace core
