#include "platform/desktop_services.h"

#include "platform/errors.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>

namespace kodrel {

namespace {

// xdg-email carries no display name for an attachment: the client shows the
// file's own name. So the file is handed over as a copy that bears the name,
// in a private folder of its own under the user's cache. The client may read
// it only when the message goes out, so a copy stays until the next sending,
// which clears the older ones first.
QString AttachmentUnderItsName(const QString& path, const QString& name)
{
    if (name.isEmpty() || QFileInfo(path).fileName() == name)
        return path;
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/mail");
    QDir older(folder);
    for (const QString& copy : older.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
        QDir(older.filePath(copy)).removeRecursively();
    if (!QDir().mkpath(folder))
        throw Exception(("The log cannot be attached: cannot create the folder " + folder).toStdString());
    QTemporaryDir own(folder + QStringLiteral("/XXXXXX"));
    own.setAutoRemove(false);
    const QString copy = own.filePath(name);
    if (!own.isValid() || !QFile::copy(path, copy)) {
        own.remove();
        throw Exception(("The log cannot be attached: cannot copy it to " + copy).toStdString());
    }
    return copy;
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

bool DesktopScreen::canBeSeen()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1StringView("offscreen") && platform != QLatin1StringView("minimal");
}

} // namespace kodrel
