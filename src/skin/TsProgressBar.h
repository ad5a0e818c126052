// A skinned progress bar: a flat track in the skin's colours, the done part in the skin's
// highlight, the percentage centred on it ("37 %"). Throws nothing.
#pragma once

#include <QProgressBar>

namespace skin {

class TsProgressBar : public QProgressBar {
    Q_OBJECT
public:
    explicit TsProgressBar(QWidget* parent = nullptr);
};

} // namespace skin
