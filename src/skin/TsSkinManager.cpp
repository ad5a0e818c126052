/*
 * Decides which theme the skinned widgets paint with. The first manager created becomes the shared
 * instance. Once its Activate() has loaded a theme, CurrentTheme() hands that one out; until then
 * it falls back to a built-in theme that is loaded on first use. The fonts are prepared once, by
 * whichever of Activate() and PixelFont() runs first, so both need a running GUI application.
 */
#include "skin/TsSkinManager.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>

// Outside any namespace, as Q_INIT_RESOURCE requires: the skin lives in a static library,
// whose resource initialiser the linker would drop without a reference.
static void InitSkinResources()
{
    Q_INIT_RESOURCE(skin);
}

namespace skin {

namespace {

TsSkinManager* g_instance = nullptr;

// Metric-compatible stand-ins for the fonts the windows are designed in, for systems that
// lack them. Wine's Tahoma is not registered with fontconfig, so its file is added directly.
void EnsureFonts()
{
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    const QStringList families = QFontDatabase::families();
    if (!families.contains(QStringLiteral("Tahoma"))) {
        const char* const files[] = {"/usr/share/wine/fonts/tahoma.ttf",
                                     "/usr/share/wine/fonts/tahomabd.ttf"};
        for (const char* file : files) {
            if (QFile::exists(QLatin1String(file))) {
                QFontDatabase::addApplicationFont(QLatin1String(file));
            }
        }
        // The list above was taken before the files were added, so the database has to be asked
        // again.
        if (!QFontDatabase::families().contains(QStringLiteral("Tahoma"))) {
            QFont::insertSubstitution(QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"));
        }
    }
    if (!families.contains(QStringLiteral("Palatino Linotype"))) {
        QFont::insertSubstitutions(QStringLiteral("Palatino Linotype"),
                                   {QStringLiteral("P052"), QStringLiteral("URW Palladio L"),
                                    QStringLiteral("TeX Gyre Pagella"), QStringLiteral("Serif")});
    }
}

const Theme& BuiltInTheme()
{
    static const Theme theme = [] {
        // Must run before the load, because a path starting with ":/" is looked up in the
        // registered resources.
        InitSkinResources();
        return Theme::Load(QStringLiteral(":/skins/LongHorn"));
    }();
    return theme;
}

} // namespace

TsSkinManager::TsSkinManager(QObject* parent) : QObject(parent)
{
    const char* const lists[] = {
        "ThirdEdits",      "ThirdButtons",     "ThirdBitBtns",       "ThirdCheckBoxes",
        "ThirdGroupBoxes", "ThirdListViews",   "ThirdPanels",        "ThirdGrids",
        "ThirdTreeViews",  "ThirdComboBoxes",  "ThirdWWEdits",       "ThirdVirtualTrees",
        "ThirdGridEh",     "ThirdPageControl", "ThirdTabControl",    "ThirdToolBar",
        "ThirdStatusBar",  "ThirdSpeedButton", "ThirdScrollControl", "ThirdUpDown",
        "ThirdScrollBar",  "ThirdStaticText",  "ThirdNativePaint"};
    for (const char* list : lists) {
        ThirdParty.insert(QLatin1String(list), QStringLiteral(" "));
    }
    // Replaces the blank the loop has just stored under this key, so it has to come after the
    // loop.
    ThirdParty.insert(QStringLiteral("ThirdButtons"), QStringLiteral("TButton"));
    // A second manager made while the first one lives is not registered, and destroying it leaves
    // the first in place.
    if (!g_instance) {
        g_instance = this;
    }
}

TsSkinManager::~TsSkinManager()
{
    if (g_instance == this) {
        g_instance = nullptr;
    }
}

void TsSkinManager::Activate()
{
    if (m_active) {
        return;
    }
    EnsureFonts();
    for (const InternalSkin& internal : InternalSkins) {
        if (internal.Name == SkinName) {
            m_theme = internal.Folder == BuiltInTheme().folder ? BuiltInTheme()
                                                               : Theme::Load(internal.Folder);
        }
    }
    // m_active stays false here, so CurrentTheme() keeps to the built-in theme and a later call
    // tries again.
    if (m_theme.name.isEmpty()) {
        return;
    }
    // Set before the style sheet is applied: that repolishes existing widgets, and whatever they
    // run must already get m_theme from CurrentTheme().
    m_active = true;
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        app->setStyleSheet(m_theme.styleSheet);
    }
}

bool TsSkinManager::IsThirdPartySkinned(const QString& className) const
{
    for (const QString& names : ThirdParty) {
        // Names are separated by line feeds and compared whole, with case: "TButton" is found,
        // "TButtonEx" is not.
        if (names.split(QLatin1Char('\n'), Qt::SkipEmptyParts).contains(className)) {
            return true;
        }
    }
    return false;
}

TsSkinManager* TsSkinManager::Instance()
{
    return g_instance;
}

const Theme& TsSkinManager::CurrentTheme()
{
    // The result refers to the manager's own member and changes with activation, so fetch it for
    // each use instead of keeping the reference.
    if (g_instance && g_instance->m_active) {
        return g_instance->m_theme;
    }
    return BuiltInTheme();
}

QFont TsSkinManager::PixelFont(const QString& family, int pixelHeight, bool bold)
{
    EnsureFonts();
    QFont font(family);
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}

} // namespace skin
