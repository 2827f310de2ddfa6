#include "loans/loan_book.h"

#include "catalogue/catalogue.h"
#include "loans/loan_schema.h"
#include "loans/loan_sql.h"
#include "loans/person_names.h"
#include "platform/cp1251.h"
#include "platform/errors.h"
#include "platform/file_io.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <array>
#include <atomic>

namespace kodrel {

namespace {

// Local times of stored seconds, for many rows at once: the system's time
// zone is asked once per day (twice on a day whose offset changes, and then
// for each time of that day), not once per time.
class LocalTimes {
public:
    std::optional<QDateTime> of(const QVariant& value)
    {
        if (value.isNull())
            return std::nullopt;
        const qint64 seconds = value.toLongLong();
        const qint64 day = seconds >= 0 ? seconds / kDay : (seconds - kDay + 1) / kDay;
        auto offset = offsets_.constFind(day);
        if (offset == offsets_.constEnd()) {
            const int start = QDateTime::fromSecsSinceEpoch(day * kDay).offsetFromUtc();
            const int end = QDateTime::fromSecsSinceEpoch(day * kDay + kDay - 1).offsetFromUtc();
            offset = offsets_.insert(day, start == end ? std::optional<int>(start) : std::nullopt);
        }
        if (!offset->has_value())
            return QDateTime::fromSecsSinceEpoch(seconds);
        return QDateTime::fromSecsSinceEpoch(seconds, Qt::OffsetFromUTC, **offset);
    }

private:
    static constexpr qint64 kDay = qint64{24} * 60 * 60;
    QHash<qint64, std::optional<int>> offsets_;
};

QVariant NullableId(qint64 id)
{
    return id != 0 ? QVariant(id) : QVariant(QMetaType(QMetaType::LongLong));
}

// A line's 64-bit digest (FNV-1a over its UTF-16 code units) in two 32-bit
// halves, as loans.sqlite keeps it: stable across versions of the program.
struct LineDigest {
    qint64 low = 0;
    qint64 high = 0;
    // The two halves as one number again.
    quint64 key() const { return static_cast<quint64>(high) << 32 | static_cast<quint64>(low); }
};
constexpr quint64 kDigestStart = 14695981039346656037ULL;
constexpr quint64 kDigestFactor = 1099511628211ULL;
LineDigest DigestHalves(quint64 hash)
{
    return {static_cast<qint64>(hash & 0xFFFFFFFFU), static_cast<qint64>(hash >> 32)};
}
LineDigest DigestOf(const QString& line)
{
    quint64 hash = kDigestStart;
    for (const QChar c : line) {
        hash ^= c.unicode();
        hash *= kDigestFactor;
    }
    return DigestHalves(hash);
}
// The same digest of a line read as its Windows-1251 bytes.
LineDigest DigestOf(std::string_view line)
{
    static const std::array<char16_t, 256> units = [] {
        std::array<char16_t, 256> table{};
        for (int byte = 0; byte < 256; ++byte)
            table[static_cast<size_t>(byte)] = Cp1251Character(static_cast<unsigned char>(byte));
        return table;
    }();
    quint64 hash = kDigestStart;
    for (const char byte : line) {
        hash ^= units[static_cast<unsigned char>(byte)];
        hash *= kDigestFactor;
    }
    return DigestHalves(hash);
}

// The records among the lines as a multiset in brief: how many, and the
// sums of their digests' halves (what open_loans_digest keeps of the loans out).
struct RecordsDigest {
    qint64 count = 0;
    LineDigest sum;
    void add(const LineDigest& digest)
    {
        ++count;
        sum.low += digest.low;
        sum.high += digest.high;
    }
};

// The records of database.db (its lines with a field) as read at one
// moment: each one's digest in the file's order, read a piece at a time and
// never kept as text.
struct CatalogueRecords {
    std::vector<quint64> keys;
    RecordsDigest digest;
    fileio::FileStamp stamp;

    IoResult read()
    {
        keys.clear();
        digest = {};
        return ReadCatalogueByteLines(
            [this](std::string_view line) {
                if (!IsEmptyRecordBytes(line)) {
                    const LineDigest lineDigest = DigestOf(line);
                    keys.push_back(lineDigest.key());
                    digest.add(lineDigest);
                }
                return true;
            },
            &stamp);
    }

