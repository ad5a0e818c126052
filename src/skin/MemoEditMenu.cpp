#include "skin/MemoEditMenu.h"

#include "skin/PlatformText.h"
#include "skin/TsMemo.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>

namespace skin::detail {

QMenu* CreateMemoEditMenu(TsMemo* memo)
{
    auto* menu = new QMenu(memo);
    menu->setObjectName(QStringLiteral("sMemoMenu"));
    const auto add = [&](const char* name, const char* text, bool enabled, auto slot) {
        QAction* action = menu->addAction(PlatformText(text), memo, slot);
        action->setObjectName(QLatin1String(name));
        action->setEnabled(enabled);
    };
    const bool editable = !memo->isReadOnly();
    const QMimeData* clip = QApplication::clipboard()->mimeData();
    add("edit-undo", "&Undo", editable && memo->isUndoAvailable(), &TsMemo::undo);
    menu->addSeparator();
    add("edit-cut", "Cu&t", editable && memo->hasSelection(), &TsMemo::cut);
    add("edit-copy", "&Copy", memo->hasSelection(), &TsMemo::copy);
    add("edit-paste", "&Paste", editable && clip && clip->hasText(), &TsMemo::paste);
    add("edit-delete", "&Delete", editable && memo->hasSelection(), &TsMemo::deleteSelection);
    menu->addSeparator();
    add("select-all", "Select &All", !memo->isEmpty(), &TsMemo::selectAll);
    return menu;
}

} // namespace skin::detail
