// The loan book's lists, read only: the loans out, the returned ones (all or
// a page at a time), a borrower's, the overdue ones, the people and every
// spelling of their names. Internal to src/loans/: LoanBook answers with these.
#pragma once

#include "loans/loan_book.h"

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QStringList>

namespace kodrel {

// `now` is the moment the rows' days are counted to.
LoanResult ReadLoansOut(const QSqlDatabase& db, const QDateTime& now, QList<LoanRow>& rows);
LoanResult ReadReturnedLoans(const QSqlDatabase& db, const QDateTime& now, QList<LoanRow>& rows);
LoanResult ReadReturnedLoansAfter(const QSqlDatabase& db, const QDateTime& now, const LoanRow* after,
                                  int limit, QList<LoanRow>& rows);
LoanResult ReadLoansOf(const QSqlDatabase& db, const QDateTime& now, qint64 personId, QList<LoanRow>& rows);
LoanResult ReadOverdueLoans(const QSqlDatabase& db, const QDateTime& now, QList<LoanRow>& rows);
LoanResult ReadPeople(const QSqlDatabase& db, QList<PersonRow>& rows);
LoanResult ReadPersonNames(const QSqlDatabase& db, QStringList& names);

} // namespace kodrel
