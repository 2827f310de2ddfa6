// The reminder of overdue discs on a loan book in a temporary folder, on a
// clock the test sets: when it shows its notice, where, and how often.
#include "catalogue/catalogue.h"
#include "loans/loan_book.h"
#include "platform/cp1251.h"
#include "support/tempdir.h"
#include "windows/overdue_reminder.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace kodrel;
using namespace kodrel::test;

namespace {

const QString kA = QStringLiteral("Дюна:1 мая:Аня:CD");
const QString kB = QStringLiteral("Matrix:2 мая:Bob:DVD");
const QString kC = QStringLiteral("Алиса:3 мая:Вера:CD");

class OverdueReminderTest : public InTempDir {
protected:
    // A and B lent on 1 May (due on the 15th), C on 20 May (due 3 June).
    void SetUp() override
    {
        InTempDir::SetUp();
        WriteBytes(kCatalogueFileName, EncodeCp1251("\r\n" + kA + "\r\n" + kB + "\r\n" + kC));
        LoanBook book(Options());
        clock = QDateTime(QDate(2026, 5, 1), QTime(12, 0));
        ASSERT_TRUE(book.StampStored(kA).ok());
        ASSERT_TRUE(book.StampStored(kB).ok());
        clock = QDateTime(QDate(2026, 5, 20), QTime(12, 0));
        ASSERT_TRUE(book.StampStored(kC).ok());
    }
    LoanBookOptions Options()
    {
        return {kLoanBookFileName, [this] { return clock; }, 2000};
    }
    std::unique_ptr<OverdueReminder> Reminder(bool notificationArea = true)
    {
        return std::make_unique<OverdueReminder>(
            OverdueReminder::Actions{
                .notifyAtTray =
                    [this, notificationArea](const QString& title, const QString& body) {
                        if (notificationArea)
                            notices.append(title + " | " + body);
                        return notificationArea;
                    },
                .showBox = [this](const QString& text) { boxes.append(text); },
            },
            [this] { return clock; });
    }
    void ChangeSettings(const std::function<void(LoanSettings&)>& change)
    {
        LoanBook book(Options());
        LoanSettings settings;
        ASSERT_TRUE(book.ReadSettings(settings).ok());
        change(settings);
        ASSERT_TRUE(book.WriteSettings(settings).ok());
    }

    QDateTime clock;
    QStringList notices;
    QStringList boxes;
};

TEST_F(OverdueReminderTest, AtStartTheOverdueDiscsAreNamedOnceADay)
{
    clock =
        QDateTime(QDate(2026, 5, 20), QTime(8, 0)); // before the reminder hour: start does not wait for it
    auto reminder = Reminder();
    reminder->Start();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0], QStringLiteral("Просрочено: 2 диска | Дюна — Аня\nMatrix — Bob"));
    EXPECT_TRUE(boxes.isEmpty());

    // Another start that day, and the looks while running that day: nothing more.
    Reminder()->Start();
    clock = QDateTime(QDate(2026, 5, 20), QTime(23, 0));
    reminder->TimerFired();
    EXPECT_EQ(notices.size(), 1);

    // The next day at the reminder hour, once.
    clock = reminder->NextCheck();
    EXPECT_EQ(clock.date(), QDate(2026, 5, 21));
    reminder->TimerFired();
    reminder->TimerFired();
    EXPECT_EQ(notices.size(), 2);

    // Days missed while the program did not run: one notice at the next start.
    clock = QDateTime(QDate(2026, 6, 10), QTime(9, 0));
    Reminder()->Start();
    ASSERT_EQ(notices.size(), 3);
    EXPECT_TRUE(notices[2].startsWith(QStringLiteral("Просрочено: 3 диска | "))) << notices[2].toStdString();
}

TEST_F(OverdueReminderTest, WithoutANotificationAreaABoxOnceADay)
{
    clock = QDateTime(QDate(2026, 5, 20), QTime(12, 0));
    auto reminder = Reminder(false);
    reminder->Start();
    reminder->TimerFired();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0], QStringLiteral("Просрочено: 2 диска\n\nДюна — Аня\nMatrix — Bob"));
}

TEST_F(OverdueReminderTest, NothingIsShownWhenNothingIsOverdueOrRemindersAreOff)
{
    const struct {
        const char* name;
        QDateTime now;
        bool on;
    } cases[] = {
        {"nothing overdue yet", QDateTime(QDate(2026, 5, 15), QTime(12, 0)), true},
        {"reminders off", QDateTime(QDate(2026, 5, 20), QTime(12, 0)), false},
    };
    std::unique_ptr<OverdueReminder> running;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChangeSettings([&](LoanSettings& settings) { settings.remindersOn = c.on; });
        clock = c.now;
        running = Reminder();
        running->Start();
        running->TimerFired();
        EXPECT_TRUE(notices.isEmpty());
        EXPECT_TRUE(boxes.isEmpty());
        EXPECT_GT(running->NextCheck(), c.now);
    }

    // Turned on again in the loan book's settings: the running program
    // looks at once, past the reminder hour.
    ChangeSettings([](LoanSettings& settings) { settings.remindersOn = true; });
    running->SettingsChanged();
    EXPECT_EQ(notices.size(), 1);
}

// A loan book that cannot note the day still reminds only once a day while
// the program runs.
TEST_F(OverdueReminderTest, AReadOnlyLoanBookRemindsOnceADayAllTheSame)
{
    clock = QDateTime(QDate(2026, 5, 20), QTime(12, 0));
    ASSERT_TRUE(QFile::setPermissions(kLoanBookFileName, QFile::ReadOwner | QFile::ReadGroup));
    auto reminder = Reminder();
    reminder->Start();
    clock = clock.addSecs(3600);
    reminder->TimerFired();
    reminder->SettingsChanged();
    EXPECT_EQ(notices.size(), 1);
}

} // namespace