    // The lines of the records at these places (ascending) among the records,
    // read again; `sameFile` tells whether they came from the file read.
    IoResult linesAt(const std::vector<size_t>& places, QStringList& lines, bool& sameFile) const
    {
        lines.clear();
        size_t record = 0;
        auto wanted = places.begin();
        fileio::FileStamp now;
        const IoResult read = ReadCatalogueByteLines(
            [&](std::string_view line) {
                if (wanted == places.end())
                    return false;
                if (IsEmptyRecordBytes(line))
                    return true;
                if (record++ == *wanted) {
                    lines.append(
                        DecodeCp1251(QByteArrayView(line.data(), static_cast<qsizetype>(line.size()))));
                    ++wanted;
                }
                return true;
            },
            &now);
        sameFile = now == stamp && lines.size() == static_cast<qsizetype>(places.size());
        return read;
    }
};

// Looks people up by name (their own, or a spelling of someone merged into
// them) whatever its letter case, adding those the loan book does not know yet.
class PeopleIds {
public:
    explicit PeopleIds(const QSqlDatabase& database)
        : find_(database, QStringLiteral("SELECT id FROM people WHERE folded = ? "
                                         "UNION ALL SELECT person_id FROM people_names WHERE folded = ? "
                                         "LIMIT 1")),
          add_(database, QStringLiteral("INSERT INTO people (name, folded) VALUES (?, ?)"))
    {
    }
    // 0 when the lookup failed (failure() says why).
    qint64 idOf(const QString& name)
    {
        if (const auto known = ids_.constFind(name); known != ids_.constEnd())
            return *known;
        qint64 id = 0;
        const QString folded = FoldedName(name);
        if (!find_.run({folded, folded}))
            return 0;
        if (find_.next()) {
            id = find_.value(0).toLongLong();
        } else {
            if (!add_.run({name, folded}))
                return 0;
            id = add_.lastId();
        }
        find_.finish();
        ids_.insert(name, id);
        return id;
    }
    LoanResult failure() const { return !find_.failure().ok() ? find_.failure() : add_.failure(); }

private:
    Statement find_;
    Statement add_;
    QHash<QString, qint64> ids_;
};

// Calendar days from a time to a day; never below 0, so that a clock set
// back shows no days rather than days to come.
std::optional<int> DaysBetween(const std::optional<QDateTime>& from, QDate to)
{
    if (!from)
        return std::nullopt;
    return static_cast<int>(std::max<qint64>(0, from->date().daysTo(to)));
}

// The calendar day, in local time, of a time stored in seconds.
QDate LocalDayOf(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).date();
}

// Days past the due day on `day`; none when not past it.
std::optional<int> DaysPastDue(const std::optional<QDate>& dueOn, QDate day)
{
    if (!dueOn)
        return std::nullopt;
    const qint64 days = dueOn->daysTo(day);
    return days > 0 ? std::optional<int>(static_cast<int>(days)) : std::nullopt;
}

// The day a disc lent at `lentAt` (seconds) is due, as stored: a Julian day number.
qint64 DueDayOf(qint64 lentAt, int loanPeriodDays)
{
    return LocalDayOf(lentAt).addDays(loanPeriodDays).toJulianDay();
}

LoanResult ReadSettingsFrom(const QSqlDatabase& db, LoanSettings& settings)
{
    settings = {};
    Statement read(db, QStringLiteral("SELECT key, value FROM settings"));
    if (!read.run())
        return read.failure();
    while (read.next())
        ApplyStoredSetting(settings, read.value(0).toString(), read.value(1).toString());
    return read.failure();
}

const char* UndoActionName(UndoAction action)
{
    switch (action) {
    case UndoAction::Return:
        return "return";
    case UndoAction::Edit:
        return "edit";
    case UndoAction::Delete:
        return "delete";
    }
    return "";
}

UndoAction UndoActionOf(const QString& name)
{
    if (name == QLatin1StringView("edit"))
        return UndoAction::Edit;
    if (name == QLatin1StringView("delete"))
        return UndoAction::Delete;
    return UndoAction::Return;
}

// The columns the loan queries read, in this order. The record's "who" is
// its own text, from its line; the borrower is the person it is filed under.
const QString kLoanColumns = QStringLiteral(
    "SELECT l.id, l.title, l.taken, l.record_line, l.kind, l.lent_at, l.due_on, l.returned_at, l.note, "
    "p.id, p.name, l.disc_id FROM loans l JOIN people p ON p.id = l.person_id ");

// Which loans a list reads: a condition on the loans (l) with its values, the
// order, and at most how many (0: all).
struct LoanQuery {
    QString condition;
    QVariantList values;
    QString order;
    int limit = 0;
};

// The list is made its full size first: a hundred thousand rows grown step
// by step would be copied over and over.
LoanResult ReadLoans(const QSqlDatabase& db, const LoanQuery& wanted, const QDateTime& now,
                     QList<LoanRow>& rows)
{
    rows.clear();
    if (wanted.limit > 0) {
        rows.reserve(wanted.limit);
    } else {
        Statement count(db, QStringLiteral("SELECT COUNT(*) FROM loans l WHERE ") + wanted.condition);
        if (!count.run(wanted.values))
            return count.failure();
        if (count.next())
            rows.reserve(count.value(0).toLongLong());
    }
    Statement query(db, kLoanColumns + QStringLiteral("WHERE ") + wanted.condition +
                            QStringLiteral(" ORDER BY ") + wanted.order +
                            (wanted.limit > 0 ? QStringLiteral(" LIMIT %1").arg(wanted.limit) : QString()));
    if (!query.run(wanted.values))
        return query.failure();
    const QDate today = now.toLocalTime().date();
    LocalTimes times;
    while (query.next()) {
        LoanRow row;
        row.id = query.value(0).toLongLong();
        row.record = {query.value(1).toString(), query.value(2).toString(),
                      FieldOf(query.value(3).toString(), RecordField::TakenBy), query.value(4).toString()};
        row.lentAt = times.of(query.value(5));
        if (const QVariant due = query.value(6); !due.isNull())
            row.dueOn = QDate::fromJulianDay(due.toLongLong());
        row.returnedAt = times.of(query.value(7));
        const QDate until = row.returnedAt ? row.returnedAt->date() : today;
        row.daysOut = DaysBetween(row.lentAt, until);
        row.daysOverdue = DaysPastDue(row.dueOn, until);
        row.note = query.value(8).toString();
        row.personId = query.value(9).toLongLong();
        row.person = query.value(10).toString();
        row.discId = query.value(11).toLongLong();
        rows.append(std::move(row));
    }
    return query.failure();
}

} // namespace

// A change of database.db together with the loan book's part of it.
struct LoanBook::CatalogueChange {
    qint64 loanId = 0;
    qsizetype lineIndex = 0;
    QString removedLine;     // empty: nothing is removed
    QString addedLine;       // empty: nothing is added
    bool closesLoan = false; // else the loan is out holding addedLine (when given)
    QString undoAction;      // the undo step it leaves; empty for an undo, which uses the step up
};

struct LoanBook::Loan {
    QString line;
    bool out = false;
};

LoanRecord LoanRecord::Of(const QString& recordLine)
{
    return {FieldOf(recordLine, RecordField::Title), FieldOf(recordLine, RecordField::Taken),
            FieldOf(recordLine, RecordField::TakenBy), FieldOf(recordLine, RecordField::Kind)};
}

QString LoanRecord::line() const
{
    return JoinRecord(title, taken, who, kind);
}

