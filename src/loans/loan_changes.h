// The changes that rewrite database.db together with the loan book: a
// return, an edit, their undo, and the note a deletion leaves for its undo.
// Each is made safe against the program ending anywhere by the intent it
// records first (see ApplyChange). Also the changes of a loan that stay in
// the loan book: its note and its due date. Internal to src/loans/.
#pragma once

#include "loans/loan_book.h"
#include "loans/loan_connection.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

namespace kodrel {

class Reconciler;

class CatalogueChanges {
public:
    // `backUp` keeps a copy of both files, made before every change that
    // removes or rewrites records.
    CatalogueChanges(LoanConnection& connection, Reconciler& reconciler, std::function<QDateTime()> now,
                     std::function<LoanResult()> backUp);

    void setStepObserver(std::function<void(ChangeStep)> observer) { stepObserver_ = std::move(observer); }

    LoanResult Return(qint64 loanId);
    LoanResult Edit(qint64 loanId, const LoanRecord& record);
    LoanResult Import(const QList<LoanBook::RecordDates>& records);
    LoanResult NoteDeleting(qsizetype lineIndex, const QString& recordLine);
    LoanResult LastUndo(std::optional<UndoStep>& step);
    // Takes back the step kept, when it is `named` (the step the user was
    // shown) or none is named; UndoStepGone when another change took its place.
    LoanResult Undo(const std::optional<UndoStep>& named);
    // Finishes or drops the changes cut short (see the .cpp).
    void FinishPendingChanges();

private:
    struct Change;
    struct Loan;

    static LoanResult LoadLoan(const QSqlDatabase& db, qint64 loanId, Loan& loan);
    static LoanResult RankOf(const QSqlDatabase& db, qint64 loanId, const QString& line, qint64& rank);
    LoanResult ApplyChange(Change change);
    LoanResult Decide(const QSqlDatabase& db, const Change& change, const QStringList& lines, bool& lineLeft);
    LoanResult RecordIntent(const Change& change, const QStringList& lines, qint64 madeAt, qint64& intentId,
                            bool& closedWithoutLine);
    LoanResult CloseWithoutLine(Change change);
    static LoanResult InsertIntentIn(const QSqlDatabase& db, const Change& change, const QStringList& lines,
                                     qint64 madeAt, qint64& intentId);
    LoanResult DropIntent(qint64 intentId);
    LoanResult FinishChange(const Change& change, qint64 madeAt, qint64 intentId);
    LoanResult FinishChangeIn(const QSqlDatabase& db, const Change& change, qint64 madeAt, qint64 intentId);
    LoanResult SettlePendingIn(const QSqlDatabase& db, const QStringList& lines);
    IoResult UnderCatalogueLock(const std::function<void(const QStringList& lines)>& decide);
    void step(ChangeStep reached) const;

    LoanConnection& connection_;
    Reconciler& reconciler_;
    std::function<QDateTime()> now_;
    std::function<LoanResult()> backUp_;
    std::function<void(ChangeStep)> stepObserver_;
};

LoanResult SetLoanNote(LoanConnection& connection, qint64 loanId, const QString& note);
LoanResult ExtendLoan(LoanConnection& connection, qint64 loanId, QDate newDue);

} // namespace kodrel
