#include "skin/TsSkinProvider.h"

#include "skin/PlatformText.h"
#include "skin/TsSkinManager.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QWidget>
#include <QWindow>

namespace skin {

namespace detail {

// The close button of the title bar, painted from the skin.
class TitleButton : public QAbstractButton {
public:
    explicit TitleButton(QWidget* parent) : QAbstractButton(parent)
    {
        // Without this, a click on the button would take the focus from the control being edited.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
        // Makes Qt repaint the button when the mouse enters or leaves, which paintEvent() needs
        // because it picks its colours by underMouse().
        setAttribute(Qt::WA_Hover);
        m_glyph = Picture(TsSkinManager::CurrentTheme().folder + QStringLiteral("/close.svg"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const Theme& theme = TsSkinManager::CurrentTheme();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset centres the one-pixel pen on whole pixels, so the antialiased
        // outline stays sharp and inside the widget: at a width of 43 the box runs from 0.5 to
        // 42.5 and the pen covers 0 to 43.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QLinearGradient fill(box.topLeft(), box.bottomLeft());
        const bool active = window()->isActiveWindow();
        QColor top = underMouse() ? theme.closeHover.lighter(130) : theme.closeTop;
        QColor bottom = underMouse() ? theme.closeHover : theme.closeBottom;
        if (isDown()) {
            std::swap(top, bottom);
        }
        // In an inactive window the button fades into the title bar, but under the mouse it keeps
        // its hover colours, since it can still be clicked.
        if (!active && !underMouse()) {
            top = theme.titleTopInactive.lighter(110);
            bottom = theme.titleBottomInactive;
        }
        fill.setColorAt(0, top);
        fill.setColorAt(0.5, top.darker(108));
        // Two stops this close together give a hard edge at half height instead of a smooth blend.
        fill.setColorAt(0.51, bottom);
        fill.setColorAt(1, bottom.lighter(125));
        painter.setPen(QPen(theme.frameOuter, 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(box, 3, 3);
        painter.setPen(QPen(QColor(255, 255, 255, 90), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 2, 2);
        const QSize glyph(11, 11);
        const QPoint at((width() - glyph.width()) / 2, (height() - glyph.height()) / 2);
        painter.drawPixmap(at, m_glyph.render(glyph, devicePixelRatioF()));
    }

private:
    Picture m_glyph;
};

// Paints the frame and the title bar under the window's client area and turns presses on
// them into moving (and, for resizable windows, resizing) the window.
class SkinFrame : public QWidget {
public:
    SkinFrame(TsSkinProvider& provider, QWidget* form) : QWidget(form), m_provider(provider)
    {
        setObjectName(QStringLiteral("skinFrame"));
        setAttribute(Qt::WA_NoSystemBackground);
        setMouseTracking(true);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const Theme& theme = TsSkinManager::CurrentTheme();
        const bool active = window()->isActiveWindow();
        QPainter painter(this);
        const QRect all = rect();
        const QMargins m = m_provider.frameMargins();

        // Painted from back to front: the frame colour covers everything, then the title bar and
        // the client area are laid over it, and the edge lines come last so that no fill hides
        // them.
        painter.fillRect(all, active ? theme.frameActive : theme.frameInactive);
        QLinearGradient title(0, 0, 0, m.top());
        title.setColorAt(0, active ? theme.titleTopActive : theme.titleTopInactive);
        title.setColorAt(0.48,
                         (active ? theme.titleTopActive : theme.titleTopInactive).darker(125));
        title.setColorAt(0.52, active ? theme.titleBottomActive : theme.titleBottomInactive);
        title.setColorAt(1, active ? theme.frameActive : theme.frameInactive);
        painter.fillRect(QRect(0, 0, all.width(), m.top()), title);
        // The client area of a window without a panel of its own (dialogs, message boxes).
        const QRect client = all.marginsRemoved(m);
        QLinearGradient panel(client.topLeft(), client.bottomLeft());
        panel.setColorAt(0, theme.panelTop);
        panel.setColorAt(1, theme.panelBottom);
        painter.fillRect(client, panel);

        // Glass edges: a dark outline, a light inner highlight, a dark line around the client.
        painter.setPen(theme.frameOuter);
        // A one-pixel outline drawn by drawRect() is one pixel wider and higher than its
        // rectangle, so the size is reduced to keep the right and bottom lines visible.
        painter.drawRect(all.adjusted(0, 0, -1, -1));
        painter.setPen(QColor(255, 255, 255, active ? 70 : 110));
        painter.drawRect(all.adjusted(1, 1, -2, -2));
        painter.setPen(theme.frameOuter);
        // Lies just outside the client area: for a client covering x 8 to 107 the lines fall on x
        // 7 and 108.
        painter.drawRect(client.adjusted(-1, -1, 0, 0));

        const QRect icon = m_provider.titleIconRect();
        painter.drawPixmap(icon.topLeft(), m_provider.iconPixmap(devicePixelRatioF()));

        const QRect textBox = m_provider.titleTextRect();
        painter.setFont(m_provider.addedTitleFont());
        const QString text = painter.fontMetrics().elidedText(m_provider.displayedTitle(),
                                                              Qt::ElideRight, textBox.width());
        const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
        // The shadow goes first, one pixel down and to the right, so that the title itself is
        // drawn over it.
        painter.setPen(QColor(0, 0, 0, active ? 150 : 60));
        painter.drawText(textBox.translated(1, 1), flags, text);
        painter.setPen(active ? theme.titleTextActive : theme.titleTextInactive);
        painter.drawText(textBox, flags, text);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::RightButton &&
            m_provider.titleBarRect().contains(event->pos())) {
            m_provider.showSystemMenu(event->globalPosition().toPoint());
            return;
        }
        if (event->button() != Qt::LeftButton) {
            return;
        }
        QWindow* handle = window()->windowHandle();
        const Qt::Edges edges = edgesAt(event->pos());
        // On success the window system takes over the mouse until the button is released. If it
        // declines, a press on an edge does nothing more, because only moving has a fallback.
        if (edges && handle && handle->startSystemResize(edges)) {
            return;
        }
        if (!edges && m_provider.titleBarRect().contains(event->pos())) {
            if (handle && handle->startSystemMove()) {
                return;
            }
            // Without a window manager that moves windows for us, follow the mouse ourselves.
            m_dragOffset = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
            m_dragging = true;
        }
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (m_dragging) {
            // The offset keeps the grabbed point under the mouse: pressed at (500, 300) with the
            // window at (460, 290) it is (40, 10), so a move to (510, 300) puts the window at
            // (470, 290).
            window()->move(event->globalPosition().toPoint() - m_dragOffset);
            return;
        }
        const Qt::Edges edges = edgesAt(event->pos());
        // Corners are tested before single edges, because the mask test for left and right below
        // would match them as well.
        if (edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge)) {
            setCursor(Qt::SizeFDiagCursor);
        } else if (edges == (Qt::TopEdge | Qt::RightEdge) ||
                   edges == (Qt::BottomEdge | Qt::LeftEdge)) {
            setCursor(Qt::SizeBDiagCursor);
        } else if (edges & (Qt::LeftEdge | Qt::RightEdge)) {
            setCursor(Qt::SizeHorCursor);
        } else if (edges) {
            setCursor(Qt::SizeVerCursor);
        } else {
            unsetCursor();
        }
    }

    void mouseReleaseEvent(QMouseEvent*) override { m_dragging = false; }

private:
    // Tells which window edges a point grips, two of them at a corner. A window whose minimum and
    // maximum sizes are equal has none, so a press on its border does not start resizing. With a
    // grip of 8 and a width of 400, x from 0 to 7 is the left edge and x from 392 on the right.
    Qt::Edges edgesAt(QPoint pos) const
    {
        const QWidget* form = window();
        if (form->minimumSize() == form->maximumSize()) {
            return {};
        }
        const int grip = qMax(4, m_provider.frameMargins().left());
        Qt::Edges edges;
        if (pos.x() < grip) {
            edges |= Qt::LeftEdge;
        }
        if (pos.x() >= width() - grip) {
            edges |= Qt::RightEdge;
        }
        // The top strip is kept thin because the title bar starts right there, and the rest of it
        // has to move the window.
        if (pos.y() < 4) {
            edges |= Qt::TopEdge;
        }
        if (pos.y() >= height() - grip) {
            edges |= Qt::BottomEdge;
        }
        return edges;
    }

    TsSkinProvider& m_provider;
    QPoint m_dragOffset;
    bool m_dragging = false;
};

} // namespace detail

TsSkinProvider::TsSkinProvider(QWidget* form)
    : QObject(form), m_form(form),
      m_titleFont(TsSkinManager::PixelFont(QStringLiteral("Palatino Linotype"), 13, true))
{
    const bool visible = form->isVisible();
    form->setWindowFlag(Qt::FramelessWindowHint, true);
    form->setContentsMargins(frameMargins());
    m_frame = new detail::SkinFrame(*this, form);
    m_frame->lower();
    m_close = new detail::TitleButton(m_frame);
    m_close->setObjectName(QStringLiteral("closeButton"));
    m_close->setToolTip(PlatformText("Close"));
    connect(m_close, &QAbstractButton::clicked, form, &QWidget::close);

    auto* altF4 = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_F4), form);
    altF4->setContext(Qt::WindowShortcut);
    connect(altF4, &QShortcut::activated, form, &QWidget::close);
    auto* altSpace = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), form);
    altSpace->setContext(Qt::WindowShortcut);
    connect(altSpace, &QShortcut::activated, this, [this] {
        showSystemMenu(m_form->mapToGlobal(QPoint(frameMargins().left(), frameMargins().top())));
    });

