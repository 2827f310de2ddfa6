#include "catalogue/conversion.h"
#include "platform/cp1251.h"
#include "platform/errors.h"
#include "support/doubles.h"
#include "support/tempdir.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace kodrel;
using kodrel::test::InTempDir;

namespace {

class Conversion : public InTempDir {
protected:
    test::SettableClock clock;
    EventLog log{clock};
};

TEST_F(Conversion, EachFileBecomesOneRecordTakenFromItsOwnLines)
{
    const struct {
        QByteArray content;
        QByteArray record;
    } cases[] = {
        {"a:P\r\nb:W\r\nc:DVD", "Disc.cd:W:P:DVD"},
        {"a:P\nb:W\nc:DVD\nd:ignored", "Disc.cd:W:P:DVD"},
        {"who:P", "Disc.cd::P:"},
        {"x:y:z\r\nno colon\r\nk:CD", "Disc.cd::y:CD"},
        {"", "Disc.cd:::"},
        {"\xEA\xF2\xEE:\xC0\xED\xFF\r\n\xEA\xEE\xE3\xE4\xE0:\xE2\xF7\xE5\xF0\xE0",
         "Disc.cd:\xE2\xF7\xE5\xF0\xE0:\xC0\xED\xFF:"},
    };
    for (const auto& c : cases) {
        WriteBytes("database.db", "");
        WriteBytes("Disc.cd", c.content);
        ConvertCdFiles(log);
        EXPECT_EQ(ReadBytes("database.db"), "\r\n" + c.record) << c.content.toStdString();
        EXPECT_FALSE(QFile::exists("Disc.cd"));
    }
}

TEST_F(Conversion, SeveralFilesDirectoriesLeftAloneAndTheLayoutKept)
{
    WriteBytes("database.db", "\r\nold:1:2:CD"); // written by the main window: no final line break
    WriteBytes("first.cd", "a:Ann\r\nb:Mon\r\nc:CD");
    WriteBytes("SECOND.CD", "a:Bob\r\nb:Tue\r\nc:DVD");
    BlockWithDirectory("old.cd");
    clock.time = "09:00:00";
    log.setEnabled(true);
    WriteBytes("kodrel.log", "");
    ConvertCdFiles(log);

    QStringList lines = DecodeCp1251(ReadBytes("database.db")).split("\r\n");
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "old:1:2:CD");
    lines = lines.mid(2);
    lines.sort();
    EXPECT_EQ(lines, (QStringList{"SECOND.CD:Tue:Bob:DVD", "first.cd:Mon:Ann:CD"}));
    EXPECT_TRUE(QFileInfo("old.cd").isDir());
    EXPECT_FALSE(QFile::exists("first.cd"));
    EXPECT_EQ(ReadBytes("kodrel.log"), QByteArray("15.12.2026 09:00:00 ") +
                                           EncodeCp1251(QStringLiteral("Конвертация базы завершена\r\n")));
}

TEST_F(Conversion, NoFilesStillLogsAndChangesNothing)
{
    WriteBytes("database.db", "\r\nold:1:2:CD");
    WriteBytes("kodrel.log", "");
    log.setEnabled(true);
    ConvertCdFiles(log);
    EXPECT_EQ(ReadBytes("database.db"), QByteArray("\r\nold:1:2:CD"));
    EXPECT_TRUE(
        ReadBytes("kodrel.log").endsWith(EncodeCp1251(QStringLiteral("Конвертация базы завершена\r\n"))));

    log.setEnabled(false);
    WriteBytes("kodrel.log", "");
    ConvertCdFiles(log);
    EXPECT_EQ(ReadBytes("kodrel.log"), QByteArray(""));
}

TEST_F(Conversion, AFileWhoseRecordWasNotStoredIsKept)
{
    // A file that cannot be read (a link to nothing, unreadable also for root).
    WriteBytes("database.db", "");
    WriteBytes("good.cd", "a:P\r\nb:W\r\nc:CD");
    ASSERT_TRUE(QFile::link("nowhere", "broken.cd"));
    try {
        ConvertCdFiles(log);
        ADD_FAILURE() << "the failure was not reported";
    } catch (const EInOutError& error) {
        EXPECT_EQ(error.errorCode(), EInOutError::fileNotFound);
    }
    EXPECT_EQ(ReadBytes("database.db"), QByteArray("\r\ngood.cd:W:P:CD"));
    EXPECT_FALSE(QFile::exists("good.cd"));
    EXPECT_TRUE(QFileInfo("broken.cd").isSymLink());

    // A catalogue that cannot be appended to.
    QFile::remove("database.db");
    WriteBytes("keep.cd", "a:P");
    EXPECT_THROW(ConvertCdFiles(log), EInOutError);
    EXPECT_EQ(ReadBytes("keep.cd"), QByteArray("a:P"));
    EXPECT_FALSE(QFile::exists("database.db"));
}

} // namespace
