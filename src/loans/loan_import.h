// Records taken into database.db from a CSV file, in two steps: a preview
// says of every row of the file whether it will be taken or why not, and
// applying it stores exactly the rows taken, all of them or none.
//
// The file's columns are title, «Когда», who and kind, and may add the date
// of lending and the due date (dd.MM.yyyy or yyyy-MM-dd; empty or «неизвестно»
// when unknown, as an exported view has it). A first row naming
// columns («Название», «Когда», «Кто взял», «Тип», «Выдан», «Срок», or title,
// when, who, kind, lent, due; any order, letter case aside, other columns
// passed over) is a header; without one the first four columns are the
// record's, in that order, and the rest is passed over.
#pragma once

#include "loans/csv.h"
#include "loans/loan_book.h"

#include <QByteArrayView>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace kodrel {

struct ImportRow {
    int line = 0;      // the file's line the row begins on, from 1
    LoanRecord record; // a disc's title and kind, when discs are imported
    QString note = {}; // a disc's note
    std::optional<QDate> lentOn;
    std::optional<QDate> dueOn;
    QString refusal; // empty when the row is taken, else why not
    bool taken() const { return refusal.isEmpty(); }
};

struct ImportPreview {
    QString error; // why the file as a whole cannot be taken; no rows then
    CsvEncoding encoding = CsvEncoding::Utf8;
    QChar separator = u',';
    bool header = false;
    bool discs = false;    // rows of discs owned (PreviewDiscImport), not of records
    QList<ImportRow> rows; // every row of records, in the file's order
    qsizetype takenCount() const;
};

// The largest file an import reads: twice what database.db may hold, room
// for the columns an exported view adds and for UTF-8's two bytes a letter.
inline constexpr qint64 kImportFileLimit = 2 * kCatalogueSizeLimit;

// Reads the file to import into `bytes`; on failure says why (Russian) and
// leaves `bytes` empty: not a regular file (a folder, a device, a pipe:
// nothing is read from it and nothing waits for it), larger than
// kImportFileLimit, missing or not readable.
QString ReadImportFile(const QString& path, QByteArray& bytes);

// What importing the file would do. A row is refused for what keeps a record
// from being stored («Записать»'s checks: empty fields, a colon, a line break,
// a character Windows-1251 cannot hold, a kind other than CD or DVD, of any
// letter case, which is stored in capitals), for a record `catalogueLines`
// (database.db as just read) or an earlier row of the file holds, and for a
// date that is not one or a due date before the date of lending.
ImportPreview PreviewImport(QByteArrayView bytes, CsvEncoding encoding, const QStringList& catalogueLines);

// Stores the rows the preview takes: database.db and the loan book are
// backed up, the records are appended to database.db in one replace of the
// file under its lock, where they are looked for again (one stored meanwhile
// by another copy of the program refuses the whole import with
// ImportOutdated, and nothing is written), then a reconcile opens their
// loans and they take the file's dates. Should the program end between the
// replace and the dates, the records are kept with dates unknown, as any
// record the loan book had not seen stored.
LoanResult ApplyImport(const ImportPreview& preview, LoanBook& book);

// Discs owned taken onto the shelf from a CSV file, with the same preview:
// the columns are title, kind and a note («Название», «Тип», «Заметка», or
// title, kind, note, in a header row as above; without one, the first three
// columns in that order), so that a list of discs or «Полка» saved as CSV
// comes in. A row is refused for a title a record cannot hold or a kind
// other than CD or DVD; a title the shelf has already is taken as another
// copy. Applying adds every disc taken or none (ApplyImport does so for a
// preview of discs).
ImportPreview PreviewDiscImport(QByteArrayView bytes, CsvEncoding encoding);

} // namespace kodrel
