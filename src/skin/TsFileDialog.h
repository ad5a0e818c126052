// The skinned open and save dialogs: Qt's own file dialog inside the skin's frame, with the
// semantics of the system's dialogs that the program relies on. The filter uses the pipe
// syntax "Description|*.pattern" (more pairs may follow, patterns joined by ";"). After a
// confirmed execute() fileName() is the chosen full path; it stays until set again. What the
// name box holds is what opens, typed or chosen with the mouse. Every opening has the same
// size (the last one the user gave it), within the available area of the owner's screen.
// Throws nothing.
#pragma once

#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

class QFileDialog;
class QWidget;

namespace skin {

class TsFileDialog : public QObject {
    Q_OBJECT
public:
    void setFilter(const QString& filter) { m_filter = filter; }
    QString filter() const { return m_filter; }
    void setFileName(const QString& fileName) { m_fileName = fileName; }
    QString fileName() const { return m_fileName; }
    // Several files may be chosen (the open dialog): typed as "a" "b" or selected together.
    // A typed name still need not exist.
    void setMultiSelect(bool allowed) { m_multiSelect = allowed; }
    // After a confirmed execute(): every name chosen; fileName() is the first.
    QStringList fileNames() const { return m_fileNames; }
    // After a confirmed execute(): which of the filter's file types was chosen, from 0.
    int filterIndex() const { return m_filterIndex; }

    // Modal over the owner's window; true when the user confirmed a name.
    bool execute();

    // Qt name filters for a pipe-syntax filter, in its order.
    static QStringList NameFilters(const QString& filter);
    // The size of the first opening, in logical pixels, before the screen bounds it.
    static QSize DefaultSize();

protected:
    TsFileDialog(QWidget* owner, bool save);

private:
    QWidget* m_owner;
    bool m_save;
    QString m_filter;
    QString m_fileName;
    QStringList m_fileNames;
    bool m_multiSelect = false;
    int m_filterIndex = 0;
};

} // namespace skin
