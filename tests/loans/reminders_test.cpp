// The loan book's settings, the reminder schedule, and the texts of the
// notification and of the reminder mail.
#include "loan_fixture.h"
#include "loans/reminders.h"

using namespace kodrel;
using namespace kodrel::test;

namespace {

// Adds nothing to LoanBookTest: TEST_F names a suite after its fixture class, so the type gives
// these tests their own suite name.
class Settings : public LoanBookTest {};

TEST_F(Settings, AreWrittenAndReadBackWithTheDayOfTheLastReminderApart)
{
    LoanBook book(Options());
    LoanSettings settings;
    // Nothing has been written yet, so what comes back are the defaults. Later tests lean on them
    // when they compare with a plain LoanSettings().
    ASSERT_EQ(book.ReadSettings(settings), LoanResult());
    EXPECT_EQ(settings.loanPeriodDays, 14);
    EXPECT_TRUE(settings.remindersOn);
    EXPECT_EQ(settings.reminderHour, 10);
    // An invalid QDate stands for "no reminder shown yet".
    EXPECT_FALSE(settings.lastReminderShown.isValid());
    EXPECT_EQ(settings.reminderSubject, "Напоминание: диск «{название}»");

    LoanSettings changed;
    // 365 days and hour 0 lie on the edge of the accepted ranges (1 to 365, 0 to 23), so this
    // write also shows that the limits themselves are taken.
    changed.loanPeriodDays = 365;
    changed.remindersOn = false;
    changed.reminderHour = 0;
    changed.reminderSubject = QStringLiteral("Диск {название}");
    changed.reminderBody = QStringLiteral("Привет, {кто}");
    changed.lastReminderShown = QDate(2030, 1, 1); // not written by WriteSettings
    ASSERT_EQ(book.WriteSettings(changed), LoanResult());
    // The day goes in by a call of its own, after WriteSettings. The expected value then gets the
    // same day, so that one comparison covers the whole struct.
    ASSERT_EQ(book.NoteReminderShown(QDate(2026, 5, 3)), LoanResult());
    changed.lastReminderShown = QDate(2026, 5, 3);
    // A second LoanBook, opened while the first still exists, has to get the values from the file
    // and not from what the first object may remember.
    LoanBook reopened(Options());
    ASSERT_EQ(reopened.ReadSettings(settings), LoanResult());
    EXPECT_EQ(settings, changed);

    // A settings window open meanwhile takes no reminder back.
    changed.lastReminderShown = {};
    // The day in this copy is null, so a write that stored the field would wipe the 3 May noted
    // above and the reminder of that day could come twice.
    ASSERT_EQ(book.WriteSettings(changed), LoanResult());
    ASSERT_EQ(book.ReadSettings(settings), LoanResult());
    EXPECT_EQ(settings.lastReminderShown, QDate(2026, 5, 3));
}

TEST_F(Settings, ValuesOutOfRangeAreRefusedAndReadAsTheDefaults)
{
    LoanBook book(Options());
    // In each row one value is just outside its range and the other is valid, so the message has
    // to name the field that is wrong.
    const struct {
        int period;
        int hour;
        const char* text;
    } refused[] = {
        {0, 10, "Срок выдачи должен быть от 1 до 365 дней."},
        {366, 10, "Срок выдачи должен быть от 1 до 365 дней."},
        {14, -1, "Час напоминания должен быть от 0 до 23."},
        {14, 24, "Час напоминания должен быть от 0 до 23."},
    };
    for (const auto& c : refused) {
        LoanSettings settings;
        settings.loanPeriodDays = c.period;
        settings.reminderHour = c.hour;
        EXPECT_EQ(book.WriteSettings(settings).text(), QString::fromUtf8(c.text))
            << c.period << " " << c.hour;
    }
    // A refused write leaves no row at all, not even for the value in the same call that was in
    // range. The count 0 reads as false.
    EXPECT_FALSE(SqlValue("SELECT COUNT(*) FROM settings").toBool());

    // Values another program (or a damaged row) left in the table.
    const struct {
        // The table holds its values as text, so a bad one can be a number out of range, a
        // fraction, an empty string, a word, or a date in the wrong format.
        const char* key;
        const char* value;
    } stored[] = {
        {"loan_period_days", "0"}, {"loan_period_days", "366"}, {"loan_period_days", "7.5"},
        {"loan_period_days", ""},  {"reminder_hour", "24"},     {"reminder_hour", "-1"},
        {"reminders_on", "2"},     {"reminders_on", "да"},      {"last_reminder_shown", "03.05.2026"},
        {"reminder_body", ""},     {"reminder_subject", ""},
    };
    for (const auto& c : stored) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        // Emptied for each case: with the rows of earlier cases still there, a default read back
        // could not be put down to the one row under test.
        SqlValue(QStringLiteral("DELETE FROM settings"));
        // Put in with SQL because WriteSettings refuses numbers out of range, so such rows cannot
        // be made through the book.
        SqlValue(QStringLiteral("INSERT INTO settings (key, value) VALUES ('%1', '%2')").arg(c.key, c.value));
        LoanSettings settings;
        ASSERT_EQ(book.ReadSettings(settings), LoanResult());
        // Comparing the whole struct shows two things: the bad value falls back to its default,
        // and it does not disturb the other settings.
        EXPECT_EQ(settings, LoanSettings());
    }
    SqlValue(QStringLiteral("DELETE FROM settings"));
    // The counterpart of the rows above: valid values that differ from the defaults, with 1 and 23
    // on the limits, must be read as they stand. Otherwise a reader that returned defaults for
    // everything would pass.
    SqlValue(QStringLiteral("INSERT INTO settings (key, value) VALUES ('reminders_on', '0'), "
                            "('loan_period_days', '1'), ('reminder_hour', '23')"));
    LoanSettings settings;
    ASSERT_EQ(book.ReadSettings(settings), LoanResult());
    EXPECT_FALSE(settings.remindersOn);
    EXPECT_EQ(settings.loanPeriodDays, 1);
    EXPECT_EQ(settings.reminderHour, 23);
}

