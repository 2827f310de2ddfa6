#include "loans/loan_connection.h"

#include "loans/loan_schema.h"
#include "loans/loan_sql.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <atomic>

#ifdef __linux__
#include <sys/vfs.h>
#endif

namespace kodrel {

namespace {

const QString kDriver = QStringLiteral("QSQLITE");

QString NewConnectionName()
{
    static std::atomic<int> counter{0};
    return QStringLiteral("kodrel-loans-%1").arg(++counter);
}

// BEGIN IMMEDIATE, rolled back unless committed.
class WriteTransaction {
public:
    explicit WriteTransaction(const QSqlDatabase& database) : database_(database)
    {
        QSqlQuery begin(database_);
        if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
            failure_ = ProblemOf(begin.lastError());
    }
    ~WriteTransaction()
    {
        if (failure_.ok() && !committed_)
            QSqlQuery(database_).exec(QStringLiteral("ROLLBACK"));
    }
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;

    const LoanResult& failure() const { return failure_; }
    LoanResult commit()
    {
        QSqlQuery end(database_);
        if (!end.exec(QStringLiteral("COMMIT"))) {
            LoanResult failed = ProblemOf(end.lastError());
            return failed;
        }
        committed_ = true;
        return {};
    }

private:
    QSqlDatabase database_;
    LoanResult failure_;
    bool committed_ = false;
};

// For its lifetime the connection's commits are not waited for on the disk.
// Set before the transaction: SQLite takes it at the commit.
class CommitsNotWaitedFor {
public:
    explicit CommitsNotWaitedFor(const QSqlDatabase& database) : database_(database)
    {
        QSqlQuery(database_).exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
    }
    ~CommitsNotWaitedFor() { QSqlQuery(database_).exec(QStringLiteral("PRAGMA synchronous = FULL")); }
    CommitsNotWaitedFor(const CommitsNotWaitedFor&) = delete;
    CommitsNotWaitedFor& operator=(const CommitsNotWaitedFor&) = delete;

private:
    QSqlDatabase database_;
};

// The kind of file system the folder is on when it is shared over a network
// or run in user space (NFS, SMB/CIFS, FUSE, …): there SQLite's locks are not
// to be trusted, and WAL's shared memory is not shared between machines.
// Empty for a local one, or where it cannot be told.
QString SharedFileSystemOf(const QString& folder)
{
#ifdef __linux__
    struct statfs info {};
    if (statfs(QFile::encodeName(folder).constData(), &info) != 0)
        return {};
    switch (static_cast<unsigned long>(info.f_type)) { // the kernel's magic numbers
    case 0x6969UL:
        return QStringLiteral("NFS");
    case 0x517BUL:
        return QStringLiteral("SMB");
    case 0xFF534D42UL:
        return QStringLiteral("CIFS");
    case 0xFE534D42UL:
        return QStringLiteral("SMB2");
    case 0x65735546UL:
        return QStringLiteral("FUSE");
    case 0x01021997UL:
        return QStringLiteral("9P");
    case 0x00C36400UL:
        return QStringLiteral("Ceph");
    case 0x73757245UL:
        return QStringLiteral("Coda");
    case 0x6B414653UL:
    case 0x5346414FUL:
        return QStringLiteral("AFS");
    default:
        break;
    }
#else
    Q_UNUSED(folder);
#endif
    return {};
}

// The mark of this program's loan books in their header (SQLite's
// application_id), "KdrL".
constexpr qint64 kLoanBookApplicationId = 0x4B64724C;

// The tables every layout of the loan book has had.
const QStringList kLoanBookTables = {QStringLiteral("people"), QStringLiteral("loans"),
                                     QStringLiteral("pending_changes"), QStringLiteral("undo_steps")};

enum class Owner {
    Marked,   // the loan book's own mark
    Unmarked, // no mark, but empty (a new file) or with the loan book's tables: made before the mark
    Foreign,  // another program's database
};

// Whose database the file is, read before anything is written.
LoanResult OwnerOf(const QSqlDatabase& db, Owner& owner)
{
    Statement mark(db, QStringLiteral("PRAGMA application_id"));
    if (!mark.run() || !mark.next())
        return mark.failure().ok() ? LoanResult{LoanProblem::Damaged, {}} : mark.failure();
    const qint64 id = mark.value(0).toLongLong();
    mark.finish();
    if (id != 0) {
        owner = id == kLoanBookApplicationId ? Owner::Marked : Owner::Foreign;
        return {};
    }
    Statement tables(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"));
    if (!tables.run())
        return tables.failure();
    QStringList names;
    while (tables.next())
        names.append(tables.value(0).toString());
    const bool ours = std::all_of(kLoanBookTables.begin(), kLoanBookTables.end(),
                                  [&](const QString& table) { return names.contains(table); });
    owner = names.isEmpty() || ours ? Owner::Unmarked : Owner::Foreign;
    return tables.failure();
}

} // namespace

LoanConnection::LoanConnection() : name_(NewConnectionName()) {}

LoanConnection::~LoanConnection()
{
    if (QSqlDatabase::contains(name_)) {
        database().close();
        QSqlDatabase::removeDatabase(name_);
    }
}

QSqlDatabase LoanConnection::database() const
{
    return QSqlDatabase::database(name_, false);
}

LoanResult LoanConnection::Open(const QString& path, int busyTimeoutMilliseconds)
{
    path_ = QFileInfo(path).absoluteFilePath();
    state_ = OpenFile(busyTimeoutMilliseconds);
    if (!state_.ok() && QSqlDatabase::contains(name_))
        database().close();
    return state_;
}

LoanResult LoanConnection::OpenFile(int busyTimeoutMilliseconds)
{
    if (!QSqlDatabase::isDriverAvailable(kDriver))
        return {LoanProblem::DriverMissing, {}};
    const QFileInfo file(path_);
    if (file.exists() && !file.isFile())
        return {LoanProblem::CannotOpen, QStringLiteral("это не файл")};
    // Nothing is opened, nor created, on a file system shared over a network.
    if (const QString shared = SharedFileSystemOf(file.absolutePath()); !shared.isEmpty())
        return {LoanProblem::NetworkFolder, shared};
    // A file without any write permission bit is left alone, also by root.
    constexpr QFile::Permissions kWritable = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    readOnly_ = file.exists() && !(file.permissions() & kWritable);

    QSqlDatabase opened = QSqlDatabase::addDatabase(kDriver, name_);
    opened.setDatabaseName(path_);
    opened.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1%2")
                                 .arg(busyTimeoutMilliseconds)
                                 .arg(readOnly_ ? QStringLiteral(";QSQLITE_OPEN_READONLY") : QString()));
    if (!opened.open()) {
        LoanResult failed = ProblemOf(opened.lastError());
        if (failed.problem == LoanProblem::Failed)
            failed.problem = LoanProblem::CannotOpen;
        return failed;
    }

