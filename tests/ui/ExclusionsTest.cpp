// The "Exclusions…" window: what it shows and gives back, the check of the files on OK, and
// the settings that keep the choice.
#include "ui/Exclusions.h"

#include "skin/TsMemo.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>

namespace {

// The stream is a temporary, so the file is flushed and closed at the end of its statement, before
// a window reads it. Binary mode keeps each line feed as written.
std::filesystem::path Write(const QTemporaryDir& dir, const char* name, const char* text)
{
    const std::filesystem::path path = dir.filePath(QString::fromUtf8(name)).toStdString();
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Finds a widget by object name and type. The result is null if nothing matches, and the callers
// dereference it unchecked, so renaming a widget in the window crashes these tests instead of
// failing a check.
template <class T> T* Child(QWidget& window, const char* name)
{
    return window.findChild<T*>(QString::fromUtf8(name));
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
        QCOMPARE(Child<skin::TsMemo>(window, "sMemo1")->text(),
                 dir.filePath(QStringLiteral("office.txt")) + QStringLiteral("\r\n") +
                     dir.filePath(QStringLiteral("crawler.txt")));
        QVERIFY(Child<QCheckBox>(window, "sCheckBox1")->isChecked());
        const core::ListRules back = window.Rules();
        QVERIFY(back.exclusionFiles == rules.exclusionFiles);
        QVERIFY(back.excludeSpecial);
        QVERIFY(back.exportedDocuments == rules.exportedDocuments);
    }

    void addTakesTheChosenFileOnceAndACancelChangesNothing()
    {
        TExclusions window;
        // One answer per click: the add button for sMemo1 takes the file, the same file again and
        // a null string for cancel, and the button for sMemo2 takes the last. A further call would
        // find the list empty, and takeFirst needs an entry.
        QStringList answers{QStringLiteral("/srv/a.txt"), QStringLiteral("/srv/a.txt"), QString(),
                            QStringLiteral("/srv/old.xml")};
        QStringList filters;
        window.SetFileChoice([&](QWidget*, const QString& filter) {
            filters << filter;
            return answers.takeFirst();
        });
        for (int i = 0; i < 3; ++i)
            Child<QPushButton>(window, "sBitBtn1")->click();
        Child<QPushButton>(window, "sBitBtn2")->click();
        QCOMPARE(Child<skin::TsMemo>(window, "sMemo1")->text(), QStringLiteral("/srv/a.txt"));
        QCOMPARE(Child<skin::TsMemo>(window, "sMemo2")->text(), QStringLiteral("/srv/old.xml"));
        QVERIFY(filters.first().startsWith(QStringLiteral("Text files (*.txt)|*.txt")));
        QVERIFY(filters.last().startsWith(QStringLiteral("Export documents (*.xml)|*.xml")));
    }

    void okReadsEveryFileAndStaysOpenOnAnError()
    {
        QTemporaryDir dir;
        // In a /8 only the first number belongs to the network, so 0.0.5 are host bits. The good
        // file below differs just in having 0.0.0 there.
        const auto bad = Write(dir, "bad.txt", "10.0.0.5/8\n");
        TExclusions window;
        QStringList reports;
        window.SetReport([&](QWidget*, const QString& text) { reports << text; });
        window.SetRules({{bad}, false, {}});
        window.show();
        Child<QPushButton>(window, "sBitBtn3")->click();
        QCOMPARE(reports.size(), 1);
        QVERIFY2(reports[0].contains(QStringLiteral("Zeile 1")), qPrintable(reports[0]));
        QVERIFY(window.isVisible());
        // Rejected is also a dialog's result before it has been closed, so the check of visibility
        // above is what shows that OK left the window open.
        QCOMPARE(window.result(), int(QDialog::Rejected));

        window.SetRules({{Write(dir, "good.txt", "10.0.0.0/8\n")}, true, {}});
        Child<QPushButton>(window, "sBitBtn3")->click();
        // Still the one report of the first round, so the second click reported nothing.
        QCOMPARE(reports.size(), 1);
        QCOMPARE(window.result(), int(QDialog::Accepted));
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
};

QTEST_MAIN(ExclusionsTest)
#include "ExclusionsTest.moc"
