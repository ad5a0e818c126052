#include "skin/TsBitBtn.h"

#include "skin/PlatformText.h"

#include <QIcon>
#include <QKeyEvent>

namespace skin {

TsBitBtn::TsBitBtn(QWidget* parent) : QPushButton(parent)
{
    // In a dialog Qt would make a push button the default one; the skin's buttons never are.
    setAutoDefault(false);
    setDefault(false);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_kind == Close) {
            window()->close();
        }
    });
}

void TsBitBtn::setKind(Kind kind)
{
    m_kind = kind;
    if (kind == Close && text().isEmpty()) {
        setText(PlatformText("&Close"));
    }
}

void TsBitBtn::setGlyph(const QString& path)
{
    m_glyph = path;
    setIcon(path.isEmpty() ? QIcon() : QIcon(path));
    setIconSize(QSize(18, 18));
}

void TsBitBtn::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        animateClick();
        return;
    }
    QPushButton::keyPressEvent(event);
}

} // namespace skin
