// The application object: its title, derived from the executable's file name, and the one
// place where an exception leaving any event handler is reported (a message box with the
// innermost message; the program runs on). Also the message boxes every window shows, all
// with the application title, and the fatal-error report of a failed start-up.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include <exception>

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

    bool notify(QObject* receiver, QEvent* event) override;
    // The report of an exception that left an event handler.
    void ReportError(const QString& text);

private:
    QString m_title;
};

// A modal message box with the application title, the given icon and one OK button, in the
// skin's frame. Focus and activation return to where they were afterwards.
void ShowMessage(const QString& text, QMessageBox::Icon icon, QWidget* parent = nullptr);

// Shows `window` modally and returns when it is hidden again.
void ShowModal(QWidget& window);

// Shown when start-up itself fails, before the event loop; the caller then exits with 1.
void ShowFatalError(const std::exception& error);

} // namespace ui
