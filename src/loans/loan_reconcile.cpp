#include "loans/loan_reconcile.h"

#include "catalogue/catalogue.h"
#include "loans/loan_dates.h"
#include "loans/loan_people.h"
#include "loans/loan_sql.h"
#include "platform/cp1251.h"

#include <algorithm>
#include <array>

namespace kodrel {

namespace {

constexpr quint64 kDigestStart = 14695981039346656037ULL;
constexpr quint64 kDigestFactor = 1099511628211ULL;
LineDigest DigestHalves(quint64 hash)
{
    return {static_cast<qint64>(hash & 0xFFFFFFFFU), static_cast<qint64>(hash >> 32)};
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

// The day a disc lent at `lentAt` (seconds) is due, as stored: a Julian day number.
qint64 DueDayOf(qint64 lentAt, int loanPeriodDays)
{
    return LocalDayOf(lentAt).addDays(loanPeriodDays).toJulianDay();
}

} // namespace

LineDigest DigestOf(const QString& line)
{
    quint64 hash = kDigestStart;
    for (const QChar c : line) {
        hash ^= c.unicode();
        hash *= kDigestFactor;
    }
    return DigestHalves(hash);
}

// The records of database.db (its lines with a field) as read at one
// moment: each one's digest in the file's order, read a piece at a time and
// never kept as text.
struct Reconciler::Records {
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

Reconciler::Reconciler(LoanConnection& connection, std::function<QDateTime()> now)
    : connection_(connection), now_(std::move(now))
{
}

Reconciler::~Reconciler() = default;

LoanResult Reconciler::Reconcile(const std::function<void()>& finishPendingChanges)
{
    if (LoanResult writable = connection_.Writable(); !writable.ok())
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
    Records catalogue;
    if (const IoResult read = catalogue.read(); !read.ok())
        return {LoanProblem::CatalogueUnreadable, UnreadableCatalogueText(read)};
    {
        const RecordsDigest& records = catalogue.digest;
        Statement open(connection_.database(),
                       QStringLiteral("SELECT loans, low, high FROM open_loans_digest"));
        if (!open.run())
            return open.failure();
        if (open.next() && open.value(0).toLongLong() == records.count &&
            open.value(1).toLongLong() == records.sum.low && open.value(2).toLongLong() == records.sum.high) {
            if (moment)
                inStep_ = InStep{catalogue.stamp, *moment};
            return {};
        }
    }

    finishPendingChanges();
    // The loans out after the change, and the loan book as its commit leaves it.
    OpenLoans stillOpen;
    std::ptrdiff_t kept = 0;
    std::optional<ChangeMoment> committedMoment;
    LoanResult written;
    // database.db is held first and the loan book then, in the order every
    // change of both takes them, so that two copies never wait on each other.
    const IoResult held = WhileTextFileUnchanged(kCatalogueFileName, [&] {
        written = connection_.Write(
            [&](Writing& writing) -> LoanResult {
                LoanResult matched = MatchLoansToRecords(writing, catalogue, stillOpen, kept);
                // Nobody else writes the file while the transaction holds its write lock.
                if (matched.ok() && !writing.keepsNothing())
                    committedMoment = connection_.Moment();
                return matched;
            },
            // A reconcile lost with the machine's power is made again by the next one.
            Durability::MadeAgainWhenLost);
    });
    if (!held.ok())
        return {LoanProblem::CatalogueUnreadable, UnreadableCatalogueText(held)};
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

// Under the write lock: the loans out matched to the records, those that
// lost their records closed and the records without loans given new ones.
LoanResult Reconciler::MatchLoansToRecords(Writing& writing, Records& catalogue, OpenLoans& stillOpen,
                                           std::ptrdiff_t& kept)
{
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
        Statement read(db,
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
    const qint64 returnedAt = now_().toSecsSinceEpoch();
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
    Statement add(
        db, QStringLiteral("INSERT INTO loans (record_line, line_low, line_high, title, taken, person_id, "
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
        if (person == kNoId)
            return people.failure();
        if (!add.run({line, digest.low, digest.high, fields.title, fields.taken, person, fields.kind}))
            return add.failure();
        stillOpen.push_back({digest.key(), add.lastId()});
    }
    // The open loans are the records now; their digest is set from them, so
    // that a digest gone wrong in any way is put right here.
    const RecordsDigest& records = catalogue.digest;
    Statement digest(db, QStringLiteral("UPDATE open_loans_digest SET loans = ?, low = ?, high = ?"));
    if (!digest.run({records.count, records.sum.low, records.sum.high}))
        return digest.failure();
    return {};
}

bool Reconciler::TakeKeptOpenLoans(OpenLoans& loans)
{
    std::unique_ptr<KeptOpenLoans> kept = std::move(keptOpenLoans_);
    const std::optional<ChangeMoment> moment = connection_.Moment();
    if (!kept || !moment || *moment != kept->moment)
        return false;
    loans = std::move(kept->loans);
    return true;
}

// After a change that left every loan as it was: what the last reconcile
// kept of the loans out stays true when nothing else was written since it.
void Reconciler::KeepOpenLoansTrue(const std::optional<ChangeMoment>& before,
                                   const std::optional<ChangeMoment>& after)
{
    if (keptOpenLoans_ && before && after && keptOpenLoans_->moment == *before)
        keptOpenLoans_->moment = *after;
}

LoanResult StampStored(LoanConnection& connection, const QString& recordLine, const LentAs& as,
                       const QDateTime& now)
{
    return connection.Write([&](Writing& writing) -> LoanResult {
        const QSqlDatabase& db = writing.db;
        const qint64 storedAt = now.toSecsSinceEpoch();
        const qint64 at = as.lentAt ? as.lentAt->toSecsSinceEpoch() : storedAt;
        LoanSettings settings;
        if (LoanResult read = ReadStoredSettings(db, settings); !read.ok())
            return read;
        const qint64 dueOn = as.dueOn ? as.dueOn->toJulianDay() : DueDayOf(at, settings.loanPeriodDays);

        qint64 stamped = kNoId;
        QList<qint64> stale;
        {
            Statement open(db,
                           QStringLiteral("SELECT id, lent_at IS NULL FROM loans "
                                          "WHERE returned_at IS NULL AND record_line = ? ORDER BY id DESC"));
            if (!open.run({recordLine}))
                return open.failure();
            while (open.next()) {
                const qint64 id = open.value(0).toLongLong();
                if (stamped == kNoId && open.value(1).toBool())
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
        if (stamped != kNoId) {
            Statement stamp(db, QStringLiteral("UPDATE loans SET lent_at = ?, due_on = ?, "
                                               "note = CASE WHEN ? = '' THEN note ELSE ? END, "
                                               "disc_id = COALESCE(?, disc_id) WHERE id = ?"));
            if (!stamp.run({at, dueOn, as.note, as.note, NullableId(as.discId), stamped}))
                return stamp.failure();
        } else {
            const LoanRecord fields = LoanRecord::Of(recordLine);
            PeopleIds people(db);
            const qint64 person = people.idOf(fields.who);
            if (person == kNoId)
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

std::optional<QDate> DueOnFor(const std::optional<QDateTime>& lentAt, const std::optional<QDate>& dueOn,
                              int loanPeriodDays)
{
    if (dueOn)
        return dueOn;
    if (lentAt)
        return LocalDayOf(lentAt->toSecsSinceEpoch()).addDays(loanPeriodDays);
    return std::nullopt;
}

LoanResult StampDates(LoanConnection& connection, const QList<LoanBook::RecordDates>& records)
{
    if (LoanResult writable = connection.Writable(); !writable.ok())
        return writable;
    LoanSettings settings;
    if (LoanResult read = ReadStoredSettings(connection.database(), settings); !read.ok())
        return read;
    return connection.Write([&](Writing& writing) -> LoanResult {
        const QSqlDatabase& db = writing.db;
        Statement find(db,
                       QStringLiteral("SELECT id FROM loans WHERE returned_at IS NULL AND record_line = ? "
                                      "AND lent_at IS NULL ORDER BY id DESC LIMIT 1"));
        Statement stamp(db, QStringLiteral("UPDATE loans SET lent_at = COALESCE(?, lent_at), "
                                           "due_on = COALESCE(?, due_on) WHERE id = ?"));
        for (const LoanBook::RecordDates& record : records) {
            if (!record.lentAt && !record.dueOn)
                continue;
            if (!find.run({record.recordLine}))
                return find.failure();
            if (!find.next())
                continue; // the record has left database.db again, or its loan is dated already
            const qint64 id = find.value(0).toLongLong();
            find.finish();
            const std::optional<QDate> due = DueOnFor(record.lentAt, record.dueOn, settings.loanPeriodDays);
            if (!stamp.run({SecondsOrNull(record.lentAt), JulianDayOrNull(due), id}))
                return stamp.failure();
        }
        return {};
    });
}

} // namespace kodrel
