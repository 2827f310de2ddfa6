// The real mail hand-off with a stand-in xdg-email first on PATH: it runs
// beside the message loop, keeps only the end of what the tool prints, and
// tells a failure in one line of cause, the details on standard error.
#include "platform/desktop_services.h"
#include "support/tempdir.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>
#include <cctype>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

using namespace kodrel;

namespace {

QStringList& Warnings()
{
    static QStringList warnings;
    return warnings;
}

void CaptureWarning(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg)
        Warnings().append(message);
}

class DesktopMailTest : public test::InTempDir {
protected:
    void SetUp() override
    {
        InTempDir::SetUp();
        path_ = qgetenv("PATH");
        // The stand-in is found first, the tools it uses where they are.
        qputenv("PATH", QFile::encodeName(QDir::currentPath()) + ":/usr/bin:/bin");
        Warnings().clear();
        previousHandler_ = qInstallMessageHandler(CaptureWarning);
    }
    void TearDown() override
    {
        qInstallMessageHandler(previousHandler_);
        qputenv("PATH", path_);
        InTempDir::TearDown();
    }

    static void StandIn(const QByteArray& script)
    {
        WriteBytes("xdg-email", "#!/bin/sh\n" + script);
        QFile::setPermissions("xdg-email", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Starts handing over a message whose attachment is taken as it is.
    void Send()
    {
        WriteBytes("kodrel.log", "a log line\r\n");
        mail_.send({QStringLiteral("Kodrel log"), QStringLiteral("maker@example.org"), QStringLiteral("body"),
                    QDir::current().absoluteFilePath("kodrel.log"), QString()},
                   [this](const QString& cause) { causes.append(cause); });
    }
    void Send(const MailMessage& message)
    {
        mail_.send(message, [this](const QString& cause) { causes.append(cause); });
    }
    // Handles window messages until `done` holds, at most a minute.
    static bool HandleMessagesUntil(const std::function<bool()>& done)
    {
        return QTest::qWaitFor(done, 60000);
    }

    QStringList causes; // what the hand-offs told, in order

private:
    // Long enough that every failure here is still told.
    DesktopMail mail_{std::chrono::minutes(2)};
    QByteArray path_;
    QtMessageHandler previousHandler_ = nullptr;
};

TEST_F(DesktopMailTest, TheLoopRunsOnWhileTheHandOffRunsAndAFloodOfOutputEndsInOneLine)
{
    // The stand-in waits for a file that the test writes only once send has
    // returned, then prints 200,000 lines and fails as without a mail client.
    StandIn("while [ ! -e go ]; do sleep 0.05; done\n"
            "seq -f 'complaint line %.0f' 200000 >&2\n"
            "exit 3\n");
    Send();
    EXPECT_TRUE(causes.isEmpty()) << "nothing is told while the hand-off runs";
    WriteBytes("go", "");
    ASSERT_TRUE(HandleMessagesUntil([&] { return !causes.isEmpty(); })) << "the failure is never told";
    EXPECT_EQ(causes, QStringList{QStringLiteral("не найдена почтовая программа")});

    // The details on standard error: the code and the end of the output, a few KB at most.
    ASSERT_EQ(Warnings().size(), 1) << Warnings().join('\n').left(1000).toStdString();
    const QString details = Warnings().front();
    EXPECT_TRUE(details.startsWith(QStringLiteral("xdg-email ended with code 3; the end of its output:\n")))
        << details.left(200).toStdString();
    EXPECT_TRUE(details.endsWith(QStringLiteral("complaint line 199999\ncomplaint line 200000\n")));
    EXPECT_LE(details.size(), 5000);
}

TEST_F(DesktopMailTest, EachEndIsToldInWords)
{
    const struct {
        QByteArray script;
        QString cause; // empty: nothing is told
    } cases[] = {
        {"exit 0", {}},
        {"exit 2", QStringLiteral("файл вложения не найден")},
        {"exit 4", QStringLiteral("почтовая программа не приняла письмо")},
        {"exit 9", QStringLiteral("xdg-email завершилась с кодом 9")},
        {"kill -KILL $$", QStringLiteral("xdg-email завершилась аварийно")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script.toStdString());
        causes.clear();
        QFile::remove("ended");
        StandIn(": > ended\n" + c.script + "\n");
        Send();
        if (c.cause.isEmpty()) {
            ASSERT_TRUE(HandleMessagesUntil([] { return QFile::exists("ended"); }));
            QTest::qWait(500); // time for the end to come in
            EXPECT_TRUE(causes.isEmpty()) << causes.join('\n').toStdString();
        } else {
            ASSERT_TRUE(HandleMessagesUntil([&] { return !causes.isEmpty(); }));
            EXPECT_EQ(causes, QStringList{c.cause});
        }
    }
}

// The fields of a mailto: URI, each percent-decoded, in order.
QList<std::pair<QString, QString>> MailtoFields(const QString& uri, QString& recipient)
{
    QList<std::pair<QString, QString>> fields;
    const qsizetype question = uri.indexOf(u'?');
    recipient = QUrl::fromPercentEncoding(uri.mid(7, question < 0 ? -1 : question - 7).toUtf8());
    if (question < 0)
        return fields;
    for (const QString& field : uri.mid(question + 1).split(u'&')) {
        const qsizetype equals = field.indexOf(u'=');
        fields.append({field.left(equals), QUrl::fromPercentEncoding(field.mid(equals + 1).toUtf8())});
    }
    return fields;
}

// The texts go to xdg-email as arguments of their own, untouched by any
// shell, the recipient, subject and body percent-encoded in one mailto: URI;
// an attachment only when there is one.
TEST_F(DesktopMailTest, TheMessageGoesAsAnArgumentListAsTyped)
{
    StandIn("printf '%s\\0' \"$@\" > arguments.part && mv arguments.part arguments\n");
    WriteBytes("kodrel.log", "a log line\r\n");
    const QString log = QDir::current().absoluteFilePath("kodrel.log");
    const struct {
        const char* name;
        MailMessage message;
        QStringList options; // before the URI
    } cases[] = {
        {"a reminder",
         {"Напоминание: диск «Дюна» \\c",
          "anya+1@example.org",
          "Здравствуйте!\n\n$HOME `x` 'y' 100% a&b=c?\n",
          {},
          {}},
         {"--utf8"}},
        {"with an attachment",
         {"Kodrel log", "maker@example.org", "body", log, {}},
         {"--utf8", "--attach", log}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove("arguments");
        Send(c.message);
        ASSERT_TRUE(HandleMessagesUntil([] { return QFile::exists("arguments"); }));
        QStringList arguments = QString::fromUtf8(ReadBytes("arguments")).split(QChar(0));
        ASSERT_EQ(arguments.takeLast(), "");
        ASSERT_EQ(arguments.size(), c.options.size() + 1);
        const QString uri = arguments.takeLast();
        EXPECT_EQ(arguments, c.options);
        // Nothing in the URI that a shell or echo reads, or that ends a field early.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^mailto:[A-Za-z0-9%._~@-]+\\?subject=[A-Za-z0-9%._~-]+"
                                                      "&body=[A-Za-z0-9%._~-]+$"))
                        .match(uri)
                        .hasMatch())
            << uri.toStdString();
        QString recipient;
        const QList<std::pair<QString, QString>> fields = MailtoFields(uri, recipient);
        EXPECT_EQ(recipient, c.message.recipient);
        ASSERT_EQ(fields.size(), 2);
        EXPECT_EQ(fields[0], std::pair(QStringLiteral("subject"), c.message.subject));
        EXPECT_EQ(fields[1].first, QStringLiteral("body"));
        EXPECT_EQ(QString(fields[1].second).replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
                  c.message.body);
        EXPECT_EQ(fields[1].second.count(u'\n'), fields[1].second.count(QStringLiteral("\r\n")))
            << "a line break of a mailto: URI is CR LF";
        // The stand-in ends just after writing: its end is handled before the
        // next case, so that no hand-off is still under way when the test ends.
        QTest::qWait(500);
    }
    EXPECT_TRUE(causes.isEmpty()) << causes.join('\n').toStdString();
}

