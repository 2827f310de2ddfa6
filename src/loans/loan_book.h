// The loan book, loans.sqlite beside database.db: every lending of a disc,
// out now or returned, and who borrowed it. database.db stays the list of
// discs out now; the loan book follows it (Reconcile) and adds what the
// catalogue cannot hold: when a disc was lent and came back, notes, and an
// undo of the last change.
//
// The loan book never stands in the way of the catalogue: it reports every
// failure as a result (LoanResult, with its Russian text) and raises nothing.
// A file it cannot use (damaged, locked, read-only, of a newer version) is
// reported, and every operation returns that report.
//
// Several copies of the program may use one loan book at once: it is kept in
// WAL mode, a copy waits for another's change (busy timeout), and every
// change is one transaction.
#pragma once

#include "loans/loan_connection.h"
#include "loans/loan_result.h"
#include "loans/loan_settings.h"
#include "platform/file_io.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kodrel {

class CatalogueChanges; // loan_changes.h
class Reconciler;       // loan_reconcile.h

// The id that stands for no row: SQLite numbers every row from 1.
inline constexpr qint64 kNoId = 0;

// A record's four fields, as a loan keeps them.
struct LoanRecord {
    QString title;
    QString taken; // «Когда» as typed
    QString who;
    QString kind;

    static LoanRecord Of(const QString& recordLine);
    QString line() const;
    bool operator==(const LoanRecord&) const = default;
};

// What the fields of a record come to under the checks of storing a record
// (the check for a duplicate line needs database.db and comes later).
RecordCheckResult CheckRecord(const LoanRecord& record);

// A loan as the queries read it. `record` is the record's own text, as
// database.db holds it; `person` is the borrower the loan book files it
// under, which differs from `record.who` once people have been merged.
//
// Due dates are calendar days in local time: a disc lent on the 1st for 14
// days is due on the 15th and overdue from the 16th, whatever the hour, the
// daylight saving changes or the leap days between.
struct LoanRow {
    qint64 id = kNoId;
    LoanRecord record;
    std::optional<QDateTime> lentAt;     // none: the date is unknown
    std::optional<QDate> dueOn;          // none: no due date (lent at an unknown date)
    std::optional<QDateTime> returnedAt; // none while out
    // Calendar days from lending to the return, or to today while out; none
    // when the date of lending is unknown; never below 0 (a clock set back).
    std::optional<int> daysOut;
    QString note;
    qint64 personId = kNoId;
    QString person;
    // Calendar days past the due date: to today while the disc is out; for a
    // returned disc, how late it came back (it is never overdue any more).
    // None when not past due or without a due date.
    std::optional<int> daysOverdue;
    qint64 discId = 0; // the owned disc lent; 0 once that disc was removed
};

// An owned disc, as «Полка» shows it. While it is out, the loan out.
struct DiscRow {
    qint64 id = 0;
    QString title;
    QString kind;
    QString note;
    std::optional<QDateTime> addedAt; // none: unknown (a loan book older than the shelf)
    int timesLent = 0;                // loans in all, out and returned
    qint64 loanId = 0;                // the loan out; 0: at home
    QString who;                      // who has it, as the record says
    std::optional<QDateTime> lentAt;
    std::optional<QDate> dueOn;
    std::optional<int> daysOverdue;
    bool out() const { return loanId != 0; }
};

// What the user gives of an owned disc.
struct DiscFields {
    QString title;
    QString kind; // CD or DVD
    QString note;
};

// A disc's title and kind under the checks of a record's (its note is kept
// in the loan book only).
RecordCheckResult CheckDisc(const DiscFields& disc);

// A lending from the shelf (LoanBook::Lend).
struct LendRequest {
    // The disc chosen on the shelf (its title and kind are the record's);
    // 0: the disc of `title` and `kind` at home, or a new disc when the shelf
    // has none of them.
    qint64 discId = 0;
    QString title;
    QString kind;
    QString who;
    QDate lentOn;
    QDate dueOn;
    QString note; // the loan's note
};

// What keeps a lending from being made, before anything is looked up: the
// record's fields (its «Когда» the day of lending as dd.MM.yyyy), a day
// outside the years 1900 to 9999, a due day before the lending.
LoanResult CheckLending(const LoanRecord& record, QDate lentOn, QDate dueOn);

// How «Записать» or a lending from the shelf stamps the loan of a record
// stored: lent now and due after the loan period unless given.
struct LentAs {
    std::optional<QDateTime> lentAt;
    std::optional<QDate> dueOn;
    qint64 discId = 0; // 0: the disc found by the record's title and kind
    QString note;
};

struct PersonRow {
    qint64 id = kNoId;
    QString name;
    int outNow = 0;        // discs out now
    int borrowedInAll = 0; // loans in all, out and returned
    // Each with an initializer, so a row may still be given by its counts alone.
    QString phone = {};
    QString email = {};
    QString note = {};
};

