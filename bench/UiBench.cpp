// Opening and exporting address lists through the real main window (offscreen): files of
// 10 000, 100 000 and 1 000 000 distinct addresses, best of three runs each, with the growth
// per tenfold size. Linear work grows about ten times; the goal is at most twelve.
// Usage: ui_bench [runs]   (QT_QPA_PLATFORM=offscreen is set when nothing else is)
#include "ChosenFile.h"

#include "ui/Application.h"
#include "ui/Unit1.h"

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Hands the form these two members as its dialogs, so that main can set both paths before it
// clicks the buttons.
class BenchForm : public TForm1 {
public:
    core::FileDialog& OpenDialog() override { return open; }
    core::FileDialog& SaveDialog() override { return save; }
    bench::ChosenFile open;
    bench::ChosenFile save;
};

void WriteLog(const QString& path, int addresses)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    std::string text;
    text.reserve(size_t(addresses) * 48);
    for (int i = 0; i < addresses; ++i) {
        const unsigned n = unsigned(i);
        // The bytes of the index become the address, which keeps all addresses distinct: 70000
        // gives 10.1.17.112.
        text += std::to_string(10 + (n >> 24)) + '.' + std::to_string((n >> 16) & 255) + '.' +
                std::to_string((n >> 8) & 255) + '.' + std::to_string(n & 255) +
                " - - \"GET /forum/index.php HTTP/1.1\" 200\r\n";
    }
    file.write(text.data(), qint64(text.size()));
}

double Seconds(QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    // This has to come before the application object, since Qt picks its platform plugin while
    // constructing it. A value already set wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    ui::Application application(argc, argv);
    // atoi returns 0 for text that is no number, so "abc", "0" and "-2" all mean one run, and the
    // best times below are always measured ones.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    QTemporaryDir dir;
    const int sizes[] = {10'000, 100'000, 1'000'000};
    double previousOpen = 0;
    double previousExport = 0;
    std::printf("%10s %12s %8s %12s %8s %10s\n", "addresses", "open [s]", "growth", "export [s]",
                "growth", "label");
    for (const int size : sizes) {
        const QString log = dir.filePath(QStringLiteral("log%1.txt").arg(size));
        WriteLog(log, size);
        double bestOpen = 1e9;
        double bestExport = 1e9;
        QString label;
        for (int run = 0; run < runs; ++run) {
            // A new form for each run starts without the previous list; building and first showing
            // it happen before the timer starts.
            BenchForm form;
            form.show();
            QCoreApplication::processEvents();
            form.open.m_path = log.toStdU16String();
            form.save.m_path = dir.filePath(QStringLiteral("out.xml")).toStdU16String();
            QElapsedTimer timer;
            timer.start();
            // The button is looked up by object name, and the result is used unchecked, so a
            // renamed button must be renamed here too.
            form.findChild<QAbstractButton*>(QStringLiteral("sBitBtn1"))->click();
            while (form.Loading()) { // the load's outcome arrives as an event
                // Sleeps until an event arrives instead of spinning while the load runs.
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }
            QCoreApplication::processEvents(); // until the window has drawn the new list
            bestOpen = std::min(bestOpen, Seconds(timer));
            timer.restart();
            // No event loop follows this click, so the export time covers just what runs inside
            // the click itself.
            form.findChild<QAbstractButton*>(QStringLiteral("sBitBtn2"))->click();
            bestExport = std::min(bestExport, Seconds(timer));
            label =
                form.findChild<QWidget*>(QStringLiteral("sLabel1"))->property("text").toString();
        }
        // The first size has no predecessor and gets an empty cell. After 0.5 s, a time of 5.5 s
        // prints as 11.0x.
        const auto growth = [](double now, double before) {
            return before > 0 ? QString::number(now / before, 'f', 1) + QLatin1Char('x')
                              : QString();
        };
        // The last column is the label's text after its first colon, so the number of addresses
        // the window reports can be compared with the size.
        std::printf("%10d %12.3f %8s %12.3f %8s %10s\n", size, bestOpen,
                    qPrintable(growth(bestOpen, previousOpen)), bestExport,
                    qPrintable(growth(bestExport, previousExport)),
                    qPrintable(label.section(u':', 1).trimmed()));
        // Shows each row as soon as it is ready, even when the output goes to a pipe.
        std::fflush(stdout);
        previousOpen = bestOpen;
        previousExport = bestExport;
    }
    return 0;
}
