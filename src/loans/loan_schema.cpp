#include "loans/loan_schema.h"

#include "loans/loan_sql.h"
#include "loans/person_names.h"

#include <array>
#include <iterator>

namespace kodrel {

namespace {

// Times are whole seconds since 1970-01-01 UTC.
const std::array<const char*, 13> kVersion1 = {
    // Who borrowed: the name as typed in «Кто взял:».
    R"(CREATE TABLE people (
           id   INTEGER PRIMARY KEY,
           name TEXT NOT NULL UNIQUE))",
    // One lending of a disc. record_line is the record's whole line in
    // database.db, by which a loan out finds its record; line_low and
    // line_high are the two halves of its 64-bit digest (LineDigest).
    R"(CREATE TABLE loans (
           id          INTEGER PRIMARY KEY,
           record_line TEXT NOT NULL,
           line_low    INTEGER NOT NULL,
           line_high   INTEGER NOT NULL,
           title       TEXT NOT NULL,
           taken       TEXT NOT NULL,
           person_id   INTEGER NOT NULL REFERENCES people(id),
           kind        TEXT NOT NULL,
           lent_at     INTEGER,
           due_at      INTEGER,
           returned_at INTEGER,
           note        TEXT NOT NULL DEFAULT ''))",
    // The loans out by their line (reconcile, stamping) and in the order they
    // were opened (the list of discs out); the returns by time; a person's loans.
    "CREATE INDEX loans_out ON loans(record_line) WHERE returned_at IS NULL",
    "CREATE INDEX loans_out_in_order ON loans(id) WHERE returned_at IS NULL",
    "CREATE INDEX loans_returned ON loans(returned_at) WHERE returned_at IS NOT NULL",
    "CREATE INDEX loans_person ON loans(person_id, returned_at)",
    // A change of database.db under way: written before the file is touched
    // and removed together with the loan book's part of the change, so that
    // a change cut short is finished or dropped at the next opening. The
    // copies are how many lines held each text before the change.
    R"(CREATE TABLE pending_changes (
           id             INTEGER PRIMARY KEY,
           loan_id        INTEGER REFERENCES loans(id),
           line_index     INTEGER NOT NULL,
           removed_line   TEXT NOT NULL,
           added_line     TEXT NOT NULL,
           removed_copies INTEGER NOT NULL,
           added_copies   INTEGER NOT NULL,
           closes_loan    INTEGER NOT NULL,
           undo_action    TEXT NOT NULL,
           made_at        INTEGER NOT NULL))",
    // The last change that «Отменить» can take back: a return, an edit or a
    // deletion, with the record's line before and after it (empty when the
    // line was removed) and where the line stood.
    R"(CREATE TABLE undo_steps (
           id          INTEGER PRIMARY KEY,
           action      TEXT NOT NULL CHECK (action IN ('return', 'edit', 'delete')),
           loan_id     INTEGER REFERENCES loans(id),
           line_index  INTEGER NOT NULL,
           line_before TEXT NOT NULL,
           line_after  TEXT NOT NULL))",
    // The multiset of the open loans' lines in brief: how many, and the sums
    // of their digests' halves (32 bits each, so the sums never overflow).
    // The triggers keep it whatever changes a loan; a reconcile compares it
    // with the catalogue's records before it looks at any loan.
    R"(CREATE TABLE open_loans_digest (
           id    INTEGER PRIMARY KEY CHECK (id = 1),
           loans INTEGER NOT NULL,
           low   INTEGER NOT NULL,
           high  INTEGER NOT NULL))",
    "INSERT INTO open_loans_digest (id, loans, low, high) VALUES (1, 0, 0, 0)",
    R"(CREATE TRIGGER loan_added AFTER INSERT ON loans WHEN NEW.returned_at IS NULL BEGIN
           UPDATE open_loans_digest SET loans = loans + 1, low = low + NEW.line_low, high = high + NEW.line_high;
       END)",
    R"(CREATE TRIGGER loan_changed AFTER UPDATE ON loans BEGIN
           UPDATE open_loans_digest SET loans = loans - 1, low = low - OLD.line_low, high = high - OLD.line_high
               WHERE OLD.returned_at IS NULL;
           UPDATE open_loans_digest SET loans = loans + 1, low = low + NEW.line_low, high = high + NEW.line_high
               WHERE NEW.returned_at IS NULL;
       END)",
    R"(CREATE TRIGGER loan_removed AFTER DELETE ON loans WHEN OLD.returned_at IS NULL BEGIN
           UPDATE open_loans_digest SET loans = loans - 1, low = low - OLD.line_low, high = high - OLD.line_high;
       END)",
};