    // Whose file it is and its version are read before anything is written:
    // another program's database, or a file of a newer version, is left
    // exactly as it is.
    Owner owner = Owner::Foreign;
    if (LoanResult read = OwnerOf(opened, owner); !read.ok())
        return read;
    if (owner == Owner::Foreign)
        return {LoanProblem::ForeignFile, {}};
    Statement version(opened, QStringLiteral("PRAGMA user_version"));
    if (!version.run() || !version.next())
        return version.failure().ok() ? LoanResult{LoanProblem::Damaged, {}} : version.failure();
    const int fileVersion = version.value(0).toInt();
    version.finish();
    if (fileVersion > kLoanBookSchemaVersion)
        return {LoanProblem::NewerVersion, QString::number(fileVersion)};

    Statement foreignKeys(opened, QStringLiteral("PRAGMA foreign_keys = ON"));
    if (!foreignKeys.run())
        return foreignKeys.failure();
    if (readOnly_)
        return fileVersion == kLoanBookSchemaVersion ? LoanResult{} : LoanResult{LoanProblem::ReadOnly, {}};

    for (const QString& pragma :
         {QStringLiteral("PRAGMA journal_mode = WAL"), QStringLiteral("PRAGMA synchronous = FULL")}) {
        Statement setting(opened, pragma);
        if (!setting.run())
            return setting.failure();
    }
    // A new file, or one made before the mark, takes it with its layout.
    if (fileVersion < kLoanBookSchemaVersion || owner == Owner::Unmarked)
        return Migrate(fileVersion);
    return {};
}

LoanResult LoanConnection::Migrate(int fromVersion)
{
    return Transact(
        [fromVersion](Writing& writing) -> LoanResult {
            // Another copy may have brought the file up to date meanwhile.
            Statement version(writing.db, QStringLiteral("PRAGMA user_version"));
            if (!version.run() || !version.next())
                return version.failure();
            int current = version.value(0).toInt();
            version.finish();
            if (current > kLoanBookSchemaVersion)
                return {LoanProblem::NewerVersion, QString::number(current)};
            for (current = std::max(current, fromVersion); current < kLoanBookSchemaVersion; ++current) {
                for (const QString& sql : SchemaStep(current + 1)) {
                    Statement statement(writing.db, sql);
                    if (!statement.run())
                        return statement.failure();
                }
                if (LoanResult completed = CompleteSchemaStep(writing.db, current + 1); !completed.ok())
                    return completed;
            }
            for (const QString& pragma :
                 {QStringLiteral("PRAGMA user_version = %1").arg(kLoanBookSchemaVersion),
                  QStringLiteral("PRAGMA application_id = %1").arg(kLoanBookApplicationId)}) {
                Statement set(writing.db, pragma);
                if (!set.run())
                    return set.failure();
            }
            return {};
        },
        Durability::Full);
}

LoanResult LoanConnection::Writable() const
{
    if (!state_.ok())
        return state_;
    if (readOnly_)
        return {LoanProblem::ReadOnly, {}};
    return {};
}

LoanResult LoanConnection::Write(const Change& change, Durability durability)
{
    if (LoanResult writable = Writable(); !writable.ok())
        return writable;
    return Transact(change, durability);
}

LoanResult LoanConnection::Transact(const Change& change, Durability durability)
{
    const QSqlDatabase db = database();
    std::optional<CommitsNotWaitedFor> notWaitedFor;
    if (durability == Durability::MadeAgainWhenLost)
        notWaitedFor.emplace(db);
    WriteTransaction transaction(db);
    if (!transaction.failure().ok())
        return transaction.failure();
    Writing writing(db);
    if (LoanResult changed = change(writing); !changed.ok() || writing.keepsNothing())
        return changed;
    return transaction.commit();
}

std::optional<ChangeMoment> LoanConnection::Moment() const
{
    Statement moment(database(),
                     QStringLiteral("SELECT data_version, total_changes() FROM pragma_data_version"));
    if (!moment.run() || !moment.next())
        return std::nullopt;
    return ChangeMoment{moment.value(0).toLongLong(), moment.value(1).toLongLong()};
}

} // namespace kodrel
