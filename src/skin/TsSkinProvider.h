// Gives one window the skin's frame and title bar in place of the system's: the window turns
// frameless, its client area moves inside the frame (through the window's contents margins, so
// a layout on the window fills exactly the client area), and the title bar shows the title
// icon, the added title and a close button and nothing else. Dragging the title bar moves the
// window; Alt+F4, the system menu (right click on the title bar, Alt+Space) and the close
// button close it. Throws nothing.
#pragma once

#include "skin/Picture.h"

#include <QFont>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

class QAbstractButton;
class QAction;
class QMenu;
class QWidget;

namespace skin {

namespace detail {
class SkinFrame;
}

class TsSkinProvider : public QObject {
    Q_OBJECT
public:
    // Takes over `form`'s frame at once; call it before the window is first shown.
    explicit TsSkinProvider(QWidget* form);
    ~TsSkinProvider() override;

    void setAddedTitleText(const QString& text);
    QString addedTitleText() const { return m_addedTitle; }
    void setAddedTitleFont(const QFont& font);
    QFont addedTitleFont() const { return m_titleFont; }
    // When true the window's own caption is drawn before the added title.
    void setShowMainCaption(bool show);
    bool showMainCaption() const { return m_showMainCaption; }
    void setTitleIcon(const QString& picturePath);
    void setTitleIconSize(QSize size);
    QSize titleIconSize() const { return m_iconSize; }

    QString SkinSection = QStringLiteral("FORM");

    QWidget* form() const { return m_form; }
    // The text drawn in the title bar.
    QString displayedTitle() const;
    QMargins frameMargins() const;
    QRect titleBarRect() const;
    QRect titleIconRect() const;
    QRect titleTextRect() const;
    QAbstractButton* closeButton() const;
    // Opens the system menu at `globalPos`: the window's own commands, then the one that
    // closes the window.
    void showSystemMenu(QPoint globalPos);
    // A command of the window's own, shown in the system menu above a separator and the close
    // command, in the order added. The provider owns the action.
    QAction* addSystemMenuCommand(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class detail::SkinFrame;
    void relayout();
    QMenu* systemMenu();
    const QPixmap& iconPixmap(qreal dpr) const;

    QWidget* m_form;
    detail::SkinFrame* m_frame;
    QAbstractButton* m_close;
    QPointer<QMenu> m_systemMenu;
    QString m_addedTitle;
    QFont m_titleFont;
    bool m_showMainCaption = false;
    Picture m_icon;
    QSize m_iconSize{25, 25};
    mutable QPixmap m_iconCache;
};

} // namespace skin
