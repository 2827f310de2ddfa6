#include "catalogue/catalogue.h"
#include "catalogue/conversion.h"
#include "log/eventlog.h"
#include "platform/cp1251.h"
#include "platform/errors.h"
#include "support/child_process.h"
#include "support/doubles.h"
#include "support/error_of.h"
#include "support/tempdir.h"

#include <QFile>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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
    // A file that cannot be read (a link to nothing, unreadable also for
    // root): the error names it.
    WriteBytes("database.db", "");
    WriteBytes("good.cd", "a:P\r\nb:W\r\nc:CD");
    ASSERT_TRUE(QFile::link("nowhere", "broken.cd"));
    try {
        ConvertCdFiles(log);
        ADD_FAILURE() << "the failure was not reported";
    } catch (const EInOutError& error) {
        EXPECT_EQ(error.errorCode(), EInOutError::fileNotFound);
        EXPECT_STREQ(error.what(), "File not found: broken.cd");
    }
    EXPECT_EQ(ReadBytes("database.db"), QByteArray("\r\ngood.cd:W:P:CD"));
    EXPECT_FALSE(QFile::exists("good.cd"));
    EXPECT_TRUE(QFileInfo("broken.cd").isSymLink());
    QFile::remove("broken.cd");

    // A pipe is not read (nothing waits for a writer), and is named too.
    ASSERT_EQ(mkfifo("pipe.cd", 0600), 0);
    EXPECT_EQ(test::ErrorOf([&] { ConvertCdFiles(log); }), "File access denied: pipe.cd");
    EXPECT_TRUE(QFileInfo("pipe.cd").exists());
    QFile::remove("pipe.cd");

    // A catalogue that cannot be appended to: the error names the catalogue.
    QFile::remove("database.db");
    WriteBytes("keep.cd", "a:P");
    EXPECT_EQ(test::ErrorOf([&] { ConvertCdFiles(log); }), "File not found: database.db");
    EXPECT_EQ(ReadBytes("keep.cd"), QByteArray("a:P"));
    EXPECT_FALSE(QFile::exists("database.db"));
}

// The catalogue never grows past the size the program reads back: a record
// that would take it there is not stored, its file stays, and the pass says
// why.
TEST_F(Conversion, ARecordPastTheSizeTheProgramReadsIsNotStored)
{
    const qint64 record = QByteArray("\r\nA.cd:W:P:CD").size(); // B.cd's is as long
    QFile catalogue("database.db");
    ASSERT_TRUE(catalogue.open(QIODevice::WriteOnly));
    ASSERT_TRUE(catalogue.resize(kCatalogueSizeLimit - record - 1)); // room for one record
    catalogue.close();
    WriteBytes("A.cd", "a:P\r\nb:W\r\nc:CD");
    WriteBytes("B.cd", "a:P\r\nb:W\r\nc:CD");
    EXPECT_EQ(QString::fromStdString(test::ErrorOf([&] { ConvertCdFiles(log); })),
              QStringLiteral("Конвертация не закончена: файл database.db стал бы больше 32 МБ, а такой файл "
                             "программа прочитать не может. Файлы *.cd, записи которых не добавлены (1), "
                             "оставлены на месте."));
    EXPECT_EQ(QFileInfo("database.db").size(), kCatalogueSizeLimit - 1);
    EXPECT_EQ(QFile::exists("A.cd") + QFile::exists("B.cd"), 1);
}

