#include "ui/CommandLine.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstdlib>
#include <cstring>

namespace ui {

namespace {

constexpr char kProgram[] = "VelmoraBannedIPList";

QStringList g_held;  // as Qt would have written them
QStringList g_heard; // their bare texts
QtMessageHandler g_previous = nullptr;

// The cause in Qt's words where it gave one (the xcb plugin names the display it tried).
QString Cause()
{
    for (const QString& message : std::as_const(g_heard)) {
        if (message.contains(QLatin1String("display"), Qt::CaseInsensitive)) {
            return message.trimmed();
        }
    }
    return QStringLiteral("no platform plugin could be started");
}

void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        g_held << qFormatLogMessage(type, context, message);
        g_heard << message;
        return;
    }
    std::fprintf(stderr, "%s: the window cannot be shown: %s\n", kProgram,
                 Cause().toLocal8Bit().constData());
    std::fflush(stderr);
    // Qt would abort once this returns; nothing of the program has started yet.
    std::_Exit(1);
}

} // namespace

std::string Usage()
{
    return std::string("Usage: ") + kProgram +
           " [FILE]...\n"
           "Opens the window of Velmora Banned IP List. The files named (server logs,\n"
           "gzip-compressed ones included) open as one log, as files dropped on the window\n"
           "together do.\n"
           "\n"
           "  -h, --help  show this help and exit\n"
           "  --          every argument after it is a file\n"
           "\n"
           "Without a display, velmora-banned-ip-list gives the same lists and documents.\n";
}

std::optional<int> RunEndingOptions(int argc, char** argv, std::FILE* out)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            break;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(Usage().c_str(), out);
            return 0;
        }
    }
    return std::nullopt;
}

std::vector<QByteArray> CommandLineFiles(int argc, char** argv)
{
    std::vector<QByteArray> files;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        if (!optionsEnded && std::strcmp(argv[i], "--") == 0) {
            optionsEnded = true;
            continue;
        }
        files.emplace_back(argv[i]);
    }
    return files;
}

void HoldPlatformMessages()
{
    g_held.clear();
    g_heard.clear();
    g_previous = qInstallMessageHandler(HoldMessage);
}

void ReleasePlatformMessages()
{
    qInstallMessageHandler(g_previous);
    for (const QString& message : std::as_const(g_held)) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    }
    g_held.clear();
    g_heard.clear();
}

} // namespace ui
