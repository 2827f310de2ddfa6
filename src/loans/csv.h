// Comma-separated tables (RFC 4180) both ways, for the loan book's export and
// import.
//
// Written: UTF-8, CR LF after every row, a field quoted when it holds a comma,
// a semicolon, a quote or a line break (quotes doubled inside). A UTF-8 byte
// order mark comes first by default: spreadsheet programs take a file without
// one for the system's 8-bit code page and show Cyrillic as garbage, while
// every CSV reader we know skips the mark. A field a spreadsheet would take
// for a formula (one beginning with =, +, -, @, a tab or a CR) is written
// behind an apostrophe, which spreadsheets show as text; so that this stays
// reversible, a field of apostrophes before such a character gets one more.
//
// Read: quoted fields with doubled quotes, separators and line breaks inside,
// rows ended by CR LF, LF or a lone CR, the last row with or without its end.
// The separator is a comma, or a semicolon (what spreadsheets save under a
// Russian locale), told from the first row. A quote that is never closed, or
// anything but a separator or a line end after a closing quote, is an error
// naming its line; a quote inside a field that did not begin with one is
// taken as it stands. Rows that are wholly empty lines are passed over. A
// field of one or more apostrophes before =, +, -, @, a tab or a CR loses
// one apostrophe, so a file written here reads back as it was written.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

namespace kodrel {

enum class CsvEncoding {
    Detect,      // reading only: a UTF-8 text (with or without its mark) is UTF-8, anything else Windows-1251
    Utf8,        // with or without the byte order mark
    Windows1251, // through platform/cp1251.h
};

struct CsvWriteOptions {
    bool byteOrderMark = true;
    QChar separator = u',';
};

// The header row first, then the rows, each field as it is.
QByteArray WriteCsv(const QStringList& header, const QList<QStringList>& rows,
                    const CsvWriteOptions& options = {});

struct CsvTable {
    QList<QStringList> rows;                  // the header row, when the file has one, is rows[0]
    QList<int> rowLines;                      // the file's line each row begins on, from 1
    CsvEncoding encoding = CsvEncoding::Utf8; // the one used to read
    QChar separator = u',';
    QString error; // empty, or why the file could not be read (Russian, with its line)
    bool ok() const { return error.isEmpty(); }
};

// Reads a whole file's bytes; on an error the rows read so far are dropped.
CsvTable ReadCsv(QByteArrayView bytes, CsvEncoding encoding = CsvEncoding::Detect);

// Whether the bytes are UTF-8 throughout (a byte order mark included).
bool IsUtf8(QByteArrayView bytes);

} // namespace kodrel
