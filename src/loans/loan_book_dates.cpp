// LoanBook::StampDates: the dates records brought along when they were
// appended to database.db together (an import).
#include "loans/loan_book.h"
#include "loans/loan_sql.h"

namespace kodrel {

namespace {

// A missing time becomes a null of integer type, which COALESCE in the UPDATE below passes over,
// keeping the column's stored value.
QVariant SecondsOrNull(const std::optional<QDateTime>& time)
{
    return time ? QVariant(time->toSecsSinceEpoch()) : QVariant(QMetaType(QMetaType::LongLong));
}

QVariant JulianDayOrNull(const std::optional<QDate>& day)
{
    return day ? QVariant(day->toJulianDay()) : QVariant(QMetaType(QMetaType::LongLong));
}

} // namespace

LoanResult LoanBook::StampDates(const QList<RecordDates>& records)
{
    if (LoanResult writable = Writable(); !writable.ok())
        return writable;
    LoanSettings settings;
    if (LoanResult read = ReadSettings(settings); !read.ok())
        return read;
    // The settings are read before this one write, so every due date worked out in it uses the
    // same loan period.
    return connection_.Write([&](Writing& writing) -> LoanResult {
        const QSqlDatabase& db = writing.db;
        // Among equal lines the newest undated open loan comes first. Once its lent_at is stamped
        // it no longer matches, so the next equal record reaches an older loan.
        Statement find(db,
                       QStringLiteral("SELECT id FROM loans WHERE returned_at IS NULL AND record_line = ? "
                                      "AND lent_at IS NULL ORDER BY id DESC LIMIT 1"));
        Statement stamp(db, QStringLiteral("UPDATE loans SET lent_at = COALESCE(?, lent_at), "
                                           "due_on = COALESCE(?, due_on) WHERE id = ?"));
        for (const RecordDates& record : records) {
            if (!record.lentAt && !record.dueOn)
                continue;
            if (!find.run({record.recordLine}))
                return find.failure();
            if (!find.next())
                continue; // the record has left database.db again, or its loan is dated already
            const qint64 id = find.value(0).toLongLong();
            find.finish();
            std::optional<QDate> due = record.dueOn;
            // A due date given by the record wins. Otherwise it counts from the local day of
            // lending: lent on 1 March with a period of 14 days, due on 15 March.
            if (!due && record.lentAt)
                due = record.lentAt->toLocalTime().date().addDays(settings.loanPeriodDays);
            if (!stamp.run({SecondsOrNull(record.lentAt), JulianDayOrNull(due), id}))
                return stamp.failure();
        }
        return {};
    });
}

} // namespace kodrel
