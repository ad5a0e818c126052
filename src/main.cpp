// Start-up: the application object, the main window (owner of the taskbar entry), the hidden
// About window, then the event loop until the main window closes. An exception that escapes
// start-up itself gets the fatal-error report and exit code 1.
#include "core/files/AtomicFile.h"
#include "core/load/AddressSpaceLimit.h"
#include "ui/About.h"
#include "ui/Application.h"
#include "ui/MakerSettings.h"
#include "ui/Unit1.h"

#include <QByteArray>

#include <exception>
#include <vector>

int main(int argc, char** argv)
{
    core::FitToAddressSpaceLimit(); // before Qt or the loader starts a thread
    // A file-size limit fails an export, not the program; an interrupt takes
    // a save's temporary file along.
    core::InstallSaveSignalHandlers();
    ui::Application application(argc, argv);
    // The desktop finds the program's entry and icon under this name (Wayland's app id).
    QGuiApplication::setDesktopFileName(QString::fromLatin1(ui::maker::kApplicationId));
    try {
        auto* form1 = new TForm1;
        ui::Form1 = form1;
        ui::Form2 = new TForm2(form1);
        form1->show();
        form1->activateWindow();
        // Qt has taken its own options out of argv; what is left are files ("Open with").
        std::vector<QByteArray> files;
        for (int i = 1; i < argc; ++i) {
            files.emplace_back(argv[i]);
        }
        form1->OpenCommandLineFiles(files);
        const int code = application.exec();
        ui::Form2 = nullptr;
        ui::Form1 = nullptr;
        delete form1;
        return code;
    } catch (const std::exception& error) {
        ui::ShowFatalError(error);
        return 1;
    }
}
