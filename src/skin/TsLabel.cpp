#include "skin/TsLabel.h"

#include <QFontMetrics>

#include <algorithm>

namespace skin {

TsLabel::TsLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

void TsLabel::setCaption(const QString& caption)
{
    setText(caption);
    if (!m_autoSize) {
        return;
    }
    if (m_rightBound >= 0) {
        // Wider than the whole room: the letters move closer together, by at most a pixel,
        // before anything is cut.
        QFont tight = font();
        tight.setLetterSpacing(QFont::AbsoluteSpacing, 0);
        const int room = m_rightBound - m_leftBound;
        const int wanted = QFontMetrics(tight).horizontalAdvance(caption) + margin() * 2;
        if (wanted > room && caption.size() > 1) {
            const qreal squeeze = qreal(wanted - room) / qreal(caption.size() - 1);
            tight.setLetterSpacing(QFont::AbsoluteSpacing, -std::min<qreal>(1.0, squeeze));
        }
        // Set only when it changes: the count follows every edit of the list.
        if (!qFuzzyCompare(1 + tight.letterSpacing(), 1 + font().letterSpacing())) {
            setFont(tight);
        }
    }
    const QSize size = sizeHint();
    int left = m_rightBound < 0 ? x() : m_anchor;
    if (m_rightBound >= 0 && left + size.width() > m_rightBound) {
        left = std::max(m_leftBound, m_rightBound - size.width());
    }
    setGeometry(left, y(), size.width(), size.height());
}

void TsLabel::setGrowthBounds(int left, int right)
{
    m_anchor = x();
    m_leftBound = left;
    m_rightBound = right;
}

} // namespace skin
