// The real shell, mail and screen services on Qt and the desktop.
#pragma once

#include "platform/services.h"

namespace kodrel {

class DesktopShell final : public IShell {
public:
    void open(const QString& url) override;
};

// Hands the message to the desktop's mail hand-off (xdg-email), started with
// an argument list, never through a shell line.
class DesktopMail final : public IMail {
public:
    void send(const MailMessage& message) override;

    // How long the hand-off may take before the message counts as handed over.
    static constexpr int kHandOffSeconds = 5;
};

class DesktopScreen final : public IScreen {
public:
    QRect workArea() override;
    bool hasNotificationArea() override;
    bool canBeSeen() override;
};

} // namespace kodrel
