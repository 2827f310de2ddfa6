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
#include <sys/stat.h>
#include <utility>
#include <vector>

using kodrel::test::InTempDir;
using kodrel::test::kDefaultSettingsBytes;

namespace {

class ProgramRun : public InTempDir {
protected:
    // Runs the program with the arguments; its exit code. Offscreen, or as
    // in a terminal without any display.
    int Run(const QStringList& arguments, bool withoutDisplay = false)
    {
        return withoutDisplay ? RunWith(arguments, {})
                              : RunWith(arguments, {{"QT_QPA_PLATFORM", "offscreen"}});
    }
    // Runs the program with the display variables given and no others.
    int RunWith(const QStringList& arguments, const std::vector<std::pair<QString, QString>>& display)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            environment.remove(name);
        for (const auto& [name, value] : display)
            environment.insert(name, value);
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(KODREL_BINARY), arguments);
        EXPECT_TRUE(process.waitForFinished(30000)) << "the program did not end";
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
        errors = QString::fromUtf8(process.readAllStandardError());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    QString errors; // what the last run wrote to its standard error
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

// A file without any write permission bit is left alone by every switch,
// also when the program runs as root, whom the system would let write it.
TEST_F(ProgramRun, ASwitchLeavesAReadOnlyFileAloneWhoeverRunsIt)
{
    const struct {
        const char* argument;
        const char* file;
    } cases[] = {{"nodb", "database.db"}, {"reset", "config.cfg"}, {"clearlog", "kodrel.log"}};
    const QByteArray kept = "\r\nDisc:today:Ann:CD";
    for (const auto& c : cases) {
        WriteBytes("database.db", "");
        WriteBytes("kodrel.log", "");
        WriteBytes("config.cfg", kDefaultSettingsBytes);
        WriteBytes(c.file, kept);
        ASSERT_EQ(::chmod(c.file, 0444), 0);
        EXPECT_EQ(Run({c.argument}, true), 1) << c.argument;
        EXPECT_TRUE(errors.contains(QStringLiteral("File access denied"))) << errors.toStdString();
        EXPECT_EQ(ReadBytes(c.file), kept) << c.argument;
        ASSERT_EQ(::chmod(c.file, 0644), 0);
    }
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
// full disk: nothing of it stays in the catalogue, and the failure is reported.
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
    ASSERT_TRUE(process.waitForFinished(30000)) << "the program did not end";
    // Not ended by the signal: the conversion reports the failure of the
    // second record, and a switch run on a platform that shows nothing then
    // ends with its error.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError()).contains(QStringLiteral("Ошибка: ")));
    const QByteArray stored = ReadBytes("database.db");
    EXPECT_TRUE(stored == catalogue + record || stored == catalogue + QByteArray("\r\nB.cd:W:P:CD"))
        << stored.toStdString();
    EXPECT_EQ(QFile::exists("A.cd") + QFile::exists("B.cd"), 1)
        << "the file whose record was not stored stays";
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
}

// In a terminal without a display a switch still does its job; what a box
// would show goes to the terminal, and a question is answered No.
TEST_F(ProgramRun, SwitchesWorkWithoutADisplay)
{
    WriteBytes("database.db", "\r\nold:1:2:CD");
    WriteBytes("Disc.cd", "a:P\r\nb:W\r\nc:DVD");
    EXPECT_EQ(Run({"convert"}, true), 0) << errors.toStdString();
    EXPECT_EQ(ReadBytes("database.db"), QByteArray("\r\nold:1:2:CD\r\nDisc.cd:W:P:DVD"));
    EXPECT_EQ(Run({"nodb"}, true), 0) << errors.toStdString();
    EXPECT_EQ(ReadBytes("database.db"), QByteArray(""));
    // Nothing is put in a notification area that is not there, and Qt has nothing to say about one.
    EXPECT_FALSE(errors.contains(QStringLiteral("systemTrayWindowChanged"))) << errors.toStdString();
}

// A display number that no X server holds on this machine.
QString UnreachableDisplay()
{
    int number = 9999;
    while (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)) ||
           QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
        --number;
    return QStringLiteral(":%1").arg(number);
}

// A switch given where the display named cannot be reached (a stale DISPLAY,
// a platform chosen whose server is not there) does its job as without any
// display, and a job that fails ends the run with its error.
TEST_F(ProgramRun, ASwitchDoesItsJobWhereTheDisplayCannotBeReached)
{
    const QString display = UnreachableDisplay();
    const std::vector<std::vector<std::pair<QString, QString>>> unreachable = {
        {{"DISPLAY", display}},
        {{"QT_QPA_PLATFORM", "wayland"}},
        {{"WAYLAND_DISPLAY", "kodrel-no-such-server"}},
        {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", display}},
    };
    for (const auto& environment : unreachable) {
        SCOPED_TRACE(environment.front().first.toStdString() + "=" +
                     environment.front().second.toStdString());
        WriteBytes("database.db", "\r\nDisc:today:Ann:CD");
        EXPECT_EQ(RunWith({"nodb"}, environment), 0) << errors.toStdString();
        EXPECT_EQ(ReadBytes("database.db"), QByteArray(""));
    }
    BlockWithDirectory("kodrel.log");
    EXPECT_EQ(RunWith({"clearlog"}, unreachable.front()), 1);
    EXPECT_TRUE(errors.contains(QStringLiteral("File access denied"))) << errors.toStdString();
}

TEST_F(ProgramRun, ClearLogOfALargeLogAsksTheSizeQuestionFirst)
{
    WriteBytes("kodrel.log", QByteArray(51201, 'x'));
    EXPECT_EQ(Run({"clearlog"}, true), 0);
    const qsizetype question =
        errors.indexOf(QStringLiteral("Лог превысил размер в 50 килобайтов. Хотите очистить? "));
    EXPECT_GE(question, 0) << errors.toStdString();
    const QString log = kodrel::DecodeCp1251(ReadBytes("kodrel.log"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Лог очищен [^\\r\\n]+ в [^\\r\\n]+\\r\\n$"))
                    .match(log)
                    .hasMatch())
        << log.toStdString();
}

// A switch whose job fails shows its error and does not end the program; with
// no display the run cannot go on to a window, so it ends with the error.
TEST_F(ProgramRun, AFailedSwitchWithoutADisplayEndsWithItsError)
{
    WriteBytes("database.db", "");
    BlockWithDirectory("kodrel.log");
    EXPECT_EQ(Run({"clearlog"}, true), 1);
    EXPECT_TRUE(errors.contains(QStringLiteral("File access denied"))) << errors.toStdString();
}

} // namespace
