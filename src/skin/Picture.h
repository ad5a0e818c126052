// A picture from a file or resource path, SVG or raster, rendered sharp for any size and
// device pixel ratio. Used by the pictures, the title icon and the button glyphs.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QSizeF>
#include <QString>

#include <memory>

class QSvgRenderer;

namespace skin {

class Picture {
public:
    Picture();
    explicit Picture(const QString& path);
    ~Picture();
    Picture(Picture&&) noexcept;
    Picture& operator=(Picture&&) noexcept;

    bool isNull() const;
    // The picture's own size in pixels (an SVG's view box).
    QSizeF naturalSize() const;
    // The whole picture scaled into `size` logical pixels (aspect not kept), drawn for `dpr`.
    QPixmap render(QSize size, qreal dpr) const;

private:
    std::unique_ptr<QSvgRenderer> m_svg;
    QImage m_raster;
};

} // namespace skin
