// The shelf: the discs the user owns, at home or out, and lending them.
#include "catalogue/catalogue.h"
#include "loans/loan_book.h"
#include "loans/loan_dates.h"
#include "loans/loan_sql.h"
#include "platform/errors.h"

#include <QVariant>

namespace kodrel {

namespace {

// Who has the disc, as the record of its loan out says; empty when it is at home.
LoanResult HolderOf(const QSqlDatabase& db, qint64 discId, QString& who, bool& exists)
{
    who.clear();
    // One query tells three cases apart: no row means no such disc, a row with NULL means the disc
    // is at home, and a row with text is the record of its open loan with the lowest id.
    Statement find(db,
                   QStringLiteral("SELECT (SELECT record_line FROM loans WHERE disc_id = d.id AND "
                                  "returned_at IS NULL ORDER BY id LIMIT 1) FROM discs d WHERE d.id = ?"));
    if (!find.run({discId}))
        return find.failure();
    exists = find.next();
    if (exists && !find.value(0).isNull())
        who = FieldOf(find.value(0).toString(), RecordField::TakenBy);
    return find.failure();
}

constexpr int kFirstYear = 1900;
constexpr int kLastYear = 9999;

// A null date fails here too, so callers need no check of their own. The upper bound keeps the
// year to the four digits of dd.MM.yyyy.
bool InYears(QDate day)
{
    return day.isValid() && day.year() >= kFirstYear && day.year() <= kLastYear;
}

} // namespace

RecordCheckResult CheckDisc(const DiscFields& disc)
{
    // CheckRecord wants a whole loan record, but a disc has no date and no borrower; the dash
    // fills those two places so that the title and kind can be checked by the same rules as a
    // loan's.
    const QString anyField = QStringLiteral("-");
    return CheckRecord({disc.title, anyField, anyField, disc.kind});
}

// The first problem found is the one reported. Both dates are known to be valid before they are
// compared, and a disc may be due on the day it is lent: lent on 05.03.2024, it is refused with
// 04.03.2024 and accepted with 05.03.2024.
LoanResult CheckLending(const LoanRecord& record, QDate lentOn, QDate dueOn)
{
    if (const RecordCheckResult check = CheckRecord(record); !check.ok())
        return {LoanProblem::RecordRefused, {}, check};
    if (!InYears(lentOn))
        return {LoanProblem::DateOutOfRange, QStringLiteral("Когда")};
    if (!InYears(dueOn))
        return {LoanProblem::DateOutOfRange, QStringLiteral("Срок")};
    if (dueOn < lentOn)
        return {LoanProblem::DueBeforeLending, lentOn.toString(QStringLiteral("dd.MM.yyyy"))};
    return {};
}

LoanResult LoanBook::Discs(QList<DiscRow>& rows)
{
    rows.clear();
    if (!state().ok())
        return state();
    const QSqlDatabase db = database();
    // The join takes only the open loan with the lowest id, so a disc gives one row however many
    // open loans it has, and a disc at home still gives one with NULLs. The count takes in
    // returned loans as well as the open one.
    Statement query(db,
                    QStringLiteral("SELECT d.id, d.title, d.kind, d.note, d.added_at, "
                                   "(SELECT COUNT(*) FROM loans c WHERE c.disc_id = d.id), "
                                   "o.id, o.record_line, o.lent_at, o.due_on "
                                   "FROM discs d LEFT JOIN loans o ON o.id = (SELECT MIN(x.id) FROM loans x "
                                   "WHERE x.disc_id = d.id AND x.returned_at IS NULL) "
                                   "ORDER BY d.title, d.kind, d.id"));
    if (!query.run())
        return query.failure();
    // Taken once, so that all rows are measured against the same day even if midnight passes
    // meanwhile.
    const QDate today = now().toLocalTime().date();
    LocalTimes times;
    while (query.next()) {
        DiscRow row;
        row.id = query.value(0).toLongLong();
        row.title = query.value(1).toString();
        row.kind = query.value(2).toString();
        row.note = query.value(3).toString();
        row.addedAt = times.of(query.value(4));
        row.timesLent = query.value(5).toInt();
        // NULL here means the disc is at home; the loan's fields then keep their initial values.
        if (!query.value(6).isNull()) {
            row.loanId = query.value(6).toLongLong();
            row.who = FieldOf(query.value(7).toString(), RecordField::TakenBy);
            row.lentAt = times.of(query.value(8));
            if (const QVariant due = query.value(9); !due.isNull()) {
                row.dueOn = QDate::fromJulianDay(due.toLongLong());
                // Due on the 10th and today the 13th gives 3. On the due day itself the difference
                // is 0, and daysOverdue is left alone.
                if (const qint64 past = row.dueOn->daysTo(today); past > 0)
                    row.daysOverdue = static_cast<int>(past);
            }
        }
        rows.append(std::move(row));
    }
    return query.failure();
}

// No equal title is looked for, so a second copy is added as a disc of its own. `id` may be null;
// it is set only after the insert has succeeded.
LoanResult LoanBook::AddDisc(const DiscFields& disc, qint64* id)
{
    if (const RecordCheckResult check = CheckDisc(disc); !check.ok())
        return {LoanProblem::RecordRefused, {}, check};
    return connection_.Write([&](Writing& writing) -> LoanResult {
        Statement add(writing.db,
                      QStringLiteral("INSERT INTO discs (title, kind, note, added_at) VALUES (?, ?, ?, ?)"));
        if (!add.run({disc.title, disc.kind, disc.note, now().toSecsSinceEpoch()}))
            return add.failure();
        if (id)
            *id = add.lastId();
        return {};
    });
}

LoanResult LoanBook::AddDiscs(const QList<DiscFields>& discs)
{
    // The whole list is checked before anything is written, so one refused disc means none is
    // added.
    for (const DiscFields& disc : discs) {
        if (const RecordCheckResult check = CheckDisc(disc); !check.ok())
            return {LoanProblem::RecordRefused, {}, check};
    }
    return connection_.Write([&](Writing& writing) -> LoanResult {
        Statement add(writing.db,
                      QStringLiteral("INSERT INTO discs (title, kind, note, added_at) VALUES (?, ?, ?, ?)"));
        // One time for the whole list, so discs added together share the same added_at.
        const qint64 at = now().toSecsSinceEpoch();
        for (const DiscFields& disc : discs) {
            if (!add.run({disc.title, disc.kind, disc.note, at}))
                return add.failure();
        }
        return {};
    });
}

// While the disc is out its note may change but its title and kind may not: Lend put both into the
// record line of the open loan, and the two would no longer agree.
LoanResult LoanBook::EditDisc(qint64 discId, const DiscFields& disc)
{
    if (const RecordCheckResult check = CheckDisc(disc); !check.ok())
        return {LoanProblem::RecordRefused, {}, check};
    return connection_.Write([&](Writing& writing) -> LoanResult {
        const QSqlDatabase& db = writing.db;
        Statement current(db, QStringLiteral("SELECT title, kind FROM discs WHERE id = ?"));
        if (!current.run({discId}))
            return current.failure();
        if (!current.next())
            return {LoanProblem::NoSuchDisc};
        const bool retitled =
            current.value(0).toString() != disc.title || current.value(1).toString() != disc.kind;
        // Ends the SELECT before the same row is updated below.
        current.finish();
        QString who;
        bool exists = false;
        // `exists` is not looked at, since the query above has already found the disc.
        if (LoanResult found = HolderOf(db, discId, who, exists); !found.ok())
            return found;
        if (retitled && !who.isEmpty())
            return {LoanProblem::DiscOut, who};
        Statement set(db, QStringLiteral("UPDATE discs SET title = ?, kind = ?, note = ? WHERE id = ?"));
        if (!set.run({disc.title, disc.kind, disc.note, discId}))
            return set.failure();
        return {};
    });
}

LoanResult LoanBook::RemoveDisc(qint64 discId)
{
    return connection_.Write([&](Writing& writing) -> LoanResult {
        QString who;
        bool exists = false;
        if (LoanResult found = HolderOf(writing.db, discId, who, exists); !found.ok())
            return found;
        if (!exists)
            return {LoanProblem::NoSuchDisc};
        if (!who.isEmpty())
            return {LoanProblem::DiscOut, who};
        // Its loans stay in the history, no longer tied to a disc.
        Statement remove(writing.db, QStringLiteral("DELETE FROM discs WHERE id = ?"));
        if (!remove.run({discId}))
            return remove.failure();
        return {};
    });
}

// Everything that can refuse the loan is checked before StoreRecord, because the catalogue gets
// the record first and the loan book is stamped after it. A discId of 0 means the disc is looked
// up by title and kind.
LoanResult LoanBook::Lend(const LendRequest& request)
{
    // Asked first, so that a loan book that cannot be written stops the lending before the
    // catalogue is changed.
    if (LoanResult writable = Writable(); !writable.ok())
        return writable;
    const QSqlDatabase db = database();
    LoanRecord record{request.title, request.lentOn.toString(QStringLiteral("dd.MM.yyyy")), request.who,
                      request.kind};
    qint64 discId = request.discId;
    if (discId != 0) {
        Statement disc(db, QStringLiteral("SELECT title, kind FROM discs WHERE id = ?"));
        if (!disc.run({discId}))
            return disc.failure();
        if (!disc.next())
            return {LoanProblem::NoSuchDisc};
        // For a chosen disc the shelf's own title and kind replace those of the request, so the
        // record names the disc as the shelf does.
        record.title = disc.value(0).toString();
        record.kind = disc.value(1).toString();
    }
    if (LoanResult checked = CheckLending(record, request.lentOn, request.dueOn); !checked.ok())
        return checked;

    if (discId == 0) {
        // The copy at home first; a title the shelf lacks becomes a disc with its loan.
        Statement find(db,
                       QStringLiteral("SELECT d.id, (SELECT record_line FROM loans o WHERE o.disc_id = d.id "
                                      "AND o.returned_at IS NULL ORDER BY o.id LIMIT 1) AS holder "
                                      "FROM discs d WHERE d.title = ? AND d.kind = ? "
                                      "ORDER BY holder IS NOT NULL, d.id LIMIT 1"));
        // The sort key is 0 for a copy at home and 1 for one that is out. With copies 4 (out), 7
        // and 9 (both at home), 7 comes first; a holder in the first row therefore means that
        // every copy is out.
        if (!find.run({record.title, record.kind}))
            return find.failure();
        if (find.next()) {
            if (!find.value(1).isNull())
                return {LoanProblem::DiscOut, FieldOf(find.value(1).toString(), RecordField::TakenBy)};
            // When no row is found, discId stays 0 and goes on to StampStored like that.
            discId = find.value(0).toLongLong();
        }
        if (!find.failure().ok())
            return find.failure();
    } else {
        QString who;
        bool exists = false;
        if (LoanResult found = HolderOf(db, discId, who, exists); !found.ok())
            return found;
        if (!exists)
            return {LoanProblem::NoSuchDisc};
        if (!who.isEmpty())
            return {LoanProblem::DiscOut, who};
    }

    // The same text goes to StoreRecord and to StampStored, so it is built once and must not
    // change between the two calls.
    const QString line = record.line();
    const StoreResult stored = StoreRecord(line);
    // Only Stored goes on to the stamp; the other outcomes return with the loan book untouched by
    // this call.
    switch (stored.outcome) {
    case StoreOutcome::Stored:
        break;
    case StoreOutcome::AlreadyStored:
        return {LoanProblem::RecordRefused, {}, {RecordCheck::Duplicate, RecordField::Title}};
    case StoreOutcome::Unreadable:
        return {LoanProblem::CatalogueUnreadable,
                QStringLiteral("Запись не сохранена. ") + UnreadableCatalogueText(stored.failure)};
    case StoreOutcome::Failed:
        return {LoanProblem::CatalogueUnchanged, IoFailureText(stored.failure.code)};
    }
    // The request has only a day, so the time of day comes from the clock: a loan dated 05.03 and
    // entered at 14:20 gets 05.03 14:20, even when entered days later.
    const QDateTime lentAt(request.lentOn, now().time());
    return StampStored(line, LentAs{lentAt, request.dueOn, discId, request.note});
}

} // namespace kodrel
