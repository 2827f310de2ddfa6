// The program entry: the splash window first, then the main window with its
// start-up sequence, then the message loop. The one place that sees every
// layer: it wires the real services into the windows.
#include "app/program.h"
#include "app/switches.h"
#include "gif/gif_image.h"
#include "platform/clock_system.h"
#include "platform/desktop_services.h"
#include "platform/dialogs_qt.h"
#include "platform/errors.h"
#include "platform/file_io.h"
#include "platform/keyboard.h"
#include "platform/process_signals.h"
#include "windows/TForm1.h"
#include "windows/TForm3.h"

#include <QApplication>
#include <QSessionManager>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace kodrel;

// Ends the process at once: no further window message is handled.
[[noreturn]] void EndProcess(int exitCode)
{
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

} // namespace

int main(int argc, char* argv[])
{
    fileio::LetWritesBeyondTheSizeLimitFail();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kodrel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Кодрел"));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(ApplicationIcon());
    RegisterGIFImage();

    QtDialogs dialogs;
    SystemClock clock;
    const std::unique_ptr<IKeyboard> keyboard = MakeDesktopKeyboard();
    DesktopShell shell;
    DesktopMail mail;
    DesktopScreen screen;
    Services services{dialogs, clock, *keyboard, shell, mail, screen};
    Program program(services, EndProcess);
    SetStandardErrorBox(
        [&dialogs](const std::string& text) { dialogs.showError(QString::fromStdString(text)); });

    // The main window refuses to close, also when the session asks.
    QObject::connect(&application, &QGuiApplication::commitDataRequest, [](QSessionManager& manager) {
        if (manager.allowsInteraction())
            manager.cancel();
    });
    // A termination request (the session ending, kill) ends the program as the
    // message loop's end does, so the closing entry is still written.
    EndOnTerminationSignals(&application, [&program] { program.end(0); });

    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();

    auto* splash = new TForm3;
    splash->OnClosed = [&program] { program.end(0); };
    // The splash shows at once and the main window starts up behind it, so the
    // user sees the program start; a run that a switch ends shows no window.
    const bool switchRun = MatchSwitch(arguments) != Switch::None;
    if (!switchRun)
        splash->show();
    auto* mainWindow = new TForm1(program);
    splash->ShowMainWindow = [mainWindow] {
        mainWindow->show();
        // A box that start-up left open stays above the window that now stays on top.
        if (QWidget* box = QApplication::activeModalWidget())
            box->raise();
    };
    mainWindow->FormCreate(arguments);

    if (switchRun)
        splash->show(); // the switch's job failed and the program goes on
    application.exec();
    program.end(0);
}