// Borrowers' contacts, other spellings of a borrower's name, the loan book's
// own settings, and due dates as calendar days.
const std::array<const char*, 9> kVersion2 = {
    "ALTER TABLE people ADD COLUMN phone TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE people ADD COLUMN email TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE people ADD COLUMN note TEXT NOT NULL DEFAULT ''",
    // The other spellings of a person's name: the names of the people merged
    // into them, so that a record typed with an old spelling finds its person.
    R"(CREATE TABLE people_names (
           name      TEXT PRIMARY KEY,
           person_id INTEGER NOT NULL REFERENCES people(id)))",
    "CREATE INDEX people_names_person ON people_names(person_id)",
    // The loan book's settings, one row each (see loan_settings.h).
    R"(CREATE TABLE settings (
           key   TEXT PRIMARY KEY,
           value))",
    // The day a disc is due back is a calendar day, whatever the time zone:
    // its Julian day number (QDate::toJulianDay). No file has held a due
    // time before.
    "ALTER TABLE loans RENAME COLUMN due_at TO due_on",
    "UPDATE loans SET due_on = NULL WHERE due_on IS NOT NULL",
    // The loans out past a day, most overdue first.
    "CREATE INDEX loans_out_due ON loans(due_on) WHERE returned_at IS NULL AND due_on IS NOT NULL",
};

// The discs the user owns, each loan with the disc it lent, and people told
// apart whatever the letter case. What SQL alone cannot do is in
// CompleteSchemaStep.
const std::array<const char*, 10> kVersion3 = {
    // An owned disc: its title and kind as a record holds them, a note (which
    // tells two copies of one title apart) and when it was added (NULL:
    // unknown). Removing a disc leaves its loans in the history.
    R"(CREATE TABLE discs (
           id       INTEGER PRIMARY KEY,
           title    TEXT NOT NULL,
           kind     TEXT NOT NULL,
           note     TEXT NOT NULL DEFAULT '',
           added_at INTEGER))",
    "CREATE INDEX discs_title ON discs(title, kind)",
    "ALTER TABLE loans ADD COLUMN disc_id INTEGER REFERENCES discs(id) ON DELETE SET NULL",
    "CREATE INDEX loans_disc ON loans(disc_id, returned_at)",
    // Every title ever lent is a disc owned, once for each title and kind
    // (CompleteSchemaStep gives a second disc out at once a copy of its own).
    R"(INSERT INTO discs (title, kind, added_at)
           SELECT title, kind, COALESCE(MIN(lent_at), MIN(returned_at)) FROM loans
           GROUP BY title, kind ORDER BY MIN(id))",
    R"(UPDATE loans SET disc_id =
           (SELECT MIN(d.id) FROM discs d WHERE d.title = loans.title AND d.kind = loans.kind))",
    // A name as one person whatever its letter case: its case-folded form
    // (FoldedName), set by the program, since SQLite folds Latin letters only.
    "ALTER TABLE people ADD COLUMN folded TEXT",
    "ALTER TABLE people_names ADD COLUMN folded TEXT",
    "CREATE INDEX people_folded ON people(folded)",
    "CREATE INDEX people_names_folded ON people_names(folded)",
};

// A change of database.db that opens a loan: records imported with their
// dates go in as one change, their loans made when the change is finished.
const std::array<const char*, 3> kVersion4 = {
    "ALTER TABLE pending_changes ADD COLUMN opens_loan INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE pending_changes ADD COLUMN lent_at INTEGER",
    "ALTER TABLE pending_changes ADD COLUMN due_on INTEGER",
};

