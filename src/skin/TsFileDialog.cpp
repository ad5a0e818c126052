#include "skin/TsFileDialog.h"

#include "skin/TsSkinProvider.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QScreen>
#include <QTreeView>
#include <QWidget>

namespace skin {

namespace {

// Qt's own dialog with one change: what the name box holds is what opens. Qt takes the
// selection of its views first and the typed names only when nothing is selected, so with
// the last file still selected a typed "a.log" "b.log" would open the old file alone. The
// box follows every selection made with the mouse, so taking the names from it gives the
// same result for both ways of choosing.
class NameBoxFileDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    void accept() override
    {
        auto* nameBox = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* view = findChild<QAbstractItemView*>(QStringLiteral("listView"));
        if (acceptMode() == AcceptOpen && nameBox && view && view->selectionModel() &&
            !nameBox->text().trimmed().isEmpty()) {
            const QString typed = nameBox->text();
            view->selectionModel()->clearSelection();
            // Clearing the selection leaves the box alone (Qt writes only a non-empty
            // selection into it); keep the text even so, should that ever change.
            if (nameBox->text() != typed)
                nameBox->setText(typed);
        }
        QFileDialog::accept();
    }
};

// One size for every opening, the user's last one when they resized the dialog; it always
// fits the available area of the owner's screen, whatever the scale.
QSize g_lastSize;

QSize DialogSize(const QWidget* owner, QSize wanted)
{
    const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        return wanted;
    }
    // A margin for a window manager's frame around the skinned one.
    const QSize available = screen->availableGeometry().size() - QSize(16, 40);
    return wanted.boundedTo(available.expandedTo(QSize(320, 240)));
}

} // namespace

TsFileDialog::TsFileDialog(QWidget* owner, bool save) : QObject(owner), m_owner(owner), m_save(save)
{
}

QStringList TsFileDialog::NameFilters(const QString& filter)
{
    QStringList result;
    const QStringList parts = filter.split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // The dialog hides this trailing pattern list and shows the description alone.
        result << parts[i] + QStringLiteral(" (") + patterns.trimmed() + QLatin1Char(')');
    }
    return result;
}

QSize TsFileDialog::DefaultSize()
{
    return {760, 480};
}

bool TsFileDialog::execute()
{
    QWidget* owner = m_owner ? m_owner->window() : nullptr;
    NameBoxFileDialog dialog(owner);
    dialog.setObjectName(m_save ? QStringLiteral("saveFileDialog")
                                : QStringLiteral("openFileDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(m_save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (m_save) {
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    }
    const QStringList filters = NameFilters(m_filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
    }
    if (!m_fileName.isEmpty()) {
        dialog.selectFile(m_fileName);
    }
    if (m_multiSelect) {
        // AnyFile keeps a typed name that does not exist; its views then select several, and
        // the name box takes them as a quoted list.
        for (QAbstractItemView* view : dialog.findChildren<QAbstractItemView*>()) {
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        }
    }
    // Size, type and date in full: each column as wide as its longest entry, the name taking
    // the rest.
    if (auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = details->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    TsSkinProvider provider(&dialog);
    provider.setShowMainCaption(true);
    dialog.resize(DialogSize(owner, g_lastSize.isValid() ? g_lastSize : DefaultSize()));
    const int result = dialog.exec();
    g_lastSize = dialog.size();
    // Without a window manager nothing would give the keyboard focus back to the owner (it
    // would stay on the root window), and a message box right after the dialog would find no
    // active window to stand over.
    if (m_owner) {
        m_owner->window()->activateWindow();
    }
    if (result != QDialog::Accepted) {
        return false;
    }
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) {
        return false;
    }
    m_fileName = chosen.first();
    m_fileNames = m_multiSelect ? chosen : QStringList{m_fileName};
    // The dialog names the chosen type without its hidden patterns.
    const QString type = dialog.selectedNameFilter();
    m_filterIndex = 0;
    for (qsizetype i = 0; i < filters.size(); ++i) {
        if (filters[i] == type || filters[i].startsWith(type + QStringLiteral(" ("))) {
            m_filterIndex = int(i);
            break;
        }
    }
    return true;
}

} // namespace skin
