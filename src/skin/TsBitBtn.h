// A skinned push button with an optional glyph. It is never a default button: Enter and the
// space bar press it only while it has the focus. The Close kind closes its window when
// clicked and, without a caption of its own, shows the platform's close caption.
#pragma once

#include <QPushButton>
#include <QString>

namespace skin {

class TsBitBtn : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(Kind kind READ kind WRITE setKind)
    Q_PROPERTY(QString glyph READ glyph WRITE setGlyph)
public:
    enum Kind { Custom, Close };
    Q_ENUM(Kind)

    explicit TsBitBtn(QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }
    void setKind(Kind kind);
    // A picture path (SVG or raster) drawn left of the caption at 18 by 18; empty for none.
    QString glyph() const { return m_glyph; }
    void setGlyph(const QString& path);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    Kind m_kind = Custom;
    QString m_glyph;
};

} // namespace skin
