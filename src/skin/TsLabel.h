// A skinned label: transparent, in the skin's text colour. With autoSize (the default) a new
// caption resizes it to its text, keeping its top-left corner, so it grows to the right.
#pragma once

#include <QLabel>

namespace skin {

class TsLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(bool autoSize READ autoSize WRITE setAutoSize)
public:
    explicit TsLabel(QWidget* parent = nullptr);

    void setCaption(const QString& caption);
    bool autoSize() const { return m_autoSize; }
    void setAutoSize(bool on) { m_autoSize = on; }

private:
    bool m_autoSize = true;
};

} // namespace skin
