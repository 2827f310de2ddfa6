#include "platform/desktop_services.h"

#include "platform/errors.h"
#include "platform/mail_copies.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QUrl>
#include <memory>

namespace kodrel {

namespace {

// xdg-email carries no display name for an attachment: the client shows the
// file's own name. So the file is handed over as a copy that bears the name
// (platform/mail_copies.h).
QString AttachmentUnderItsName(const QString& path, const QString& name)
{
    if (name.isEmpty() || QFileInfo(path).fileName() == name)
        return path;
    return CopyForMail(MailCopiesFolder(), path, name);
}

} // namespace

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
                                   AttachmentUnderItsName(message.attachmentPath, message.attachmentName),
                                   message.recipient};
    auto* process = new QProcess;
    process->setStandardOutputFile(QProcess::nullDevice());
    process->start(QStringLiteral("xdg-email"), arguments);
    if (!process->waitForStarted(10000)) {
        delete process;
        throw Exception("There is no mail hand-off on this system: xdg-email cannot be started");
    }
    // Some mail clients keep the hand-off running while their compose window
    // is open: a hand-off still running after a few seconds has reached its
    // client. It is left to run on and cleans up after itself.
    if (!process->waitForFinished(kHandOffSeconds * 1000)) {
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        return;
    }
    const std::unique_ptr<QProcess> finished(process);
    if (finished->exitStatus() != QProcess::NormalExit || finished->exitCode() != 0) {
        const QString reason = QString::fromLocal8Bit(finished->readAllStandardError()).trimmed();
        throw Exception(
            QStringLiteral("The mail client did not take the message (xdg-email ended with code %1)%2")
                .arg(finished->exitCode())
                .arg(reason.isEmpty() ? QString() : QStringLiteral(": ") + reason)
                .toStdString());
    }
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
