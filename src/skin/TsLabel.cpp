/*
 * Shows captions literally, markup included, and resizes only after the new text is set.
 */
#include "skin/TsLabel.h"

namespace skin {

TsLabel::TsLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

void TsLabel::setCaption(const QString& caption)
{
    setText(caption);
    if (m_autoSize) {
        resize(sizeHint());
    }
}

} // namespace skin
