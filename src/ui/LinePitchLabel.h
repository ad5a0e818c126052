// A skinned label whose lines keep the pitch the window was designed with: 13 pixels at 96 DPI
// for Tahoma at 11 pixels. Wine's Tahoma, the stand-in on systems without the original, has
// smaller vertical metrics and would crowd the lines and pull them off the controls that are
// placed beside them (the e-mail link continues the last line of the product lines).
#pragma once

#include "skin/TsLabel.h"

#include <QPainter>
#include <QRegularExpression>
#include <QStyle>

namespace ui {

class LinePitchLabel : public skin::TsLabel {
public:
    using skin::TsLabel::TsLabel;

    static constexpr int kLinePitch = 13;

protected:
    void paintEvent(QPaintEvent*) override
    {
        static const QRegularExpression kBreak(QStringLiteral("\r\n|\r|\n"));
        QPainter painter(this);
        const QRect area = contentsRect();
        QRect line(area.left(), area.top(), area.width(), kLinePitch);
        for (const QString& text : this->text().split(kBreak)) {
            style()->drawItemText(&painter, line, Qt::AlignLeft | Qt::AlignVCenter, palette(),
                                  isEnabled(), text, foregroundRole());
            line.translate(0, kLinePitch);
        }
    }
};

} // namespace ui
