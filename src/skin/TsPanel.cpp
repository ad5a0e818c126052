/*
 * Lets the application's style sheet paint the background of a plain QFrame.
 */
#include "skin/TsPanel.h"

namespace skin {

TsPanel::TsPanel(QWidget* parent) : QFrame(parent)
{
    setAttribute(Qt::WA_StyledBackground);
    setFrameShape(QFrame::NoFrame);
}

} // namespace skin
