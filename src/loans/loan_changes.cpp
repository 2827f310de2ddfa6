#include "loans/loan_changes.h"

#include "catalogue/catalogue.h"
#include "loans/loan_dates.h"
#include "loans/loan_people.h"
#include "loans/loan_reconcile.h"
#include "loans/loan_sql.h"
#include "platform/errors.h"

namespace kodrel {

namespace {

// The undo step's action as the tables keep it; empty for none.
QString UndoActionText(const std::optional<UndoAction>& action)
{
    if (!action)
        return {};
    switch (*action) {
    case UndoAction::Return:
        return QStringLiteral("return");
    case UndoAction::Edit:
        return QStringLiteral("edit");
    case UndoAction::Delete:
        return QStringLiteral("delete");
    }
    return {};
}

std::optional<UndoAction> UndoActionOf(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    if (text == QLatin1StringView("edit"))
        return UndoAction::Edit;
    if (text == QLatin1StringView("delete"))
        return UndoAction::Delete;
    return UndoAction::Return;
}

} // namespace

// A change of database.db together with the loan book's part of it.
struct CatalogueChanges::Change {
    qint64 loanId = kNoId;
    qsizetype lineIndex = 0;
    QString removedLine;     // empty: nothing is removed
    QString addedLine;       // empty: nothing is added
    bool closesLoan = false; // else the loan is out holding addedLine (when given)
    // The undo step it leaves; none for an undo, which uses the step up.
    std::optional<UndoAction> undoAction;
};

struct CatalogueChanges::Loan {
    QString line;
    bool out = false;
};

CatalogueChanges::CatalogueChanges(LoanConnection& connection, Reconciler& reconciler,
                                   std::function<QDateTime()> now, std::function<LoanResult()> backUp)
    : connection_(connection), reconciler_(reconciler), now_(std::move(now)), backUp_(std::move(backUp))
{
}

void CatalogueChanges::step(ChangeStep reached) const
{
    if (stepObserver_)
        stepObserver_(reached);
}

// A change recorded but not cleared was cut short, or is under way in another
// copy. Its intent is recorded under database.db's lock, so taking that lock
// here waits for a change under way to be written; database.db then tells how
// far it came: when it holds fewer copies of the removed line, or more of the
// added one, than before the change, the file was rewritten and the loan
// book's part is finished now; otherwise the change is dropped.
void CatalogueChanges::FinishPendingChanges()
{
    {
        Statement pending(connection_.database(), QStringLiteral("SELECT COUNT(*) FROM pending_changes"));
        if (!pending.run() || !pending.next() || pending.value(0).toLongLong() == 0)
            return;
    }
    TakeTextLines(
        kCatalogueFileName, kCatalogueSizeLimit, connection_.path(), [this](const QStringList& lines) {
            struct Pending {
                qint64 id;
                Change change;
                qint64 madeAt;
                bool happened;
            };
            QList<Pending> found;
            {
                Statement pending(
                    connection_.database(),
                    QStringLiteral("SELECT id, loan_id, line_index, removed_line, added_line, closes_loan, "
                                   "undo_action, made_at, removed_copies, added_copies "
                                   "FROM pending_changes ORDER BY id"));
                if (!pending.run())
                    return IoResult{};
                while (pending.next()) {
                    const Change change{
                        pending.value(1).toLongLong(), pending.value(2).toLongLong(),
                        pending.value(3).toString(),   pending.value(4).toString(),
                        pending.value(5).toBool(),     UndoActionOf(pending.value(6).toString())};
                    const bool happened = (!change.removedLine.isEmpty() &&
                                           lines.count(change.removedLine) < pending.value(8).toLongLong()) ||
                                          (!change.addedLine.isEmpty() &&
                                           lines.count(change.addedLine) > pending.value(9).toLongLong());
                    found.append(
                        {pending.value(0).toLongLong(), change, pending.value(7).toLongLong(), happened});
                }
            }
            for (const Pending& each : found) {
                if (each.happened)
                    FinishChange(each.change, each.madeAt, each.id);
                else
                    DropIntent(each.id);
            }
            return IoResult{};
        });
}

LoanResult CatalogueChanges::LoadLoan(qint64 loanId, Loan& loan)
{
    Statement find(connection_.database(),
                   QStringLiteral("SELECT record_line, returned_at IS NULL FROM loans WHERE id = ?"));
    if (!find.run({loanId}))
        return find.failure();
    if (!find.next())
        return {LoanProblem::NoSuchLoan, {}};
    loan = {find.value(0).toString(), find.value(1).toBool()};
    return {};
}

LoanResult CatalogueChanges::Return(qint64 loanId)
{
    if (LoanResult writable = connection_.Writable(); !writable.ok())
        return writable;
    Loan loan;
    if (LoanResult found = LoadLoan(loanId, loan); !found.ok())
        return found;
    if (!loan.out)
        return {LoanProblem::NotOut, {}};
    Change change;
    change.loanId = loanId;
    change.removedLine = loan.line;
    change.closesLoan = true;
    change.undoAction = UndoAction::Return;
    return ApplyChange(change);
}

LoanResult CatalogueChanges::Edit(qint64 loanId, const LoanRecord& record)
{
    if (LoanResult writable = connection_.Writable(); !writable.ok())
        return writable;
    if (const RecordCheckResult check = CheckRecord(record); !check.ok())
        return {LoanProblem::RecordRefused, {}, check};
    Loan loan;
    if (LoanResult found = LoadLoan(loanId, loan); !found.ok())
        return found;
    if (!loan.out)
        return {LoanProblem::NotOut, {}};
    if (record.line() == loan.line)
        return {};
    Change change;
    change.loanId = loanId;
    change.removedLine = loan.line;
    change.addedLine = record.line();
    change.undoAction = UndoAction::Edit;
    return ApplyChange(change);
}

LoanResult CatalogueChanges::NoteDeleting(qsizetype lineIndex, const QString& recordLine)
{
    if (LoanResult writable = connection_.Writable(); !writable.ok())
        return writable;
    if (LoanResult backedUp = backUp_(); !backedUp.ok())
        return backedUp;
    std::optional<ChangeMoment> before;
    std::optional<ChangeMoment> after;
    LoanResult written = connection_.Write([&](Writing& writing) -> LoanResult {
        const QSqlDatabase& db = writing.db;
        before = connection_.Moment(); // nobody else writes under the lock
        qint64 loanId = kNoId;
        {
            Statement open(
                db, QStringLiteral("SELECT id FROM loans WHERE returned_at IS NULL AND record_line = ? "
                                   "ORDER BY id LIMIT 1"));
            if (!open.run({recordLine}))
                return open.failure();
            if (open.next())
                loanId = open.value(0).toLongLong();
        }
        Statement forget(db, QStringLiteral("DELETE FROM undo_steps"));
        Statement keep(
            db,
            QStringLiteral("INSERT INTO undo_steps (action, loan_id, line_index, line_before, line_after) "
                           "VALUES ('delete', ?, ?, ?, '')"));
        if (!forget.run())
            return forget.failure();
        if (!keep.run({NullableId(loanId), lineIndex, recordLine}))
            return keep.failure();
        after = connection_.Moment();
        return {};
    });
    if (written.ok())
        reconciler_.KeepOpenLoansTrue(before, after);
    return written;
}

LoanResult CatalogueChanges::LastUndo(std::optional<UndoStep>& step)
{
    step.reset();
    if (!connection_.state().ok())
        return connection_.state();
    Statement last(connection_.database(),
                   QStringLiteral("SELECT action, loan_id, line_before, line_after FROM undo_steps "
                                  "ORDER BY id DESC LIMIT 1"));
    if (!last.run())
        return last.failure();
    if (last.next())
        step = UndoStep{UndoActionOf(last.value(0).toString()).value_or(UndoAction::Return),
                        last.value(1).toLongLong(), last.value(2).toString(), last.value(3).toString()};
    return {};
}

LoanResult CatalogueChanges::Undo()
{
    if (LoanResult writable = connection_.Writable(); !writable.ok())
        return writable;
    Change change;
    std::optional<UndoAction> action;
    {
        Statement last(connection_.database(),
                       QStringLiteral("SELECT action, loan_id, line_index, line_before, line_after "
                                      "FROM undo_steps ORDER BY id DESC LIMIT 1"));
        if (!last.run())
            return last.failure();
        if (!last.next())
            return {LoanProblem::NothingToUndo, {}};
        action = UndoActionOf(last.value(0).toString());
        change.loanId = last.value(1).toLongLong();
        change.lineIndex = last.value(2).toLongLong();
        change.addedLine = last.value(3).toString();
        change.removedLine = last.value(4).toString();
    }
    if (action != UndoAction::Edit && change.loanId != kNoId) {
        // A loan out again (or never closed: the deletion failed) has nothing to take back.
        Loan loan;
        if (LoanResult found = LoadLoan(change.loanId, loan); !found.ok())
            return found.problem == LoanProblem::NoSuchLoan ? LoanResult{LoanProblem::NothingToUndo, {}}
                                                            : found;
        if (loan.out)
            return {LoanProblem::NothingToUndo, {}};
    }
    LoanResult undone = ApplyChange(change);
    if (undone.problem == LoanProblem::RecordRefused && action != UndoAction::Edit)
        return {LoanProblem::NothingToUndo, {}}; // the record is in database.db already
    return undone;
}

// The order that makes a change of database.db and of the loan book safe
// against the process ending anywhere: both files are backed up; under
// database.db's lock the intent is recorded (one transaction) and the file
// replaced; then the loan book's part is done and the intent cleared (one
// transaction).
LoanResult CatalogueChanges::ApplyChange(Change change)
{
    QStringList lines;
    if (const IoResult read = ReadCatalogueLines(lines); !read.ok())
        return {LoanProblem::CatalogueUnreadable, UnreadableCatalogueText(read)};
    const bool removes = !change.removedLine.isEmpty();
    if (removes && !lines.contains(change.removedLine)) {
        if (!change.closesLoan)
            return {LoanProblem::RecordMissing};
        change.lineIndex = lines.size(); // gone already: an undo puts it at the end
        return FinishChange(change, now_().toSecsSinceEpoch(), kNoId);
    }
    if (removes)
        change.lineIndex = lines.indexOf(change.removedLine);
    if (LoanResult backedUp = backUp_(); !backedUp.ok())
        return backedUp;

    qint64 intent = kNoId;
    qint64 madeAt = 0;
    LoanResult recorded;
    const BeforeLineChange recordIntent = [&](const QStringList& currentLines, qsizetype index) {
        change.lineIndex = index;
        madeAt = now_().toSecsSinceEpoch();
        recorded = RecordIntent(change, currentLines, madeAt, intent);
        if (!recorded.ok())
            return false;
        step(ChangeStep::IntentRecorded);
        return true;
    };
    const LineChangeResult changed =
        removes ? ChangeRecordLine(change.lineIndex, change.removedLine, change.addedLine, recordIntent)
                : InsertRecordLine(change.lineIndex, change.addedLine, recordIntent);

    switch (changed.outcome) {
    case LineChangeOutcome::Changed:
        break;
    case LineChangeOutcome::NotFound:
        if (change.closesLoan) // the record left database.db meanwhile all the same
            return FinishChange(change, now_().toSecsSinceEpoch(), kNoId);
        return {LoanProblem::RecordMissing};
    case LineChangeOutcome::Duplicate:
        return {LoanProblem::RecordRefused, {}, {RecordCheck::Duplicate, RecordField::Title}};
    case LineChangeOutcome::Cancelled:
        return recorded;
    case LineChangeOutcome::Failed:
        if (intent != kNoId)
            DropIntent(intent);
        return {LoanProblem::CatalogueUnchanged,
                QString::fromStdString(EInOutError::textFor(changed.failure.code))};
    }
    step(ChangeStep::CatalogueChanged);
    LoanResult finished = FinishChange(change, madeAt, intent);
    if (finished.ok())
        step(ChangeStep::Finished);
    return finished;
}

LoanResult CatalogueChanges::RecordIntent(const Change& change, const QStringList& lines, qint64 madeAt,
                                          qint64& intentId)
{
    return connection_.Write([&](Writing& writing) -> LoanResult {
        const QSqlDatabase& db = writing.db;
        Statement record(
            db, QStringLiteral("INSERT INTO pending_changes (loan_id, line_index, removed_line, added_line, "
                               "removed_copies, added_copies, closes_loan, undo_action, made_at) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        if (!record.run({NullableId(change.loanId), change.lineIndex, change.removedLine, change.addedLine,
                         change.removedLine.isEmpty() ? 0 : lines.count(change.removedLine),
                         change.addedLine.isEmpty() ? 0 : lines.count(change.addedLine), change.closesLoan,
                         UndoActionText(change.undoAction), madeAt}))
            return record.failure();
        intentId = record.lastId();
        return {};
    });
}

