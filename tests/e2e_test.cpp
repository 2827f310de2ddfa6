// The built program run for real in a temporary directory.
#include "platform/cp1251.h"
#include "support/default_settings.h"
#include "support/tempdir.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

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
