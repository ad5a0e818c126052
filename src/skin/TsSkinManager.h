// The application's one skin manager: loads the internal skin "LongHorn (internal)" that is
// compiled in as a resource, applies its style sheet to the skin-aware widgets and hands its
// Theme to every skinned widget. No external skin is ever loaded. Throws nothing.
#pragma once

#include "skin/Theme.h"

#include <QFont>
#include <QMap>
#include <QObject>
#include <QString>

namespace skin {

struct InternalSkin {
    QString Name;
    QString Version;
    QString OriginName;
    QString Folder; // resource folder of the skin's data
};

class TsSkinManager : public QObject {
    Q_OBJECT
public:
    explicit TsSkinManager(QObject* parent = nullptr);
    ~TsSkinManager() override;

    // The settings of the skin pack's manager, with the values this program uses.
    QString SkinName = QStringLiteral("LongHorn (internal)");
    QString SkinInfo = QStringLiteral("14.02");
    // Where an external skin would be looked for first; this program ships none and never
    // reads the folder.
    QString SkinDirectory = QStringLiteral("c:\\Skins");
    InternalSkin InternalSkins[1] = {{QStringLiteral("LongHorn (internal)"),
                                      QStringLiteral("14.02"), QStringLiteral("LongHorn.asz"),
                                      QStringLiteral(":/skins/LongHorn")}};
    struct {
        bool OldGlyphsMode = true;
    } ButtonsOptions;
    // Standard (not skin-aware) classes dressed in the skin, by exact class name; a single
    // blank names no class.
    QMap<QString, QString> ThirdParty;

    // Applies the skin named by SkinName once; later calls change nothing.
    void Activate();
    bool Active() const { return m_active; }
    const Theme& theme() const { return m_theme; }
    bool IsThirdPartySkinned(const QString& className) const;

    // The manager in use, or null before one exists.
    static TsSkinManager* Instance();
    // The theme of the manager in use; the internal skin's values when there is none yet,
    // so widgets built before the manager (or without one, in tests) still look right.
    static const Theme& CurrentTheme();
    // A font of `pixelHeight` logical pixels: sizes are stored at 96 DPI and scale with the
    // device pixel ratio, never with the font DPI setting of the desktop.
    static QFont PixelFont(const QString& family, int pixelHeight, bool bold = false);

private:
    Theme m_theme;
    bool m_active = false;
};

} // namespace skin
