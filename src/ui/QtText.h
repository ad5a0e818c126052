// The one place where the UI converts between the core's UTF-16 strings and QString. Both are
// UTF-16 code units, so nothing is re-encoded and no unit is lost, unpaired surrogates
// included. Throws only std::bad_alloc.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <optional>
#include <string>
#include <string_view>

namespace ui {

inline QString ToQString(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

inline std::u16string ToU16(const QString& text)
{
    return {reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())};
}

// A file name in the system's bytes as text; nothing when the bytes are not UTF-8, since Qt
// would carry such a name with U+FFFD in their place.
inline std::optional<QString> NameFromBytes(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString name = utf8.decode(bytes);
    if (utf8.hasError()) {
        return std::nullopt;
    }
    return name;
}

// The core's error texts are UTF-8.
inline QString FromUtf8(const char* text)
{
    return QString::fromUtf8(text);
}

} // namespace ui
