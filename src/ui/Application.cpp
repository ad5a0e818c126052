#include "ui/Application.h"

#include "core/Messages.h"
#include "core/text/Catalogue.h"
#include "skin/TsSkinProvider.h"
#include "ui/QtText.h"

#include <QDialog>
#include <QEventLoop>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <new>
#include <string>
#include <typeinfo>

// Outside any namespace, as Q_INIT_RESOURCE requires; the artwork lives in a static library.
static void InitArtwork()
{
    Q_INIT_RESOURCE(artwork);
}

namespace ui {

namespace {

// The runtime's fatal-error box, in the platform's words (po/*.po).
constexpr char kFatalErrorTitle[] = "Application Error";
// The exception's class name, the program's file name, the fault address.
constexpr char kFatalErrorMessage[] = "Exception %s in module %s at %s.";

std::string InnermostMessage(const std::exception& error)
{
    std::string message = error.what();
    if (dynamic_cast<const std::bad_alloc*>(&error)) {
        message = core::Translated(core::kOutOfMemoryMessage);
    }
    try {
        std::rethrow_if_nested(error);
    } catch (const std::exception& inner) {
        std::string innermost = InnermostMessage(inner);
        if (!innermost.empty()) {
            return innermost;
        }
    } catch (...) {
    }
    return message;
}

QString ClassName(const std::exception& error)
{
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status), &std::free);
    return QString::fromLatin1(status == 0 && name ? name.get() : typeid(error).name());
}

void CancelMouseCapture()
{
    if (QWidget* grabber = QWidget::mouseGrabber()) {
        grabber->releaseMouse();
    }
}

// Ends a local event loop when the watched window is hidden.
class HideWatcher : public QObject {
public:
    HideWatcher(QWidget& window, QEventLoop& loop) : QObject(&loop), m_loop(loop)
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Hide) {
            m_loop.quit();
        }
        return false;
    }

private:
    QEventLoop& m_loop;
};

} // namespace

QString ApplicationTitle(const QString& executablePath)
{
    const qsizetype folder = qMax(executablePath.lastIndexOf(QLatin1Char('/')),
                                  executablePath.lastIndexOf(QLatin1Char('\\')));
    QString title = executablePath.mid(folder + 1);
    const qsizetype dot = title.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        title.truncate(dot);
    }
    if (title.size() > 1) {
        title = title.left(1) + title.mid(1).toLower();
    }
    return title;
}

QString ErrorReportText(const std::exception& error)
{
    QString text = FromUtf8(InnermostMessage(error).c_str());
    if (!text.isEmpty() && text.back().unicode() > u'.') {
        text += QLatin1Char('.');
    }
    return text;
}

QString FatalErrorText(const std::exception& error, const QString& moduleName)
{
    QString message = FromUtf8(error.what());
    if (!message.endsWith(QLatin1Char('.'))) {
        message += QLatin1Char('.');
    }
    // Portable C++ knows no fault address; the exception object's address stands in for it.
    const QString address =
        QStringLiteral("%1").arg(quintptr(&error), int(sizeof(void*) * 2), 16, QLatin1Char('0'));
    const std::string head = core::FormatMessage(
        kFatalErrorMessage, {ClassName(error).toStdString(), moduleName.toStdString(),
                             address.toUpper().toStdString()});
    return FromUtf8(head.c_str()) + QLatin1Char('\n') + message;
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    InitArtwork();
    QString path = QCoreApplication::applicationFilePath();
    if (path.isEmpty() && argc > 0) {
        path = QString::fromLocal8Bit(argv[0]);
    }
    m_title = ApplicationTitle(path);
    setWindowIcon(QIcon(QStringLiteral(":/artwork/mainicon.svg")));
    // Qt's own dialogs and menus speak the language the platform's messages come in
    // (core/text/Catalogue.h: German under a German locale, English without a catalogue):
    // qtbase_<language>.qm from Qt's translations; none for English.
    const QString language = QString::fromStdString(core::MessageLanguage());
    m_qtTranslationLoaded =
        !language.isEmpty() &&
        m_qtTranslator.load(QStringLiteral("qtbase_") + language,
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        installTranslator(&m_qtTranslator);
}

Application* Application::Instance()
{
    return qobject_cast<Application*>(QCoreApplication::instance());
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ReportException(std::current_exception());
    }
    return true;
}

void ReportException(std::exception_ptr error, QWidget* owner) noexcept
{
    CancelMouseCapture();
    try {
        try {
            std::rethrow_exception(std::move(error));
        } catch (const Abort&) {
        } catch (const std::exception& failure) {
            ShowMessage(ErrorReportText(failure), QMessageBox::Critical, owner);
        } catch (...) {
            ShowMessage(QString(), QMessageBox::Critical, owner);
        }
    } catch (...) {
        // Not even the box could be shown (memory exhausted): the program runs on silently.
    }
}

void ShowMessage(const QString& text, QMessageBox::Icon icon, QWidget* parent)
{
    QPointer<QWidget> active = QApplication::activeWindow();
    const QPointer<QWidget> focus = QApplication::focusWidget();
    if (!parent) {
        parent =
            QApplication::activeModalWidget() ? QApplication::activeModalWidget() : active.data();
    }
    if (parent) {
        parent = parent->window();
        if (!active) {
            active = parent;
        }
    }
    const Application* app = Application::Instance();
    QMessageBox box(icon, app ? app->Title() : QString(), text, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("messageBox"));
    box.setTextFormat(Qt::PlainText);
    skin::TsSkinProvider frame(&box);
    frame.setShowMainCaption(true);
    box.exec();
    if (active) {
        active->activateWindow();
    }
    if (focus) {
        focus->setFocus();
    }
}

QString PlatformButtonText(QDialogButtonBox::StandardButton button)
{
    // The platform theme chooses the text (and may translate it in a context of its own), so
    // a button box of its own is asked rather than the catalogue.
    QDialogButtonBox box;
    const QPushButton* made = box.addButton(button);
    return made ? made->text() : QString();
}

void ShowModal(QWidget& window)
{
    if (auto* dialog = qobject_cast<QDialog*>(&window)) {
        dialog->exec();
        return;
    }
    const QPointer<QWidget> guard(&window);
    window.setWindowModality(Qt::ApplicationModal);
    window.show();
    window.activateWindow();
    QEventLoop loop;
    new HideWatcher(window, loop);
    QObject::connect(&window, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::DialogExec);
    if (guard) {
        guard->setWindowModality(Qt::NonModal);
    }
}

void ShowFatalError(const std::exception& error)
{
    const QString module = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const QString text = FatalErrorText(error, module);
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QMessageBox box(QMessageBox::Critical,
                        QString::fromUtf8(core::Translated(kFatalErrorTitle)), text,
                        QMessageBox::Ok);
        box.setObjectName(QStringLiteral("fatalErrorBox"));
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
}

} // namespace ui
