// A skinned panel: the background the skin gives client areas. Holds other controls.
#pragma once

#include <QFrame>

namespace skin {

class TsPanel : public QFrame {
    Q_OBJECT
public:
    explicit TsPanel(QWidget* parent = nullptr);
};

} // namespace skin
