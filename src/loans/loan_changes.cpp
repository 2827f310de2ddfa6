#include "loans/loan_changes.h"

#include "catalogue/catalogue.h"
#include "loans/loan_dates.h"
#include "loans/loan_people.h"
#include "loans/loan_reconcile.h"
#include "loans/loan_settings.h"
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

// The step «Отменить» takes back, if any, and where its line stood.
LoanResult ReadLastUndo(const QSqlDatabase& db, std::optional<UndoStep>& step, qsizetype* lineIndex = nullptr)
{
    step.reset();
    Statement last(db, QStringLiteral("SELECT action, loan_id, line_before, line_after, line_index "
                                      "FROM undo_steps ORDER BY id DESC LIMIT 1"));
    if (!last.run())
        return last.failure();
    if (last.next()) {
        step = UndoStep{UndoActionOf(last.value(0).toString()).value_or(UndoAction::Return),
                        last.value(1).toLongLong(), last.value(2).toString(), last.value(3).toString()};
        if (lineIndex != nullptr)
            *lineIndex = last.value(4).toLongLong();
    }
    return last.failure();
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
    // For an undo: the step it takes back, which must still be the one kept.
    std::optional<UndoStep> undoing;
    // A record imported: its loan is made, out under addedLine with these
    // dates, when the change is finished.
    bool opensLoan = false;
    std::optional<QDateTime> lentAt;
    std::optional<QDate> dueOn;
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
// far it came (see SettlePendingIn).
void CatalogueChanges::FinishPendingChanges()
{
    {
        Statement pending(connection_.database(), QStringLiteral("SELECT COUNT(*) FROM pending_changes"));
        if (!pending.run() || !pending.next() || pending.value(0).toLongLong() == 0)
            return;
    }
    UnderCatalogueLock([this](const QStringList& lines) {
        connection_.Write([&](Writing& writing) { return SettlePendingIn(writing.db, lines); });
    });
}

// Runs `decide` under database.db's exclusive lock with its lines; a missing
// file is an empty catalogue, which nobody can lock.
IoResult CatalogueChanges::UnderCatalogueLock(const std::function<void(const QStringList& lines)>& decide)
{
    IoResult taken = TakeTextLines(kCatalogueFileName, kCatalogueSizeLimit, connection_.path(),
                                   [&decide](const QStringList& lines) {
                                       decide(lines);
                                       return IoResult{};
                                   });
    if (taken.code == EInOutError::fileNotFound) {
        decide({QString()});
        return {};
    }
    return taken;
}

// Under database.db's lock, in the transaction of the caller: the changes
// other copies recorded and have not cleared. When the file holds fewer
// copies of the removed line, or more of the added one, than before the
// change, the file was rewritten and the loan book's part is finished now;
// otherwise the change is dropped.
LoanResult CatalogueChanges::SettlePendingIn(const QSqlDatabase& db, const QStringList& lines)
{
    struct Pending {
        qint64 id;
        Change change;
        qint64 madeAt;
        bool happened;
    };
    QList<Pending> found;
    {
        Statement pending(db,
                          QStringLiteral("SELECT id, loan_id, line_index, removed_line, added_line, "
                                         "closes_loan, undo_action, made_at, removed_copies, added_copies, "
                                         "opens_loan, lent_at, due_on FROM pending_changes ORDER BY id"));
        if (!pending.run())
            return pending.failure();
        while (pending.next()) {
            Change change;
            change.loanId = pending.value(1).toLongLong();
            change.lineIndex = pending.value(2).toLongLong();
            change.removedLine = pending.value(3).toString();
            change.addedLine = pending.value(4).toString();
            change.closesLoan = pending.value(5).toBool();
            change.undoAction = UndoActionOf(pending.value(6).toString());
            change.opensLoan = pending.value(10).toBool();
            if (const QVariant lentAt = pending.value(11); !lentAt.isNull())
                change.lentAt = QDateTime::fromSecsSinceEpoch(lentAt.toLongLong());
            if (const QVariant dueOn = pending.value(12); !dueOn.isNull())
                change.dueOn = QDate::fromJulianDay(dueOn.toLongLong());
            const bool happened = (!change.removedLine.isEmpty() &&
                                   lines.count(change.removedLine) < pending.value(8).toLongLong()) ||
                                  (!change.addedLine.isEmpty() &&
                                   lines.count(change.addedLine) > pending.value(9).toLongLong());
            found.append({pending.value(0).toLongLong(), change, pending.value(7).toLongLong(), happened});
        }
    }
    Statement drop(db, QStringLiteral("DELETE FROM pending_changes WHERE id = ?"));
    for (const Pending& each : found) {
        if (each.happened) {
            if (LoanResult finished = FinishChangeIn(db, each.change, each.madeAt, each.id); !finished.ok())
                return finished;
        } else if (!drop.run({each.id})) {
            return drop.failure();
        }
    }
    return {};
}

LoanResult CatalogueChanges::LoadLoan(const QSqlDatabase& db, qint64 loanId, Loan& loan)
{
    Statement find(db, QStringLiteral("SELECT record_line, returned_at IS NULL FROM loans WHERE id = ?"));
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
    if (LoanResult found = LoadLoan(connection_.database(), loanId, loan); !found.ok())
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
    if (LoanResult found = LoadLoan(connection_.database(), loanId, loan); !found.ok())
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
    return ReadLastUndo(connection_.database(), step);
}

LoanResult CatalogueChanges::Undo(const std::optional<UndoStep>& named)
{
    if (LoanResult writable = connection_.Writable(); !writable.ok())
        return writable;
    std::optional<UndoStep> step;
    qsizetype lineIndex = 0;
    if (LoanResult read = ReadLastUndo(connection_.database(), step, &lineIndex); !read.ok())
        return read;
    if (named && step != named)
        return {LoanProblem::UndoStepGone, {}};
    if (!step)
        return {LoanProblem::NothingToUndo, {}};
    Change change;
    change.loanId = step->loanId;
    change.lineIndex = lineIndex;
    change.addedLine = step->lineBefore;
    change.removedLine = step->lineAfter;
    change.undoing = step;
    LoanResult undone = ApplyChange(change);
    if (undone.problem == LoanProblem::RecordRefused && step->action != UndoAction::Edit)
        return {LoanProblem::NothingToUndo, {}}; // the record is in database.db already
    return undone;
}

// Whether the change still stands against the loan book as it is now, in the
// transaction that records its intent under database.db's lock, with the
// file's `lines` as they are there.
LoanResult CatalogueChanges::Decide(const QSqlDatabase& db, const Change& change, const QStringList& lines,
                                    bool& lineLeft)
{
    lineLeft = false;
    if (change.undoing) {
        std::optional<UndoStep> step;
        if (LoanResult read = ReadLastUndo(db, step); !read.ok())
            return read;
        if (step != change.undoing)
            return {LoanProblem::UndoStepGone, {}};
        if (step->action != UndoAction::Edit && step->loanId != kNoId) {
            // A loan out again (or never closed: the deletion failed) has nothing to take back.
            Loan loan;
            if (LoanResult found = LoadLoan(db, step->loanId, loan); !found.ok())
                return found.problem == LoanProblem::NoSuchLoan ? LoanResult{LoanProblem::NothingToUndo, {}}
                                                                : found;
            if (loan.out)
                return {LoanProblem::NothingToUndo, {}};
        }
    }
    if (change.loanId == kNoId || change.removedLine.isEmpty())
        return {};
    Loan loan;
    if (LoanResult found = LoadLoan(db, change.loanId, loan); !found.ok())
        return found;
    if (!loan.out)
        return {LoanProblem::NotOut, {}};
    if (loan.line != change.removedLine)
        return {LoanProblem::RecordMissing, {}};
    // Equal lines belong to the loans out under them in the order the loans
    // were opened, as the reconcile matches them: a loan ranked past the
    // lines the file holds has lost its record already.
    qint64 rank = 0;
    if (LoanResult ranked = RankOf(db, change.loanId, change.removedLine, rank); !ranked.ok())
        return ranked;
    lineLeft = rank >= lines.count(change.removedLine);
    return {};
}

LoanResult CatalogueChanges::RankOf(const QSqlDatabase& db, qint64 loanId, const QString& line, qint64& rank)
{
    Statement older(db, QStringLiteral("SELECT COUNT(*) FROM loans WHERE returned_at IS NULL "
                                       "AND record_line = ? AND id < ?"));
    if (!older.run({line, loanId}) || !older.next())
        return older.failure();
    rank = older.value(0).toLongLong();
    return {};
}

// The order that makes a change of database.db and of the loan book safe
// against the process ending anywhere: both files are backed up; under
// database.db's lock the change is decided against the loan book as it is
// then and its intent recorded (one transaction), and the file replaced;
// then the loan book's part is done and the intent cleared (one
// transaction).
LoanResult CatalogueChanges::ApplyChange(Change change)
{
    QStringList lines;
    if (const IoResult read = ReadCatalogueLines(lines); !read.ok())
        return {LoanProblem::CatalogueUnreadable, UnreadableCatalogueText(read)};
    // What is refused now is refused under the lock too: said before any backup.
    bool lineLeft = false;
    if (LoanResult decided = Decide(connection_.database(), change, lines, lineLeft); !decided.ok())
        return decided;
    if (!change.removedLine.isEmpty()) {
        // The loan's own line among equal ones, which the change looks at
        // first under the lock.
        qint64 rank = 0;
        if (LoanResult ranked = RankOf(connection_.database(), change.loanId, change.removedLine, rank);
            !ranked.ok())
            return ranked;
        change.lineIndex = -1;
        for (qint64 n = 0; n <= rank && (n == 0 || change.lineIndex >= 0); ++n)
            change.lineIndex = lines.indexOf(change.removedLine, change.lineIndex + 1);
    }
    if (LoanResult backedUp = backUp_(); !backedUp.ok())
        return backedUp;

    qint64 intent = kNoId;
    qint64 madeAt = 0;
    LoanResult decided;
    bool closedWithoutLine = false;
    const BeforeLineChange recordIntent = [&](const QStringList& currentLines, qsizetype index) {
        change.lineIndex = index;
        madeAt = now_().toSecsSinceEpoch();
        decided = RecordIntent(change, currentLines, madeAt, intent, closedWithoutLine);
        if (!decided.ok() || closedWithoutLine)
            return false;
        step(ChangeStep::IntentRecorded);
        return true;
    };
    const LineChangeResult changed =
        !change.removedLine.isEmpty()
            ? ChangeRecordLine(change.lineIndex, change.removedLine, change.addedLine, recordIntent)
            : InsertRecordLine(change.lineIndex, change.addedLine, recordIntent);

    switch (changed.outcome) {
    case LineChangeOutcome::Changed:
        break;
    case LineChangeOutcome::NotFound:
        if (change.closesLoan) // the record left database.db meanwhile all the same
            return CloseWithoutLine(change);
        return {LoanProblem::RecordMissing};
    case LineChangeOutcome::Duplicate:
        return {LoanProblem::RecordRefused, {}, {RecordCheck::Duplicate, RecordField::Title}};
    case LineChangeOutcome::Cancelled:
        return decided;
    case LineChangeOutcome::Failed:
        if (intent != kNoId)
            DropIntent(intent);
        return {LoanProblem::CatalogueUnchanged, IoFailureText(changed.failure.code)};
    }
    step(ChangeStep::CatalogueChanged);
    LoanResult finished = FinishChange(change, madeAt, intent);
    if (finished.ok())
        step(ChangeStep::Finished);
    return finished;
}

// A return whose record no line of database.db holds: the loan is closed,
// decided under the file's lock as any change is.
LoanResult CatalogueChanges::CloseWithoutLine(Change change)
{
    LoanResult closed;
    const IoResult locked = UnderCatalogueLock([&](const QStringList& lines) {
        closed = connection_.Write([&](Writing& writing) -> LoanResult {
            if (LoanResult settled = SettlePendingIn(writing.db, lines); !settled.ok())
                return settled;
            bool lineLeft = false;
            if (LoanResult decided = Decide(writing.db, change, lines, lineLeft); !decided.ok())
                return decided;
            if (!lineLeft)
                return {LoanProblem::RecordMissing}; // it is back: nothing is changed
            change.lineIndex = lines.size();         // an undo puts it at the end
            return FinishChangeIn(writing.db, change, now_().toSecsSinceEpoch(), kNoId);
        });
    });
    if (!locked.ok())
        return {LoanProblem::CatalogueUnreadable, UnreadableCatalogueText(locked)};
    return closed;
}

// In one transaction: the changes other copies left are settled, the change
// is decided against the loan book as it is now, and its intent recorded —
// or, for a return whose record left the file already, the loan closed
// (`closedWithoutLine`) and nothing recorded.
LoanResult CatalogueChanges::RecordIntent(const Change& change, const QStringList& lines, qint64 madeAt,
                                          qint64& intentId, bool& closedWithoutLine)
{
    closedWithoutLine = false;
    LoanResult refused;
    LoanResult written = connection_.Write([&](Writing& writing) -> LoanResult {
        const QSqlDatabase& db = writing.db;
        if (LoanResult settled = SettlePendingIn(db, lines); !settled.ok())
            return settled;
        bool lineLeft = false;
        refused = Decide(db, change, lines, lineLeft);
        if (!refused.ok())
            return {}; // what was settled is kept
        if (lineLeft) {
            if (!change.closesLoan) {
                refused = {LoanProblem::RecordMissing};
                return {};
            }
            closedWithoutLine = true;
            Change closing = change;
            closing.lineIndex = lines.size(); // an undo puts it at the end
            return FinishChangeIn(db, closing, madeAt, kNoId);
        }
        return InsertIntentIn(db, change, lines, madeAt, intentId);
    });
    return written.ok() ? refused : written;
}

LoanResult CatalogueChanges::InsertIntentIn(const QSqlDatabase& db, const Change& change,
                                            const QStringList& lines, qint64 madeAt, qint64& intentId)
{
    Statement record(
        db, QStringLiteral("INSERT INTO pending_changes (loan_id, line_index, removed_line, added_line, "
                           "removed_copies, added_copies, closes_loan, undo_action, made_at, opens_loan, "
                           "lent_at, due_on) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    if (!record.run({NullableId(change.loanId), change.lineIndex, change.removedLine, change.addedLine,
                     change.removedLine.isEmpty() ? 0 : lines.count(change.removedLine),
                     change.addedLine.isEmpty() ? 0 : lines.count(change.addedLine), change.closesLoan,
                     UndoActionText(change.undoAction), madeAt, change.opensLoan,
                     SecondsOrNull(change.lentAt), JulianDayOrNull(change.dueOn)}))
        return record.failure();
    intentId = record.lastId();
    return {};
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

LoanResult CatalogueChanges::FinishChange(const Change& change, qint64 madeAt, qint64 intentId)
{
    return connection_.Write(
        [&](Writing& writing) -> LoanResult { return FinishChangeIn(writing.db, change, madeAt, intentId); });
}

// The loan book's part of a change whose file part is done, with its intent
// (when there is one) cleared, in the caller's transaction.
LoanResult CatalogueChanges::FinishChangeIn(const QSqlDatabase& db, const Change& change, qint64 madeAt,
                                            qint64 intentId)
{
    if (intentId != kNoId) {
        Statement intent(db, QStringLiteral("DELETE FROM pending_changes WHERE id = ?"));
        if (!intent.run({intentId}))
            return intent.failure();
        if (intent.rowsAffected() == 0)
            return {}; // another copy finished it meanwhile
    }
    if (change.opensLoan) {
        const LoanRecord fields = LoanRecord::Of(change.addedLine);
        PeopleIds people(db);
        const qint64 person = people.idOf(fields.who);
        if (person == kNoId)
            return people.failure();
        Statement open(
            db, QStringLiteral("INSERT INTO loans (record_line, line_low, line_high, title, taken, "
                               "person_id, kind, lent_at, due_on) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        const LineDigest digest = DigestOf(change.addedLine);
        if (!open.run({change.addedLine, digest.low, digest.high, fields.title, fields.taken, person,
                       fields.kind, SecondsOrNull(change.lentAt), JulianDayOrNull(change.dueOn)}))
            return open.failure();
        return {}; // the step to undo stays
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
            db, QStringLiteral("UPDATE loans SET record_line = ?, line_low = ?, line_high = ?, title = ?, "
                               "taken = ?, person_id = ?, kind = ?, returned_at = NULL WHERE id = ?"));
        const LineDigest digest = DigestOf(change.addedLine);
        if (!reopen.run({change.addedLine, digest.low, digest.high, fields.title, fields.taken, person,
                         fields.kind, change.loanId}))
            return reopen.failure();
    }
    Statement forget(db, QStringLiteral("DELETE FROM undo_steps"));
    if (!forget.run())
        return forget.failure();
    if (change.undoAction) {
        Statement keep(db, QStringLiteral("INSERT INTO undo_steps (action, loan_id, line_index, line_before, "
                                          "line_after) VALUES (?, ?, ?, ?, ?)"));
        if (!keep.run({UndoActionText(change.undoAction), NullableId(change.loanId), change.lineIndex,
                       change.removedLine, change.addedLine}))
            return keep.failure();
    }
    return {};
}

// Records appended to database.db with their dates as one change: under the
// file's lock the intents (one a record, with its dates) are recorded in one
// transaction, the file is replaced, and then the loans are made and the
// intents cleared in one transaction. Should that last step fail, or the
// program end before it, the next copy to open the loan book or to change
// database.db finishes it: the records are in, and so are their dates.
LoanResult CatalogueChanges::Import(const QList<LoanBook::RecordDates>& records)
{
    if (LoanResult writable = connection_.Writable(); !writable.ok())
        return writable;
    if (LoanResult backedUp = backUp_(); !backedUp.ok())
        return backedUp;
    QStringList lines;
    for (const LoanBook::RecordDates& record : records)
        lines.append(record.recordLine);

    QList<Change> changes;
    QList<qint64> intents;
    qint64 madeAt = 0;
    LoanResult recorded;
    const BeforeLineChange recordIntents = [&](const QStringList& currentLines, qsizetype index) {
        madeAt = now_().toSecsSinceEpoch();
        changes.clear();
        intents.clear();
        recorded = connection_.Write([&](Writing& writing) -> LoanResult {
            const QSqlDatabase& db = writing.db;
            if (LoanResult settled = SettlePendingIn(db, currentLines); !settled.ok())
                return settled;
            LoanSettings settings;
            if (LoanResult read = ReadStoredSettings(db, settings); !read.ok())
                return read;
            for (qsizetype n = 0; n < records.size(); ++n) {
                Change change;
                change.lineIndex = index + n;
                change.addedLine = records[n].recordLine;
                change.opensLoan = true;
                change.lentAt = records[n].lentAt;
                change.dueOn = DueOnFor(records[n].lentAt, records[n].dueOn, settings.loanPeriodDays);
                qint64 intent = kNoId;
                if (LoanResult added = InsertIntentIn(db, change, currentLines, madeAt, intent); !added.ok())
                    return added;
                changes.append(change);
                intents.append(intent);
            }
            return {};
        });
        if (!recorded.ok())
            return false;
        step(ChangeStep::IntentRecorded);
        return true;
    };
    const RecordsAppendResult appended = AppendRecordLines(lines, recordIntents);
    switch (appended.outcome) {
    case LineChangeOutcome::Changed:
        break;
    case LineChangeOutcome::Duplicate:
        return {LoanProblem::ImportOutdated, appended.duplicate};
    case LineChangeOutcome::Cancelled:
        return recorded;
    default:
        for (const qint64 intent : intents)
            DropIntent(intent);
        return {LoanProblem::CatalogueUnchanged, IoFailureText(appended.failure.code)};
    }
    step(ChangeStep::CatalogueChanged);
    const LoanResult finished = connection_.Write([&](Writing& writing) -> LoanResult {
        for (qsizetype n = 0; n < changes.size(); ++n) {
            if (LoanResult done = FinishChangeIn(writing.db, changes[n], madeAt, intents[n]); !done.ok())
                return done;
        }
        return {};
    });
    if (finished.ok())
        step(ChangeStep::Finished);
    return {}; // database.db holds the records, and the loan book their dates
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
