// The values of one skin: colours, frame metrics and the style sheet, read from the skin's
// resource folder. Every skinned widget takes its look from the one Theme the manager holds.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

namespace skin {

struct Theme {
    QString name;
    QString version;

    // Frame and title bar (the skin section "FORM").
    int frameWidth = 8;
    int titleHeight = 31;
    int titleIconSpacing = 6;
    QColor frameOuter;
    QColor frameActive;
    QColor frameInactive;
    QColor titleTopActive;
    QColor titleBottomActive;
    QColor titleTopInactive;
    QColor titleBottomInactive;
    QColor titleTextActive;
    QColor titleTextInactive;
    QColor closeTop;
    QColor closeBottom;
    QColor closeHover;
    QColor closeGlyph;

    QColor panelTop;
    QColor panelBottom;
    QColor text;
    QColor link;

    QString styleSheet;
    QString folder; // resource folder the images of the style sheet come from

    // Reads <folder>/skin.ini and <folder>/skin.qss; an unreadable folder yields an empty theme
    // name, which the caller treats as "no such skin".
    static Theme Load(const QString& folder);
};

} // namespace skin