LoanResult CatalogueChanges::DropIntent(qint64 intentId)
{
    return connection_.Write([&](Writing& writing) -> LoanResult {
        const QSqlDatabase& db = writing.db;
        Statement drop(db, QStringLiteral("DELETE FROM pending_changes WHERE id = ?"));
        if (!drop.run({intentId}))
            return drop.failure();
        return {};
    });
}

// The loan book's part of a change whose file part is done, with its intent
// (when there is one) cleared in the same transaction.
LoanResult CatalogueChanges::FinishChange(const Change& change, qint64 madeAt, qint64 intentId)
{
    return connection_.Write([&](Writing& writing) -> LoanResult {
        const QSqlDatabase& db = writing.db;
        if (intentId != kNoId) {
            Statement intent(db, QStringLiteral("DELETE FROM pending_changes WHERE id = ?"));
            if (!intent.run({intentId}))
                return intent.failure();
            if (intent.rowsAffected() == 0)
                return {}; // another copy finished it meanwhile
        }
        if (change.loanId != kNoId && change.closesLoan) {
            Statement close(
                db, QStringLiteral("UPDATE loans SET returned_at = ? WHERE id = ? AND returned_at IS NULL"));
            if (!close.run({madeAt, change.loanId}))
                return close.failure();
        } else if (change.loanId != kNoId && !change.addedLine.isEmpty()) {
            const LoanRecord fields = LoanRecord::Of(change.addedLine);
            PeopleIds people(db);
            const qint64 person = people.idOf(fields.who);
            if (person == kNoId)
                return people.failure();
            Statement reopen(
                db,
                QStringLiteral(
                    "UPDATE loans SET record_line = ?, line_low = ?, line_high = ?, title = ?, taken = ?, "
                    "person_id = ?, kind = ?, returned_at = NULL WHERE id = ?"));
            const LineDigest digest = DigestOf(change.addedLine);
            if (!reopen.run({change.addedLine, digest.low, digest.high, fields.title, fields.taken, person,
                             fields.kind, change.loanId}))
                return reopen.failure();
        }
        Statement forget(db, QStringLiteral("DELETE FROM undo_steps"));
        if (!forget.run())
            return forget.failure();
        if (change.undoAction) {
            Statement keep(db,
                           QStringLiteral("INSERT INTO undo_steps (action, loan_id, line_index, line_before, "
                                          "line_after) VALUES (?, ?, ?, ?, ?)"));
            if (!keep.run({UndoActionText(change.undoAction), NullableId(change.loanId), change.lineIndex,
                           change.removedLine, change.addedLine}))
                return keep.failure();
        }
        return {};
    });
}

