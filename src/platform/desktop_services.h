// The real shell, mail and screen services on Qt and the desktop.
#pragma once

#include "platform/services.h"

#include <chrono>

namespace kodrel {

class DesktopShell final : public IShell {
public:
    void open(const QString& url) override;
};

// Hands the message to the desktop's mail hand-off (xdg-email), started with
// an argument list, never through a shell line, the recipient, subject and
// body in one percent-encoded mailto: URI, and not waited for. A failure
// is told in one line of cause (xdg-email's exit code in words); the code and
// the end of what it printed go to standard error.
class DesktopMail final : public IMail {
public:
    // How long the hand-off may take before the message counts as handed over.
    static constexpr std::chrono::milliseconds kHandOffTime = std::chrono::seconds(5);

    explicit DesktopMail(std::chrono::milliseconds handOffTime = kHandOffTime) : handOffTime_(handOffTime) {}
    void send(const MailMessage& message, FailureReport failed) override;

private:
    std::chrono::milliseconds handOffTime_;
};

class DesktopScreen final : public IScreen {
public:
    QRect workArea() override;
    bool hasNotificationArea() override;
    bool canBeSeen() override;
};

} // namespace kodrel
