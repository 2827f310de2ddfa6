// The built program run for real in a temporary directory.
#include "platform/cp1251.h"
#include "support/default_settings.h"
#include "support/tempdir.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

using kodrel::test::InTempDir;
using kodrel::test::kDefaultSettingsBytes;

namespace {

class ProgramRun : public InTempDir {
protected:
    // Runs the program with the arguments; its exit code.
    static int Run(const QStringList& arguments)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(KODREL_BINARY), arguments);
        EXPECT_TRUE(process.waitForFinished(30000)) << "the program did not end";
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
};

TEST_F(ProgramRun, NoDbEmptiesTheCatalogueAndTouchesNothingElse)
{
    WriteBytes("database.db", "\r\nDisc:today:Ann:CD");
    WriteBytes("kodrel.log", "old line\r\n");
    WriteBytes("config.cfg", kDefaultSettingsBytes);
    EXPECT_EQ(Run({"nodb"}), 0);
    EXPECT_EQ(ReadBytes("database.db"), QByteArray(""));
    EXPECT_EQ(ReadBytes("kodrel.log"), QByteArray("old line\r\n"));
    EXPECT_EQ(ReadBytes("config.cfg"), kDefaultSettingsBytes);
}

TEST_F(ProgramRun, ClearLogLeavesOneLineAndCreatesAMissingCatalogue)
{
    WriteBytes("kodrel.log", "a\r\nb\r\n");
    EXPECT_EQ(Run({"x", "clearlog", "nodb"}), 0);
    const QString log = kodrel::DecodeCp1251(ReadBytes("kodrel.log"));
    const QRegularExpression oneLine(QStringLiteral("^Лог очищен [^\\r\\n]+ в [^\\r\\n]+\\r\\n$"));
    EXPECT_TRUE(oneLine.match(log).hasMatch()) << log.toStdString();
    EXPECT_EQ(ReadBytes("database.db"), QByteArray(""));
    EXPECT_FALSE(QFile::exists("config.cfg"));
}

TEST_F(ProgramRun, ResetWritesTheDefaultSettingsAndTouchesNothingElse)
{
    const QByteArray catalogue = "\r\nDisc:today:Ann:CD";
    WriteBytes("database.db", catalogue);
    WriteBytes("kodrel.log", "old line\r\n");
    WriteBytes("config.cfg", "12\r\nyes\r\nenabled\r\nno\r\n5000\r\nno\r\nyes\r\n100\r\nextra\r\n");
    WriteBytes("old.cd", "a");
    EXPECT_EQ(Run({"reset"}), 0);
    EXPECT_EQ(ReadBytes("config.cfg"), kDefaultSettingsBytes);
    EXPECT_EQ(ReadBytes("database.db"), catalogue);
    EXPECT_EQ(ReadBytes("kodrel.log"), QByteArray("old line\r\n"));
    EXPECT_EQ(ReadBytes("old.cd"), QByteArray("a"));
    EXPECT_EQ(QDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{"config.cfg", "database.db", "kodrel.log", "old.cd"}));
}

} // namespace

namespace {

TEST_F(ProgramRun, ConvertTurnsPerDiscFilesIntoRecordsAndWritesNoEntry)
{
    WriteBytes("database.db", "\r\nold:1:2:CD");
    WriteBytes("Disc.cd", "a:P\r\nb:W\r\nc:DVD");
    WriteBytes("kodrel.log", "old line\r\n");
    EXPECT_EQ(Run({"convert"}), 0);
    EXPECT_EQ(ReadBytes("database.db"), QByteArray("\r\nold:1:2:CD\r\nDisc.cd:W:P:DVD"));
    EXPECT_FALSE(QFile::exists("Disc.cd"));
    EXPECT_EQ(ReadBytes("kodrel.log"), QByteArray("old line\r\n"));
}

} // namespace

namespace {

// The file-size limit of a process ends it with SIGXFSZ unless it ignores that
// signal; the program does, so a store beyond the limit fails like one on a
// full disk: nothing of it stays in the catalogue, and the program goes on.
TEST_F(ProgramRun, AStoreBeyondTheFileSizeLimitFailsCleanlyAndTheProgramGoesOn)
{
    const QByteArray catalogue = "\r\nold:1:2:CD";
    const QByteArray record = "\r\nA.cd:W:P:CD"; // B.cd gives a record of the same length
    WriteBytes("database.db", catalogue);
    WriteBytes("A.cd", "a:P\r\nb:W\r\nc:CD");
    WriteBytes("B.cd", "a:P\r\nb:W\r\nc:CD");
    // Room for the first record and for part of the second.
    const rlim_t limit = static_cast<rlim_t>(catalogue.size() + record.size() + 5);

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(environment);
    process.setChildProcessModifier([limit] {
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit fileSize{limit, limit};
        setrlimit(RLIMIT_FSIZE, &fileSize);
    });
    process.start(QStringLiteral(KODREL_BINARY), {"convert"});
    ASSERT_TRUE(process.waitForStarted(30000));
    for (int waited = 0; waited < 30000 && QFileInfo("database.db").size() == catalogue.size() &&
                         process.state() == QProcess::Running;
         waited += 50)
        process.waitForFinished(50);
    // The conversion now shows the failure of the second record and waits for the user.
    EXPECT_FALSE(process.waitForFinished(2000)) << "the program ended: exit status " << process.exitStatus();
    const QByteArray stored = ReadBytes("database.db");
    EXPECT_TRUE(stored == catalogue + record || stored == catalogue + QByteArray("\r\nB.cd:W:P:CD"))
        << stored.toStdString();
    EXPECT_EQ(QFile::exists("A.cd") + QFile::exists("B.cd"), 1)
        << "the file whose record was not stored stays";

    process.terminate(); // a termination signal ends it, also while a box is open
    EXPECT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
}

} // namespace
