/*
 * Opens the stored URL once for a left press followed by a left release inside the label; the
 * press handler sets the flag that the release handler reads and clears.
 */
#include "skin/TsWebLabel.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

namespace skin {

TsWebLabel::TsWebLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void TsWebLabel::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void TsWebLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // A press that is dragged off the label and released outside opens nothing.
    const bool click = m_pressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    m_pressed = false;
    QLabel::mouseReleaseEvent(event);
    if (click && !m_url.isEmpty()) {
        QDesktopServices::openUrl(QUrl(m_url, QUrl::TolerantMode));
    }
}

} // namespace skin