    form->installEventFilter(this);
    relayout();
    if (visible) {
        form->show();
    }
}

TsSkinProvider::~TsSkinProvider() = default;

// A repaint is enough here and in the next two setters, since titleTextRect() depends on neither
// the text nor the font.
void TsSkinProvider::setAddedTitleText(const QString& text)
{
    m_addedTitle = text;
    m_frame->update();
}

void TsSkinProvider::setAddedTitleFont(const QFont& font)
{
    m_titleFont = font;
    m_frame->update();
}

void TsSkinProvider::setShowMainCaption(bool show)
{
    m_showMainCaption = show;
    m_frame->update();
}

void TsSkinProvider::setTitleIcon(const QString& picturePath)
{
    m_icon = Picture(picturePath);
    // iconPixmap() checks only the pixel ratio, so without this it would go on returning the old
    // picture. The same holds for a new size below.
    m_iconCache = {};
    relayout();
}

void TsSkinProvider::setTitleIconSize(QSize size)
{
    m_iconSize = size;
    m_iconCache = {};
    relayout();
}

// With the caption "Editor" and the added text "v2" this gives "Editor v2", or just "v2" when the
// main caption is off. An empty added text leaves no trailing blank.
QString TsSkinProvider::displayedTitle() const
{
    if (!m_showMainCaption) {
        return m_addedTitle;
    }
    if (m_addedTitle.isEmpty()) {
        return m_form->windowTitle();
    }
    return m_form->windowTitle() + QLatin1Char(' ') + m_addedTitle;
}

