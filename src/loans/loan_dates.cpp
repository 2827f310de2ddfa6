/*
 * Formats loan dates and counts calendar days; a missing date becomes a fixed text or no count.
 * DaysOverdue sets returned loans aside and leaves the counting to DaysPastDue, while IsOverdue
 * relies on the count already stored in the row. LocalTimes remembers UTC offsets in offsets_
 * between calls, so one object has to serve a whole batch of rows for the saving to work.
 */
#include "loans/loan_dates.h"

#include <algorithm>

namespace kodrel {

QString LoanDateText(const std::optional<QDateTime>& date)
{
    return date ? date->toString(kLoanDateFormat) : kUnknownLoanDate;
}

QString LoanDayText(const std::optional<QDate>& day)
{
    return day ? day->toString(kLoanDateFormat) : QString();
}

QDate LocalDayOf(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).date();
}

std::optional<QDateTime> LocalTimes::of(const QVariant& value)
{
    constexpr qint64 kDay = qint64{24} * 60 * 60;
    if (value.isNull())
        return std::nullopt;
    const qint64 seconds = value.toLongLong();
    // Rounds down, because plain division rounds towards zero and would put times before 1970 in
    // the wrong day: -1 gives (-1 - 86400 + 1) / 86400 = -1, not 0.
    const qint64 day = seconds >= 0 ? seconds / kDay : (seconds - kDay + 1) / kDay;
    auto offset = offsets_.constFind(day);
    if (offset == offsets_.constEnd()) {
        const int start = QDateTime::fromSecsSinceEpoch(day * kDay).offsetFromUtc();
        const int end = QDateTime::fromSecsSinceEpoch(day * kDay + kDay - 1).offsetFromUtc();
        // A day whose two ends differ is stored as a key without a value, so its times go to the
        // system's zone below.
        offset = offsets_.insert(day, start == end ? std::optional<int>(start) : std::nullopt);
    }
    if (!offset->has_value())
        return QDateTime::fromSecsSinceEpoch(seconds);
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::OffsetFromUTC, **offset);
}

std::optional<int> DaysBetween(const std::optional<QDateTime>& from, QDate to)
{
    if (!from)
        return std::nullopt;
    return static_cast<int>(std::max<qint64>(0, from->date().daysTo(to)));
}

std::optional<int> DaysPastDue(const std::optional<QDate>& dueOn, QDate day)
{
    if (!dueOn)
        return std::nullopt;
    const qint64 days = dueOn->daysTo(day);
    return days > 0 ? std::optional<int>(static_cast<int>(days)) : std::nullopt;
}

std::optional<int> DaysOverdue(const LoanRow& loan, const QDate& today)
{
    if (loan.returnedAt)
        return std::nullopt;
    return DaysPastDue(loan.dueOn, today);
}

bool IsOverdue(const LoanRow& loan)
{
    // A loan's daysOverdue was counted by DaysPastDue when it was read.
    return !loan.returnedAt && loan.daysOverdue.value_or(0) > 0;
}

} // namespace kodrel
