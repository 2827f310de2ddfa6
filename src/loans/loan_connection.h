// The loan book's connection to loans.sqlite: opening it (only reading a file
// that may not be written), the layout's version and the steps that bring an
// older file up to it, and the one way a change is written. Internal to
// src/loans/: the other files of the loan book hold their statements only.
#pragma once

#include "loans/loan_result.h"

#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <optional>

namespace kodrel {

// How far loans.sqlite has come, to tell whether anything wrote it since: a
// commit of another connection moves othersCommits (SQLite's data_version),
// a change of this connection's own moves ownChanges (total_changes()).
struct ChangeMoment {
    qint64 othersCommits = 0;
    qint64 ownChanges = 0;
    bool operator==(const ChangeMoment&) const = default;
};

// How a commit is kept.
enum class Durability {
    // Waited for on the disk: it survives the machine's power going.
    Full,
    // Not waited for: in WAL mode it still survives the program's end at any
    // instant and the file stays whole, but the machine's power going may
    // lose it. For changes that are made again when lost.
    MadeAgainWhenLost,
};

// What a change's statements run against. A change that finds, part way,
// that it has nothing to do calls keepNothing(): what it wrote is rolled
// back and it still succeeds.
class Writing {
public:
    explicit Writing(const QSqlDatabase& database) : db(database) {}
    const QSqlDatabase db;
    void keepNothing() { keepNothing_ = true; }
    bool keepsNothing() const { return keepNothing_; }

private:
    bool keepNothing_ = false;
};

class LoanConnection {
public:
    LoanConnection();
    ~LoanConnection();
    LoanConnection(const LoanConnection&) = delete;
    LoanConnection& operator=(const LoanConnection&) = delete;

    // Opens the file at `path`, creating it when it is missing, and brings an
    // older file up to the current layout. A file of a newer layout is left
    // exactly as it is. What it comes to is state() from then on.
    LoanResult Open(const QString& path, int busyTimeoutMilliseconds);

    QSqlDatabase database() const;
    // The file's absolute path.
    const QString& path() const { return path_; }
    // What opening found: None, or why the loan book cannot be used.
    const LoanResult& state() const { return state_; }
    bool readOnly() const { return readOnly_; }
    // None when changes may be written: the file opened and may be written.
    LoanResult Writable() const;

    // Runs `change` as one transaction, refused as Writable() says. The
    // write lock is taken at once (BEGIN IMMEDIATE, waiting for another copy
    // as long as the busy timeout allows), so that what `change` reads holds
    // until the commit; committed when `change` succeeds, rolled back when it
    // fails or keeps nothing.
    using Change = std::function<LoanResult(Writing&)>;
    LoanResult Write(const Change& change, Durability durability = Durability::Full);

    // The file's moment now; none when SQLite cannot tell.
    std::optional<ChangeMoment> Moment() const;

private:
    LoanResult OpenFile(int busyTimeoutMilliseconds);
    LoanResult Transact(const Change& change, Durability durability);
    LoanResult Migrate(int fromVersion);

    QString name_; // Qt's name of the connection, unique in the process
    QString path_;
    bool readOnly_ = false;
    LoanResult state_;
};

} // namespace kodrel
