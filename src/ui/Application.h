// The application object: its title, derived from the executable's file name, Qt's own texts
// in the language of the platform's messages, and the one error report (a message box with the
// innermost message; the program runs on). Handlers run their operations through RunReported(); a
// worker's failure arrives as an exception_ptr for ReportException(). Also the message boxes every
// window shows, all with the application title, and the fatal-error report of a failed start-up.
#pragma once

#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QString>
#include <QTranslator>

#include <exception>
#include <utility>

namespace ui {

// The silent-abort kind: an event handler that throws it ends without any message.
class Abort : public std::exception {
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};

// The file name of `executablePath` (folders, "/" or "\", removed), cut at its first ".", all
// but the first character in lower case: VelmoraBannedIPList gives Velmorabannediplist.
QString ApplicationTitle(const QString& executablePath);

// What the error report shows for `error`: the innermost nested exception's message when it
// is not empty, with a "." appended when the last character's code is above that of ".".
QString ErrorReportText(const std::exception& error);

// The text of the fatal start-up error box (titled "Anwendungsfehler").
QString FatalErrorText(const std::exception& error, const QString& moduleName);

class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);

    static Application* Instance();
    QString Title() const { return m_title; }

    // Whether Qt's catalogue of the messages' language was found and installed (never for
    // English, which needs none).
    bool QtTranslationLoaded() const { return m_qtTranslationLoaded; }

    // The last line of defence: an exception that still escapes an event handler is reported
    // here instead of unwinding through Qt.
    bool notify(QObject* receiver, QEvent* event) override;

private:
    QString m_title;
    QTranslator m_qtTranslator;
    bool m_qtTranslationLoaded = false;
};

// The one error report: nothing for Abort, otherwise the error's text (ErrorReportText) in a
// modal error box over `owner`'s window (the active window when there is no owner).
void ReportException(std::exception_ptr error, QWidget* owner = nullptr) noexcept;

// Runs one handler's operation; whatever it throws goes to the error report over `owner`, so no
// exception leaves a slot through Qt's signal emission.
template <class Operation> void RunReported(QWidget* owner, Operation&& operation) noexcept
{
    try {
        std::forward<Operation>(operation)();
    } catch (...) {
        ReportException(std::current_exception(), owner);
    }
}

// A modal message box with the application title, the given icon and one OK button, in the
// skin's frame, over `parent`'s window. Activation and focus return to where they were
// afterwards; when no window was active (after a file dialog, or without a window manager)
// they go to the parent's window.
void ShowMessage(const QString& text, QMessageBox::Icon icon, QWidget* parent = nullptr);

// The caption of one of the platform's standard buttons as Qt's own dialogs show it, in the
// platform's language (Qt's catalogue), with its mnemonic.
QString PlatformButtonText(QDialogButtonBox::StandardButton button);

// Shows `window` modally and returns when it is hidden again.
void ShowModal(QWidget& window);

// Shown when start-up itself fails, before the event loop; the caller then exits with 1.
void ShowFatalError(const std::exception& error);

} // namespace ui
