/*
 * Turns a CSV file into dated catalogue records or into discs in three steps: the bytes are read,
 * a preview judges the rows, and the preview is applied to the loan book. ReadImportFile reports a
 * failure as a text for the user and success as an empty one. The two preview functions keep
 * refused rows beside the accepted ones, with the reason in the row, and set the preview's error
 * when the file as a whole cannot be used. ApplyImport passes the accepted rows to the book in a
 * single call.
 */
#include "loans/loan_import.h"

#include "catalogue/catalogue.h"
#include "loans/loan_dates.h"
#include "platform/errors.h"
#include "platform/file_io.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <array>

namespace kodrel {

namespace {

// The order matters: kColumnNames and kRequiredNames are indexed by these values, and the first
// four are also the places of the columns in a file without a header.
enum ImportColumn { TitleColumn, TakenColumn, WhoColumn, KindColumn, LentColumn, DueColumn, kColumnCount };
// Columns below this count (4) must be named by a header; the two date columns after them may be
// missing.
constexpr int kRecordColumns = KindColumn + 1;

// The names a header may give each column, compared in lower case.
const std::array<QStringList, kColumnCount> kColumnNames = {
    QStringList{QStringLiteral("название"), QStringLiteral("название cd или dvd"), QStringLiteral("title")},
    QStringList{QStringLiteral("когда"), QStringLiteral("when")},
    QStringList{QStringLiteral("кто взял"), QStringLiteral("кто"), QStringLiteral("who")},
    QStringList{QStringLiteral("тип"), QStringLiteral("тип диска"), QStringLiteral("kind")},
    QStringList{QStringLiteral("выдан"), QStringLiteral("дата выдачи"), QStringLiteral("lent"),
                QStringLiteral("lent on")},
    QStringList{QStringLiteral("срок"), QStringLiteral("срок возврата"), QStringLiteral("due")},
};
const std::array<QString, kRecordColumns> kRequiredNames = {
    QStringLiteral("Название"), QStringLiteral("Когда"), QStringLiteral("Кто взял"), QStringLiteral("Тип")};

// Ignores case, outer spaces and one closing colon. The second trim is for a space before the
// colon: "Title :" becomes "title :", then "title " and at last "title".
std::optional<int> ColumnNamed(const QString& cell)
{
    QString name = cell.trimmed().toLower();
    if (name.endsWith(u':'))
        name.chop(1);
    for (int column = 0; column < kColumnCount; ++column) {
        if (kColumnNames[column].contains(name.trimmed()))
            return column;
    }
    return std::nullopt;
}

// Where each column is in the file's rows: -1 for a column it lacks.
using ColumnPlaces = std::array<qsizetype, kColumnCount>;

// The places a header row gives, or none when the row names no column.
std::optional<ColumnPlaces> HeaderPlaces(const QStringList& row)
{
    ColumnPlaces places;
    places.fill(-1);
    bool named = false;
    for (qsizetype i = 0; i < row.size(); ++i) {
        const std::optional<int> column = ColumnNamed(row[i]);
        // When two cells name the same column, the first keeps it and the later one is ignored.
        // One recognised name is enough to make the row a header.
        if (column && places[*column] < 0) {
            places[*column] = i;
            named = true;
        }
    }
    return named ? std::optional<ColumnPlaces>(places) : std::nullopt;
}

// Gives an empty text for a column the file lacks (-1) and for a row shorter than the header, so
// callers need no bounds check of their own.
QString CellAt(const QStringList& row, qsizetype place)
{
    return place >= 0 && place < row.size() ? row[place] : QString();
}

// A date written dd.MM.yyyy or yyyy-MM-dd; none for an empty cell or
// «неизвестно», as an exported view shows an unknown date. False when the
// cell holds something else.
bool ParseDate(const QString& cell, std::optional<QDate>& date)
{
    const QString text = cell.trimmed();
    // Cleared first, so that a cell that cannot be read leaves no date behind. The return value
    // alone tells an unknown date from an unreadable one.
    date.reset();
    if (text.isEmpty() || text.compare(kUnknownLoanDate, Qt::CaseInsensitive) == 0)
        return true;
    for (const QString& format : {QStringLiteral("dd.MM.yyyy"), QStringLiteral("yyyy-MM-dd")}) {
        const QDate parsed = QDate::fromString(text, format);
        // A day that does not exist, such as 31.02.2024, is invalid in both formats and so counts
        // as unreadable.
        if (parsed.isValid()) {
            date = parsed;
            return true;
        }
    }
    return false;
}

// `what` holds the cell as %1.
QString BadDateText(const QString& what, const QString& cell)
{
    return what.arg(cell.trimmed()) + QStringLiteral(": нужна дата вида ДД.ММ.ГГГГ или ГГГГ-ММ-ДД.");
}

// The row's record and dates, or why it cannot be taken (duplicates aside).
ImportRow RowOf(const QStringList& cells, int line, const ColumnPlaces& places)
{
    ImportRow row;
    row.line = line;
    row.record = {CellAt(cells, places[TitleColumn]), CellAt(cells, places[TakenColumn]),
                  CellAt(cells, places[WhoColumn]), CellAt(cells, places[KindColumn])};
    // Only the two known kinds are normalised, so " dvd " becomes "DVD"; anything else reaches
    // CheckRecord as it was written. This has to come before the check and before PreviewImport
    // compares the record's line with others.
    const QString kind = row.record.kind.trimmed().toUpper();
    if (kind == QLatin1StringView("CD") || kind == QLatin1StringView("DVD"))
        row.record.kind = kind;
    // A row carries one reason at most: when the record itself is refused, its dates are not
    // looked at.
    if (const RecordCheckResult check = CheckRecord(row.record); !check.ok()) {
        row.refusal = RecordCheckText(check);
        return row;
    }
    const QString lent = CellAt(cells, places[LentColumn]);
    const QString due = CellAt(cells, places[DueColumn]);
    // The first problem found is the one reported. The order of the dates is compared only when
    // both are known, and a due day equal to the lending day is accepted.
    if (!ParseDate(lent, row.lentOn))
        row.refusal = BadDateText(QStringLiteral("Дата выдачи «%1» не распознана"), lent);
    else if (!ParseDate(due, row.dueOn))
        row.refusal = BadDateText(QStringLiteral("Срок возврата «%1» не распознан"), due);
    else if (row.lentOn && row.dueOn && *row.dueOn < *row.lentOn)
        row.refusal = QStringLiteral("Срок возврата %1 раньше даты выдачи %2.")
                          .arg(row.dueOn->toString(QStringLiteral("dd.MM.yyyy")),
                               row.lentOn->toString(QStringLiteral("dd.MM.yyyy")));
    return row;
}

// The file gives only a day of lending while the book takes a time, so the day's first moment in
// local time stands for it.
std::optional<QDateTime> StartOf(const std::optional<QDate>& date)
{
    return date ? std::optional<QDateTime>(date->startOfDay()) : std::nullopt;
}

} // namespace

QString ReadImportFile(const QString& path, QByteArray& bytes)
{
    bytes.clear();
    const QString shown = QDir::toNativeSeparators(path);
    const QFileInfo file(path);
    // A missing file passes this test on purpose and gets its own message from the read below.
    if (file.exists() && !file.isFile())
        return QStringLiteral("Файл «%1» не импортирован: это не обычный файл (папка, устройство или канал).")
            .arg(shown);
    constexpr qint64 kMegabyte = qint64{1024} * 1024;
    // Read whole, but never past the limit and never from anything but a
    // regular file, also one put in its place since the look above.
    std::string content;
    // Code 0 is success; bytes is filled only then and stays empty after every failure.
    switch (const int code =
                fileio::ReadWhole(QFile::encodeName(path).toStdString(), kImportFileLimit, content)) {
    case 0:
        bytes = QByteArray::fromStdString(content);
        return {};
    case EInOutError::fileTooLarge:
        return QStringLiteral("Файл «%1» слишком велик для импорта: импорт берёт файлы до %2 МБ.")
            .arg(shown)
            .arg(kImportFileLimit / kMegabyte);
    case EInOutError::fileNotFound:
    case EInOutError::pathNotFound:
        return QStringLiteral("Файл «%1» не найден.").arg(shown);
    case EInOutError::accessDenied:
        return QStringLiteral("Файл «%1» не импортирован: нет доступа к нему, или это не обычный файл.")
            .arg(shown);
    default:
        return QStringLiteral("Файл «%1» не прочитан: ошибка чтения (%2).").arg(shown, IoFailureText(code));
    }
}

qsizetype ImportPreview::takenCount() const
{
    return std::count_if(rows.begin(), rows.end(), [](const ImportRow& row) { return row.taken(); });
}

ImportPreview PreviewImport(QByteArrayView bytes, CsvEncoding encoding, const QStringList& catalogueLines)
{
    ImportPreview preview;
    const CsvTable table = ReadCsv(bytes, encoding);
    // Copied before the error is looked at, so a preview that failed still tells how the file was
    // read.
    preview.encoding = table.encoding;
    preview.separator = table.separator;
    if (!table.ok()) {
        preview.error = table.error;
        return preview;
    }

    // Without a header the columns are taken in the enum's order, and dates are not read: a fifth
    // or sixth cell is ignored.
    ColumnPlaces places = {TitleColumn, TakenColumn, WhoColumn, KindColumn, -1, -1};
    qsizetype first = 0;
    if (!table.rows.isEmpty()) {
        if (const std::optional<ColumnPlaces> named = HeaderPlaces(table.rows.front())) {
            // A header that names some columns but not all four required ones fails the whole
            // file, rather than letting the remaining columns be guessed by position.
            for (int column = 0; column < kRecordColumns; ++column) {
                if ((*named)[column] < 0) {
                    preview.error =
                        QStringLiteral("В первой строке файла названы столбцы, но нет столбца «%1».")
                            .arg(kRequiredNames[column]);
                    return preview;
                }
            }
            places = *named;
            preview.header = true;
            first = 1;
        }
    }
    // True for an empty file (0 rows, first 0) and for one holding a header alone (1 row, first
    // 1).
    if (table.rows.size() <= first) {
        preview.error = QStringLiteral("В файле нет записей.");
        return preview;
    }

    const QSet<QString> stored(catalogueLines.cbegin(), catalogueLines.cend());
    QHash<QString, int> takenAt; // the line of the file each record taken so far came from
    for (qsizetype i = first; i < table.rows.size(); ++i) {
        ImportRow row = RowOf(table.rows[i], table.rowLines[i], places);
        // Duplicates are looked for only among rows that passed their own checks, the stored
        // catalogue first and then the earlier rows of the file.
        if (row.taken()) {
            const QString line = row.record.line();
            if (stored.contains(line))
                row.refusal = RecordCheckText({RecordCheck::Duplicate, RecordField::Title});
            else if (const auto earlier = takenAt.constFind(line); earlier != takenAt.constEnd())
                row.refusal = QStringLiteral("Такая же запись уже есть в строке %1 файла.").arg(*earlier);
            else
                takenAt.insert(line, row.line);
        }
        preview.rows.append(row);
    }
    return preview;
}

// Works as PreviewImport does, but with the columns title, kind and note, and without looking for
// duplicates: two equal rows both stay, as two discs.
ImportPreview PreviewDiscImport(QByteArrayView bytes, CsvEncoding encoding)
{
    ImportPreview preview;
    preview.discs = true;
    const CsvTable table = ReadCsv(bytes, encoding);
    preview.encoding = table.encoding;
    preview.separator = table.separator;
    if (!table.ok()) {
        preview.error = table.error;
        return preview;
    }
    const std::array<QStringList, 3> names = {kColumnNames[TitleColumn], kColumnNames[KindColumn],
                                              QStringList{QStringLiteral("заметка"), QStringLiteral("note")}};
    std::array<qsizetype, 3> places = {0, 1, 2};
    qsizetype first = 0;
    if (!table.rows.isEmpty()) {
        std::array<qsizetype, 3> named = {-1, -1, -1};
        const QStringList& header = table.rows.front();
        for (qsizetype i = 0; i < header.size(); ++i) {
            QString name = header[i].trimmed().toLower();
            if (name.endsWith(u':'))
                name.chop(1);
            for (size_t column = 0; column < names.size(); ++column) {
                if (named[column] < 0 && names[column].contains(name.trimmed()))
                    named[column] = i;
            }
        }
        if (named[0] >= 0 || named[1] >= 0 || named[2] >= 0) {
            // Only title and kind are required; a missing note column keeps the place -1, which
            // CellAt turns into an empty note.
            for (size_t column = 0; column < 2; ++column) {
                if (named[column] < 0) {
                    preview.error =
                        QStringLiteral("В первой строке файла названы столбцы, но нет столбца «%1».")
                            .arg(column == 0 ? QStringLiteral("Название") : QStringLiteral("Тип"));
                    return preview;
                }
            }
            places = named;
            preview.header = true;
            first = 1;
        }
    }
    if (table.rows.size() <= first) {
        preview.error = QStringLiteral("В файле нет дисков.");
        return preview;
    }
    for (qsizetype i = first; i < table.rows.size(); ++i) {
        const QStringList& cells = table.rows[i];
        ImportRow row;
        row.line = table.rowLines[i];
        row.record.title = CellAt(cells, places[0]);
        // Unlike in RowOf, any kind is trimmed and put in upper case here, so a refused one is
        // also shown that way.
        row.record.kind = CellAt(cells, places[1]).trimmed().toUpper();
        row.note = CellAt(cells, places[2]);
        if (const RecordCheckResult check = CheckDisc({row.record.title, row.record.kind, row.note});
            !check.ok())
            row.refusal = RecordCheckText(check);
        preview.rows.append(row);
    }
    return preview;
}

LoanResult ApplyImport(const ImportPreview& preview, LoanBook& book)
{
    if (preview.discs) {
        QList<DiscFields> discs;
        for (const ImportRow& row : preview.rows) {
            if (row.taken())
                discs.append({row.record.title, row.record.kind, row.note});
        }
        // A preview with an error is turned down even if it holds acceptable rows.
        if (!preview.error.isEmpty() || discs.isEmpty())
            return {LoanProblem::NothingToImport};
        return book.AddDiscs(discs);
    }
    QStringList lines;
    QList<LoanBook::RecordDates> dates;
    for (const ImportRow& row : preview.rows) {
        if (!row.taken())
            continue;
        // The record is checked again just before writing; a single refusal here ends the import
        // while nothing has been passed to the book.
        if (const RecordCheckResult check = CheckRecord(row.record); !check.ok())
            return {LoanProblem::RecordRefused, {}, check};
        lines.append(row.record.line());
        // Each entry carries the record's line as its key along with its dates; lines holds the
        // same texts for the check of room below.
        dates.append({lines.back(), StartOf(row.lentOn), row.dueOn});
    }
    if (!preview.error.isEmpty() || lines.isEmpty())
        return {LoanProblem::NothingToImport};
    // The loan book takes the dates: one that cannot take them takes no record.
    if (!book.state().ok())
        return book.state();
    if (book.readOnly())
        return {LoanProblem::ReadOnly};
    // Room is checked for all the lines together and before the book is called, so a catalogue
    // that cannot hold them all receives none.
    if (!CatalogueHasRoomFor(lines))
        return {LoanProblem::CatalogueFull};
    return book.ImportRecords(dates);
}

} // namespace kodrel
