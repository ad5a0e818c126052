// The "Exclusions…" window: what it shows and gives back, adding and removing files, the check
// of the files on OK (on a worker, said while it runs), the platform's answer buttons, and the
// settings that keep the choice, also when they cannot be written.
#include "ui/Exclusions.h"
#include "ui/Application.h"

#include "core/Error.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

namespace {

// The stream is a temporary, so the file is flushed and closed at the end of its statement, before
// a window reads it. Binary mode keeps each line feed as written.
std::filesystem::path Write(const QTemporaryDir& dir, const char* name, const char* text)
{
    const std::filesystem::path path = dir.filePath(QString::fromUtf8(name)).toStdString();
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

template <class T> T* Child(QWidget& window, const char* name)
{
    auto* found = window.findChild<T*>(QString::fromUtf8(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}

QStringList Items(QWidget& window, const char* list)
{
    QStringList items;
    auto* widget = Child<QListWidget>(window, list);
    for (int i = 0; i < widget->count(); ++i)
        items << widget->item(i)->text();
    return items;
}

} // namespace

class ExclusionsTest : public QObject {
    Q_OBJECT

private slots:
    void showsAndGivesBackTheRules()
    {
        QTemporaryDir dir;
        const core::ListRules rules{{Write(dir, "office.txt", "10.0.0.0/8\n"),
                                     Write(dir, "crawler.txt", "66.249.64.0/19\n")},
                                    true,
                                    {Write(dir, "banned_ips.xml", "<banned_ips/>")}};
        TExclusions window;
        window.SetRules(rules);
        QCOMPARE(Items(window, "exclusionFileList"),
                 (QStringList{dir.filePath(QStringLiteral("office.txt")),
                              dir.filePath(QStringLiteral("crawler.txt"))}));
        QVERIFY(Child<QCheckBox>(window, "specialRangesCheckBox")->isChecked());
        const core::ListRules back = window.Rules();
        QVERIFY(back.exclusionFiles == rules.exclusionFiles);
        QVERIFY(back.excludeSpecial);
        QVERIFY(back.exportedDocuments == rules.exportedDocuments);
    }

    // The lists hold files only: added through the open dialog, kept once, by their full
    // paths (a relative choice counts from the working folder), and removed by selection.
    void filesAreAddedOnceByTheirFullPathsAndRemoved()
    {
        TExclusions window;
        QStringList answers{QStringLiteral("/srv/a.txt"), QStringLiteral("/srv/a.txt"), QString(),
                            QStringLiteral("b.txt"), QStringLiteral("/srv/old.xml")};
        QStringList filters;
        window.SetFileChoice([&](QWidget*, const QString& filter) {
            filters << filter;
            return answers.takeFirst();
        });
        for (int i = 0; i < 4; ++i)
            Child<QPushButton>(window, "addExclusionFileButton")->click();
        Child<QPushButton>(window, "addExportedDocumentButton")->click();
        QCOMPARE(Items(window, "exclusionFileList"),
                 (QStringList{QStringLiteral("/srv/a.txt"), QDir::current().filePath("b.txt")}));
        QCOMPARE(Items(window, "exportedDocumentList"), QStringList{"/srv/old.xml"});
        QVERIFY(filters.first().startsWith(QStringLiteral("Text files (*.txt)|*.txt")));
        QVERIFY(filters.last().startsWith(QStringLiteral("Export documents (*.xml)|*.xml")));

        auto* remove = Child<QPushButton>(window, "removeExclusionFileButton");
        QVERIFY(!remove->isEnabled());
        Child<QListWidget>(window, "exclusionFileList")->item(0)->setSelected(true);
        QVERIFY(remove->isEnabled());
        remove->click();
        QCOMPARE(Items(window, "exclusionFileList"),
                 QStringList{QDir::current().filePath("b.txt")});
        QVERIFY(!remove->isEnabled());
    }

    // The labels say what goes in, nothing is cut, and the answer buttons are the platform's
    // (German where Qt's catalogue is installed, as in every other dialog of the program).
    void textsAreWholeAndTheAnswerButtonsThePlatforms()
    {
        TExclusions window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (const char* name : {"specialRangesCheckBox", "ipv6CheckBox"}) {
            auto* box = Child<QCheckBox>(window, name);
            QVERIFY2(box->width() >= box->sizeHint().width(), name);
        }
        QVERIFY(Child<QLabel>(window, "exclusionListsLabel")
                    ->text()
                    .contains(QStringLiteral("text files of IPv4 and IPv6 addresses")));
        QCOMPARE(Child<QPushButton>(window, "okButton")->text(),
                 ui::PlatformButtonText(QDialogButtonBox::Ok));
        const QString cancel = Child<QPushButton>(window, "cancelButton")->text();
        QCOMPARE(cancel, ui::PlatformButtonText(QDialogButtonBox::Cancel));
        if (ui::Application::Instance()->QtTranslationLoaded())
            QCOMPARE(QString(cancel).remove(u'&'), QStringLiteral("Abbrechen"));
        // For a look: exclusions-window.png in the build folder.
        window.SetRules({{"/srv/lists/office.txt"}, true, {"/srv/exports/banned_ips.xml"}});
        window.grab().save(QStringLiteral("exclusions-window.png"));
    }

    void okReadsEveryFileAndStaysOpenOnAnError()
    {
        QTemporaryDir dir;
        const auto bad = Write(dir, "bad.txt", "10.0.0.5/8\n");
        TExclusions window;
        QStringList reports;
        window.SetReport([&](QWidget*, const QString& text) { reports << text; });
        window.SetRules({{bad}, false, {}});
        window.show();
        Child<QPushButton>(window, "okButton")->click();
        QCOMPARE(reports.size(), 1);
        QVERIFY2(reports[0].contains(QStringLiteral("Zeile 1")), qPrintable(reports[0]));
        QVERIFY(window.isVisible());
        QCOMPARE(window.result(), int(QDialog::Rejected));
        // Shown as the error report shows every other error: a full stop after a letter.
        window.SetRules({{}, false, {dir.filePath(QStringLiteral("gone.xml")).toStdString()}});
        Child<QPushButton>(window, "okButton")->click();
        QCOMPARE(reports.size(), 2);
        QVERIFY2(reports[1].contains(QStringLiteral("gone.xml")) && reports[1].endsWith(u'.') &&
                     !reports[1].endsWith(QStringLiteral("..")),
                 qPrintable(reports[1]));

        window.SetRules({{Write(dir, "good.txt", "10.0.0.0/8\n")}, true, {}});
        Child<QPushButton>(window, "okButton")->click();
        QCOMPARE(reports.size(), 2);
        QCOMPARE(window.result(), int(QDialog::Accepted));
    }

    // A long check (a large earlier export) runs off the window's thread: the window says
    // what it does, takes no answer meanwhile, and paints.
    void aLongCheckSaysSoAndTakesNoAnswer()
    {
        TExclusions window;
        std::atomic<bool> release{false};
        window.SetCheck([&](const core::ListRules&) {
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* note = Child<QLabel>(window, "checkingLabel");
        QVERIFY(note->isHidden());
        bool sawNote = false;
        bool cancelRefused = false;
        QTimer::singleShot(400, [&] {
            sawNote = note->isVisible() && window.Checking() &&
                      note->text() == QStringLiteral("Reading the files…");
            auto* cancel = Child<QPushButton>(window, "cancelButton");
            window.reject(); // Esc, or the frame's close button
            cancelRefused = !cancel->isEnabled() && window.isVisible();
            release = true;
        });
        Child<QPushButton>(window, "okButton")->click();
        QVERIFY(sawNote);
        QVERIFY(cancelRefused);
        QVERIFY(!window.Checking());
        QCOMPARE(window.result(), int(QDialog::Accepted));
    }

    // OK keeps the choice; settings that cannot be written are an error at OK, and the
    // window stays open, instead of a rule gone at the next start.
    void okKeepsTheRulesOrSaysTheyCannotBeKept()
    {
        QTemporaryDir dir;
        const core::ListRules rules{{Write(dir, "office.txt", "10.0.0.0/8\n")}, true, {}};
        {
            QSettings settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
            TExclusions window;
            window.SetSettings(&settings);
            window.SetRules(rules);
            window.show();
            Child<QPushButton>(window, "okButton")->click();
            QCOMPARE(window.result(), int(QDialog::Accepted));
        }
        const QSettings kept(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        QVERIFY(ui::ReadRuleSettings(kept).exclusionFiles == rules.exclusionFiles);

        // A plain file where the settings' folder would be: not even root can write there.
        Write(dir, "not-a-folder", "");
        QSettings unwritable(dir.filePath(QStringLiteral("not-a-folder/settings.ini")),
                             QSettings::IniFormat);
        TExclusions window;
        QStringList reports;
        window.SetReport([&](QWidget*, const QString& text) { reports << text; });
        window.SetSettings(&unwritable);
        window.SetRules(rules);
        window.show();
        Child<QPushButton>(window, "okButton")->click();
        QCOMPARE(reports.size(), 1);
        QVERIFY2(reports[0].contains(QStringLiteral("not-a-folder")) && reports[0].endsWith(u'.'),
                 qPrintable(reports[0]));
        QVERIFY(window.isVisible());
        QCOMPARE(window.result(), int(QDialog::Rejected));
    }

    void settingsKeepTheChoice()
    {
        QTemporaryDir dir;
        QSettings settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        QVERIFY(ui::ReadRuleSettings(settings).Empty());
        // The blank in a path and the two entries check that the stored list comes back unsplit
        // and in order. The test creates none of these files.
        const core::ListRules rules{{"/srv/office list.txt", "/srv/b.txt"}, true, {"/srv/x.xml"}};
        ui::WriteRuleSettings(settings, rules);
        // Writes the pending values to the ini file before a second object is opened on it.
        settings.sync();
        const QSettings again(settings.fileName(), QSettings::IniFormat);
        const core::ListRules back = ui::ReadRuleSettings(again);
        QVERIFY(back.exclusionFiles == rules.exclusionFiles);
        QVERIFY(back.excludeSpecial);
        QVERIFY(back.exportedDocuments == rules.exportedDocuments);
    }

    // The keep choice: N only for the rules that take one; OK keeps it in the settings beside
    // the rules, and settings without one (or with a broken N) keep exactly once.
    void theKeepChoiceIsKeptWithTheRules()
    {
        QTemporaryDir dir;
        QSettings settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        QVERIFY(ui::ReadKeepSetting(settings) == core::KeepRule::ExactlyOnce());
        auto* count = static_cast<QWidget*>(nullptr);
        for (const core::KeepRule keep :
             {core::KeepRule::AtLeast(5), core::KeepRule::MostFrequent(100),
              core::KeepRule::ExactlyOnce()}) {
            TExclusions window;
            window.SetSettings(&settings);
            count = Child<QSpinBox>(window, "keepCountBox");
            QVERIFY(!count->isEnabled());
            window.SetKeep(keep);
            QCOMPARE(count->isEnabled(), !keep.IsDefault());
            QVERIFY(window.Keep() == keep);
            window.show();
            Child<QPushButton>(window, "okButton")->click();
            QCOMPARE(window.result(), int(QDialog::Accepted));
            const QSettings kept(settings.fileName(), QSettings::IniFormat);
            QVERIFY(ui::ReadKeepSetting(kept) == keep);
        }
        TExclusions window;
        Child<QComboBox>(window, "keepRuleBox")->setCurrentIndex(1);
        Child<QSpinBox>(window, "keepCountBox")->setValue(3);
        QVERIFY(window.Keep() == core::KeepRule::AtLeast(3));

        settings.setValue(QStringLiteral("Exclusions/Keep"), QStringLiteral("most-frequent"));
        settings.setValue(QStringLiteral("Exclusions/KeepCount"), QStringLiteral("0"));
        QVERIFY(ui::ReadKeepSetting(settings) == core::KeepRule::ExactlyOnce());
        QCOMPARE(ui::KeepRuleText(core::KeepRule::ExactlyOnce()), QString());
        QCOMPARE(ui::KeepRuleText(core::KeepRule::AtLeast(5)),
                 QStringLiteral("Kept: the addresses seen at least 5 times"));
    }

    // The switch "IPv6 addresses too": off where nothing is kept; OK keeps it beside the
    // rules, and the window opened on the settings shows it again.
    void theIpv6SwitchIsKeptWithTheRules()
    {
        QTemporaryDir dir;
        QSettings settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        QVERIFY(ui::ReadFamiliesSetting(settings) == core::AddressFamilies::Ipv4);
        for (const bool on : {true, false}) {
            TExclusions window;
            window.SetSettings(&settings);
            window.SetFamilies(ui::ReadFamiliesSetting(settings));
            auto* box = Child<QCheckBox>(window, "ipv6CheckBox");
            QCOMPARE(box->text(), QStringLiteral("IPv6 addresses too"));
            QCOMPARE(box->isChecked(), !on);
            window.show();
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
            Child<QPushButton>(window, "okButton")->click();
            QCOMPARE(window.result(), int(QDialog::Accepted));
            const QSettings kept(settings.fileName(), QSettings::IniFormat);
            QVERIFY(ui::ReadFamiliesSetting(kept) ==
                    (on ? core::AddressFamilies::Both : core::AddressFamilies::Ipv4));
        }
        QCOMPARE(ui::FamiliesText(core::AddressFamilies::Ipv4), QString());
        QCOMPARE(ui::FamiliesText(core::AddressFamilies::Both),
                 QStringLiteral("Looked for: IPv4 and IPv6 addresses"));
    }
};

int main(int argc, char** argv)
{
    // The application object of the program: Qt's German catalogue, as the window has it.
    ui::Application application(argc, argv);
    ExclusionsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ExclusionsTest.moc"
