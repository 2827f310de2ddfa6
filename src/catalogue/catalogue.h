// The catalogue of lent discs, database.db: one record a line, four fields
// joined by ':' (title, when taken, who took it, kind). Every record is
// appended as CR LF followed by the line, so a catalogue begins with an empty
// line and never ends with a line break. A record is known by its line number
// at the latest load.
#pragma once

#include "platform/textfile.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace kodrel {

inline const QString kCatalogueFileName = QStringLiteral("database.db");
inline const QString kFieldSeparator = QStringLiteral(":");

// Far above any real catalogue (1000 short lines); a larger file is refused
// rather than read into memory.
inline constexpr qint64 kCatalogueSizeLimit = qint64{32} * 1024 * 1024;

// The n-th field (from 1) of a text split at the separator; the empty text
// when the text has fewer fields or the index is below 1.
QString GetField(const QString& text, const QString& separator, int index);

// The four fields of a record line, numbered as GetField counts them.
enum class RecordField { Title = 1, Taken = 2, TakenBy = 3, Kind = 4 };
inline constexpr RecordField kRecordFields[] = {RecordField::Title, RecordField::Taken, RecordField::TakenBy,
                                                RecordField::Kind};

// One field of a record line; empty when the line has fewer fields.
QString FieldOf(const QString& recordLine, RecordField field);

// The record line of the four field values, joined by the separator.
QString JoinRecord(const QString& title, const QString& taken, const QString& takenBy, const QString& kind);

// What keeps a text from standing as a field of a record line: a line break,
// a colon (it separates the fields; the selector's items hold one, so the
// selector's field allows it), or a character the code page cannot store.
enum class FieldProblem { None, LineBreak, Colon, NotInCodePage };
FieldProblem FieldProblemOf(const QString& text, bool colonAllowed = false);

// A line all four of whose fields are empty: "", ":", ":::" and so on.
bool IsEmptyRecordLine(const QString& line);
bool IsEmptyRecordBytes(std::string_view line); // the line as its bytes

// The record selector as the catalogue routines see it. The selector keeps
// its items sorted and shows items and text in upper case itself.
class RecordSelector {
public:
    virtual ~RecordSelector() = default;
    virtual QString text() const = 0;
    virtual void setText(const QString& text) = 0;
    virtual void clearItems() = 0;
    virtual void addItem(const QString& item) = 0;
    // A number that changes whenever the items change, so that a load can
    // tell that its items are still there; none from a selector that cannot tell.
    virtual std::optional<std::uint64_t> itemsVersion() const { return std::nullopt; }
};

// The most characters of one field that the window shows, in the text panel
// and in the selector. A longer field (a damaged file, a line without line
// breaks) is shown cut there and ending with "…", so that showing it never
// stalls the window; the file keeps the whole field.
inline constexpr qsizetype kShownFieldLength = 500;
QString ShownField(const QString& field);

// The selector item of a line: number, colon, title (as shown).
QString SelectorItem(int lineNumber, const QString& title);

// LineNumberOf: the text before the first colon as a whole number. Raises the
// conversion error for a text that is not one.
std::int32_t LineNumberOf(const QString& selectorText);

// CatalogueLines with LineCount: the lines of the latest load, 1000 slots.
class CatalogueTable {
public:
    static constexpr int kCapacity = 1000;

    // Slot n, 1 to 1000; any other n raises the range error.
    const QString& line(int n) const;
    void setLine(int n, const QString& text);
    int lineCount() const { return lineCount_; }

    // Replaces the whole content by the lines of a load. Lines beyond the
    // capacity are not placed in the table. The lines as loaded are kept, so
    // that a rewrite knows which lines were changed since.
    void assign(const QStringList& lines);
    const QStringList& loadedLines() const { return loaded_; }

    // Grows with every change, so that a long-running reader can tell whether
    // somebody else loaded or changed the table meanwhile.
    std::uint64_t generation() const { return generation_; }

    // What the latest whole load took in: the stamp of the file it read, and
    // the table and the selector's items as it left them. A load finds the
    // file, the table and the items still so and reads nothing.
    struct LoadedState {
        fileio::FileStamp file;
        std::uint64_t table = 0;
        std::uint64_t selectorItems = 0;
        bool operator==(const LoadedState&) const = default;
    };
    std::optional<LoadedState> loadedState;

private:
    std::array<QString, kCapacity> slots_{};
    int lineCount_ = 0;
    QStringList loaded_;
    std::uint64_t generation_ = 0;
};

// Reads the lines of database.db. A file that cannot be read gives one empty
// line, and its failure is the result; a missing file is an empty catalogue.
IoResult ReadCatalogueLines(QStringList& lines);

// As ReadCatalogueLines, reading no further than the first `count` lines.
IoResult ReadCatalogueHead(qsizetype count, QStringList& lines, fileio::FileStamp* stamp = nullptr);

// Reads the lines of database.db as ReadCatalogueLines does, one at a time
// as their bytes (see ReadByteLines), never the whole file at once; a missing
// file gives one empty line. `stamp`, when given, is the stamp of the file read.
IoResult ReadCatalogueByteLines(const ByteLineSink& take, fileio::FileStamp* stamp = nullptr);

