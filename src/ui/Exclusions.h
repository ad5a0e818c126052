// The "Exclusions…" window: the exclusion lists, the switch for the special-purpose ranges and
// the earlier export documents that every open leaves out, each list a list of files (added
// through the open dialog, shown by their full paths), and which addresses an open keeps
// (exactly once, at least N times, or the N most frequent), and whether it looks for IPv6
// addresses too. OK reads every file named, on a worker
// while the window says so, so that a bad file shows here and not at the next open; then it
// keeps the choice in the settings given. Either failure is reported and the window stays open.
#pragma once

#include "core/count/KeepRule.h"
#include "core/rules/ListRules.h"
#include "core/scan/AddressFamily.h"

#include <QDialog>

#include <functional>
#include <memory>

class QListWidget;
class QSettings;

namespace Ui {
class TExclusions;
}

namespace ui {

// The user's settings of this program (an INI file in the user's configuration folder).
std::unique_ptr<QSettings> UserSettings();

core::ListRules ReadRuleSettings(const QSettings& settings);
void WriteRuleSettings(QSettings& settings, const core::ListRules& rules);
// Which addresses a load keeps, kept beside the rules; exactly once where nothing (or nothing
// valid) is kept.
core::KeepRule ReadKeepSetting(const QSettings& settings);
void WriteKeepSetting(QSettings& settings, core::KeepRule keep);
// What the rule keeps, for the count's tooltip and the notice ("the 100 most frequent
// addresses"); empty for exactly once, the default.
QString KeepRuleText(core::KeepRule keep);
// Which address families a load looks for, kept beside the rules as the switch "IPv6 addresses
// too": IPv4 alone where it is off or not kept.
core::AddressFamilies ReadFamiliesSetting(const QSettings& settings);
void WriteFamiliesSetting(QSettings& settings, core::AddressFamilies families);
// For the count's tooltip and the notice: empty for IPv4 alone, the default.
QString FamiliesText(core::AddressFamilies families);

} // namespace ui

class TExclusions : public QDialog {
    Q_OBJECT
public:
    explicit TExclusions(QWidget* parent = nullptr);
    ~TExclusions() override;

    void SetRules(const core::ListRules& rules);
    core::ListRules Rules() const;
    // The keep rule: exactly once, at least N times, or the N most frequent.
    void SetKeep(core::KeepRule keep);
    core::KeepRule Keep() const;
    // The switch "IPv6 addresses too": IPv4 and IPv6 when on, IPv4 alone when off.
    void SetFamilies(core::AddressFamilies families);
    core::AddressFamilies Families() const;
    // Where OK keeps the rules; without settings OK only checks the files.
    void SetSettings(QSettings* settings) { m_settings = settings; }

    // Test seams: the choice of a file to add (an empty text for a cancel), the report of
    // a failure, and the check of the rules' files (the core's reading, by default).
    using FileChoice = std::function<QString(QWidget* owner, const QString& filter)>;
    using Report = std::function<void(QWidget* owner, const QString& text)>;
    using Check = std::function<void(const core::ListRules& rules)>;
    void SetFileChoice(FileChoice choice);
    void SetReport(Report report);
    void SetCheck(Check check);

    // While OK reads the files: everything but the note takes no input.
    bool Checking() const { return m_checking; }

    void accept() override;
    void reject() override;

private:
    void AddFile(QListWidget& list, bool exported);
    static void RemoveSelected(QListWidget& list);
    // The check on a worker; the window stays responsive meanwhile. Empty when it passed.
    std::exception_ptr CheckOnWorker(const core::ListRules& rules);
    void SetChecking(bool checking);
    void ShowKeepCount();

    std::unique_ptr<Ui::TExclusions> m_ui;
    FileChoice m_choice;
    Report m_report;
    Check m_check;
    QSettings* m_settings = nullptr;
    bool m_checking = false;
};
