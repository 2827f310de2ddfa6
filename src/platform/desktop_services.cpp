#include "platform/desktop_services.h"

#include "platform/errors.h"
#include "platform/mail_copies.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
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

// The message as one mailto: URI (RFC 6068), every character of its texts
// but the unreserved ones percent-encoded, line breaks as %0D%0A. xdg-email
// passes what it encodes itself (--subject, --body) through the shell's echo,
// which reads backslashes (\c ends the text, \0101 becomes A); a URI
// already encoded holds no backslash, and reaches the mail program as it is.
QString MailtoUri(const MailMessage& message)
{
    QStringList fields;
    if (!message.subject.isEmpty())
        fields << QStringLiteral("subject=") + QString::fromLatin1(QUrl::toPercentEncoding(message.subject));
    if (!message.body.isEmpty()) {
        QString body = message.body;
        body.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\n', QStringLiteral("\r\n"));
        fields << QStringLiteral("body=") + QString::fromLatin1(QUrl::toPercentEncoding(body));
    }
    QString uri =
        QStringLiteral("mailto:") + QString::fromLatin1(QUrl::toPercentEncoding(message.recipient, "@"));
    if (!fields.isEmpty())
        uri += u'?' + fields.join(u'&');
    return uri;
}

} // namespace

void DesktopShell::open(const QString& url)
{
    // The shell's answer is not examined: a link that cannot be opened is passed over.
    QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode));
}

namespace {

// Of what a hand-off prints, only the end is kept, for the details on
// standard error: however much it prints, it costs no more.
constexpr qsizetype kKeptOutputBytes = 4096;

// One hand-off under way: where its failure goes, and the end of its output.
struct HandOff {
    IMail::FailureReport failed;
    QByteArray output;
    bool watched = true; // a failure is still told

    void keep(const QByteArray& more)
    {
        output.append(more);
        if (output.size() > kKeptOutputBytes)
            output.remove(0, output.size() - kKeptOutputBytes);
    }
    // Tells the failure in one line; the details go to standard error.
    void fail(const QString& cause, const QString& details)
    {
        qWarning("%s",
                 qUtf8Printable(details + (output.isEmpty() ? QString()
                                                            : QStringLiteral("; the end of its output:\n") +
                                                                  QString::fromLocal8Bit(output))));
        RunGuarded([&] { failed(cause); });
    }
};

// The cause of a failed hand-off, by xdg-email's exit codes.
QString CauseOfExit(QProcess::ExitStatus status, int code)
{
    if (status != QProcess::NormalExit)
        return QStringLiteral("xdg-email завершилась аварийно");
    switch (code) {
    case 1:
        return QStringLiteral("xdg-email не приняла свои аргументы");
    case 2:
        return QStringLiteral("файл вложения не найден");
    case 3:
        return QStringLiteral("не найдена почтовая программа");
    case 4:
        return QStringLiteral("почтовая программа не приняла письмо");
    case 5:
        return QStringLiteral("нет прав на чтение вложения");
    default:
        return QStringLiteral("xdg-email завершилась с кодом %1").arg(code);
    }
}

} // namespace

void DesktopMail::send(const MailMessage& message, FailureReport failed)
{
    // An argument list, never a shell line, and the texts inside one mailto:
    // URI, percent-encoded: they reach the mail program as typed, whatever
    // quotes, dollars or backslashes they hold. A message without an
    // attachment (a reminder) has no --attach, which would ask for a file.
    QStringList arguments = {QStringLiteral("--utf8")};
    if (!message.attachmentPath.isEmpty())
        arguments << QStringLiteral("--attach")
                  << AttachmentUnderItsName(message.attachmentPath, message.attachmentName);
    arguments << MailtoUri(message);
    // The hand-off runs beside the message loop, which is never held up by
    // it. What it prints is read as it comes, so that it never waits on a
    // full pipe, and only the end is kept.
    auto* process = new QProcess;
    auto handOff = std::make_shared<HandOff>();
    handOff->failed = std::move(failed);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(process, &QProcess::readyReadStandardOutput, process,
                     [process, handOff] { handOff->keep(process->readAllStandardOutput()); });
    QObject::connect(
        process, &QProcess::errorOccurred, process, [process, handOff](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart)
                return; // an end is told by finished
            handOff->fail(QStringLiteral("программа xdg-email не найдена или не запускается"),
                          QStringLiteral("xdg-email cannot be started: ") + process->errorString());
            process->deleteLater();
        });
    QObject::connect(
        process, &QProcess::finished, process, [process, handOff](int code, QProcess::ExitStatus status) {
            handOff->keep(process->readAllStandardOutput());
            if (handOff->watched && (status != QProcess::NormalExit || code != 0))
                handOff->fail(
                    CauseOfExit(status, code),
                    QStringLiteral("xdg-email ended with code %1%2")
                        .arg(code)
                        .arg(status == QProcess::NormalExit ? QString() : QStringLiteral(" (crashed)")));
            process->deleteLater();
        });
    // Some mail clients keep the hand-off running while their compose window
    // is open: a hand-off still running after a few seconds has reached its
    // client. It counts as done and is left to run on; its output is still
    // read, and dropped.
    QTimer::singleShot(handOffTime_, process, [handOff] { handOff->watched = false; });
    process->start(QStringLiteral("xdg-email"), arguments);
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
