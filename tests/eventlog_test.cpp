/*
 * Pins down the exact bytes that log entries leave in kodrel.log and the errors they raise, in a
 * scratch directory. The first tests call WriteLogEntry directly and run its modes against a
 * present, a missing and a blocked log. The later ones go through EventLog, which holds a stamp
 * taken from a clock and a switch that turns entries off, so refreshStamp has to come before
 * stamped writes. The last test covers ClearLog, which takes its date and time as plain text.
 * Expected Cyrillic text is spelled as single bytes, so a change of encoding shows up as a
 * failure.
 */
#include "log/eventlog.h"
#include "platform/errors.h"
#include "support/doubles.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

using namespace kodrel;
using kodrel::test::InTempDir;

namespace {

class EventLogFile : public InTempDir {
protected:
    // The I/O error code an entry ends with, 0 when it is written.
    static int CodeOf(LogMode mode, const QString& message = LogEntry::ExitAttempt)
    {
        try {
            WriteLogEntry(QStringLiteral("15.12.2026"), QStringLiteral("10:15:00"), message, mode);
            return 0;
        } catch (const EInOutError& error) {
            return error.errorCode();
        }
    }
    // The line is date, space, time, space, text, then CR LF. CodeOf's default message must
    // produce it byte for byte.
    const QByteArray line = "15.12.2026 10:15:00 " + QByteArray("\xCF\xEE\xEF\xFB\xF2\xEA\xE0 ") +
                            "\xE2\xFB\xF5\xEE\xE4\xE0 \xE8\xE7 \xEF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xFB...\r\n";
    // What a newly created log holds. It replaces the message that was to be written, which is
    // lost in that case.
    const QByteArray created = "15.12.2026 10:15:00 \xCB\xEE\xE3 \xF1\xEE\xE7\xE4\xE0\xED\r\n";
};

TEST_F(EventLogFile, ModesWithTheLogPresent)
{
    // With a log to append to, the four modes must not differ. The file is rewritten on each pass
    // so that one mode's line does not add to the next one's result.
    for (LogMode mode :
         {LogMode::Append, LogMode::AppendOrCreate, LogMode::AppendIfPresent, LogMode::AppendQuietly}) {
        WriteBytes("kodrel.log", "first\r\n");
        EXPECT_EQ(CodeOf(mode), 0);
        EXPECT_EQ(ReadBytes("kodrel.log"), "first\r\n" + line) << int(mode);
    }
}

TEST_F(EventLogFile, ModesWithTheLogMissing)
{
    const struct {
        LogMode mode;
        int error;
        // ReadBytes answers "<missing>" for a file that does not exist, so one comparison checks
        // both existence and content.
        QByteArray after;
    } cases[] = {
        {LogMode::Append, EInOutError::fileNotFound, "<missing>"},
        {LogMode::AppendOrCreate, 0, created},
        {LogMode::AppendIfPresent, 0, "<missing>"},
        {LogMode::AppendQuietly, 0, "<missing>"},
    };
    for (const auto& c : cases) {
        // AppendOrCreate leaves a log behind, which would spoil the two cases after it.
        QFile::remove("kodrel.log");
        EXPECT_EQ(CodeOf(c.mode), c.error) << int(c.mode);
        EXPECT_EQ(ReadBytes("kodrel.log"), c.after) << int(c.mode);
    }
}

TEST_F(EventLogFile, ModesWithTheLogNotWritable)
{
    // A directory under the log's name cannot be opened for writing, even by root. AppendQuietly
    // hides this failure, while AppendOrCreate hides a missing log but not a blocked one.
    BlockWithDirectory("kodrel.log");
    EXPECT_EQ(CodeOf(LogMode::Append), EInOutError::accessDenied);
    EXPECT_EQ(CodeOf(LogMode::AppendOrCreate), EInOutError::accessDenied);
    EXPECT_EQ(CodeOf(LogMode::AppendQuietly), 0);
}

TEST_F(EventLogFile, StampAndEntryTexts)
{
    test::SettableClock clock;
    EventLog log(clock);
    // The stamp stays empty until the first refreshStamp; constructing the log does not read the
    // time into it.
    EXPECT_TRUE(log.stamp().date.isEmpty());
    log.refreshStamp();
    const Stamp& stamp = log.stamp();
    EXPECT_EQ(stamp.date, "15.12.2026");
    EXPECT_EQ(stamp.time, "10:15:00");

    WriteBytes("kodrel.log", "");
    // An empty stamp still contributes its two separators, so the expected line starts with two
    // spaces. The empty name given to DeletionCancelled leaves a double space inside its line in
    // the same way.
    WriteLogEntry(Stamp{}, LogEntry::MainWindowShown, LogMode::AppendOrCreate);
    WriteLogEntry(stamp, LogEntry::RecordRead("2:DISC"), LogMode::Append);
    WriteLogEntry(stamp, LogEntry::DeletionCancelled(""), LogMode::Append);
    WriteLogEntry(stamp, LogEntry::RecordMissing(QStringLiteral("ВЫБЕРИТЕ ФАЙЛ")), LogMode::Append);
    WriteLogEntry(stamp, LogEntry::AboutOpened, LogMode::Append);
    EXPECT_EQ(
        ReadBytes("kodrel.log"),
        QByteArray("  \xC3\xEB\xE0\xE2\xED\xEE\xE5 \xEE\xEA\xED\xEE \xEF\xEE\xEA\xE0\xE7\xE0\xED\xEE\r\n"
                   "15.12.2026 10:15:00 \xC7\xE0\xEF\xE8\xF1\xFC 2:DISC \xF3\xF1\xEF\xE5\xF8\xED\xEE "
                   "\xEF\xF0\xEE\xF7\xE8\xF2\xE0\xED!\r\n"
                   "15.12.2026 10:15:00 \xD3\xE4\xE0\xEB\xE5\xED\xE8\xE5 \xE7\xE0\xEF\xE8\xF1\xE8  "
                   "\xEE\xF2\xEC\xE5\xED\xE5\xED\xEE!\r\n"
                   "15.12.2026 10:15:00 \xC2\xDB\xC1\xC5\xD0\xC8\xD2\xC5 \xD4\xC0\xC9\xCB \xC7\xE0\xEF\xE8"
                   "\xF1\xFC \xED\xE5 \xF1\xF3\xF9\xE5\xF1\xF2\xE2\xF3\xE5\xF2!\r\n"
                   "15.12.2026 10:15:00 \xCE\xF2\xEA\xF0\xFB\xF2\xEE \xEE\xEA\xED\xEE \"\xCE "
                   "\xEF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xE5\"\r\n"));
}

TEST_F(EventLogFile, EntriesFollowTheSettingExceptTheOnesWrittenAlways)
{
    test::SettableClock clock;
    EventLog log(clock);
    log.refreshStamp();
    // A stamp of the caller's own must be used as given, in place of the refreshed one, yet the
    // entry still obeys the setting.
    const Stamp own{QStringLiteral("d"), QStringLiteral("t")};
    const QByteArray stamped = "15.12.2026 10:15:00 ";
    const struct {
        bool enabled;
        QByteArray after;
    } cases[] = {
        {false, stamped + "always\r\n"},
        {true, stamped + "shared\r\nd t own\r\n" + stamped + "always\r\n"},
    };
    for (const auto& c : cases) {
        WriteBytes("kodrel.log", "");
        log.setEnabled(c.enabled);
        log.write(QStringLiteral("shared"), LogMode::Append);
        log.write(own, QStringLiteral("own"), LogMode::Append);
        log.writeAlways(QStringLiteral("always"), LogMode::Append);
        EXPECT_EQ(ReadBytes("kodrel.log"), c.after) << c.enabled;
    }
}

TEST_F(EventLogFile, ClearingLeavesExactlyOneLine)
{
    WriteBytes("kodrel.log", QByteArray(60000, 'x'));
    ClearLog("15.12.2026", "10:15:00");
    EXPECT_EQ(ReadBytes("kodrel.log"),
              QByteArray("\xCB\xEE\xE3 \xEE\xF7\xE8\xF9\xE5\xED 15.12.2026 \xE2 10:15:00\r\n"));
    QFile::remove("kodrel.log");
    // Clearing creates a log that is missing, again with its one line.
    ClearLog("d", "t");
    EXPECT_EQ(ReadBytes("kodrel.log"), QByteArray("\xCB\xEE\xE3 \xEE\xF7\xE8\xF9\xE5\xED d \xE2 t\r\n"));

    QFile::remove("kodrel.log");
    BlockWithDirectory("kodrel.log");
    EXPECT_THROW(ClearLog("d", "t"), EInOutError);
}

} // namespace
