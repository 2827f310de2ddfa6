// The services the program takes from the desktop and the system, each behind
// an interface with one real implementation and one test double
// (tests/support/doubles.h). One Services object carries them; main wires the
// real ones, tests wire doubles.
#pragma once

#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>

namespace kodrel {

// Texts of the program use '\r' for a line break; Qt's widgets and the
// terminal want '\n'.
QString DisplayText(const QString& text);

// Message boxes. Texts may hold '\r' as a line break.
class IDialogs {
public:
    virtual ~IDialogs() = default;
    // A message box with an OK button.
    virtual void showMessage(const QString& text) = 0;
    // A confirmation box with Yes and No; true for Yes. Closing the box is No.
    virtual bool confirm(const QString& text, bool questionIcon) = 0;
    // The application's standard error box.
    virtual void showError(const QString& text) = 0;
};

class IClock {
public:
    virtual ~IClock() = default;
    // The current date in the user's short date format.
    virtual QString dateText() = 0;
    // The current time in the user's long time format.
    virtual QString timeText() = 0;
    // Milliseconds since some fixed moment, wrapping at 32 bits.
    virtual std::uint32_t tickCount() = 0;
    // A high-resolution counter, used only to seed the random generator.
    virtual std::uint64_t performanceCounter() = 0;
    // Blocks the calling thread.
    virtual void pause(int milliseconds) = 0;
};

enum class LockKey { NumLock, CapsLock, ScrollLock };

class IKeyboard {
public:
    virtual ~IKeyboard() = default;
    virtual bool isToggled(LockKey key) = 0;
    virtual void keyDown(LockKey key) = 0;
    virtual void keyUp(LockKey key) = 0;
};

class IShell {
public:
    virtual ~IShell() = default;
    // Opens a web address or a mailto link with the desktop's handler.
    virtual void open(const QString& url) = 0;
};

struct MailMessage {
    QString subject;
    QString recipient;
    QString body;
    QString attachmentPath;
    QString attachmentName;
};

class IMail {
public:
    virtual ~IMail() = default;
    // Told one line of the cause when a hand-off has failed.
    using FailureReport = std::function<void(const QString& cause)>;
    // Starts handing the message to the mail client and returns without
    // waiting for it. A hand-off that fails, also one that cannot start, is
    // told to `failed`, at once or later from the message loop. Raises an
    // error when the message cannot be made ready (its attachment).
    virtual void send(const MailMessage& message, FailureReport failed) = 0;
};

// The desktop's screen and task bar.
class IScreen {
public:
    virtual ~IScreen() = default;
    // The work area of the primary screen.
    virtual QRect workArea() = 0;
    // Whether the desktop has a notification area to hold the tray icon.
    virtual bool hasNotificationArea() = 0;
    // Whether anybody can see what the program shows: not on a platform that
    // draws nowhere, which a switch run without a display runs on.
    virtual bool canBeSeen() = 0;
};

struct Services {
    IDialogs& dialogs;
    IClock& clock;
    IKeyboard& keyboard;
    IShell& shell;
    IMail& mail;
    IScreen& screen;
};

} // namespace kodrel
