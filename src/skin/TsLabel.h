// A skinned label: transparent, in the skin's text colour. With autoSize (the default) a new
// caption resizes it to its text, keeping its top-left corner, so it grows to the right. With
// growth bounds it grows to the right only up to the right bound; a longer caption then moves
// its left edge back, down to the left bound, so that it keeps clear of what stands beside it;
// one longer still is set a little closer together.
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
    // In the parent's coordinates; the label's left edge now is where captions start.
    void setGrowthBounds(int left, int right);

private:
    bool m_autoSize = true;
    int m_anchor = 0;
    int m_leftBound = 0;
    int m_rightBound = -1; // none
};

} // namespace skin
