#include "skin/MemoMimeData.h"

namespace skin {

namespace {

const QString& PlainText()
{
    static const QString format = QStringLiteral("text/plain");
    return format;
}

const QString& PlainTextUtf8()
{
    static const QString format = QStringLiteral("text/plain;charset=utf-8");
    return format;
}

} // namespace

MemoMimeData::MemoMimeData(const LineStore& lines, TextPos from, TextPos to)
    : m_lines(lines), m_from(from), m_to(to)
{
}

bool MemoMimeData::hasFormat(const QString& mimeType) const
{
    return mimeType == PlainText() || mimeType == PlainTextUtf8();
}

QStringList MemoMimeData::formats() const
{
    return {PlainTextUtf8(), PlainText()};
}

QVariant MemoMimeData::retrieveData(const QString& mimeType, QMetaType type) const
{
    if (!hasFormat(mimeType)) {
        return {};
    }
    const QString text = m_lines.text(m_from, m_to, u"\n");
    if (type.id() == QMetaType::QByteArray) {
        return text.toUtf8();
    }
    return text;
}

} // namespace skin
