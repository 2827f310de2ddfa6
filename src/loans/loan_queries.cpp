#include "loans/loan_queries.h"

#include "catalogue/catalogue.h"
#include "loans/loan_dates.h"
#include "loans/loan_sql.h"

#include <QHash>
#include <algorithm>

namespace kodrel {

namespace {

// The columns the loan queries read, in this order. The record's "who" is
// its own text, from its line; the borrower is the person it is filed under.
const QString kLoanColumns = QStringLiteral(
    "SELECT l.id, l.title, l.taken, l.record_line, l.kind, l.lent_at, l.due_on, l.returned_at, l.note, "
    "p.id, p.name, l.disc_id FROM loans l JOIN people p ON p.id = l.person_id ");

// Which loans a list reads: a condition on the loans (l) with its values, the
// order, and at most how many (0: all).
struct LoanQuery {
    QString condition;
    QVariantList values;
    QString order;
    int limit = 0;
};

// The list is made its full size first: a hundred thousand rows grown step
// by step would be copied over and over.
LoanResult ReadLoans(const QSqlDatabase& db, const LoanQuery& wanted, const QDateTime& now,
                     QList<LoanRow>& rows)
{
    rows.clear();
    if (wanted.limit > 0) {
        rows.reserve(wanted.limit);
    } else {
        Statement count(db, QStringLiteral("SELECT COUNT(*) FROM loans l WHERE ") + wanted.condition);
        if (!count.run(wanted.values))
            return count.failure();
        if (count.next())
            rows.reserve(count.value(0).toLongLong());
    }
    Statement query(db, kLoanColumns + QStringLiteral("WHERE ") + wanted.condition +
                            QStringLiteral(" ORDER BY ") + wanted.order +
                            (wanted.limit > 0 ? QStringLiteral(" LIMIT %1").arg(wanted.limit) : QString()));
    if (!query.run(wanted.values))
        return query.failure();
    const QDate today = now.toLocalTime().date();
    LocalTimes times;
    while (query.next()) {
        LoanRow row;
        row.id = query.value(0).toLongLong();
        row.record = {query.value(1).toString(), query.value(2).toString(),
                      FieldOf(query.value(3).toString(), RecordField::TakenBy), query.value(4).toString()};
        row.lentAt = times.of(query.value(5));
        if (const QVariant due = query.value(6); !due.isNull())
            row.dueOn = QDate::fromJulianDay(due.toLongLong());
        row.returnedAt = times.of(query.value(7));
        const QDate until = row.returnedAt ? row.returnedAt->date() : today;
        row.daysOut = DaysBetween(row.lentAt, until);
        row.daysOverdue = DaysPastDue(row.dueOn, until);
        row.note = query.value(8).toString();
        row.personId = query.value(9).toLongLong();
        row.person = query.value(10).toString();
        row.discId = query.value(11).toLongLong();
        rows.append(std::move(row));
    }
    return query.failure();
}

// Latest return first; loans returned at one second by their number, so that
// a page can start right after the last loan of the one before (the index of
// the returns keeps them in this order).
const QString kReturnedOrder = QStringLiteral("l.returned_at DESC, l.id DESC");

} // namespace

LoanResult ReadLoansOut(const QSqlDatabase& db, const QDateTime& now, QList<LoanRow>& rows)
{
    return ReadLoans(db,
                     {.condition = QStringLiteral("l.returned_at IS NULL"),
                      .values = {},
                      .order = QStringLiteral("l.id"),
                      .limit = 0},
                     now, rows);
}

LoanResult ReadReturnedLoans(const QSqlDatabase& db, const QDateTime& now, QList<LoanRow>& rows)
{
    return ReadLoans(db,
                     {.condition = QStringLiteral("l.returned_at IS NOT NULL"),
                      .values = {},
                      .order = kReturnedOrder,
                      .limit = 0},
                     now, rows);
}

LoanResult ReadReturnedLoansAfter(const QSqlDatabase& db, const QDateTime& now, const LoanRow* after,
                                  int limit, QList<LoanRow>& rows)
{
    LoanQuery wanted{.condition = QStringLiteral("l.returned_at IS NOT NULL"),
                     .values = {},
                     .order = kReturnedOrder,
                     .limit = limit};
    if (after && after->returnedAt) {
        // As a row value, so that SQLite walks the index of the returns from
        // there rather than sorting every earlier return again.
        wanted.condition += QStringLiteral(" AND (l.returned_at, l.id) < (?, ?)");
        wanted.values = {after->returnedAt->toSecsSinceEpoch(), after->id};
    }
    return ReadLoans(db, wanted, now, rows);
}

LoanResult ReadLoansOf(const QSqlDatabase& db, const QDateTime& now, qint64 personId, QList<LoanRow>& rows)
{
    return ReadLoans(db,
                     {.condition = QStringLiteral("l.person_id = ?"),
                      .values = {personId},
                      .order = QStringLiteral("l.returned_at IS NOT NULL, l.returned_at DESC, "
                                              "CASE WHEN l.returned_at IS NULL THEN l.id ELSE -l.id END"),
                      .limit = 0},
                     now, rows);
}

LoanResult ReadOverdueLoans(const QSqlDatabase& db, const QDateTime& now, QList<LoanRow>& rows)
{
    return ReadLoans(db,
                     {.condition = QStringLiteral("l.returned_at IS NULL AND l.due_on < ?"),
                      .values = {now.toLocalTime().date().toJulianDay()},
                      .order = QStringLiteral("l.due_on, l.id"),
                      .limit = 0},
                     now, rows);
}

LoanResult ReadPeople(const QSqlDatabase& db, QList<PersonRow>& rows)
{
    Statement query(db,
                    QStringLiteral("SELECT p.id, p.name, COUNT(l.id) - COUNT(l.returned_at), COUNT(l.id), "
                                   "p.phone, p.email, p.note "
                                   "FROM people p LEFT JOIN loans l ON l.person_id = p.id "
                                   "GROUP BY p.id HAVING COUNT(l.id) > 0 ORDER BY p.name"));
    if (!query.run())
        return query.failure();
    while (query.next())
        rows.append({query.value(0).toLongLong(), query.value(1).toString(), query.value(2).toInt(),
                     query.value(3).toInt(), query.value(4).toString(), query.value(5).toString(),
                     query.value(6).toString()});
    return query.failure();
}

LoanResult ReadPersonNames(const QSqlDatabase& db, QStringList& names)
{
    // A spelling merged into another person is never offered again.
    Statement query(db, QStringLiteral("SELECT name FROM people"));
    if (!query.run())
        return query.failure();
    while (query.next())
        names.append(query.value(0).toString());
    if (!query.failure().ok())
        return query.failure();
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int folded = a.compare(b, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a < b;
    });
    const auto sameName = [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) == 0;
    };
    names.erase(std::unique(names.begin(), names.end(), sameName), names.end());
    return {};
}

} // namespace kodrel
