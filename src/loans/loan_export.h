// What the loan book gives out of the program: a page of the discs out for
// reading and printing, and a calendar of the days they are due back. Pure functions from
// the rows to bytes: the caller picks the rows and writes the file.
#pragma once

#include "loans/loan_book.h"
#include "loans/loan_dates.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace kodrel {

// A UTF-8 HTML page «Диски на руках» of the loans out (returned ones are
// passed over) as of `madeAt`: title, kind, who, «Когда», lent on, due and the
// days overdue, an overdue loan marked by its colour and by the words
// «просрочен на N дн.» in its line, so that it also shows in black and white.
QByteArray LoansOutPage(const QList<LoanRow>& loans, const QDateTime& madeAt);

// An iCalendar file (RFC 5545) with one all-day event on the due date of each
// loan out that has one, reminding at 9:00 that day. Each event's UID is
// loan-<id>@kodrel, so a calendar that imports the file again updates the
// events rather than doubling them. Lines end with CR LF and are folded at 75
// octets, never inside a UTF-8 character.
QByteArray LoansCalendar(const QList<LoanRow>& loans, const QDateTime& madeAt);

} // namespace kodrel