QMargins TsSkinProvider::frameMargins() const
{
    const Theme& theme = TsSkinManager::CurrentTheme();
    return {theme.frameWidth, theme.titleHeight, theme.frameWidth, theme.frameWidth};
}

QRect TsSkinProvider::titleBarRect() const
{
    return {0, 0, m_form->width(), frameMargins().top()};
}

QRect TsSkinProvider::titleIconRect() const
{
    if (m_icon.isNull()) {
        // An empty rectangle's right() is one less than its left, so titleTextRect() then starts
        // its text one spacing after the frame.
        return {frameMargins().left(), 0, 0, 0};
    }
    const int top = (frameMargins().top() - m_iconSize.height()) / 2;
    return {frameMargins().left() - 2, top, m_iconSize.width(), m_iconSize.height()};
}

QRect TsSkinProvider::titleTextRect() const
{
    const Theme& theme = TsSkinManager::CurrentTheme();
    // With a frame of 8, an icon 16 wide and a spacing of 4, the icon starts at 6, right() is 21
    // and the text starts at 26.
    const int left = titleIconRect().right() + 1 + theme.titleIconSpacing;
    const int right = m_close->geometry().left() - theme.titleIconSpacing;
    // Uses the close button's position, so relayout() must have placed the button. In a very
    // narrow window the width stops at 0 instead of going negative.
    return {left, 0, qMax(0, right - left), frameMargins().top()};
}