enum class UndoAction { Return, Edit, Delete };
struct UndoStep {
    UndoAction action = UndoAction::Return;
    qint64 loanId = kNoId; // kNoId: no loan was out for the record
    QString lineBefore;    // the record's line before the change
    QString lineAfter;     // after an edit; empty when the line was removed
    bool operator==(const UndoStep&) const = default;
};

// The steps of a change that touches database.db (a return, an edit, an undo).
enum class ChangeStep {
    IntentRecorded,   // the change is written down in the loan book
    CatalogueChanged, // database.db has been rewritten
    Finished,         // the loan book's part is done and the intent cleared
};

struct LoanBookOptions {
    QString path = kLoanBookFileName;   // relative to the current directory
    std::function<QDateTime()> now;     // the current time; the system's when empty
    int busyTimeoutMilliseconds = 5000; // how long to wait for another copy's change
};

class LoanBook {
public:
    // Opens the loan book, creating it when it is missing and bringing an
    // older file up to the current layout; a change cut short by a crash is
    // finished or dropped here.
    explicit LoanBook(LoanBookOptions options = {});
    ~LoanBook();
    LoanBook(const LoanBook&) = delete;
    LoanBook& operator=(const LoanBook&) = delete;

    // What opening found: None, or why the loan book cannot be used.
    const LoanResult& state() const { return connection_.state(); }
    // A file without any write permission bit is only read: the queries
    // work, every change is refused with ReadOnly.
    bool readOnly() const { return connection_.readOnly(); }

    // Brings the loans out in step with database.db as the file is now: every
    // record (a line with a field) is matched to an open loan by its whole
    // line, as a multiset (two equal lines, two loans). A record without one
    // gets a loan lent at an unknown date; an open loan without its record is
    // closed as returned now. One transaction, on the records as they are
    // under the loan book's write lock, so that another copy's record stored
    // meanwhile never loses its loan. A catalogue that cannot be read changes
    // nothing (CatalogueUnreadable).
    LoanResult Reconcile();

    // After «Записать» stored the record: its loan is out, lent now. A loan
    // that a reconcile opened for it meanwhile (date unknown) is the one
    // stamped; any other loan out under that line belonged to a record that
    // had left database.db before it was stored again, and is closed.
    LoanResult StampStored(const QString& recordLine);
    LoanResult StampStored(const QString& recordLine, const LentAs& as);

    // The shelf (shelf.cpp): the discs owned, by title. A disc is added by
    // hand, by an import, or by the first loan of its title and kind; two
    // copies of one title are two discs.
    LoanResult Discs(QList<DiscRow>& rows);
    LoanResult AddDisc(const DiscFields& disc, qint64* id = nullptr);
    // Every disc or none, in one transaction.
    LoanResult AddDiscs(const QList<DiscFields>& discs);
    // The title and kind of a disc out stay as its record has them.
    LoanResult EditDisc(qint64 discId, const DiscFields& disc);
    // Refused while the disc is out; its loans stay in the history.
    LoanResult RemoveDisc(qint64 discId);
    // Lends a disc from the shelf: the record is stored in database.db as
    // «Записать» stores it (its «Когда» the day of lending as dd.MM.yyyy),
    // then its loan is stamped with the dates and note given. Refused, with
    // nothing written, for fields a record cannot hold, a day outside the
    // years 1900 to 9999, a due day before the lending, a disc out now
    // (the result names who has it) and a record database.db holds already.
    LoanResult Lend(const LendRequest& request);

    // Returns the disc: its record's line leaves database.db and the loan is
    // closed. Kill-safe: the intent is recorded first, then database.db is
    // rewritten, then the loan is closed and the intent cleared; a change
    // cut short is finished or dropped at the next opening.
    LoanResult Return(qint64 loanId);

    // Changes a loan out's four fields: the record's line is rewritten in
    // place in database.db (as Return, kill-safe), its loan keeps its dates
    // and note. The fields must pass the checks of storing a record, and no
    // other line may hold the new record.
    LoanResult Edit(qint64 loanId, const LoanRecord& record);

    // A loan's note, kept in the loan book only; any loan, out or returned.
    LoanResult SetNote(qint64 loanId, const QString& note);

    // Before «Удалить» removes a record's line (`lineIndex` counted as
    // ChangeRecordLine counts): the deletion becomes the change to undo.
    LoanResult NoteDeleting(qsizetype lineIndex, const QString& recordLine);

    // The change «Отменить» would take back, if any.
    LoanResult LastUndo(std::optional<UndoStep>& step);
    // Takes back the last return, edit or deletion: the line comes back where
    // it stood (at the end when the file has fewer lines now), and the loan
    // is out again with its old fields and dates. Given the step the user
    // was shown (LastUndo), it takes back that step only: when another
    // change, of this copy or another, took its place, nothing is changed
    // and the result is UndoStepGone.
    LoanResult Undo(const std::optional<UndoStep>& named = std::nullopt);