// A file's failure (a code of EInOutError) in Russian words, for the texts
// the user sees: «на диске нет места», «нет доступа», ...
QString IoFailureText(int code);

// Why database.db could not be read, in the words the user sees: "База данных
// не прочитана: " and the cause.
QString UnreadableCatalogueText(const IoResult& failure);

// Adds the selector item of line n of the catalogue, when the line has a title.
void AddSelectorItem(RecordSelector& selector, int lineNumber, const QString& line);

// Reads database.db into the table and rebuilds the selector's items, keeping
// its text. A file that cannot be read gives one empty line, and its failure
// is the result (as ReadCatalogueLines). Only the lines the table holds are
// read, and nothing at all when the file, the table and the selector's items
// are as the latest load left them.
IoResult LoadCatalogue(CatalogueTable& table, RecordSelector& selector);

// What storing a record came to.
enum class StoreOutcome {
    Stored,
    AlreadyStored, // some line of database.db equals it
    Unreadable,    // database.db could not be read to look for it
    Failed,        // database.db could not be opened or written
};
struct StoreResult {
    StoreOutcome outcome = StoreOutcome::Stored;
    IoResult failure; // for Unreadable and Failed
};

// Appends CR LF and the record line unless some line of database.db equals it
// exactly; every line is looked at, also beyond the table's capacity. The look
// and the append happen under one lock of the file, so copies of the program
// storing the same record at once store it once. Nothing is appended unless
// the outcome is Stored. Shows nothing.
StoreResult StoreRecord(const QString& recordLine);

// Appends CR LF and the record line, without looking for it first. Shows
// nothing; the result says whether the record reached the disk.
IoResult AppendRecord(const QString& recordLine);

// Whether database.db, as large as it is now, still takes these records
// appended (CR LF and each line) and stays within kCatalogueSizeLimit, so
// that the program can read it back. A file that cannot be looked at has no
// room. Changes that only add records ask before they write.
bool CatalogueHasRoomFor(const QStringList& recordLines);

// Why records were not added, in the words the user sees: «файл database.db
// стал бы больше 32 МБ, …».
QString CatalogueFullText();

// Replaces database.db by its non-empty lines with the changes made in the
// table since its latest load: the file is read again under its lock, so that
// records another copy of the program stored or changed meanwhile stay, and a
// changed line is found again by its text when it has moved. Lines the table
// could not hold go back unchanged. The old file stays as it was when this fails.
// `beforeReplacing`, when given, runs under the lock once the new content is
// written beside the old file, just before it takes its place; false leaves
// the file as it was (the result is then a failure of no I/O code, -1).
IoResult RewriteCatalogue(const CatalogueTable& table, const std::function<bool()>& beforeReplacing = {});

// Replaces database.db by an empty file, creating it if missing.
IoResult EmptyCatalogue();

// What changing one line of database.db came to.
enum class LineChangeOutcome {
    Changed,
    NotFound,  // no line holds the record to change
    Duplicate, // some line already holds the record to be written
    Cancelled, // the caller's look before the replace said no
    Failed,    // database.db could not be read or replaced
};
struct LineChangeResult {
    LineChangeOutcome outcome = LineChangeOutcome::Changed;
    IoResult failure; // for Failed
};

// Line positions count the lines as ReadCatalogueLines gives them, from 0:
// the empty line before the first record is line 0.

// Runs under the file's lock once the change is decided, just before the
// file is replaced, with the file's lines as they are and the line position
// the change takes; false cancels the change.
using BeforeLineChange = std::function<bool(const QStringList& currentLines, qsizetype index)>;

// Replaces one line that holds `before` by `after` in place, or removes it
// when `after` is empty: the line at `index` when it still holds `before`,
// else the first that does. A record the file already holds is not written a
// second time. Read, looked at and replaced under the file's lock, through a
// temporary file renamed into place; unless the outcome is Changed the file
// stays exactly as it was.
LineChangeResult ChangeRecordLine(qsizetype index, const QString& before, const QString& after,
                                  const BeforeLineChange& beforeChange = {});

// Puts a record line in at `index`, or at the end when the file has fewer
// lines now, unless some line holds it already; as safe as ChangeRecordLine.
LineChangeResult InsertRecordLine(qsizetype index, const QString& line,
                                  const BeforeLineChange& beforeChange = {});

// What appending several records at once came to.
struct RecordsAppendResult {
    LineChangeOutcome outcome = LineChangeOutcome::Changed; // Changed, Duplicate or Failed
    IoResult failure;                                       // for Failed
    QString duplicate; // for Duplicate: the first record the file held already (or the list twice)
};

// Appends the record lines at the end of database.db, all of them or none:
// none when the file or the list itself holds any of them already. Read,
// looked at and replaced under the file's lock, as ChangeRecordLine
// (`beforeChange` is given the position of the first line appended).
RecordsAppendResult AppendRecordLines(const QStringList& recordLines,
                                      const BeforeLineChange& beforeChange = {});

} // namespace kodrel
