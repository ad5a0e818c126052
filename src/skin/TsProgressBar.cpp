/*
 * Sets up a progress bar that counts in whole percent from 0.
 */
#include "skin/TsProgressBar.h"

namespace skin {

TsProgressBar::TsProgressBar(QWidget* parent) : QProgressBar(parent)
{
    setRange(0, 100);
    setValue(0);
    setTextVisible(true);
    setAlignment(Qt::AlignCenter);
    setFormat(QStringLiteral("%p %"));
}

} // namespace skin