    // The loans out now, in the order they were opened; the returned loans,
    // latest return first; the people, by name, with their counts and contacts.
    LoanResult LoansOut(QList<LoanRow>& rows);
    LoanResult ReturnedLoans(QList<LoanRow>& rows);
    // The returned loans in the same order, a page at a time: at most
    // `limit` of them, starting after `after` (a row of the page before), or
    // from the latest when none.
    LoanResult ReturnedLoansAfter(const LoanRow* after, int limit, QList<LoanRow>& rows);
    // A borrower's loans: those out first, in the order they were opened,
    // then the returned ones, latest return first.
    LoanResult LoansOf(qint64 personId, QList<LoanRow>& rows);
    LoanResult People(QList<PersonRow>& rows);
    // The loans out past their due date, most overdue first.
    LoanResult OverdueLoans(QList<LoanRow>& rows);

    // Gives a loan out another due date; refused for a returned loan and for
    // a day before the lending.
    LoanResult Extend(qint64 loanId, QDate newDue);

    // A borrower's contacts, kept in the loan book only. An e-mail address,
    // when given, must have one @ with text on both sides and no blanks;
    // the phone and the address are trimmed.
    LoanResult SetContacts(qint64 personId, const QString& phone, const QString& email, const QString& note);
    // Files every loan of `fromId` under `intoId` and removes `fromId`:
    // `intoId`'s contacts stay, `fromId`'s fill those it lacks, and every
    // spelling of `fromId`'s name finds `intoId` from then on (a record
    // stored or found with it is lent to `intoId`). database.db is not
    // touched: its records keep the text they have.
    LoanResult MergePeople(qint64 fromId, qint64 intoId);
    // Every borrower's name (a spelling merged into another person is not
    // one), sorted regardless of case, for the completers of «Кто взял».
    LoanResult PersonNames(QStringList& names);

    // The settings (the defaults where none is stored, or a stored one is out
    // of range). Writing stores all but lastReminderShown, which only
    // NoteReminderShown moves, so that a settings window open meanwhile never
    // takes back a reminder shown.
    LoanResult ReadSettings(LoanSettings& settings);
    LoanResult WriteSettings(const LoanSettings& settings);
    LoanResult NoteReminderShown(QDate day);

    // Keeps a dated copy of database.db and of the loan book in backup/ (the
    // last 10 of each); made before every change that removes or rewrites
    // records.
    LoanResult BackUp();
    // Puts a backup's files in place (the current ones are backed up first):
    // database.db replaced atomically, the loan book's content replaced in
    // one transaction, both or neither whenever the program ends: as the
    // changes of database.db do, the restore records its intent in the loan
    // book under database.db's lock before replacing it, and the transaction
    // that takes the content clears it; an opening or a reconcile that finds
    // an intent finishes the restore when database.db holds the backup's
    // lines, else drops it. `stamp` names a BackupSet (backups.h).
    //
    // The current files go to a backup first, or, when none can be made,
    // beside them as database-before-restore-<stamp>.db and
    // loans-before-restore-<stamp>.sqlite.
    //
    // A damaged loan book can be restored too: the damaged file is moved
    // into backup/ as damaged-loans-<time>.sqlite (nothing is deleted), the
    // backup's loan book is put in its place and database.db replaced as
    // above. Open a new LoanBook afterwards.
    LoanResult RestoreBackup(const QString& stamp);

    // The dates of lending and the due days that records appended to
    // database.db came with (an import): the loan out under each line whose
    // date of lending is unknown takes them, so run it after the reconcile
    // that opened those loans. A loan given the day of lending alone is due
    // after the loan period, as a disc stored now; a date not given stays as
    // it is. One transaction.
    struct RecordDates {
        QString recordLine;
        std::optional<QDateTime> lentAt;
        std::optional<QDate> dueOn;
    };
    LoanResult StampDates(const QList<RecordDates>& records);

    // Appends the records to database.db with their dates as one change, all
    // of them or none (see ApplyImport): both files backed up first; a record
    // the file holds already (or the list twice) refuses them all with
    // ImportOutdated. Kill-safe as Return. A loan given the day of lending
    // alone is due after the loan period.
    LoanResult ImportRecords(const QList<RecordDates>& records);

    // Watches the steps of every change of database.db.
    void setStepObserver(std::function<void(ChangeStep)> observer);

private:
    QSqlDatabase database() const;
    QDateTime now() const;
    LoanResult Writable() const;
    LoanResult CopyInto(const QString& path);
    LoanResult BackUpOrKeepBeside();
    LoanResult PrepareCopy(const QString& backupFile, const QString& prepared);
    enum class Intent { None, Cleared };
    LoanResult TakeContentOf(const QString& prepared, Intent intent);
    LoanResult RecordRestoreIntent(const QString& digest);
    LoanResult DropRestoreIntent();
    void FinishPendingRestore();
    LoanResult RestoreOverDamaged(const QString& loanBookCopy, const std::string* catalogue);
    void step(ChangeStep reached) const;

    // In this order: each uses those before it.
    LoanBookOptions options_;
    LoanConnection connection_;
    std::unique_ptr<Reconciler> reconciler_;
    std::unique_ptr<CatalogueChanges> changes_;
    std::function<void(ChangeStep)> stepObserver_;
};

} // namespace kodrel
