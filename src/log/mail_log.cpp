#include "log/mail_log.h"

#include "build_settings.h"
#include "log/eventlog.h"
#include "platform/errors.h"
#include "platform/textfile.h"

namespace kodrel {

MailMessage LogMessage()
{
    return {
        QStringLiteral("Kodrel 2.4.3 log"),     QStringLiteral(KODREL_MAIL_ADDRESS),
        QStringLiteral("Лог от пользователя."), FullPathOf(kLogFileName),
        QStringLiteral("it is a log"),
    };
}

void MailLog(IDialogs& dialogs, IMail& mail)
{
    dialogs.showMessage(QStringLiteral(
        "Сейчас призойдёт отправка лога через почтовую программу... Нажмите =ОК=, затем =ДА="));
    const MailMessage message = LogMessage();
    if (!FileExists(kLogFileName))
        throw Exception(
            ("The log cannot be attached: there is no file " + message.attachmentPath).toStdString());
    // The hand-off runs on; a failure comes back later as a short message,
    // its details on standard error.
    mail.send(message, [&dialogs](const QString& cause) {
        dialogs.showError(QStringLiteral("Не удалось передать письмо почтовой программе: ") + cause);
    });
}

} // namespace kodrel