TEST_F(Conversion, AReadOnlyFileIsConvertedAndKeptForTheNextPass)
{
    // No write permission bit: read-only for the program also when root runs it.
    WriteBytes("database.db", "");
    WriteBytes("kept.cd", "a:P\r\nb:W\r\nc:CD");
    ASSERT_TRUE(QFile::setPermissions("kept.cd", QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    ConvertCdFiles(log);
    EXPECT_EQ(ReadBytes("database.db"), QByteArray("\r\nkept.cd:W:P:CD"));
    EXPECT_EQ(ReadBytes("kept.cd"), QByteArray("a:P\r\nb:W\r\nc:CD"));
    ConvertCdFiles(log);
    EXPECT_EQ(ReadBytes("database.db"), QByteArray("\r\nkept.cd:W:P:CD\r\nkept.cd:W:P:CD"));
}

TEST_F(Conversion, AFileWhoseNameCannotBeATitleIsKeptAndReported)
{
    WriteBytes("database.db", "");
    WriteBytes("good.cd", "a:P");
    const QString odd[] = {
        QStringLiteral("two\nlines.cd"),
        QStringLiteral("cr\rinside.cd"),
        QStringLiteral("Star: Wars.cd"),
        QStringLiteral("日本.cd"),
    };
    for (const QString& name : odd)
        WriteBytes(name, "a:P");
    const QByteArray undecodable = "\xFF\xFE.cd";
    // Made through the C library, so that the bytes of the name stay as they are.
    std::FILE* file = std::fopen(undecodable.constData(), "wb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    try {
        ConvertCdFiles(log);
        ADD_FAILURE() << "the odd names were not reported";
    } catch (const EInOutError& error) {
        EXPECT_EQ(error.errorCode(), EInOutError::invalidName);
        EXPECT_TRUE(std::string(error.what()).starts_with("I/O error 123: ")) << error.what();
    }
    EXPECT_EQ(ReadBytes("database.db"), QByteArray("\r\ngood.cd::P:"));
    for (const QString& name : odd)
        EXPECT_TRUE(QFile::exists(name)) << name.toStdString();
    file = std::fopen(undecodable.constData(), "rb");
    EXPECT_NE(file, nullptr) << "the file with the undecodable name is kept";
    if (file != nullptr)
        std::fclose(file);
}

// Each file is taken under its own lock while its record is stored: a name
// that leads to the catalogue itself, whose lock the store needs, is kept
// and reported rather than waited for.
TEST_F(Conversion, APerDiscFileThatIsTheCatalogueItselfIsKeptAndReported)
{
    WriteBytes("database.db", "\r\nold:1:2:CD");
    ASSERT_TRUE(QFile::link("database.db", "link.cd"));
    ASSERT_EQ(::link("database.db", "second.cd"), 0);
    WriteBytes("good.cd", "a:P");
    const int code = test::RunInChild([this] {
        ::alarm(10); // a wait for ever ends the child
        try {
            ConvertCdFiles(log);
        } catch (const EInOutError& error) {
            return error.errorCode();
        }
        return 0;
    });
    EXPECT_EQ(code, EInOutError::accessDenied);
    EXPECT_EQ(ReadBytes("database.db"), QByteArray("\r\nold:1:2:CD\r\ngood.cd::P:"));
    EXPECT_TRUE(QFileInfo("link.cd").isSymLink());
    EXPECT_TRUE(QFile::exists("second.cd"));
    EXPECT_FALSE(QFile::exists("good.cd"));
}

// The entry carries the moment the pass started, not when it ended: this
// clock's time counts the records the catalogue holds.
TEST_F(Conversion, TheEntryCarriesTheTimeThePassStarted)
{
    class RecordCountingClock final : public IClock {
    public:
        QString dateText() override { return QStringLiteral("15.12.2026"); }
        QString timeText() override
        {
            return QStringLiteral("10:00:%1").arg(ReadBytes("database.db").count("\r\n"), 2, 10, QChar(u'0'));
        }
        std::uint32_t tickCount() override { return 0; }
        std::uint64_t performanceCounter() override { return 0; }
        void pause(int) override {}
    } countingClock;
    EventLog countingLog(countingClock);
    countingLog.setEnabled(true);
    WriteBytes("database.db", "\r\nold:1:2:CD");
    WriteBytes("kodrel.log", "");
    WriteBytes("a.cd", "a:P");
    WriteBytes("b.cd", "a:Q");
    ConvertCdFiles(countingLog);
    ASSERT_EQ(countingClock.timeText(), "10:00:03");
    EXPECT_EQ(ReadBytes("kodrel.log"), QByteArray("15.12.2026 10:00:01 ") +
                                           EncodeCp1251(QStringLiteral("Конвертация базы завершена\r\n")));
}

} // namespace