RecordCheckResult CheckRecord(const LoanRecord& record)
{
    const std::pair<RecordField, const QString*> fields[] = {{RecordField::Title, &record.title},
                                                             {RecordField::Taken, &record.taken},
                                                             {RecordField::TakenBy, &record.who}};
    for (const auto& [field, text] : fields) {
        if (text->isEmpty())
            return {RecordCheck::EmptyField, field};
        switch (FieldProblemOf(*text)) {
        case FieldProblem::None:
            break;
        case FieldProblem::LineBreak:
            return {RecordCheck::LineBreak, field};
        case FieldProblem::Colon:
            return {RecordCheck::Colon, field};
        case FieldProblem::NotInCodePage:
            return {RecordCheck::NotInCodePage, field};
        }
    }
    if (record.kind != QLatin1StringView("CD") && record.kind != QLatin1StringView("DVD"))
        return {RecordCheck::UnknownKind, RecordField::Kind};
    return {};
}

LoanBook::LoanBook(LoanBookOptions options) : options_(std::move(options))
{
    if (connection_.Open(options_.path, options_.busyTimeoutMilliseconds).ok() && !connection_.readOnly())
        FinishPendingChanges();
}

LoanBook::~LoanBook() = default;

QSqlDatabase LoanBook::database() const
{
    return connection_.database();
}

QDateTime LoanBook::now() const
{
    return options_.now ? options_.now() : QDateTime::currentDateTime();
}

void LoanBook::step(ChangeStep reached) const
{
    if (stepObserver_)
        stepObserver_(reached);
}

LoanResult LoanBook::Writable() const
{
    return connection_.Writable();
}

// A change recorded but not cleared was cut short, or is under way in another
// copy. Its intent is recorded under database.db's lock, so taking that lock
// here waits for a change under way to be written; database.db then tells how
// far it came: when it holds fewer copies of the removed line, or more of the
// added one, than before the change, the file was rewritten and the loan
// book's part is finished now; otherwise the change is dropped.
void LoanBook::FinishPendingChanges()
{
    {
        Statement pending(database(), QStringLiteral("SELECT COUNT(*) FROM pending_changes"));
        if (!pending.run() || !pending.next() || pending.value(0).toLongLong() == 0)
            return;
    }
    TakeTextLines(
        kCatalogueFileName, kCatalogueSizeLimit, connection_.path(), [this](const QStringList& lines) {
            struct Pending {
                qint64 id;
                CatalogueChange change;
                qint64 madeAt;
                bool happened;
            };
            QList<Pending> found;
            {
                Statement pending(
                    database(),
                    QStringLiteral("SELECT id, loan_id, line_index, removed_line, added_line, closes_loan, "
                                   "undo_action, made_at, removed_copies, added_copies "
                                   "FROM pending_changes ORDER BY id"));
                if (!pending.run())
                    return IoResult{};
                while (pending.next()) {
                    const CatalogueChange change{pending.value(1).toLongLong(), pending.value(2).toLongLong(),
                                                 pending.value(3).toString(),   pending.value(4).toString(),
                                                 pending.value(5).toBool(),     pending.value(6).toString()};
                    const bool happened = (!change.removedLine.isEmpty() &&
                                           lines.count(change.removedLine) < pending.value(8).toLongLong()) ||
                                          (!change.addedLine.isEmpty() &&
                                           lines.count(change.addedLine) > pending.value(9).toLongLong());
                    found.append(
                        {pending.value(0).toLongLong(), change, pending.value(7).toLongLong(), happened});
                }
            }
            for (const Pending& each : found) {
                if (each.happened)
                    FinishChange(each.change, each.madeAt, each.id);
                else
                    DropIntent(each.id);
            }
            return IoResult{};
        });
}

LoanResult LoanBook::LoadLoan(qint64 loanId, Loan& loan)
{
    Statement find(database(),
                   QStringLiteral("SELECT record_line, returned_at IS NULL FROM loans WHERE id = ?"));
    if (!find.run({loanId}))
        return find.failure();
    if (!find.next())
        return {LoanProblem::NoSuchLoan, {}};
    loan = {find.value(0).toString(), find.value(1).toBool()};
    return {};
}

