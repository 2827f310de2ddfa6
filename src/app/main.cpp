// The program entry: the splash window first, then the main window with its
// start-up sequence, then the message loop.
#include "app/program.h"
#include "gif/gif_image.h"
#include "platform/clock_system.h"
#include "platform/desktop_services.h"
#include "platform/dialogs_qt.h"
#include "platform/errors.h"
#include "platform/keyboard_x11.h"
#include "windows/TForm1.h"
#include "windows/TForm3.h"

#include <QApplication>
#include <QSessionManager>
#include <cstdio>
#include <cstdlib>

#ifndef _WIN32
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

using namespace kodrel;

// Ends the process at once: no further window message is handled.
[[noreturn]] void EndProcess(int exitCode)
{
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

#ifndef _WIN32
int signalPipe[2] = {-1, -1};

void OnTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// A termination signal (the session ending, kill) ends the program as the
// message loop's end does, so the closing entry is still written.
void EndOnTerminationSignals(Program& program, QObject* owner)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [&program] { program.end(0); });
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGHUP, SIGINT})
        sigaction(signal, &action, nullptr);
}
#endif

} // namespace

int main(int argc, char* argv[])
{
#ifndef _WIN32
    // A write beyond the file-size limit fails with an error, as on a full
    // disk, rather than ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kodrel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Кодрел"));
    QApplication::setQuitOnLastWindowClosed(false);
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
#ifndef _WIN32
    EndOnTerminationSignals(program, &application);
#endif

    auto* splash = new TForm3;
    splash->OnClosed = [&program] { program.end(0); };
    auto* mainWindow = new TForm1(program);
    splash->ShowMainWindow = [mainWindow] {
        mainWindow->show();
        // A box that start-up left open stays above the window that now stays on top.
        if (QWidget* box = QApplication::activeModalWidget())
            box->raise();
    };
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    mainWindow->FormCreate(arguments);

    splash->show();
    application.exec();
    program.end(0);
}
