// Opening large logs in the real main window (offscreen), from the confirmed choice to the list
// shown and counted, beside the command-line tool on the same file in the same run. A 5 ms
// timer pumps the event loop throughout and records the worst gap between its ticks while the
// file is read and scanned; the memo's fill, which is one step of its own, is timed apart.
// Peak memory is the process's high-water mark (VmHWM), once just before the memo's fill and
// once after each log, so give the logs from small to large.
//
// Usage: window_open_bench [--runs N] [--cli PATH] LOG...
//   (QT_QPA_PLATFORM=offscreen is set when nothing else is)
#include "ChosenFile.h"

#include "ui/Application.h"
#include "ui/Unit1.h"

#include <CLI/CLI.hpp>

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The process's peak resident memory so far, in MiB.
double PeakMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
        }
    }
    return -1;
}

class BenchForm : public TForm1 {
public:
    core::FileDialog& OpenDialog() override { return open; }
    void ReplaceMemoText(std::u16string text) override
    {
        peakBeforeFill = PeakMiB();
        fillStart = clock->nsecsElapsed();
        TForm1::ReplaceMemoText(std::move(text));
        fillEnd = clock->nsecsElapsed();
    }
    bench::ChosenFile open;
    const QElapsedTimer* clock = nullptr;
    qint64 fillStart = -1;
    qint64 fillEnd = -1;
    double peakBeforeFill = 0;
};

struct WindowRun {
    double seconds = 0;
    double fillSeconds = 0;
    double worstGapMs = 0; // while reading and scanning, the fill left out
    double peakBeforeFill = 0;
    QString label;
};

WindowRun OpenInWindow(const QString& log)
{
    BenchForm form;
    form.show();
    QCoreApplication::processEvents();
    form.open.m_path = log.toStdU16String();
    QElapsedTimer clock;
    form.clock = &clock;
    QEventLoop loop;
    QTimer pump;
    pump.setTimerType(Qt::PreciseTimer);
    pump.setInterval(5);
    qint64 last = 0;
    qint64 worst = 0;
    QObject::connect(&pump, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const bool overFill = form.fillStart >= 0 && form.fillStart < now && last < form.fillEnd;
        if (!overFill) {
            worst = std::max(worst, now - last);
        }
        last = now;
        if (!form.Loading()) {
            loop.quit();
        }
    });
    clock.start();
    pump.start();
    form.findChild<QAbstractButton*>(QStringLiteral("sBitBtn1"))->click();
    loop.exec();
    QCoreApplication::processEvents(); // until the window has drawn the new list
    WindowRun run;
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    run.fillSeconds = form.fillEnd >= 0 ? double(form.fillEnd - form.fillStart) / 1e9 : 0;
    run.worstGapMs = double(worst) / 1e6;
    run.peakBeforeFill = form.peakBeforeFill;
    run.label = form.findChild<QWidget*>(QStringLiteral("sLabel1"))->property("text").toString();
    return run;
}

double RunCli(const QString& cli, const QString& log)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(cli, {log});
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed on %s\n", qPrintable(cli), qPrintable(log));
        std::exit(1);
    }
    return double(clock.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    CLI::App app("Opens logs in the real main window and with the command-line tool.");
    int runs = 3;
    std::string cli = "build/release/src/cli/velmora-banned-ip-list";
    std::vector<std::string> logs;
    app.add_option("--runs", runs, "runs per log; the best is shown")->check(CLI::Range(1, 100));
    app.add_option("--cli", cli, "the command-line tool to compare with");
    app.add_option("LOG", logs, "logs to open, small to large")->required();
    CLI11_PARSE(app, argc, argv);

    int qtArgc = 1;
    ui::Application application(qtArgc, argv);
    std::printf("%-16s %6s %8s %8s %8s %9s %8s %9s %10s %9s %8s\n", "log", "MiB", "cli [s]",
                "window", "fill [s]", "win/(c+f)", "gap [ms]", "worst gap", "peak<fill", "peak MiB",
                "count");
    for (const std::string& name : logs) {
        const QString log = QString::fromStdString(name);
        double bestCli = 1e9;
        WindowRun best;
        best.seconds = 1e9;
        double worstGap = 0;
        for (int run = 0; run < runs; ++run) {
            bestCli = std::min(bestCli, RunCli(QString::fromStdString(cli), log));
            const WindowRun now = OpenInWindow(log);
            worstGap = std::max(worstGap, now.worstGapMs);
            if (now.seconds < best.seconds) {
                best = now;
            }
        }
        std::printf("%-16s %6.0f %8.3f %8.3f %8.3f %9.2f %8.1f %9.1f %10.1f %9.1f %8s\n",
                    qPrintable(QFileInfo(log).fileName()),
                    double(QFileInfo(log).size()) / (1 << 20), bestCli, best.seconds,
                    best.fillSeconds, best.seconds / (bestCli + best.fillSeconds), best.worstGapMs,
                    worstGap, best.peakBeforeFill, PeakMiB(),
                    qPrintable(best.label.section(u':', 1).trimmed()));
        std::fflush(stdout);
    }
    return 0;
}