LoanResult LoanBook::Reconcile()
{
    if (LoanResult writable = Writable(); !writable.ok())
        return writable;
    // Nothing to do while neither file has changed since both were last found in step.
    if (inStep_) {
        fileio::FileStamp now;
        if (StampOfFile(kCatalogueFileName, now).ok() && now == inStep_->catalogue &&
            connection_.Moment() == inStep_->moment)
            return {};
    }
    inStep_.reset();
    // Read before the loans out's digest: a write after it is seen next time.
    const std::optional<ChangeMoment> moment = connection_.Moment();
    CatalogueRecords catalogue;
    if (const IoResult read = catalogue.read(); !read.ok())
        return {LoanProblem::CatalogueUnreadable, UnreadableCatalogueText(read)};
    {
        const RecordsDigest& records = catalogue.digest;
        Statement open(database(), QStringLiteral("SELECT loans, low, high FROM open_loans_digest"));
        if (!open.run())
            return open.failure();
        if (open.next() && open.value(0).toLongLong() == records.count &&
            open.value(1).toLongLong() == records.sum.low && open.value(2).toLongLong() == records.sum.high) {
            if (moment)
                inStep_ = InStep{catalogue.stamp, *moment};
            return {};
        }
    }

    FinishPendingChanges();
    // The loans out after the change, and the loan book as its commit leaves it.
    OpenLoans stillOpen;
    std::ptrdiff_t kept = 0;
    std::optional<ChangeMoment> committedMoment;
    LoanResult written = connection_.Write(
        [&](Writing& writing) -> LoanResult {
            const QSqlDatabase& db = writing.db;
            {
                // A change started meanwhile settles its own loan; the next reconcile does the rest.
                Statement pending(db, QStringLiteral("SELECT COUNT(*) FROM pending_changes"));
                if (!pending.run() || !pending.next())
                    return pending.failure();
                if (pending.value(0).toLongLong() > 0) {
                    writing.keepNothing();
                    return {};
                }
            }
            // The records must be as they are under the write lock: lines read before
            // another copy stored a record and stamped its loan must not close that
            // loan. They are read again unless the file is as it was read above.
            fileio::FileStamp stamp;
            if (!StampOfFile(kCatalogueFileName, stamp).ok() || stamp != catalogue.stamp || !stamp.exists) {
                if (const IoResult read = catalogue.read(); !read.ok())
                    return {LoanProblem::CatalogueUnreadable, UnreadableCatalogueText(read)};
            }
            // Records and loans are matched by their lines' 64-bit digests, which
            // the loans keep beside their lines: comparing 10,000 numbers costs a
            // fraction of reading and comparing 10,000 lines. Two different lines
            // under one digest would be taken for one; with 10,000 records and 10,000
            // loans that is a chance of about one in 10^11 per reconcile.
            const std::vector<quint64>& current = catalogue.keys;

            // The loans out by digest, oldest first: what this connection kept of
            // them after its last reconcile when nothing has written the file since,
            // else read from it.
            OpenLoans open;
            if (!TakeKeptOpenLoans(open)) {
                Statement read(
                    db,
                    QStringLiteral("SELECT id, line_low, line_high FROM loans WHERE returned_at IS NULL"));
                if (!read.run())
                    return read.failure();
                while (read.next())
                    open.push_back({LineDigest{read.value(1).toLongLong(), read.value(2).toLongLong()}.key(),
                                    read.value(0).toLongLong()});
                std::sort(open.begin(), open.end());
            }
            // Each record keeps the oldest loan out under its line; the loans left
            // over lost their records, the records left over get loans. The records
            // sorted by digest (in the file's order under one digest) are walked
            // beside the loans: at 300,000 records a search of the loans for each
            // record, waiting on memory at every step, was a third of the reconcile.
            std::vector<std::pair<quint64, size_t>> recordsByDigest(current.size());
            for (size_t i = 0; i < current.size(); ++i)
                recordsByDigest[i] = {current[i], i};
            std::sort(recordsByDigest.begin(), recordsByDigest.end());
            std::vector<bool> taken(open.size(), false);
            std::vector<size_t> withoutLoan;
            size_t loan = 0;
            for (const auto& [key, index] : recordsByDigest) {
                while (loan < open.size() && open[loan].digest < key)
                    ++loan;
                if (loan < open.size() && open[loan].digest == key)
                    taken[loan++] = true;
                else
                    withoutLoan.push_back(index);
            }
            std::sort(withoutLoan.begin(), withoutLoan.end()); // in the file's order
            const qint64 returnedAt = now().toSecsSinceEpoch();
            Statement close(db, QStringLiteral("UPDATE loans SET returned_at = ? WHERE id = ?"));
            // in the order of `open`
            stillOpen.reserve(open.size() + withoutLoan.size());
            for (size_t i = 0; i < open.size(); ++i) {
                if (taken[i])
                    stillOpen.push_back(open[i]);
                else if (!close.run({returnedAt, open[i].id}))
                    return close.failure();
            }
            kept = static_cast<std::ptrdiff_t>(stillOpen.size());
            PeopleIds people(db);
            Statement add(db,
                          QStringLiteral(
                              "INSERT INTO loans (record_line, line_low, line_high, title, taken, person_id, "
                              "kind) VALUES (?, ?, ?, ?, ?, ?, ?)"));
            QStringList newLines;
            bool sameFile = false;
            if (const IoResult read = catalogue.linesAt(withoutLoan, newLines, sameFile); !read.ok())
                return {LoanProblem::CatalogueUnreadable, UnreadableCatalogueText(read)};
            if (!sameFile) { // changed meanwhile: the next reconcile takes it as it is then
                writing.keepNothing();
                return {};
            }
            for (qsizetype n = 0; n < newLines.size(); ++n) { // in the file's order
                const QString& line = newLines[n];
                const LineDigest digest = DigestHalves(current[withoutLoan[static_cast<size_t>(n)]]);
                const LoanRecord fields = LoanRecord::Of(line);
                const qint64 person = people.idOf(fields.who);
                if (person == 0)
                    return people.failure();
                if (!add.run(
                        {line, digest.low, digest.high, fields.title, fields.taken, person, fields.kind}))
                    return add.failure();
                stillOpen.push_back({digest.key(), add.lastId()});
            }
            // The open loans are the records now; their digest is set from them, so
            // that a digest gone wrong in any way is put right here.
            const RecordsDigest& records = catalogue.digest;
            Statement digest(db, QStringLiteral("UPDATE open_loans_digest SET loans = ?, low = ?, high = ?"));
            if (!digest.run({records.count, records.sum.low, records.sum.high}))
                return digest.failure();
            // Nobody else writes the file while the transaction holds its write lock.
            committedMoment = connection_.Moment();
            return {};
        },
        // A reconcile lost with the machine's power is made again by the next one.
        Durability::MadeAgainWhenLost);
    if (written.ok() && committedMoment) {
        // The few new loans merged into the order of those kept.
        std::sort(stillOpen.begin() + kept, stillOpen.end());
        std::inplace_merge(stillOpen.begin(), stillOpen.begin() + kept, stillOpen.end());
        keptOpenLoans_ =
            std::make_unique<KeptOpenLoans>(KeptOpenLoans{std::move(stillOpen), *committedMoment});
        inStep_ = InStep{catalogue.stamp, *committedMoment};
    }
    return written;
}

bool LoanBook::TakeKeptOpenLoans(OpenLoans& loans)
{
    std::unique_ptr<KeptOpenLoans> kept = std::move(keptOpenLoans_);
    const std::optional<ChangeMoment> moment = connection_.Moment();
    if (!kept || !moment || *moment != kept->moment)
        return false;
    loans = std::move(kept->loans);
    return true;
}

