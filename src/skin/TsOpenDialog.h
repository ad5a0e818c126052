// The skinned open dialog. As the system's: the typed name need not exist (the caller finds
// out when it reads), the dialog can be resized, and no title, folder or extension is set.
#pragma once

#include "skin/TsFileDialog.h"

namespace skin {

class TsOpenDialog : public TsFileDialog {
    Q_OBJECT
public:
    explicit TsOpenDialog(QWidget* owner) : TsFileDialog(owner, false) {}
};

} // namespace skin
