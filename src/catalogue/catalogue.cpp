/*
 * Reads and changes the catalogue file, a cp1251 text with one record a line. LoadCatalogue fills
 * a CatalogueTable and a selector from it and skips the reading while nothing has changed. Edits
 * made in the table reach the file through RewriteCatalogue, while ChangeRecordLine,
 * InsertRecordLine and AppendRecordLines change the file's lines directly through
 * ChangeCatalogueLines. Both ways start from the lines the file holds at that moment, not from the
 * loaded ones, so records that another copy of the program has written meanwhile are kept.
 */
#include "catalogue/catalogue.h"

#include "platform/cp1251.h"
#include "platform/errors.h"
#include "platform/strtoint.h"

#include <QSet>
#include <algorithm>
#include <functional>
#include <optional>

namespace kodrel {

namespace {

// The break comes before the record, not after it, so a record can be appended without looking at
// how the file ends, and the file's first line is empty.
QString RecordLayout(const QString& recordLine)
{
    return kLineBreak + recordLine;
}

// The file's text of its lines: every non-empty line in its record layout.
QString CatalogueText(const QStringList& lines)
{
    QString content;
    for (const QString& line : lines) {
        if (!line.isEmpty())
            content += RecordLayout(line);
    }
    return content;
}

// Rewrites database.db with `change` made to its current lines at the
// position it gives; the change gives an outcome other than Changed to leave
// the file alone.
using LinesChange = std::function<LineChangeOutcome(QStringList& lines, qsizetype& index)>;
// The change works on a copy of the lines read for this very rewrite, so its duplicate and
// position checks hold for what is about to be replaced. The outcome leaves the callback through
// the captured variable.
LineChangeResult ChangeCatalogueLines(const LinesChange& change, const BeforeLineChange& beforeChange)
{
    LineChangeOutcome outcome = LineChangeOutcome::Changed;
    const ConditionalRewriteResult done =
        RewriteTextIf(kCatalogueFileName, kCatalogueSizeLimit, [&](const QStringList& currentLines) {
            QStringList lines = currentLines;
            qsizetype index = 0;
            outcome = change(lines, index);
            // The caller is asked only about a change that would really be made, and sees the
            // lines as they were before it.
            if (outcome == LineChangeOutcome::Changed && beforeChange && !beforeChange(currentLines, index))
                outcome = LineChangeOutcome::Cancelled;
            return outcome == LineChangeOutcome::Changed ? std::optional<QString>(CatalogueText(lines))
                                                         : std::nullopt;
        });
    // An I/O failure overrides the outcome, which may already say Changed although the file was
    // not replaced.
    if (!done.result.ok())
        return {LineChangeOutcome::Failed, done.result};
    return {outcome, {}};
}
// The bytes of CatalogueText for lines given as their bytes.
std::string CatalogueBytes(const std::vector<std::string_view>& lines)
{
    static const std::string lineBreak = kLineBreak.toStdString();
    size_t size = 0;
    for (const std::string_view line : lines)
        size += line.empty() ? 0 : lineBreak.size() + line.size();
    std::string content;
    content.reserve(size);
    for (const std::string_view line : lines) {
        // An empty view is a removed line or the leading empty one; neither gets a line break, so
        // removal leaves no gap.
        if (!line.empty())
            content.append(lineBreak).append(line);
    }
    return content;
}

} // namespace

// Fields count from 1. For "a:b:c" with ":" and index 2, the first separator is at 1, so start
// becomes 2; the next is at 3 and the result is the one character "b". Index 3 takes the rest
// after the last separator, and index 4 gives an empty string.
QString GetField(const QString& text, const QString& separator, int index)
{
    if (index < 1 || text.isEmpty())
        return {};
    qsizetype start = 0;
    for (int counter = 1;; ++counter) {
        const qsizetype found = text.indexOf(separator, start);
        if (found < 0)
            return counter == index ? text.mid(start) : QString();
        if (counter == index)
            return text.mid(start, found - start);
        start = found + separator.size();
    }
}

QString FieldOf(const QString& recordLine, RecordField field)
{
    return GetField(recordLine, kFieldSeparator, static_cast<int>(field));
}

// Nothing is escaped, so a separator inside a value is read back by GetField as the end of a
// field. Values are to be checked with FieldProblemOf beforehand.
QString JoinRecord(const QString& title, const QString& taken, const QString& takenBy, const QString& kind)
{
    return QStringList{title, taken, takenBy, kind}.join(kFieldSeparator);
}

// The first offending character decides, so a text with several problems reports only the one that
// comes earliest.
FieldProblem FieldProblemOf(const QString& text, bool colonAllowed)
{
    for (const QChar c : text) {
        if (c == u'\r' || c == u'\n')
            return FieldProblem::LineBreak;
        if (c == u':' && !colonAllowed)
            return FieldProblem::Colon;
        if (!IsCp1251Character(c))
            return FieldProblem::NotInCodePage;
    }
    return FieldProblem::None;
}

namespace {
// The first four fields are empty when the line holds nothing but colons, or
// begins with four of them.
template <typename Text> bool IsEmptyRecordText(const Text& line)
{
    qsizetype colons = 0;
    const auto size = static_cast<qsizetype>(line.size());
    while (colons < size && colons < 4 && line[colons] == ':')
        ++colons;
    return colons == size || colons == 4;
}
} // namespace

bool IsEmptyRecordLine(const QString& line)
{
    return IsEmptyRecordText(line);
}

bool IsEmptyRecordBytes(std::string_view line)
{
    return IsEmptyRecordText(line);
}

// A cut text is one character longer than the limit because of the ellipsis, and can no longer be
// compared with the stored field.
QString ShownField(const QString& field)
{
    if (field.size() <= kShownFieldLength)
        return field;
    return field.left(kShownFieldLength) + QChar(0x2026);
}

QString SelectorItem(int lineNumber, const QString& title)
{
    return QString::number(lineNumber) + kFieldSeparator + ShownField(title);
}

// Undoes SelectorItem: "12:Title" gives 12. Cutting at the first separator keeps colons in the
// title out of the number; a text without one is converted whole.
std::int32_t LineNumberOf(const QString& selectorText)
{
    const qsizetype colon = selectorText.indexOf(kFieldSeparator);
    return StrToInt(colon < 0 ? selectorText : selectorText.left(colon));
}

// Any slot within the capacity may be read, also beyond lineCount; after assign those hold empty
// strings.
const QString& CatalogueTable::line(int n) const
{
    if (n < 1 || n > kCapacity)
        throw ERangeError();
    return slots_[static_cast<size_t>(n - 1)];
}

void CatalogueTable::setLine(int n, const QString& text)
{
    if (n < 1 || n > kCapacity)
        throw ERangeError();
    slots_[static_cast<size_t>(n - 1)] = text;
    // The new generation no longer matches loadedState, so the next LoadCatalogue reads the file
    // again instead of taking the edited table for a fresh one.
    ++generation_;
}

void CatalogueTable::assign(const QStringList& lines)
{
    loadedState.reset();
    slots_.fill(QString());
    lineCount_ = static_cast<int>(std::min<qsizetype>(lines.size(), kCapacity));
    for (int i = 0; i < lineCount_; ++i)
        slots_[static_cast<size_t>(i)] = lines[i];
    // Kept whole, even beyond the capacity, as the state RewriteCatalogue compares the slots with;
    // setLine must leave it alone.
    loaded_ = lines;
    ++generation_;
}

IoResult ReadCatalogueLines(QStringList& lines)
{
    IoResult result = ReadTextLines(kCatalogueFileName, lines, kCatalogueSizeLimit);
    if (!result.ok())
        lines = QStringList{QString()}; // nothing to read still gives one empty line
    // Cleared only after the lines were set above, since a missing file then counts as success.
    if (result.code == EInOutError::fileNotFound)
        result = {};
    return result;
}

IoResult ReadCatalogueHead(qsizetype count, QStringList& lines, fileio::FileStamp* stamp)
{
    lines.clear();
    const IoResult result = ReadCatalogueByteLines(
        [&](std::string_view line) {
            // The line is added before the count is tested, so at least one is taken even for a
            // count of zero.
            lines.append(DecodeCp1251(QByteArrayView(line.data(), static_cast<qsizetype>(line.size()))));
            return lines.size() < count;
        },
        stamp);
    if (!result.ok())
        lines = QStringList{QString()}; // nothing to read still gives one empty line
    return result;
}

IoResult ReadCatalogueByteLines(const ByteLineSink& take, fileio::FileStamp* stamp)
{
    if (stamp != nullptr)
        *stamp = {}; // no file, unless one is read
    IoResult result = ReadByteLines(kCatalogueFileName, kCatalogueSizeLimit, take, stamp);
    if (result.code == EInOutError::fileNotFound) {
        // The sink's answer does not matter here, as no further line follows.
        take({}); // no file is an empty catalogue: one empty line
        result = {};
    }
    return result;
}

// The phrases have no capital and no full stop because they are set into longer messages; an
// unlisted code is shown as its number.
QString IoFailureText(int code)
{
    switch (code) {
    case EInOutError::fileNotFound:
        return QStringLiteral("файл не найден");
    case EInOutError::pathNotFound:
        return QStringLiteral("папка не найдена");
    case EInOutError::accessDenied:
        return QStringLiteral("нет доступа");
    case EInOutError::diskFull:
        return QStringLiteral("на диске нет места");
    case EInOutError::invalidName:
        return QStringLiteral("недопустимое имя файла");
    case EInOutError::fileTooLarge:
        return QStringLiteral("файл слишком большой");
    default:
        return QStringLiteral("ошибка ввода-вывода %1").arg(code);
    }
}

QString UnreadableCatalogueText(const IoResult& failure)
{
    QString cause;
    switch (failure.code) {
    case EInOutError::fileTooLarge:
        cause = QStringLiteral("файл %1 больше %2 МБ")
                    .arg(kCatalogueFileName)
                    .arg(kCatalogueSizeLimit / (qint64{1024} * 1024));
        break;
    case EInOutError::accessDenied:
        cause = QStringLiteral("нет доступа к файлу %1").arg(kCatalogueFileName);
        break;
    default:
        cause = QStringLiteral("ошибка чтения файла %1 (%2)")
                    .arg(kCatalogueFileName, IoFailureText(failure.code));
        break;
    }
    return QStringLiteral("База данных не прочитана: ") + cause + QStringLiteral(".");
}

// A line without a title gets no item, so an item's position in the selector is not its line
// number; that is why the item's text carries the number.
void AddSelectorItem(RecordSelector& selector, int lineNumber, const QString& line)
{
    const QString title = FieldOf(line, RecordField::Title);
    if (!title.isEmpty())
        selector.addItem(SelectorItem(lineNumber, title));
}

IoResult LoadCatalogue(CatalogueTable& table, RecordSelector& selector)
{
    // The reading is skipped only when the file's stamp, the table's generation and the selector's
    // items version all equal those of the last good load. A selector that gives no version is
    // filled anew each time.
    if (table.loadedState && selector.itemsVersion()) {
        fileio::FileStamp now;
        if (StampOfFile(kCatalogueFileName, now).ok() &&
            *table.loadedState ==
                CatalogueTable::LoadedState{now, table.generation(), *selector.itemsVersion()})
            return {};
    }
    // Put aside because the selector is emptied first; it is set back after the items are in, even
    // if its record is gone.
    const QString remembered = selector.text();
    selector.clearItems();
    selector.setText(QString());

    QStringList lines;
    // Filled by the read itself, since a stamp taken afterwards could belong to newer content than
    // the lines.
    fileio::FileStamp stamp;
    const IoResult read = ReadCatalogueHead(CatalogueTable::kCapacity, lines, &stamp);
    table.assign(lines);
    for (int n = 1; n <= table.lineCount(); ++n)
        AddSelectorItem(selector, n, table.line(n));
    selector.setText(remembered);
    // Noted last, because assign and the added items change what is recorded here. After a failed
    // read it stays unset, so the next call tries again.
    if (const std::optional<std::uint64_t> items = selector.itemsVersion(); read.ok() && items)
        table.loadedState = CatalogueTable::LoadedState{stamp, table.generation(), *items};
    return read;
}

StoreResult StoreRecord(const QString& recordLine)
{
    // The bare line is what is looked for, and the line with its break is what gets appended. Both
    // happen in one call, which leaves no gap between check and append in this code.
    const ConditionalAppendResult done = AppendTextUnlessLinePresent(
        kCatalogueFileName, RecordLayout(recordLine), kCatalogueSizeLimit, recordLine);
    if (!done.result.ok())
        return {done.unreadable ? StoreOutcome::Unreadable : StoreOutcome::Failed, done.result};
    return {done.appended ? StoreOutcome::Stored : StoreOutcome::AlreadyStored, {}};
}

IoResult AppendRecord(const QString& recordLine)
{
    // Unlike StoreRecord, this passes neither a line to look for nor a size limit;
    // CatalogueHasRoomFor answers the size question separately.
    return AppendText(kCatalogueFileName, RecordLayout(recordLine));
}

bool CatalogueHasRoomFor(const QStringList& recordLines)
{
    fileio::FileStamp stamp;
    if (!StampOfFile(kCatalogueFileName, stamp).ok())
        return false;
    // Counted in encoded bytes, with the break each record brings, because the limit is in bytes
    // too. A file of exactly the limit still fits.
    qint64 size = stamp.size;
    for (const QString& line : recordLines)
        size += EncodeCp1251(RecordLayout(line)).size();
    return size <= kCatalogueSizeLimit;
}

QString CatalogueFullText()
{
    return QStringLiteral("файл %1 стал бы больше %2 МБ, а такой файл программа прочитать не может")
        .arg(kCatalogueFileName)
        .arg(kCatalogueSizeLimit / (qint64{1024} * 1024));
}

namespace {
// A change the table made to a loaded line, as the file's bytes.
struct LineChange {
    qsizetype at; // where the line was loaded
    QByteArray before;
    QByteArray after; // empty: the line is removed
};

// Only a view: the byte array must stay alive and unchanged while the view is used.
std::string_view BytesOf(const QByteArray& bytes)
{
    return {bytes.constData(), static_cast<size_t>(bytes.size())};
}

// Makes each change to the line where it was loaded, else where it has moved
// to; a line that is gone was removed by another copy already.
void MakeLineChanges(std::vector<std::string_view>& lines, const std::vector<LineChange>& changes)
{
    for (const LineChange& change : changes) {
        const std::string_view before = BytesOf(change.before);
        // The file may have become shorter since loading: a change at index 5 in a file of 3 lines
        // starts at the end and goes on to the search.
        auto at = lines.begin() + std::min(change.at, static_cast<qsizetype>(lines.size()));
        if (at == lines.end() || *at != before)
            at = std::find(lines.begin(), lines.end(), before);
        if (at != lines.end())
            *at = BytesOf(change.after);
    }
}
} // namespace

IoResult RewriteCatalogue(const CatalogueTable& table, const std::function<bool()>& beforeReplacing)
{
    // The code page holds every character read from the file, so a loaded
    // line that it cannot hold was made by the program and is in no file.
    std::vector<LineChange> changes;
    const QStringList& loaded = table.loadedLines();
    // Slots beyond the loaded lines are not compared, and file lines beyond the capacity are never
    // touched.
    const int changeable = static_cast<int>(std::min<qsizetype>(table.lineCount(), loaded.size()));
    for (int n = 1; n <= changeable; ++n) {
        const QString& before = loaded[n - 1];
        const QString& after = table.line(n);
        QByteArray beforeBytes = EncodeCp1251(before);
        if (after != before && DecodeCp1251(beforeBytes) == before)
            changes.push_back({n - 1, std::move(beforeBytes), EncodeCp1251(after)});
    }
    fileio::BeforeReplacing replacing;
    // Left empty without a callback, since wrapping an empty function would throw once it was
    // called.
    if (beforeReplacing)
        replacing = [&beforeReplacing] { return beforeReplacing() ? 0 : -1; };
    return RewriteByteLines(
        kCatalogueFileName, kCatalogueSizeLimit,
        [&changes](const std::vector<std::string_view>& currentLines) {
            std::vector<std::string_view> lines = currentLines;
            MakeLineChanges(lines, changes);
            return CatalogueBytes(lines);
        },
        replacing);
}

IoResult EmptyCatalogue()
{
    return ReplaceTextAtomically(kCatalogueFileName, QString());
}

LineChangeResult ChangeRecordLine(qsizetype index, const QString& before, const QString& after,
                                  const BeforeLineChange& beforeChange)
{
    return ChangeCatalogueLines(
        [&](QStringList& lines, qsizetype& at) {
            at = index;
            // The index is only a hint: when the line is no longer there, the first equal line is
            // taken.
            if (at < 0 || at >= lines.size() || lines[at] != before)
                at = lines.indexOf(before);
            // An empty text would match the file's leading empty line, which is no record.
            if (before.isEmpty() || at < 0)
                return LineChangeOutcome::NotFound;
            if (after.isEmpty()) {
                lines.removeAt(at);
                return LineChangeOutcome::Changed;
            }
            // The line being changed is still in the list, so an unchanged record also ends as
            // Duplicate and the file is not rewritten.
            if (lines.contains(after))
                return LineChangeOutcome::Duplicate;
            lines[at] = after;
            return LineChangeOutcome::Changed;
        },
        beforeChange);
}

LineChangeResult InsertRecordLine(qsizetype index, const QString& line, const BeforeLineChange& beforeChange)
{
    return ChangeCatalogueLines(
        [&](QStringList& lines, qsizetype& at) {
            if (lines.contains(line))
                return LineChangeOutcome::Duplicate;
            // Line 0 is the empty line the layout begins with.
            at = std::clamp<qsizetype>(index, 1, lines.size());
            // With 3 lines, an index of 0 has become 1 and an index of 9 has become 3, which is
            // the end.
            lines.insert(at, line);
            return LineChangeOutcome::Changed;
        },
        beforeChange);
}

RecordsAppendResult AppendRecordLines(const QStringList& recordLines, const BeforeLineChange& beforeChange)
{
    QString duplicate;
    const LineChangeResult changed = ChangeCatalogueLines(
        [&](QStringList& lines, qsizetype& at) {
            at = lines.size();
            // Grows with each added line, so a record given twice in the same call is caught too.
            // With "a" in the file, adding "b", "b" stops at the second "b"; the half-extended
            // list is dropped and nothing is written.
            QSet<QString> present(lines.cbegin(), lines.cend());
            for (const QString& line : recordLines) {
                if (present.contains(line)) {
                    duplicate = line;
                    return LineChangeOutcome::Duplicate;
                }
                present.insert(line);
                lines.append(line);
            }
            return LineChangeOutcome::Changed;
        },
        beforeChange);
    return {changed.outcome, changed.failure, duplicate};
}

} // namespace kodrel
