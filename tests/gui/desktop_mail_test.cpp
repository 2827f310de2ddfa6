// The real mail hand-off with a stand-in xdg-email first on PATH: it runs
// beside the message loop, keeps only the end of what the tool prints, and
// tells a failure in one line of cause, the details on standard error.
#include "platform/desktop_services.h"
#include "support/tempdir.h"

#include <QFile>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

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

// The texts go to xdg-email as arguments of their own, untouched by any
// shell; an attachment only when there is one.
TEST_F(DesktopMailTest, TheMessageGoesAsAnArgumentListAsTyped)
{
    StandIn("printf '%s\\0' \"$@\" > arguments.part && mv arguments.part arguments\n");
    WriteBytes("kodrel.log", "a log line\r\n");
    const QString log = QDir::current().absoluteFilePath("kodrel.log");
    const QString body =
        QStringLiteral("Здравствуйте, Аня!\n\n\"$(touch hacked)\"; `touch hacked` 'x' $HOME\n");
    const struct {
        const char* name;
        MailMessage message;
        QStringList arguments;
    } cases[] = {
        {"a reminder",
         {"Напоминание: диск «Дюна»", "anya@example.org", body, {}, {}},
         {"--utf8", "--subject", "Напоминание: диск «Дюна»", "--body", body, "anya@example.org"}},
        {"with an attachment",
         {"Kodrel log", "maker@example.org", "body", log, {}},
         {"--utf8", "--subject", "Kodrel log", "--body", "body", "--attach", log, "maker@example.org"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove("arguments");
        Send(c.message);
        ASSERT_TRUE(HandleMessagesUntil([] { return QFile::exists("arguments"); }));
        QStringList arguments = QString::fromUtf8(ReadBytes("arguments")).split(QChar(0));
        ASSERT_EQ(arguments.takeLast(), "");
        EXPECT_EQ(arguments, c.arguments);
        // The stand-in ends just after writing: its end is handled before the
        // next case, so that no hand-off is still under way when the test ends.
        QTest::qWait(500);
    }
    EXPECT_FALSE(QFile::exists("hacked"));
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