// The real xdg-email, on a desktop it knows nothing of, hands the message to
// the mail program set for mailto: (a stand-in that keeps what it is given):
// every ASCII punctuation character, and what the shell's echo would read
// (\c ends a text, \0101 is A, -n an option), arrives as typed.
TEST_F(DesktopMailTest, TheRealXdgEmailHandsEveryTextOverUnchanged)
{
    if (!QFile::exists("/usr/bin/xdg-email"))
        GTEST_SKIP() << "xdg-utils is not installed";
    const QString here = QDir::currentPath();
    WriteBytes("mail-client", "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"" + QFile::encodeName(here) +
                                  "/received.part\" && mv \"" + QFile::encodeName(here) +
                                  "/received.part\" \"" + QFile::encodeName(here) + "/received\"\n");
    QFile::setPermissions("mail-client", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir().mkpath("data/applications");
    QDir().mkpath("config");
    WriteBytes("data/applications/test-mail.desktop",
               "[Desktop Entry]\nType=Application\nName=Test mail\nExec=" + QFile::encodeName(here) +
                   "/mail-client %u\nMimeType=x-scheme-handler/mailto;\n");
    WriteBytes("config/mimeapps.list", "[Default Applications]\nx-scheme-handler/mailto=test-mail.desktop\n");
    // A desktop of no known kind, with a display (xdg-open asks the
    // desktop's handlers only then), looked up in the folders above only.
    const QList<std::pair<const char*, QByteArray>> environment = {
        {"PATH", "/usr/bin:/bin"},
        {"HOME", QFile::encodeName(here)},
        {"DISPLAY", qEnvironmentVariableIsEmpty("DISPLAY") ? QByteArray(":99") : qgetenv("DISPLAY")},
        {"XDG_DATA_HOME", QFile::encodeName(here + "/data")},
        {"XDG_CONFIG_HOME", QFile::encodeName(here + "/config")},
        {"XDG_DATA_DIRS", QFile::encodeName(here + "/none")},
        {"XDG_CONFIG_DIRS", QFile::encodeName(here + "/none")},
        {"XDG_CURRENT_DESKTOP", {}},
        {"XDG_RUNTIME_DIR", {}},
        {"DESKTOP_SESSION", {}},
        {"KDE_FULL_SESSION", {}},
        {"GNOME_DESKTOP_SESSION_ID", {}},
        {"MATE_DESKTOP_SESSION_ID", {}},
        {"DBUS_SESSION_BUS_ADDRESS", {}},
        {"MAILER", {}},
        {"BROWSER", {}},
    };
    QList<std::pair<const char*, std::optional<QByteArray>>> saved;
    for (const auto& [name, value] : environment) {
        saved.append({name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    QString punctuation;
    for (char c = 0x21; c < 0x7f; ++c) {
        if (std::ispunct(static_cast<unsigned char>(c)) != 0)
            punctuation += QChar(c);
    }
    ASSERT_EQ(punctuation.size(), 32);
    const QString subject =
        QStringLiteral("-n Диск ") + punctuation + QStringLiteral(" \\c \\0101 \\n %41 +");
    const QString body = QStringLiteral("-e\\tЗдравствуйте!\n\\c\n") + punctuation +
                         QStringLiteral("\n\\\\ \\0101 $(touch hacked) \"a\"\n");
    Send({subject, QStringLiteral("anya+1@example.org"), body, {}, {}});
    const bool received = HandleMessagesUntil([] { return QFile::exists("received"); });
    for (const auto& [name, value] : saved) {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ASSERT_TRUE(received) << causes.join('\n').toStdString();
    QStringList arguments = QString::fromUtf8(ReadBytes("received")).split(QChar(0));
    ASSERT_EQ(arguments.takeLast(), "");
    ASSERT_EQ(arguments.size(), 1) << arguments.join('\n').toStdString();
    ASSERT_TRUE(arguments[0].startsWith("mailto:")) << arguments[0].toStdString();
    QString recipient;
    const QList<std::pair<QString, QString>> fields = MailtoFields(arguments[0], recipient);
    EXPECT_EQ(recipient, QStringLiteral("anya+1@example.org"));
    ASSERT_EQ(fields.size(), 2) << arguments[0].toStdString();
    EXPECT_EQ(fields[0].first, "subject");
    EXPECT_EQ(fields[0].second, subject);
    EXPECT_EQ(fields[1].first, "body");
    // A mailto: URI writes line breaks as CR LF.
    EXPECT_EQ(QString(fields[1].second).replace(QStringLiteral("\r\n"), QStringLiteral("\n")), body);
    EXPECT_FALSE(QFile::exists("hacked"));
    QTest::qWait(500); // the hand-off's end, before the test ends
    EXPECT_TRUE(causes.isEmpty()) << causes.join('\n').toStdString();
}

TEST_F(DesktopMailTest, AHandOffThatCannotStartIsToldSo)
{
    qputenv("PATH", QFile::encodeName(QDir::currentPath())); // nothing there
    Send();
    ASSERT_TRUE(HandleMessagesUntil([&] { return !causes.isEmpty(); }));
    EXPECT_EQ(causes, QStringList{QStringLiteral("программа xdg-email не найдена или не запускается")});
    ASSERT_EQ(Warnings().size(), 1);
    EXPECT_TRUE(Warnings().front().startsWith(QStringLiteral("xdg-email cannot be started: ")));
}

} // namespace