// Settings with only the three fields the schedule depends on set; the rest keep their defaults. A
// null lastShown means that no reminder was ever shown.
LoanSettings Schedule(bool on, int hour, QDate lastShown)
{
    LoanSettings settings;
    settings.remindersOn = on;
    settings.reminderHour = hour;
    settings.lastReminderShown = lastShown;
    return settings;
}

TEST(ReminderSchedule, RemindsOncePerDayWhenDiscsAreOverdue)
{
    // Must stand before the cases are built: a QDateTime made from a date and a time is local, and
    // the moment it names depends on the zone in force.
    const ScopedTimeZone zone("Europe/Moscow");
    const QDate today(2026, 5, 20);
    const auto at = [&today](int hour, int minute) { return QDateTime(today, QTime(hour, minute)); };
    const QDate yesterday = today.addDays(-1);
    const QDate never;
    const struct {
        const char* name;
        LoanSettings settings;
        QDateTime now;
        // The kind of look decides whether the hour counts. With the hour at 10, a look at start
        // reminds at 8:00 already, while a look when running is refused at 9:59 and granted at
        // 10:00. Reminders off, nothing overdue, or a reminder shown today refuse both.
        ReminderCheck check;
        qsizetype overdue;
        bool remind;
    } cases[] = {
        {"start, before the hour", Schedule(true, 10, yesterday), at(8, 0), ReminderCheck::AtStart, 2, true},
        {"start, days missed", Schedule(true, 10, today.addDays(-5)), at(8, 0), ReminderCheck::AtStart, 1,
         true},
        {"start, never shown", Schedule(true, 10, never), at(23, 0), ReminderCheck::AtStart, 1, true},
        {"start, shown today", Schedule(true, 10, today), at(12, 0), ReminderCheck::AtStart, 1, false},
        {"start, off", Schedule(false, 10, yesterday), at(12, 0), ReminderCheck::AtStart, 1, false},
        {"start, nothing overdue", Schedule(true, 10, yesterday), at(12, 0), ReminderCheck::AtStart, 0,
         false},
        {"running, a minute early", Schedule(true, 10, yesterday), at(9, 59), ReminderCheck::WhileRunning, 1,
         false},
        {"running, on the hour", Schedule(true, 10, yesterday), at(10, 0), ReminderCheck::WhileRunning, 1,
         true},
        {"running, late", Schedule(true, 10, never), at(23, 59), ReminderCheck::WhileRunning, 3, true},
        {"running, midnight hour", Schedule(true, 0, yesterday), at(0, 0), ReminderCheck::WhileRunning, 1,
         true},
        {"running, shown today", Schedule(true, 10, today), at(15, 0), ReminderCheck::WhileRunning, 1, false},
        {"running, off", Schedule(false, 10, yesterday), at(15, 0), ReminderCheck::WhileRunning, 1, false},
        {"running, nothing overdue", Schedule(true, 10, yesterday), at(15, 0), ReminderCheck::WhileRunning, 0,
         false},
        // A day noted in the future (a clock once set ahead) is no valid day
        // yet: the reminder is owed as if none had been shown.
        {"start, shown in 2099", Schedule(true, 10, QDate(2099, 1, 1)), at(12, 0), ReminderCheck::AtStart, 1,
         true},
        {"running, shown tomorrow", Schedule(true, 10, today.addDays(1)), at(12, 0),
         ReminderCheck::WhileRunning, 1, true},
        {"running, shown in 2099, before the hour", Schedule(true, 10, QDate(2099, 1, 1)), at(9, 0),
         ReminderCheck::WhileRunning, 1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShouldRemind(c.settings, c.now, c.check, c.overdue), c.remind) << c.name;
}

// The caller's round: remind, note the day in the loan book, and the next
// look the same day finds the reminder shown.
class ReminderRound : public LoanBookTest {};
TEST_F(ReminderRound, ADayNotedInTheLoanBookEndsTheRemindersOfThatDay)
{
    const QString record = QStringLiteral("Диск А:1 мая:Аня:CD");
    LoanBook book(Options());
    // The loan is lent at the clock's present time, so it is moving the clock on afterwards that
    // makes it overdue.
    ASSERT_EQ(book.StampStored(record), LoanResult());
    clock = QDateTime(QDate(2026, 5, 20), QTime(8, 0)); // five days past due
    LoanSettings settings;
    QList<LoanRow> overdue;
    ASSERT_EQ(book.ReadSettings(settings), LoanResult());
    ASSERT_EQ(book.OverdueLoans(overdue), LoanResult());
    // At 8:00 the default hour, 10, has not come yet; the look at start reminds all the same, as
    // no day has been noted.
    ASSERT_TRUE(ShouldRemind(settings, clock, ReminderCheck::AtStart, overdue.size()));
    ASSERT_EQ(book.NoteReminderShown(clock.date()), LoanResult());

    // Now 11:00, past the hour, so only the noted day can hold the reminder back. The settings are
    // read again because the copy read earlier does not have that day.
    clock = clock.addSecs(3 * 3600);
    ASSERT_EQ(book.ReadSettings(settings), LoanResult());
    EXPECT_FALSE(ShouldRemind(settings, clock, ReminderCheck::WhileRunning, overdue.size()));
    EXPECT_EQ(NextReminderCheck(settings, clock), QDateTime(QDate(2026, 5, 21), QTime(10, 0)));
    // The settings still hold 20 May, which is now yesterday, so at the hour the reminder is owed
    // again.
    clock = QDateTime(QDate(2026, 5, 21), QTime(10, 0));
    EXPECT_TRUE(ShouldRemind(settings, clock, ReminderCheck::WhileRunning, overdue.size()));
}

TEST(ReminderSchedule, TheNextLookIsTheHourTheNextHourMarkOrTomorrow)
{
    // Before the hour the next look is at the hour: 8:15 gives 10:00. Past it with the reminder
    // still owed, it is the next full hour: 10:20 gives 11:00, and 23:40 gives midnight. Once
    // today's reminder was shown, or with reminders off, it is the hour tomorrow, even when
    // today's hour is still to come.
    const struct {
        const char* zone;
        LoanSettings settings;
        QDateTime now;
        QDateTime next;
    } cases[] = {
        {"Europe/Moscow",
         Schedule(true, 10, QDate(2026, 5, 19)),
         {{2026, 5, 20}, {8, 15}},
         {{2026, 5, 20}, {10, 0}}},
        // Still owed today (nothing was overdue at the last look): every hour.
        {"Europe/Moscow",
         Schedule(true, 10, QDate(2026, 5, 19)),
         {{2026, 5, 20}, {10, 20}},
         {{2026, 5, 20}, {11, 0}}},
        {"Europe/Moscow", Schedule(true, 10, {}), {{2026, 5, 20}, {23, 40}}, {{2026, 5, 21}, {0, 0}}},
        {"Europe/Moscow",
         Schedule(true, 10, QDate(2026, 5, 20)),
         {{2026, 5, 20}, {10, 20}},
         {{2026, 5, 21}, {10, 0}}},
        {"Europe/Moscow",
         Schedule(true, 10, QDate(2026, 5, 20)),
         {{2026, 5, 20}, {6, 0}},
         {{2026, 5, 21}, {10, 0}}},
        {"Europe/Moscow", Schedule(false, 10, {}), {{2026, 5, 20}, {8, 0}}, {{2026, 5, 21}, {10, 0}}},
        // A day noted in the future is no valid day yet: the hour today.
        {"Europe/Moscow",
         Schedule(true, 10, QDate(2026, 5, 23)),
         {{2026, 5, 20}, {8, 0}},
         {{2026, 5, 20}, {10, 0}}},
        {"Europe/Moscow",
         Schedule(true, 0, QDate(2026, 5, 20)),
         {{2026, 5, 20}, {23, 59}},
         {{2026, 5, 21}, {0, 0}}},
        // 02:00 does not exist on the day the clocks go forward: 03:00 then.
        {"America/New_York",
         Schedule(true, 2, QDate(2026, 3, 7)),
         {{2026, 3, 7}, {20, 0}},
         {{2026, 3, 8}, {3, 0}}},
        // In the hour that comes twice, the second time round.
        {"America/New_York",
         Schedule(true, 0, {}),
         QDateTime(QDate(2026, 11, 1), QTime(6, 30), Qt::UTC),
         {{2026, 11, 1}, {2, 0}}},
    };
    for (const auto& c : cases) {
        // Declared first in the loop body, so that the time now, the call and the expected time
        // are all worked out under the zone of the case.
        const ScopedTimeZone zone(c.zone);
        // The times are local ones of that zone, made again under it; a time
        // given in UTC names one of the two 01:30 of the day the clocks go back.
        const QDateTime now = c.now.timeSpec() == Qt::LocalTime
                                  ? QDateTime(c.now.date(), c.now.time())
                                  : QDateTime::fromSecsSinceEpoch(c.now.toSecsSinceEpoch());
        // For the hour that comes twice: 06:30 UTC on 1 November is the second 01:30 in New York,
        // so the next mark, 02:00, is only half an hour away.
        const QDateTime next = NextReminderCheck(c.settings, now);
        EXPECT_EQ(next, QDateTime(c.next.date(), c.next.time()))
            << c.zone << " " << now.toString(Qt::ISODateWithMs).toStdString() << " -> "
            << next.toString(Qt::ISODateWithMs).toStdString();
        // Strictly later, also when now is on a mark itself: a caller waiting for a time that is
        // not ahead would wake at once, again and again.
        EXPECT_GT(next, now);
    }
}

TEST(ReminderTexts, TheCountOfDiscsTakesTheRussianPlural)
{
    // The last digit picks the form: 1 as in 21 and 101, 2 to 4 as in 22 and 122, anything else
    // the third form. The last two digits 11 to 14 override it, so 111, 112 and 114 take the third
    // form as well.
    const struct {
        qsizetype count;
        const char* word;
    } cases[] = {
        {1, "диск"},     {2, "диска"},    {4, "диска"},    {5, "дисков"},  {11, "дисков"},   {12, "дисков"},
        {14, "дисков"},  {20, "дисков"},  {21, "диск"},    {22, "диска"},  {25, "дисков"},   {101, "диск"},
        {111, "дисков"}, {112, "дисков"}, {114, "дисков"}, {122, "диска"}, {1000, "дисков"}, {0, "дисков"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DiscsWord(c.count), QString::fromUtf8(c.word)) << c.count;
}

// A loan with no dates set. The name in the record and the person can differ; when no person is
// given, the name in the record serves for both.
LoanRow Overdue(const QString& title, const QString& who, const QString& person = {})
{
    LoanRow row;
    row.record = {title, QStringLiteral("май"), who, QStringLiteral("CD")};
    row.person = person.isEmpty() ? who : person;
    return row;
}

TEST(ReminderTexts, TheNoticeNamesTheFirstThreeDiscsAndWhoHasThem)
{
    // Matrix is recorded under one name and lent to a person with another; the expected bodies
    // show the person.
    const QList<LoanRow> five = {Overdue("Дюна", "Аня"), Overdue("Matrix", "Анна", "Аня"),
                                 Overdue("Solaris", "Боря"), Overdue("Сталкер", "Вова"),
                                 Overdue("Зеркало", "Галя")};
    // At most three discs get a line and the others are only counted: 3 discs give no closing
    // line, 4 give one that says 1 more.
    const struct {
        qsizetype count;
        const char* title;
        const char* body;
    } cases[] = {
        {1, "Просрочено: 1 диск", "Дюна — Аня"},
        {2, "Просрочено: 2 диска", "Дюна — Аня\nMatrix — Аня"},
        {3, "Просрочено: 3 диска", "Дюна — Аня\nMatrix — Аня\nSolaris — Боря"},
        {4, "Просрочено: 4 диска", "Дюна — Аня\nMatrix — Аня\nSolaris — Боря\nи ещё 1"},
        {5, "Просрочено: 5 дисков", "Дюна — Аня\nMatrix — Аня\nSolaris — Боря\nи ещё 2"},
    };
    for (const auto& c : cases) {
        // QList::first(n) needs n to be no more than the size of the list, so a case above 5 needs
        // more rows in the list first.
        const ReminderNotice notice = OverdueNotice(five.first(c.count));
        EXPECT_EQ(notice.title, QString::fromUtf8(c.title));
        EXPECT_EQ(notice.body, QString::fromUtf8(c.body));
    }
}

TEST(ReminderTexts, TheMailIsFilledFromTheTemplates)
{
    LoanRow loan = Overdue("Дюна", "Анна", "Аня");
    // Half an hour before midnight: a date worked out in another zone could slip to 2 May, while
    // the mail must say 01.05.2026.
    loan.lentAt = QDateTime(QDate(2026, 5, 1), QTime(23, 30));
    loan.dueOn = QDate(2026, 5, 15);
    const LoanSettings defaults;
    // Today is passed in and not taken from a clock, so the count is fixed: 20 May less the due
    // day, 15 May, makes 5 days.
    const MailText mail = FillReminderMail(defaults, loan, QDate(2026, 5, 20));
    EXPECT_EQ(mail.subject, "Напоминание: диск «Дюна»");
    EXPECT_EQ(mail.body, "Здравствуйте, Аня!\n\n01.05.2026 вы взяли у меня диск «Дюна». Срок возврата был "
                         "15.05.2026, просрочка — 5 дн.\nВерните его, пожалуйста.\n");

    // The title looks like two fields. If the fields were replaced one after another over the
    // whole text, a later replacement would fill the braces that came in with the title.
    LoanRow unknown = Overdue("{кто} и {дней}", "Боря");
    // The days count from the due day, 15 May: 16 May gives 1, the day itself gives 0, and so does
    // a loan without a due day. Field names match only in their exact case, and a brace that is
    // never closed stays as typed.
    const struct {
        const char* name;
        const char* body;
        const LoanRow* loan;
        QDate today;
        const char* filled;
    } cases[] = {
        {"every field",
         "{название}|{кто}|{выдан}|{срок}|{дней}",
         &loan,
         {2026, 5, 20},
         "Дюна|Аня|01.05.2026|15.05.2026|5"},
        {"a field twice", "{дней}/{дней}", &loan, {2026, 5, 16}, "1/1"},
        {"not overdue yet", "{дней}", &loan, {2026, 5, 15}, "0"},
        {"unknown fields stay", "{имя} {Кто} {} {кто", &loan, {2026, 5, 20}, "{имя} {Кто} {} {кто"},
        {"braces round a field", "{{кто}}", &loan, {2026, 5, 20}, "{Аня}"},
        // A value is never read again for fields; unknown dates are said so.
        {"no dates",
         "{название}: {выдан}, {срок}, {дней}",
         &unknown,
         {2026, 5, 20},
         "{кто} и {дней}: неизвестно, неизвестно, 0"},
    };
    for (const auto& c : cases) {
        LoanSettings settings;
        // The subject is filled by the same rules as the body, so each case also checks that the
        // title arrives there unchanged, even the one with braces in it.
        settings.reminderSubject = QStringLiteral("[{название}]");
        settings.reminderBody = QString::fromUtf8(c.body);
        const MailText filled = FillReminderMail(settings, *c.loan, c.today);
        EXPECT_EQ(filled.body, QString::fromUtf8(c.filled)) << c.name;
        EXPECT_EQ(filled.subject, "[" + c.loan->record.title + "]") << c.name;
    }
}

} // namespace
