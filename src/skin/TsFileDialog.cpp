#include "skin/TsFileDialog.h"

#include "skin/TsSkinProvider.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QWidget>

namespace skin {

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

bool TsFileDialog::execute()
{
    QFileDialog dialog(m_owner ? m_owner->window() : nullptr);
    dialog.setObjectName(m_save ? QStringLiteral("sSaveDialog") : QStringLiteral("sOpenDialog"));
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
    TsSkinProvider provider(&dialog);
    provider.setShowMainCaption(true);
    dialog.resize(dialog.sizeHint().grownBy(provider.frameMargins()));
    const int result = dialog.exec();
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
    return true;
}

} // namespace skin
