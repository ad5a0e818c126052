// The look the program's small windows share (About, Exclusions): Tahoma 11 px on every
// control and the skin's frame with the program icon and an added title. Throws nothing.
#pragma once

#include "skin/TsSkinManager.h"
#include "skin/TsSkinProvider.h"

#include <QDialog>
#include <QString>
#include <QWidget>

namespace ui {

inline skin::TsSkinProvider* DressSkinnedDialog(QDialog& dialog, QWidget& client,
                                                const QString& title)
{
    // Set on every control: a control the skin's style sheet dresses takes no font from its
    // parent.
    const QFont font = skin::TsSkinManager::PixelFont(QStringLiteral("Tahoma"), 11);
    dialog.setFont(font);
    for (QWidget* control : client.findChildren<QWidget*>())
        control->setFont(font);

    auto* provider = new skin::TsSkinProvider(&dialog);
    provider->setObjectName(QStringLiteral("sSkinProvider1"));
    provider->setAddedTitleText(title);
    provider->setShowMainCaption(false);
    provider->setTitleIcon(QStringLiteral(":/artwork/mainicon.svg"));
    provider->setTitleIconSize(QSize(25, 25));
    return provider;
}

} // namespace ui