QAbstractButton* TsSkinProvider::closeButton() const
{
    return m_close;
}

QMenu* TsSkinProvider::systemMenu()
{
    if (!m_systemMenu) {
        m_systemMenu = new QMenu(m_form);
        m_systemMenu->setObjectName(QStringLiteral("systemMenu"));
        QAction* close = m_systemMenu->addAction(PlatformText("Close"));
        close->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
        connect(close, &QAction::triggered, m_form, &QWidget::close);
    }
    return m_systemMenu;
}

void TsSkinProvider::showSystemMenu(QPoint globalPos)
{
    systemMenu()->popup(globalPos);
}

// Adds a command after the earlier ones and above the separator; the caller connects the returned
// action. The first call turns [Close] into [separator, Close] and then [A, separator, Close]. In
// the second, the last but one action is again the separator, which gives [A, B, separator,
// Close].
QAction* TsSkinProvider::addSystemMenuCommand(const QString& text)
{
    QMenu* menu = systemMenu();
    auto* command = new QAction(text, this);
    // Close is the last action; the first command of the window's own brings the separator.
    QAction* close = menu->actions().constLast();
    if (menu->actions().size() == 1)
        menu->insertSeparator(close);
    menu->insertAction(menu->actions().at(menu->actions().size() - 2), command);
    return command;
}

// Only observes: the events still reach the form. On Resize the form already has its new size, so
// relayout() can read it directly.
bool TsSkinProvider::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_form) {
        switch (event->type()) {
        case QEvent::Resize:
            relayout();
            break;
        case QEvent::ActivationChange:
        case QEvent::WindowTitleChange:
            // Title and button colours depend on whether the window is active, and neither widget
            // repaints by itself when that changes.
            m_frame->update();
            m_close->update();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void TsSkinProvider::relayout()
{
    m_frame->setGeometry(m_form->rect());
    const QMargins m = frameMargins();
    const QSize button(43, 19);
    // The button reaches 2 pixels into the right border. With a form 400 wide, a border of 8 and a
    // title height of 30 it lands at x 351 and y 4.
    m_close->setGeometry(m_form->width() - m.right() - button.width() + 2,
                         (m.top() - button.height()) / 2 - 1, button.width(), button.height());
    // Needed when the geometry is unchanged, as after a new icon.
    m_frame->update();
}

// Renders the icon again only when the cache is empty or the pixel ratio differs, for example
// after a move to another screen. The reference is to the cache itself, so use it before the next
// call or icon change.
const QPixmap& TsSkinProvider::iconPixmap(qreal dpr) const
{
    if (m_iconCache.isNull() || !qFuzzyCompare(m_iconCache.devicePixelRatio(), dpr)) {
        m_iconCache = m_icon.render(m_iconSize, dpr);
    }
    return m_iconCache;
}

} // namespace skin
