#include "skin/TsImage.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

namespace skin {

namespace {
// Share of the picture's height that its reflection takes.
constexpr qreal kReflection = 0.5;
} // namespace

TsImage::TsImage(QWidget* parent) : QWidget(parent) {}

void TsImage::setPicture(const QString& path)
{
    m_path = path;
    m_picture = Picture(path);
    invalidate();
}

void TsImage::setCentered(bool on)
{
    m_centered = on;
    invalidate();
}

void TsImage::setProportional(bool on)
{
    m_proportional = on;
    invalidate();
}

void TsImage::setReflected(bool on)
{
    m_reflected = on;
    invalidate();
}

void TsImage::invalidate()
{
    m_cache = {};
    update();
}

QRectF TsImage::pictureRect() const
{
    const QSizeF natural = m_picture.naturalSize();
    if (m_picture.isNull() || natural.isEmpty()) {
        return {};
    }
    const qreal totalHeight = natural.height() * (m_reflected ? 1 + kReflection : 1);
    qreal scale = 1;
    if (m_proportional) {
        scale = qMin(width() / natural.width(), height() / totalHeight);
    }
    const QSizeF size = natural * scale;
    QPointF at(0, 0);
    if (m_centered) {
        at = QPointF((width() - size.width()) / 2, (height() - totalHeight * scale) / 2);
    }
    return {at, size};
}

void TsImage::paintEvent(QPaintEvent*)
{
    const QRectF target = pictureRect();
    if (target.isEmpty()) {
        return;
    }
    const qreal dpr = devicePixelRatioF();
    const QSize logical = target.size().toSize();
    if (m_cache.isNull() || m_cache.deviceIndependentSize().toSize() != logical ||
        !qFuzzyCompare(m_cache.devicePixelRatio(), dpr)) {
        m_cache = m_picture.render(logical, dpr);
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(target.topLeft(), m_cache);
    if (!m_reflected) {
        return;
    }
    // The reflection: the picture flipped upside down, fading out towards the bottom.
    QImage mirror = m_cache.toImage().mirrored(false, true);
    const int fade = int(mirror.height() * kReflection);
    mirror = mirror.copy(0, 0, mirror.width(), fade)
                 .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    mirror.setDevicePixelRatio(1); // the fade below is in device pixels
    {
        QPainter mask(&mirror);
        mask.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        QLinearGradient alpha(0, 0, 0, fade);
        alpha.setColorAt(0, QColor(0, 0, 0, 110));
        alpha.setColorAt(1, QColor(0, 0, 0, 0));
        mask.fillRect(mirror.rect(), alpha);
    }
    mirror.setDevicePixelRatio(dpr);
    painter.drawImage(QPointF(target.left(), target.bottom()), mirror);
}

void TsImage::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton;
}

void TsImage::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    m_pressed = false;
    if (click) {
        emit clicked();
    }
}

} // namespace skin
