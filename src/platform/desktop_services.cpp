#include "platform/desktop_services.h"

#include "platform/errors.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QUrl>

namespace kodrel {

void DesktopShell::open(const QString& url)
{
    // The shell's answer is not examined: a link that cannot be opened is passed over.
    QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode));
}

void DesktopMail::send(const MailMessage& message)
{
    const QStringList arguments = {QStringLiteral("--utf8"),
                                   QStringLiteral("--subject"),
                                   message.subject,
                                   QStringLiteral("--body"),
                                   message.body,
                                   QStringLiteral("--attach"),
                                   message.attachmentPath,
                                   message.recipient};
    QProcess process;
    process.start(QStringLiteral("xdg-email"), arguments);
    if (!process.waitForStarted(10000))
        throw Exception("The mail client cannot be started (xdg-email)");
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        throw Exception(QStringLiteral("The mail client refused the message: %1")
                            .arg(QString::fromLocal8Bit(process.readAllStandardError()).trimmed())
                            .toStdString());
}

QRect DesktopScreen::workArea()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

bool DesktopScreen::hasNotificationArea()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

} // namespace kodrel
