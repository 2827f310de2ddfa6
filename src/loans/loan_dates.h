// The loan book's dates as the user reads them, and the days it counts: how
// long a disc has been out and how far past its due day. Due dates are
// calendar days in local time (see LoanRow).
#pragma once

#include "loans/loan_book.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVariant>
#include <optional>

namespace kodrel {

// Dates as the loan book's window shows them.
inline const QString kLoanDateFormat = QStringLiteral("dd.MM.yyyy");
// A date of lending that the loan book does not know.
inline const QString kUnknownLoanDate = QStringLiteral("неизвестно");
// The return date of a loan still out.
inline const QString kStillOutText = QStringLiteral("на руках");

// A date as dd.MM.yyyy; «неизвестно» for none.
QString LoanDateText(const std::optional<QDateTime>& date);
// A day (a due date, a day of lending) as dd.MM.yyyy; empty for none.
QString LoanDayText(const std::optional<QDate>& day);

// The calendar day, in local time, of a time stored in seconds.
QDate LocalDayOf(qint64 seconds);

// Local times of stored seconds (a null value: none), for many rows at once:
// the system's time zone is asked once per day (twice on a day whose offset
// changes, and then for each time of that day), not once per time.
class LocalTimes {
public:
    std::optional<QDateTime> of(const QVariant& value);

private:
    QHash<qint64, std::optional<int>> offsets_;
};

// Calendar days from a time to a day; never below 0, so that a clock set
// back shows no days rather than days to come.
std::optional<int> DaysBetween(const std::optional<QDateTime>& from, QDate to);

// Days past the due day on `day`: none without a due day and up to the due
// day itself. Every count of days overdue is this one.
std::optional<int> DaysPastDue(const std::optional<QDate>& dueOn, QDate day);

// Whole days a loan out is past its due date on `today`: none while it is
// not due yet (due today included), has no due date or is back.
std::optional<int> DaysOverdue(const LoanRow& loan, const QDate& today);

// Whether a loan is out and was past its due date on the day it was read.
bool IsOverdue(const LoanRow& loan);

} // namespace kodrel