// A loan opened without a disc (a record stored with «Записать», found by a
// reconcile, converted or imported) finds its disc by title and kind: one at
// home first, else a new copy when it goes out, else any. A disc owned by
// nobody yet is added.
QString LoanFindsItsDisc(const char* trigger, const char* event, const char* when)
{
    return QStringLiteral(
               R"(CREATE TRIGGER %1 AFTER %2 ON loans WHEN %3 BEGIN
           INSERT INTO discs (title, kind, added_at)
               SELECT NEW.title, NEW.kind, COALESCE(NEW.lent_at, NEW.returned_at, CAST(strftime('%s', 'now') AS INTEGER))
               WHERE NOT EXISTS (SELECT 1 FROM discs d WHERE d.title = NEW.title AND d.kind = NEW.kind
                   AND (NEW.returned_at IS NOT NULL OR NOT EXISTS
                       (SELECT 1 FROM loans o WHERE o.disc_id = d.id AND o.returned_at IS NULL AND o.id <> NEW.id)));
           UPDATE loans SET disc_id =
               (SELECT d.id FROM discs d WHERE d.title = NEW.title AND d.kind = NEW.kind
                ORDER BY EXISTS (SELECT 1 FROM loans o WHERE o.disc_id = d.id AND o.returned_at IS NULL
                                 AND o.id <> NEW.id), d.id
                LIMIT 1)
               WHERE id = NEW.id;
       END)")
        .arg(QLatin1StringView(trigger), QLatin1StringView(event), QLatin1StringView(when));
}

QStringList Statements(const auto& list)
{
    QStringList statements;
    for (const char* statement : list)
        statements.append(QString::fromUtf8(statement));
    return statements;
}

} // namespace

QStringList SchemaStep(int version)
{
    switch (version) {
    case 1:
        return Statements(kVersion1);
    case 2:
        return Statements(kVersion2);
    case 3:
        // An edit of a loan's title or kind takes it to the disc of the new ones.
        return Statements(kVersion3) +
               QStringList{LoanFindsItsDisc("loan_finds_disc", "INSERT", "NEW.disc_id IS NULL"),
                           LoanFindsItsDisc("loan_follows_record", "UPDATE OF title, kind",
                                            "NEW.title IS NOT OLD.title OR NEW.kind IS NOT OLD.kind")};
    case 4:
        return Statements(kVersion4);
    default:
        return {};
    }
}

LoanResult CompleteSchemaStep(const QSqlDatabase& db, int version)
{
    if (version != 3)
        return {};
    if (LoanResult folded = FoldPeopleNames(db); !folded.ok())
        return folded;
    // The loans out that share their disc with an older loan out: two copies
    // of one title were out at once.
    Statement shared(
        db, QStringLiteral("SELECT l.id, l.title, l.kind, l.lent_at FROM loans l "
                           "WHERE l.returned_at IS NULL AND EXISTS (SELECT 1 FROM loans o WHERE o.disc_id = "
                           "l.disc_id AND o.returned_at IS NULL AND o.id < l.id) ORDER BY l.id"));
    if (!shared.run())
        return shared.failure();
    QList<QVariantList> copies;
    while (shared.next())
        copies.append({shared.value(0), shared.value(1), shared.value(2), shared.value(3)});
    if (!shared.failure().ok())
        return shared.failure();
    Statement add(db, QStringLiteral("INSERT INTO discs (title, kind, added_at) VALUES (?, ?, ?)"));
    Statement give(db, QStringLiteral("UPDATE loans SET disc_id = ? WHERE id = ?"));
    for (const QVariantList& loan : copies) {
        const QVariant addedAt = loan[3].isNull() ? QVariant(QMetaType(QMetaType::LongLong)) : loan[3];
        if (!add.run({loan[1], loan[2], addedAt}))
            return add.failure();
        if (!give.run({add.lastId(), loan[0]}))
            return give.failure();
    }
    return {};
}

} // namespace kodrel
