// The program entry: the splash window first, then the main window with its
// start-up sequence, then the message loop. The one place that sees every
// layer: it wires the real services into the windows.
#include "app/program.h"
#include "app/switches.h"
#include "gif/gif_image.h"
#include "platform/clock_system.h"
#include "platform/desktop_services.h"
#include "platform/dialogs_qt.h"
#include "platform/dialogs_terminal.h"
#include "platform/errors.h"
#include "platform/file_io.h"
#include "platform/keyboard.h"
#include "platform/process_signals.h"
#include "windows/TForm1.h"
#include "windows/TForm3.h"

#include <QApplication>
#include <QSessionManager>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

using namespace kodrel;

// A termination request is answered by the message loop within this time, or
// the process is ended without it.
constexpr std::chrono::seconds kTerminationGrace{1};

// Ends the process at once: no further window message is handled.
[[noreturn]] void EndProcess(int exitCode)
{
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

QStringList SwitchArguments(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

// A switch run shows no window unless its job fails. It takes the display
// when one can be reached and does its job without one otherwise: Qt tries
// the platforms of a list in turn, and the offscreen one, last, always
// starts. The list holds the platform the user chose, or the displays the
// environment names (none when it names none), so that a display that is not
// there (a stale DISPLAY, no Wayland server) never ends the run. Only Qt's
// start reads the list: the routine returned puts back what the user had,
// for the programs that the run starts (a browser, the mail hand-off).
std::function<void()> ChooseAPlatformForASwitchRun(const QStringList& arguments)
{
    if (MatchSwitch(arguments) == Switch::None)
        return [] {};
    const bool chosen = qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
    const QByteArray choice = qgetenv("QT_QPA_PLATFORM");
    QByteArrayList platforms;
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        platforms.append(qgetenv("QT_QPA_PLATFORM"));
    } else {
        if (!qEnvironmentVariableIsEmpty("DISPLAY"))
            platforms.append("xcb");
        if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            platforms.append("wayland");
    }
    platforms.append("offscreen");
    qputenv("QT_QPA_PLATFORM", platforms.join(';'));
    return [chosen, choice] {
        if (chosen)
            qputenv("QT_QPA_PLATFORM", choice);
        else
            qunsetenv("QT_QPA_PLATFORM");
    };
}

// At rest the main window draws a few small places (the clock, the marquee,
// the logo) many times a second. Through the X server's shared memory, each
// drawing at a place drawn just before first waits for the server (a round
// trip, which wakes a second thread); sent with its request, a small drawing
// costs less. A choice the user made in the environment stays.
void SendDrawingsWithTheirRequests()
{
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
}

} // namespace

int main(int argc, char* argv[])
{
    fileio::LetWritesBeyondTheSizeLimitFail();
    const std::function<void()> giveBackThePlatformChoice =
        ChooseAPlatformForASwitchRun(SwitchArguments(argc, argv));
    SendDrawingsWithTheirRequests();
    QApplication application(argc, argv);
    giveBackThePlatformChoice();
    QApplication::setApplicationName(QStringLiteral("kodrel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Кодрел"));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(ApplicationIcon());
    InstallControlAccessibility();

    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    // The splash shows at once and the program starts up behind it (the
    // fonts, the services, the main window), so the user sees the program
    // start; a run that a switch ends shows no window.
    auto* splash = new TForm3;
    const bool switchRun = MatchSwitch(arguments) != Switch::None;
    if (!switchRun) {
        splash->show();
        QCoreApplication::processEvents(); // sends it to the display now
    }

    InstallQtTranslation(&application);
    // Boxes and the tray menu in the windows' face, which holds both alphabets.
    QFont face = QApplication::font();
    face.setFamilies({DesignFamily()});
    QApplication::setFont(face);
    RegisterGIFImage();

    // Where nobody can see a box, its text goes to the terminal instead.
    DesktopScreen screen;
    const bool headless = !screen.canBeSeen();
    QtDialogs boxes;
    TerminalDialogs terminal;
    IDialogs& dialogs = headless ? static_cast<IDialogs&>(terminal) : boxes;
    SystemClock clock;
    const std::unique_ptr<IKeyboard> keyboard = MakeDesktopKeyboard();
    DesktopShell shell;
    DesktopMail mail;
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
    // message loop's end does: the lights restored, the closing entry written.
    // A program busy in a long command still ends, the lights restored.
    EndOnTerminationSignals(
        &application, [&program] { RunGuarded([&program] { program.end(0); }); },
        // The lights through a connection of that thread's own, made only then.
        [&program] { program.restoreLightsAtEnd(*MakeDesktopKeyboard()); }, kTerminationGrace);

    splash->OnClosed = [&program] { program.end(0); };
    auto* mainWindow =
        new TForm1(program.services, program.log, program.settings, program.state.grabPoint, program);
    splash->ShowMainWindow = [mainWindow] {
        mainWindow->show();
        // A box that start-up left open stays above the window that now stays on top.
        if (QWidget* box = QApplication::activeModalWidget())
            box->raise();
    };
    mainWindow->FormCreate(arguments);
    splash->StartUpEnded();
    // A switch whose job failed does not end the program; without a display
    // no window can follow, so the run ends there, its error on the terminal.
    if (headless && switchRun)
        program.end(1);

    if (switchRun)
        splash->ShowAtStart(); // the switch's job failed and the program goes on
    application.exec();
    program.end(0);
}
