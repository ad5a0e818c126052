// The "Exclusions…" window of the main window's system menu: the exclusion lists, the switch for
// the special-purpose ranges and the earlier export documents that every open leaves out. OK
// reads every file named, so that a typing error shows here and not at the next open; the
// window then stays open. Also where the choice is kept in the user's settings.
#pragma once

#include "core/rules/ListRules.h"

#include <QDialog>

#include <functional>
#include <memory>

class QSettings;

namespace Ui {
class TExclusions;
}

namespace ui {

// The user's settings of this program (an INI file in the user's configuration folder).
std::unique_ptr<QSettings> UserSettings();

core::ListRules ReadRuleSettings(const QSettings& settings);
void WriteRuleSettings(QSettings& settings, const core::ListRules& rules);

} // namespace ui

class TExclusions : public QDialog {
    Q_OBJECT
public:
    explicit TExclusions(QWidget* parent = nullptr);
    ~TExclusions() override;

    void SetRules(const core::ListRules& rules);
    // As the controls hold them now: one path a line, empty lines passed over.
    core::ListRules Rules() const;

    // Seams for tests: the choice of a file to add (an empty text for a cancel) and the
    // report of a file that cannot be read.
    using FileChoice = std::function<QString(QWidget* owner, const QString& filter)>;
    using Report = std::function<void(QWidget* owner, const QString& text)>;
    void SetFileChoice(FileChoice choice);
    void SetReport(Report report);

    void accept() override;

private:
    void AddFile(bool exported);

    std::unique_ptr<Ui::TExclusions> m_ui;
    FileChoice m_choice;
    Report m_report;
};
