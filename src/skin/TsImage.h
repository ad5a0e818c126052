// A skinned picture from a resource or file path (SVG or raster), drawn transparent, scaled
// proportionally to fit its box, centred or at the top left, optionally with a mirrored
// reflection beneath it (picture and reflection fitted into the box together). Emits
// clicked() on a left click.
#pragma once

#include "skin/Picture.h"

#include <QPixmap>
#include <QString>
#include <QWidget>

namespace skin {

class TsImage : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString picture READ picture WRITE setPicture)
    Q_PROPERTY(bool centered READ centered WRITE setCentered)
    Q_PROPERTY(bool proportional READ proportional WRITE setProportional)
    Q_PROPERTY(bool reflected READ reflected WRITE setReflected)
public:
    explicit TsImage(QWidget* parent = nullptr);

    QString picture() const { return m_path; }
    void setPicture(const QString& path);
    bool centered() const { return m_centered; }
    void setCentered(bool on);
    bool proportional() const { return m_proportional; }
    void setProportional(bool on);
    bool reflected() const { return m_reflected; }
    void setReflected(bool on);

    // Where the picture itself (without its reflection) is drawn, in widget coordinates.
    QRectF pictureRect() const;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void invalidate();

    QString m_path;
    Picture m_picture;
    bool m_centered = false;
    bool m_proportional = true;
    bool m_reflected = false;
    bool m_pressed = false;
    QPixmap m_cache;
};

} // namespace skin
