#include "skin/Picture.h"

#include <QPainter>
#include <QSvgRenderer>

namespace skin {

Picture::Picture() = default;
Picture::~Picture() = default;
Picture::Picture(Picture&&) noexcept = default;
Picture& Picture::operator=(Picture&&) noexcept = default;

Picture::Picture(const QString& path)
{
    if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
        auto svg = std::make_unique<QSvgRenderer>(path);
        if (svg->isValid()) {
            svg->setAspectRatioMode(Qt::IgnoreAspectRatio);
            m_svg = std::move(svg);
        }
        return;
    }
    m_raster.load(path);
}

bool Picture::isNull() const
{
    return !m_svg && m_raster.isNull();
}

QSizeF Picture::naturalSize() const
{
    if (m_svg) {
        return m_svg->viewBoxF().size();
    }
    return m_raster.size();
}

QPixmap Picture::render(QSize size, qreal dpr) const
{
    if (isNull() || size.isEmpty()) {
        return {};
    }
    const QSize device = (QSizeF(size) * dpr).toSize();
    QPixmap result;
    if (m_svg) {
        QImage image(device, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        m_svg->render(&painter, QRectF(QPointF(0, 0), QSizeF(device)));
        painter.end();
        result = QPixmap::fromImage(std::move(image));
    } else {
        result = QPixmap::fromImage(
            m_raster.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    result.setDevicePixelRatio(dpr);
    return result;
}

} // namespace skin
