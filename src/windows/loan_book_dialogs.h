// The small dialogs of the loan book window's actions, each answering none
// when cancelled: a record's fields, a disc's, a note, a backup to restore, a later due
// date, a borrower's e-mail address and contacts, whom to merge a borrower
// into, the loan book's settings, a file to write or read, and the print dialog.
#pragma once

#include "loans/backups.h"
#include "loans/loan_book.h"

#include <QDate>
#include <QList>
#include <QTextDocument>
#include <QWidget>
#include <optional>

namespace kodrel {

// A backup as the dialogs name it: when it was made.
QString BackupTitle(const BackupSet& backup);

std::optional<LoanRecord> AskRecord(QWidget* parent, const LoanRecord& record);
// A disc's title, kind and note for «Добавить диск…» (`adding`) and «Изменить диск…».
std::optional<DiscFields> AskDisc(QWidget* parent, const DiscFields& disc, bool adding);
std::optional<QString> AskNote(QWidget* parent, const QString& note);
// Which backup to restore, newest offered first, as an index into `backups` (oldest first).
std::optional<int> AskBackup(QWidget* parent, const QList<BackupSet>& backups);
// The new due date: from the current one, or from today and `loanPeriodDays`
// for a loan without one; «+7 дней» and «+14 дней» count from the day shown,
// or from today when that day has passed (an overdue disc gets a week from
// today), so each click adds its days again.
std::optional<QDate> AskDueDate(QWidget* parent, const LoanRow& loan, int loanPeriodDays);
// The e-mail address of `person`, whom the loan book knows none for.
std::optional<QString> AskEmail(QWidget* parent, const QString& person);
std::optional<LoanSettings> AskSettings(QWidget* parent, const LoanSettings& current);
// Phone, e-mail and note of `person`, changed or not.
std::optional<PersonRow> AskContacts(QWidget* parent, const PersonRow& person);
// Of `others`, the name most like `name` (apart from letter case, «ё», spaces
// and punctuation, within two letters changed); -1 when none is that close.
int LookAlikeIndex(const QString& name, const QStringList& others);
// One of `others` to merge `person` into, as an index; the look-alike comes chosen.
std::optional<int> AskMergeTarget(QWidget* parent, const PersonRow& person, const QList<PersonRow>& others);

// A file dialog; `suggestedName` is offered in the home folder. Empty when cancelled.
QString AskPath(QWidget* parent, const QString& title, const QString& suggestedName, const QString& filter,
                bool forSaving);
// The print dialog (a printer or a PDF file); prints the document when accepted.
void PrintWithDialog(QWidget* parent, QTextDocument& document);

} // namespace kodrel