LoanResult LoanBook::StampStored(const QString& recordLine)
{
    return StampStored(recordLine, LentAs{});
}

LoanResult LoanBook::StampStored(const QString& recordLine, const LentAs& as)
{
    return connection_.Write([&](Writing& writing) -> LoanResult {
        const QSqlDatabase& db = writing.db;
        const qint64 storedAt = now().toSecsSinceEpoch();
        const qint64 at = as.lentAt ? as.lentAt->toSecsSinceEpoch() : storedAt;
        LoanSettings settings;
        if (LoanResult read = ReadSettingsFrom(db, settings); !read.ok())
            return read;
        const qint64 dueOn = as.dueOn ? as.dueOn->toJulianDay() : DueDayOf(at, settings.loanPeriodDays);

        qint64 stamped = 0;
        QList<qint64> stale;
        {
            Statement open(db,
                           QStringLiteral("SELECT id, lent_at IS NULL FROM loans "
                                          "WHERE returned_at IS NULL AND record_line = ? ORDER BY id DESC"));
            if (!open.run({recordLine}))
                return open.failure();
            while (open.next()) {
                const qint64 id = open.value(0).toLongLong();
                if (stamped == 0 && open.value(1).toBool())
                    stamped = id;
                else
                    stale.append(id);
            }
        }
        Statement close(db, QStringLiteral("UPDATE loans SET returned_at = ? WHERE id = ?"));
        for (const qint64 id : stale) {
            if (!close.run({storedAt, id}))
                return close.failure();
        }
        if (stamped != 0) {
            Statement stamp(db, QStringLiteral("UPDATE loans SET lent_at = ?, due_on = ?, "
                                               "note = CASE WHEN ? = '' THEN note ELSE ? END, "
                                               "disc_id = COALESCE(?, disc_id) WHERE id = ?"));
            if (!stamp.run({at, dueOn, as.note, as.note, NullableId(as.discId), stamped}))
                return stamp.failure();
        } else {
            const LoanRecord fields = LoanRecord::Of(recordLine);
            PeopleIds people(db);
            const qint64 person = people.idOf(fields.who);
            if (person == 0)
                return people.failure();
            Statement add(
                db, QStringLiteral(
                        "INSERT INTO loans (record_line, line_low, line_high, title, taken, person_id, kind, "
                        "lent_at, due_on, note, disc_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
            const LineDigest digest = DigestOf(recordLine);
            if (!add.run({recordLine, digest.low, digest.high, fields.title, fields.taken, person,
                          fields.kind, at, dueOn, as.note, NullableId(as.discId)}))
                return add.failure();
        }
        return {};
    });
}

LoanResult LoanBook::Return(qint64 loanId)
{
    if (LoanResult writable = Writable(); !writable.ok())
        return writable;
    Loan loan;
    if (LoanResult found = LoadLoan(loanId, loan); !found.ok())
        return found;
    if (!loan.out)
        return {LoanProblem::NotOut, {}};
    CatalogueChange change;
    change.loanId = loanId;
    change.removedLine = loan.line;
    change.closesLoan = true;
    change.undoAction = QString::fromLatin1(UndoActionName(UndoAction::Return));
    return ApplyChange(change);
}

LoanResult LoanBook::Edit(qint64 loanId, const LoanRecord& record)
{
    if (LoanResult writable = Writable(); !writable.ok())
        return writable;
    if (const RecordCheckResult check = CheckRecord(record); !check.ok())
        return {LoanProblem::RecordRefused, {}, check};
    Loan loan;
    if (LoanResult found = LoadLoan(loanId, loan); !found.ok())
        return found;
    if (!loan.out)
        return {LoanProblem::NotOut, {}};
    if (record.line() == loan.line)
        return {};
    CatalogueChange change;
    change.loanId = loanId;
    change.removedLine = loan.line;
    change.addedLine = record.line();
    change.undoAction = QString::fromLatin1(UndoActionName(UndoAction::Edit));
    return ApplyChange(change);
}

LoanResult LoanBook::SetNote(qint64 loanId, const QString& note)
{
    return connection_.Write([&](Writing& writing) -> LoanResult {
        const QSqlDatabase& db = writing.db;
        Statement set(db, QStringLiteral("UPDATE loans SET note = ? WHERE id = ?"));
        if (!set.run({note, loanId}))
            return set.failure();
        if (set.rowsAffected() == 0)
            return {LoanProblem::NoSuchLoan, {}};
        return {};
    });
}

LoanResult LoanBook::NoteDeleting(qsizetype lineIndex, const QString& recordLine)
{
    if (LoanResult writable = Writable(); !writable.ok())
        return writable;
    if (LoanResult backedUp = BackUp(); !backedUp.ok())
        return backedUp;
    std::optional<ChangeMoment> before;
    std::optional<ChangeMoment> after;
    LoanResult written = connection_.Write([&](Writing& writing) -> LoanResult {
        const QSqlDatabase& db = writing.db;
        before = connection_.Moment(); // nobody else writes under the lock
        qint64 loanId = 0;
        {
            Statement open(
                db, QStringLiteral("SELECT id FROM loans WHERE returned_at IS NULL AND record_line = ? "
                                   "ORDER BY id LIMIT 1"));
            if (!open.run({recordLine}))
                return open.failure();
            if (open.next())
                loanId = open.value(0).toLongLong();
        }
        Statement forget(db, QStringLiteral("DELETE FROM undo_steps"));
        Statement keep(
            db,
            QStringLiteral("INSERT INTO undo_steps (action, loan_id, line_index, line_before, line_after) "
                           "VALUES ('delete', ?, ?, ?, '')"));
        if (!forget.run())
            return forget.failure();
        if (!keep.run({NullableId(loanId), lineIndex, recordLine}))
            return keep.failure();
        after = connection_.Moment();
        return {};
    });
    if (written.ok())
        KeepOpenLoansTrue(before, after);
    return written;
}

// After a change that left every loan as it was: what the last reconcile
// kept of the loans out stays true when nothing else was written since it.
void LoanBook::KeepOpenLoansTrue(const std::optional<ChangeMoment>& before,
                                 const std::optional<ChangeMoment>& after)
{
    if (keptOpenLoans_ && before && after && keptOpenLoans_->moment == *before)
        keptOpenLoans_->moment = *after;
}

LoanResult LoanBook::LastUndo(std::optional<UndoStep>& step)
{
    step.reset();
    if (!state().ok())
        return state();
    Statement last(database(),
                   QStringLiteral("SELECT action, loan_id, line_before, line_after FROM undo_steps "
                                  "ORDER BY id DESC LIMIT 1"));
    if (!last.run())
        return last.failure();
    if (last.next())
        step = UndoStep{UndoActionOf(last.value(0).toString()), last.value(1).toLongLong(),
                        last.value(2).toString(), last.value(3).toString()};
    return {};
}

LoanResult LoanBook::Undo()
{
    if (LoanResult writable = Writable(); !writable.ok())
        return writable;
    CatalogueChange change;
    QString action;
    {
        Statement last(database(),
                       QStringLiteral("SELECT action, loan_id, line_index, line_before, line_after "
                                      "FROM undo_steps ORDER BY id DESC LIMIT 1"));
        if (!last.run())
            return last.failure();
        if (!last.next())
            return {LoanProblem::NothingToUndo, {}};
        action = last.value(0).toString();
        change.loanId = last.value(1).toLongLong();
        change.lineIndex = last.value(2).toLongLong();
        change.addedLine = last.value(3).toString();
        change.removedLine = last.value(4).toString();
    }
    if (UndoActionOf(action) != UndoAction::Edit && change.loanId != 0) {
        // A loan out again (or never closed: the deletion failed) has nothing to take back.
        Loan loan;
        if (LoanResult found = LoadLoan(change.loanId, loan); !found.ok())
            return found.problem == LoanProblem::NoSuchLoan ? LoanResult{LoanProblem::NothingToUndo, {}}
                                                            : found;
        if (loan.out)
            return {LoanProblem::NothingToUndo, {}};
    }
    LoanResult undone = ApplyChange(change);
    if (undone.problem == LoanProblem::RecordRefused && UndoActionOf(action) != UndoAction::Edit)
        return {LoanProblem::NothingToUndo, {}}; // the record is in database.db already
    return undone;
}

// The order that makes a change of database.db and of the loan book safe
// against the process ending anywhere: both files are backed up; under
// database.db's lock the intent is recorded (one transaction) and the file
// replaced; then the loan book's part is done and the intent cleared (one
// transaction).
LoanResult LoanBook::ApplyChange(CatalogueChange change)
{
    QStringList lines;
    if (const IoResult read = ReadCatalogueLines(lines); !read.ok())
        return {LoanProblem::CatalogueUnreadable, UnreadableCatalogueText(read)};
    const bool removes = !change.removedLine.isEmpty();
    if (removes && !lines.contains(change.removedLine)) {
        if (!change.closesLoan)
            return {LoanProblem::RecordMissing};
        change.lineIndex = lines.size(); // gone already: an undo puts it at the end
        return FinishChange(change, now().toSecsSinceEpoch(), 0);
    }
    if (removes)
        change.lineIndex = lines.indexOf(change.removedLine);
    if (LoanResult backedUp = BackUp(); !backedUp.ok())
        return backedUp;

    qint64 intent = 0;
    qint64 madeAt = 0;
    LoanResult recorded;
    const BeforeLineChange recordIntent = [&](const QStringList& currentLines, qsizetype index) {
        change.lineIndex = index;
        madeAt = now().toSecsSinceEpoch();
        recorded = RecordIntent(change, currentLines, madeAt, intent);
        if (!recorded.ok())
            return false;
        step(ChangeStep::IntentRecorded);
        return true;
    };
    const LineChangeResult changed =
        removes ? ChangeRecordLine(change.lineIndex, change.removedLine, change.addedLine, recordIntent)
                : InsertRecordLine(change.lineIndex, change.addedLine, recordIntent);

    switch (changed.outcome) {
    case LineChangeOutcome::Changed:
        break;
    case LineChangeOutcome::NotFound:
        if (change.closesLoan) // the record left database.db meanwhile all the same
            return FinishChange(change, now().toSecsSinceEpoch(), 0);
        return {LoanProblem::RecordMissing};
    case LineChangeOutcome::Duplicate:
        return {LoanProblem::RecordRefused, {}, {RecordCheck::Duplicate, RecordField::Title}};
    case LineChangeOutcome::Cancelled:
        return recorded;
    case LineChangeOutcome::Failed:
        if (intent != 0)
            DropIntent(intent);
        return {LoanProblem::CatalogueUnchanged,
                QString::fromStdString(EInOutError::textFor(changed.failure.code))};
    }
    step(ChangeStep::CatalogueChanged);
    LoanResult finished = FinishChange(change, madeAt, intent);
    if (finished.ok())
        step(ChangeStep::Finished);
    return finished;
}

LoanResult LoanBook::RecordIntent(const CatalogueChange& change, const QStringList& lines, qint64 madeAt,
                                  qint64& intentId)
{
    return connection_.Write([&](Writing& writing) -> LoanResult {
        const QSqlDatabase& db = writing.db;
        Statement record(
            db, QStringLiteral("INSERT INTO pending_changes (loan_id, line_index, removed_line, added_line, "
                               "removed_copies, added_copies, closes_loan, undo_action, made_at) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        if (!record.run({NullableId(change.loanId), change.lineIndex, change.removedLine, change.addedLine,
                         change.removedLine.isEmpty() ? 0 : lines.count(change.removedLine),
                         change.addedLine.isEmpty() ? 0 : lines.count(change.addedLine), change.closesLoan,
                         change.undoAction, madeAt}))
            return record.failure();
        intentId = record.lastId();
        return {};
    });
}

LoanResult LoanBook::DropIntent(qint64 intentId)
{
    return connection_.Write([&](Writing& writing) -> LoanResult {
        const QSqlDatabase& db = writing.db;
        Statement drop(db, QStringLiteral("DELETE FROM pending_changes WHERE id = ?"));
        if (!drop.run({intentId}))
            return drop.failure();
        return {};
    });
}

// The loan book's part of a change whose file part is done, with its intent
// (when there is one) cleared in the same transaction.
LoanResult LoanBook::FinishChange(const CatalogueChange& change, qint64 madeAt, qint64 intentId)
{
    return connection_.Write([&](Writing& writing) -> LoanResult {
        const QSqlDatabase& db = writing.db;
        if (intentId != 0) {
            Statement intent(db, QStringLiteral("DELETE FROM pending_changes WHERE id = ?"));
            if (!intent.run({intentId}))
                return intent.failure();
            if (intent.rowsAffected() == 0)
                return {}; // another copy finished it meanwhile
        }
        if (change.loanId != 0 && change.closesLoan) {
            Statement close(
                db, QStringLiteral("UPDATE loans SET returned_at = ? WHERE id = ? AND returned_at IS NULL"));
            if (!close.run({madeAt, change.loanId}))
                return close.failure();
        } else if (change.loanId != 0 && !change.addedLine.isEmpty()) {
            const LoanRecord fields = LoanRecord::Of(change.addedLine);
            PeopleIds people(db);
            const qint64 person = people.idOf(fields.who);
            if (person == 0)
                return people.failure();
            Statement reopen(
                db,
                QStringLiteral(
                    "UPDATE loans SET record_line = ?, line_low = ?, line_high = ?, title = ?, taken = ?, "
                    "person_id = ?, kind = ?, returned_at = NULL WHERE id = ?"));
            const LineDigest digest = DigestOf(change.addedLine);
            if (!reopen.run({change.addedLine, digest.low, digest.high, fields.title, fields.taken, person,
                             fields.kind, change.loanId}))
                return reopen.failure();
        }
        Statement forget(db, QStringLiteral("DELETE FROM undo_steps"));
        if (!forget.run())
            return forget.failure();
        if (!change.undoAction.isEmpty()) {
            Statement keep(db,
                           QStringLiteral("INSERT INTO undo_steps (action, loan_id, line_index, line_before, "
                                          "line_after) VALUES (?, ?, ?, ?, ?)"));
            if (!keep.run({change.undoAction, NullableId(change.loanId), change.lineIndex, change.removedLine,
                           change.addedLine}))
                return keep.failure();
        }
        return {};
    });
}

LoanResult LoanBook::LoansOut(QList<LoanRow>& rows)
{
    if (!state().ok())
        return state();
    return ReadLoans(database(),
                     {.condition = QStringLiteral("l.returned_at IS NULL"),
                      .values = {},
                      .order = QStringLiteral("l.id"),
                      .limit = 0},
                     now(), rows);
}

// Latest return first; loans returned at one second by their number, so that
// a page can start right after the last loan of the one before (the index of
// the returns keeps them in this order).
const QString kReturnedOrder = QStringLiteral("l.returned_at DESC, l.id DESC");

LoanResult LoanBook::ReturnedLoans(QList<LoanRow>& rows)
{
    if (!state().ok())
        return state();
    return ReadLoans(database(),
                     {.condition = QStringLiteral("l.returned_at IS NOT NULL"),
                      .values = {},
                      .order = kReturnedOrder,
                      .limit = 0},
                     now(), rows);
}

LoanResult LoanBook::ReturnedLoansAfter(const LoanRow* after, int limit, QList<LoanRow>& rows)
{
    rows.clear();
    if (!state().ok())
        return state();
    LoanQuery wanted{.condition = QStringLiteral("l.returned_at IS NOT NULL"),
                     .values = {},
                     .order = kReturnedOrder,
                     .limit = limit};
    if (after && after->returnedAt) {
        // As a row value, so that SQLite walks the index of the returns from
        // there rather than sorting every earlier return again.
        wanted.condition += QStringLiteral(" AND (l.returned_at, l.id) < (?, ?)");
        wanted.values = {after->returnedAt->toSecsSinceEpoch(), after->id};
    }
    return ReadLoans(database(), wanted, now(), rows);
}

LoanResult LoanBook::LoansOf(qint64 personId, QList<LoanRow>& rows)
{
    rows.clear();
    if (!state().ok())
        return state();
    return ReadLoans(database(),
                     {.condition = QStringLiteral("l.person_id = ?"),
                      .values = {personId},
                      .order = QStringLiteral("l.returned_at IS NOT NULL, l.returned_at DESC, "
                                              "CASE WHEN l.returned_at IS NULL THEN l.id ELSE -l.id END"),
                      .limit = 0},
                     now(), rows);
}

LoanResult LoanBook::People(QList<PersonRow>& rows)
{
    rows.clear();
    if (!state().ok())
        return state();
    Statement query(database(),
                    QStringLiteral("SELECT p.id, p.name, COUNT(l.id) - COUNT(l.returned_at), COUNT(l.id), "
                                   "p.phone, p.email, p.note "
                                   "FROM people p LEFT JOIN loans l ON l.person_id = p.id "
                                   "GROUP BY p.id HAVING COUNT(l.id) > 0 ORDER BY p.name"));
    if (!query.run())
        return query.failure();
    while (query.next())
        rows.append({query.value(0).toLongLong(), query.value(1).toString(), query.value(2).toInt(),
                     query.value(3).toInt(), query.value(4).toString(), query.value(5).toString(),
                     query.value(6).toString()});
    return query.failure();
}

LoanResult LoanBook::OverdueLoans(QList<LoanRow>& rows)
{
    if (!state().ok())
        return state();
    const QDateTime at = now();
    return ReadLoans(database(),
                     {.condition = QStringLiteral("l.returned_at IS NULL AND l.due_on < ?"),
                      .values = {at.toLocalTime().date().toJulianDay()},
                      .order = QStringLiteral("l.due_on, l.id"),
                      .limit = 0},
                     at, rows);
}

LoanResult LoanBook::Extend(qint64 loanId, QDate newDue)
{
    if (LoanResult writable = Writable(); !writable.ok())
        return writable;
    if (!newDue.isValid())
        return {LoanProblem::NoDueDate};
    return connection_.Write([&](Writing& writing) -> LoanResult {
        const QSqlDatabase& db = writing.db;
        {
            Statement find(db, QStringLiteral("SELECT lent_at, returned_at IS NULL FROM loans WHERE id = ?"));
            if (!find.run({loanId}))
                return find.failure();
            if (!find.next())
                return {LoanProblem::NoSuchLoan};
            if (!find.value(1).toBool())
                return {LoanProblem::NotOut};
            if (const QVariant lentAt = find.value(0); !lentAt.isNull()) {
                const QDate lentOn = LocalDayOf(lentAt.toLongLong());
                if (newDue < lentOn)
                    return {LoanProblem::DueBeforeLending, lentOn.toString(QStringLiteral("dd.MM.yyyy"))};
            }
        }
        Statement extend(db, QStringLiteral("UPDATE loans SET due_on = ? WHERE id = ?"));
        if (!extend.run({newDue.toJulianDay(), loanId}))
            return extend.failure();
        return {};
    });
}

namespace {

// One @ with text on both sides, and no blanks.
bool LooksLikeEmail(const QString& address)
{
    const qsizetype at = address.indexOf(u'@');
    if (at <= 0 || at == address.size() - 1 || address.indexOf(u'@', at + 1) >= 0)
        return false;
    return std::none_of(address.begin(), address.end(), [](QChar c) { return c.isSpace(); });
}

bool PersonExists(const QSqlDatabase& db, qint64 personId, LoanResult& failure)
{
    Statement find(db, QStringLiteral("SELECT 1 FROM people WHERE id = ?"));
    if (!find.run({personId})) {
        failure = find.failure();
        return false;
    }
    return find.next();
}

} // namespace

LoanResult LoanBook::SetContacts(qint64 personId, const QString& phone, const QString& email,
                                 const QString& note)
{
    if (LoanResult writable = Writable(); !writable.ok())
        return writable;
    const QString address = email.trimmed();
    if (!address.isEmpty() && !LooksLikeEmail(address))
        return {LoanProblem::EmailRefused, address};
    return connection_.Write([&](Writing& writing) -> LoanResult {
        const QSqlDatabase& db = writing.db;
        Statement set(db, QStringLiteral("UPDATE people SET phone = ?, email = ?, note = ? WHERE id = ?"));
        if (!set.run({phone.trimmed(), address, note, personId}))
            return set.failure();
        if (set.rowsAffected() == 0)
            return {LoanProblem::NoSuchPerson};
        return {};
    });
}

LoanResult LoanBook::MergePeople(qint64 fromId, qint64 intoId)
{
    if (LoanResult writable = Writable(); !writable.ok())
        return writable;
    if (fromId == intoId)
        return {LoanProblem::SamePerson};
    return connection_.Write([&](Writing& writing) -> LoanResult {
        const QSqlDatabase& db = writing.db;
        for (const qint64 id : {fromId, intoId}) {
            LoanResult failure;
            if (!PersonExists(db, id, failure))
                return failure.ok() ? LoanResult{LoanProblem::NoSuchPerson} : failure;
        }
        return MergePersonInto(db, fromId, intoId);
    });
}

LoanResult LoanBook::PersonNames(QStringList& names)
{
    names.clear();
    if (!state().ok())
        return state();
    // A spelling merged into another person is never offered again.
    Statement query(database(), QStringLiteral("SELECT name FROM people"));
    if (!query.run())
        return query.failure();
    while (query.next())
        names.append(query.value(0).toString());
    if (!query.failure().ok())
        return query.failure();
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int folded = a.compare(b, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a < b;
    });
    const auto sameName = [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) == 0;
    };
    names.erase(std::unique(names.begin(), names.end(), sameName), names.end());
    return {};
}

