// LoanBook, the front the program uses: each operation is answered by the
// file that holds its concern (loan_connection, loan_reconcile, loan_changes,
// loan_people, loan_queries, loan_settings, loan_book_restore).
#include "loans/loan_book.h"

#include "catalogue/catalogue.h"
#include "loans/loan_changes.h"
#include "loans/loan_people.h"
#include "loans/loan_queries.h"
#include "loans/loan_reconcile.h"

namespace kodrel {

// The values go in by position, so they must keep the order in which LoanRecord declares its
// fields.
LoanRecord LoanRecord::Of(const QString& recordLine)
{
    return {FieldOf(recordLine, RecordField::Title), FieldOf(recordLine, RecordField::Taken),
            FieldOf(recordLine, RecordField::TakenBy), FieldOf(recordLine, RecordField::Kind)};
}

QString LoanRecord::line() const
{
    return JoinRecord(title, taken, who, kind);
}

// Reports the first problem only, looking at the title, the date, the borrower and then the kind,
// and names the field it was found in. The kind must match exactly: "cd" is an UnknownKind, and so
// is an empty kind, which never comes out as EmptyField.
RecordCheckResult CheckRecord(const LoanRecord& record)
{
    const std::pair<RecordField, const QString*> fields[] = {{RecordField::Title, &record.title},
                                                             {RecordField::Taken, &record.taken},
                                                             {RecordField::TakenBy, &record.who}};
    for (const auto& [field, text] : fields) {
        if (text->isEmpty())
            return {RecordCheck::EmptyField, field};
        switch (FieldProblemOf(*text)) {
        case FieldProblem::None:
            // Leaves the switch only; the loop goes on to the next field.
            break;
        case FieldProblem::LineBreak:
            return {RecordCheck::LineBreak, field};
        case FieldProblem::Colon:
            return {RecordCheck::Colon, field};
        case FieldProblem::NotInCodePage:
            return {RecordCheck::NotInCodePage, field};
        }
    }
    if (record.kind != QLatin1StringView("CD") && record.kind != QLatin1StringView("DVD"))
        return {RecordCheck::UnknownKind, RecordField::Kind};
    return {};
}

// The helpers keep callbacks that capture this, so the clock is read anew at each call and the
// object must stay where it was built.
LoanBook::LoanBook(LoanBookOptions options)
    : options_(std::move(options)),
      reconciler_(std::make_unique<Reconciler>(connection_, [this] { return now(); })),
      changes_(std::make_unique<CatalogueChanges>(
          connection_, *reconciler_, [this] { return now(); }, [this] { return BackUp(); }))
{
    // Finishing a change cut short writes, so it is tried only on a loan book that opened and may
    // be written. A failed opening is not raised; callers find it in state().
    if (connection_.Open(options_.path, options_.busyTimeoutMilliseconds).ok() && !connection_.readOnly()) {
        FinishPendingRestore();
        changes_->FinishPendingChanges();
    }
}

// Defaulted here and not in the header, because destroying the unique_ptr members needs the full
// Reconciler and CatalogueChanges, which the header only declares.
LoanBook::~LoanBook() = default;

QSqlDatabase LoanBook::database() const
{
    return connection_.database();
}

QDateTime LoanBook::now() const
{
    return options_.now ? options_.now() : QDateTime::currentDateTime();
}

LoanResult LoanBook::Writable() const
{
    return connection_.Writable();
}

void LoanBook::setStepObserver(std::function<void(ChangeStep)> observer)
{
    // Copied before it is moved on in the next statement; the other way round, step() would be
    // left with a moved-from observer.
    stepObserver_ = observer;
    changes_->setStepObserver(std::move(observer));
}

void LoanBook::step(ChangeStep reached) const
{
    if (stepObserver_)
        stepObserver_(reached);
}

LoanResult LoanBook::Reconcile()
{
    // The reconciler is handed the finishing of pending work as a callback, with a restore taken
    // before the other changes, the same order as on opening.
    return reconciler_->Reconcile([this] {
        FinishPendingRestore();
        changes_->FinishPendingChanges();
    });
}

LoanResult LoanBook::StampStored(const QString& recordLine)
{
    return StampStored(recordLine, LentAs{});
}

LoanResult LoanBook::StampStored(const QString& recordLine, const LentAs& as)
{
    // The kodrel:: is needed: inside the class the plain name finds the members, which hide the
    // free function. The same goes for StampDates, SetContacts and MergePeople.
    return kodrel::StampStored(connection_, recordLine, as, now());
}

LoanResult LoanBook::StampDates(const QList<RecordDates>& records)
{
    return kodrel::StampDates(connection_, records);
}

LoanResult LoanBook::ImportRecords(const QList<RecordDates>& records)
{
    return changes_->Import(records);
}

LoanResult LoanBook::Return(qint64 loanId)
{
    return changes_->Return(loanId);
}

LoanResult LoanBook::Edit(qint64 loanId, const LoanRecord& record)
{
    return changes_->Edit(loanId, record);
}

LoanResult LoanBook::NoteDeleting(qsizetype lineIndex, const QString& recordLine)
{
    return changes_->NoteDeleting(lineIndex, recordLine);
}

LoanResult LoanBook::LastUndo(std::optional<UndoStep>& step)
{
    return changes_->LastUndo(step);
}

LoanResult LoanBook::Undo(const std::optional<UndoStep>& named)
{
    return changes_->Undo(named);
}

LoanResult LoanBook::SetNote(qint64 loanId, const QString& note)
{
    return SetLoanNote(connection_, loanId, note);
}

LoanResult LoanBook::Extend(qint64 loanId, QDate newDue)
{
    return ExtendLoan(connection_, loanId, newDue);
}

LoanResult LoanBook::LoansOut(QList<LoanRow>& rows)
{
    // When the loan book cannot be used, rows stays as the caller passed it, here and in
    // ReturnedLoans and OverdueLoans; the other list queries empty theirs first.
    if (!state().ok())
        return state();
    return ReadLoansOut(database(), now(), rows);
}

LoanResult LoanBook::ReturnedLoans(QList<LoanRow>& rows)
{
    if (!state().ok())
        return state();
    return ReadReturnedLoans(database(), now(), rows);
}

LoanResult LoanBook::ReturnedLoansAfter(const LoanRow* after, int limit, QList<LoanRow>& rows)
{
    // Emptied before `after` is used, so `after` must not point into `rows`: a caller fetching the
    // next page into the same list has to copy its last row first.
    rows.clear();
    if (!state().ok())
        return state();
    return ReadReturnedLoansAfter(database(), now(), after, limit, rows);
}

LoanResult LoanBook::LoansOf(qint64 personId, QList<LoanRow>& rows)
{
    rows.clear();
    if (!state().ok())
        return state();
    return ReadLoansOf(database(), now(), personId, rows);
}

LoanResult LoanBook::OverdueLoans(QList<LoanRow>& rows)
{
    if (!state().ok())
        return state();
    return ReadOverdueLoans(database(), now(), rows);
}

LoanResult LoanBook::People(QList<PersonRow>& rows)
{
    rows.clear();
    if (!state().ok())
        return state();
    return ReadPeople(database(), rows);
}

LoanResult LoanBook::PersonNames(QStringList& names)
{
    names.clear();
    if (!state().ok())
        return state();
    return ReadPersonNames(database(), names);
}

LoanResult LoanBook::SetContacts(qint64 personId, const QString& phone, const QString& email,
                                 const QString& note)
{
    return kodrel::SetContacts(connection_, personId, phone, email, note);
}

LoanResult LoanBook::MergePeople(qint64 fromId, qint64 intoId)
{
    return kodrel::MergePeople(connection_, fromId, intoId);
}

LoanResult LoanBook::ReadSettings(LoanSettings& settings)
{
    // Reset before the state is checked, so the caller holds usable defaults even when the result
    // reports a failure.
    settings = {};
    if (!state().ok())
        return state();
    return ReadStoredSettings(database(), settings);
}

LoanResult LoanBook::WriteSettings(const LoanSettings& settings)
{
    // Changes are handed the connection, which knows whether the file is read-only, while the
    // queries get just its database.
    return StoreSettings(connection_, settings);
}

LoanResult LoanBook::NoteReminderShown(QDate day)
{
    return StoreReminderShown(connection_, day);
}

} // namespace kodrel
