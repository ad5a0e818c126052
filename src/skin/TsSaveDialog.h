// The skinned save dialog. As the system's with default settings: an existing file is
// replaced without a question and a name typed without extension is taken as typed.
#pragma once

#include "skin/TsFileDialog.h"

namespace skin {

class TsSaveDialog : public TsFileDialog {
    Q_OBJECT
public:
    explicit TsSaveDialog(QWidget* owner) : TsFileDialog(owner, true) {}
};

} // namespace skin