// The changes of a loan that database.db does not hold.

LoanResult SetLoanNote(LoanConnection& connection, qint64 loanId, const QString& note)
{
    return connection.Write([&](Writing& writing) -> LoanResult {
        const QSqlDatabase& db = writing.db;
        Statement set(db, QStringLiteral("UPDATE loans SET note = ? WHERE id = ?"));
        if (!set.run({note, loanId}))
            return set.failure();
        if (set.rowsAffected() == 0)
            return {LoanProblem::NoSuchLoan, {}};
        return {};
    });
}

LoanResult ExtendLoan(LoanConnection& connection, qint64 loanId, QDate newDue)
{
    if (LoanResult writable = connection.Writable(); !writable.ok())
        return writable;
    if (!newDue.isValid())
        return {LoanProblem::NoDueDate};
    if (newDue > QDate(9999, 12, 31))
        return {LoanProblem::DueTooLate};
    return connection.Write([&](Writing& writing) -> LoanResult {
        const QSqlDatabase& db = writing.db;
        {
            Statement find(db, QStringLiteral("SELECT lent_at, returned_at IS NULL FROM loans WHERE id = ?"));
            if (!find.run({loanId}))
                return find.failure();
            if (!find.next())
                return {LoanProblem::NoSuchLoan};
            if (!find.value(1).toBool())
                return {LoanProblem::NotOut};
            if (const QVariant lentAt = find.value(0); !lentAt.isNull()) {
                const QDate lentOn = LocalDayOf(lentAt.toLongLong());
                if (newDue < lentOn)
                    return {LoanProblem::DueBeforeLending, lentOn.toString(kLoanDateFormat)};
            }
        }
        Statement extend(db, QStringLiteral("UPDATE loans SET due_on = ? WHERE id = ?"));
        if (!extend.run({newDue.toJulianDay(), loanId}))
            return extend.failure();
        return {};
    });
}

} // namespace kodrel