LoanResult LoanBook::ReadSettings(LoanSettings& settings)
{
    settings = {};
    if (!state().ok())
        return state();
    return ReadSettingsFrom(database(), settings);
}

LoanResult LoanBook::WriteSettings(const LoanSettings& settings)
{
    if (LoanResult writable = Writable(); !writable.ok())
        return writable;
    if (settings.loanPeriodDays < kMinLoanPeriodDays || settings.loanPeriodDays > kMaxLoanPeriodDays)
        return {LoanProblem::LoanPeriodOutOfRange};
    if (settings.reminderHour < 0 || settings.reminderHour > 23)
        return {LoanProblem::ReminderHourOutOfRange};
    return connection_.Write([&](Writing& writing) -> LoanResult {
        const QSqlDatabase& db = writing.db;
        using namespace setting_keys;
        const std::pair<const char*, QString> values[] = {
            {kLoanPeriodDays, QString::number(settings.loanPeriodDays)},
            {kRemindersOn, QString::number(settings.remindersOn ? 1 : 0)},
            {kReminderHour, QString::number(settings.reminderHour)},
            {kReminderSubject, settings.reminderSubject},
            {kReminderBody, settings.reminderBody},
        };
        Statement write(db, QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)"));
        for (const auto& [key, value] : values) {
            if (!write.run({QString::fromLatin1(key), value}))
                return write.failure();
        }
        return {};
    });
}

LoanResult LoanBook::NoteReminderShown(QDate day)
{
    return connection_.Write([&](Writing& writing) -> LoanResult {
        const QSqlDatabase& db = writing.db;
        Statement write(db, QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)"));
        if (!write.run({QString::fromLatin1(setting_keys::kLastReminderShown), day.toString(Qt::ISODate)}))
            return write.failure();
        return {};
    });
}

} // namespace kodrel
