// Test doubles of the desktop and system services.
#pragma once

#include "platform/services.h"

#include <QStringList>
#include <deque>
#include <functional>
#include <map>
#include <stdexcept>
#include <vector>

namespace kodrel::test {

// Answers confirmations from a script (Yes when the script is empty unless
// told otherwise) and records every box, "message: ", "confirm: " or "error: "
// followed by its text.
class ScriptedDialogs final : public IDialogs {
public:
    void showMessage(const QString& text) override
    {
        shown.append(QStringLiteral("message: ") + text);
        if (onBox)
            onBox();
    }
    bool confirm(const QString& text, bool questionIcon) override
    {
        shown.append(QStringLiteral("confirm: ") + text);
        lastConfirmHadQuestionIcon = questionIcon;
        if (onBox)
            onBox();
        if (answers.empty())
            return defaultAnswer;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void showError(const QString& text) override { shown.append(QStringLiteral("error: ") + text); }

    QStringList shown;
    std::deque<bool> answers;
    bool defaultAnswer = true;
    bool lastConfirmHadQuestionIcon = false;
    // Runs while a box is "open", as a nested message loop would run timers.
    std::function<void()> onBox;
};

class SettableClock final : public IClock {
public:
    QString dateText() override { return date; }
    QString timeText() override { return time; }
    std::uint32_t tickCount() override { return ticks; }
    std::uint64_t performanceCounter() override { return ++counter; }
    void pause(int milliseconds) override { paused.push_back(milliseconds); }

    QString date = QStringLiteral("15.12.2026");
    QString time = QStringLiteral("10:15:00");
    std::uint32_t ticks = 0;
    std::uint64_t counter = 0;
    std::vector<int> paused;
};

// Keeps the three toggles and records every event as "down Num", "up Caps"...
class RecordingKeyboard final : public IKeyboard {
public:
    bool isToggled(LockKey key) override { return toggled[key]; }
    void keyDown(LockKey key) override
    {
        events.append(QStringLiteral("down ") + Name(key));
        toggled[key] = !toggled[key];
    }
    void keyUp(LockKey key) override { events.append(QStringLiteral("up ") + Name(key)); }

    static QString Name(LockKey key)
    {
        switch (key) {
        case LockKey::NumLock:
            return QStringLiteral("Num");
        case LockKey::CapsLock:
            return QStringLiteral("Caps");
        case LockKey::ScrollLock:
            return QStringLiteral("Scroll");
        }
        return {};
    }

    std::map<LockKey, bool> toggled{
        {LockKey::NumLock, false}, {LockKey::CapsLock, false}, {LockKey::ScrollLock, false}};
    QStringList events;
};

class RecordingShell final : public IShell {
public:
    void open(const QString& url) override { opened.append(url); }
    QStringList opened;
};

// Records each message; with a failure set, the hand-off fails with that
// cause at once.
class RecordingMail final : public IMail {
public:
    void send(const MailMessage& message, FailureReport failed) override
    {
        sent.push_back(message);
        if (!failure.isEmpty())
            failed(failure);
    }
    std::vector<MailMessage> sent;
    QString failure;
};

class FixedScreen final : public IScreen {
public:
    QRect workArea() override { return area; }
    bool hasNotificationArea() override { return notificationArea; }
    bool canBeSeen() override { return seen; }
    QRect area{0, 0, 1280, 1024};
    bool notificationArea = true;
    bool seen = true;
};

// All doubles together, with the Services view of them.
struct Doubles {
    ScriptedDialogs dialogs;
    SettableClock clock;
    RecordingKeyboard keyboard;
    RecordingShell shell;
    RecordingMail mail;
    FixedScreen screen;
    Services services{dialogs, clock, keyboard, shell, mail, screen};
};

} // namespace kodrel::test
