#include "skin/Theme.h"

#include <QFile>
#include <QSettings>

namespace skin {

namespace {

QString ReadAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

} // namespace

Theme Theme::Load(const QString& folder)
{
    Theme theme;
    if (!QFile::exists(folder + QStringLiteral("/skin.ini"))) {
        return theme;
    }
    QSettings ini(folder + QStringLiteral("/skin.ini"), QSettings::IniFormat);
    theme.folder = folder;
    theme.name = ini.value(QStringLiteral("Skin/Name")).toString();
    theme.version = ini.value(QStringLiteral("Skin/Version")).toString();

    const auto metric = [&ini](const char* key, int fallback) {
        return ini.value(QStringLiteral("Form/") + QLatin1String(key), fallback).toInt();
    };
    theme.frameWidth = metric("FrameWidth", theme.frameWidth);
    theme.titleHeight = metric("TitleHeight", theme.titleHeight);
    theme.titleIconSpacing = metric("TitleIconSpacing", theme.titleIconSpacing);

    // The style sheet refers to the same colours as @Name@, so widgets painted in code and
    // widgets painted by the style sheet cannot drift apart.
    QString sheet = ReadAll(folder + QStringLiteral("/skin.qss"));
    sheet.replace(QStringLiteral("@folder@"), folder);
    ini.beginGroup(QStringLiteral("Colors"));
    const auto colour = [&ini](const char* key) {
        return QColor::fromString(ini.value(QLatin1String(key)).toString());
    };
    for (const QString& key : ini.childKeys()) {
        sheet.replace(QLatin1Char('@') + key + QLatin1Char('@'), ini.value(key).toString());
    }
    theme.frameOuter = colour("FrameOuter");
    theme.frameActive = colour("FrameActive");
    theme.frameInactive = colour("FrameInactive");
    theme.titleTopActive = colour("TitleTopActive");
    theme.titleBottomActive = colour("TitleBottomActive");
    theme.titleTopInactive = colour("TitleTopInactive");
    theme.titleBottomInactive = colour("TitleBottomInactive");
    theme.titleTextActive = colour("TitleTextActive");
    theme.titleTextInactive = colour("TitleTextInactive");
    theme.closeTop = colour("CloseTop");
    theme.closeBottom = colour("CloseBottom");
    theme.closeHover = colour("CloseHover");
    theme.closeGlyph = colour("CloseGlyph");
    theme.panelTop = colour("PanelTop");
    theme.panelBottom = colour("PanelBottom");
    theme.text = colour("Text");
    theme.link = colour("Link");
    ini.endGroup();
    theme.styleSheet = sheet;
    return theme;
}

} // namespace skin
