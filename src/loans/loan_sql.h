// The loan book's way with SQL, shared by its source files: SQLite's failures
// as results, a prepared statement that keeps its failure, and the write
// transaction every change runs in. Internal to src/loans/.
#pragma once

#include "loans/loan_result.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <QVariantList>

namespace kodrel {

// What an SQLite failure means to the user.
LoanResult ProblemOf(const QSqlError& error);

// One statement, prepared once and run with values bound in order.
class Statement {
public:
    Statement(const QSqlDatabase& database, const QString& sql) : query_(database)
    {
        query_.setForwardOnly(true);
        if (!query_.prepare(sql))
            failure_ = ProblemOf(query_.lastError());
    }
    // Runs it; false (and failure() says why) when it fails.
    bool run(const QVariantList& values = {})
    {
        if (!failure_.ok())
            return false;
        for (qsizetype i = 0; i < values.size(); ++i) {
            // Qt binds a null text as NULL; the loan book's texts are never NULL.
            const QVariant& value = values[i];
            const bool nullText = value.typeId() == QMetaType::QString && value.toString().isNull();
            query_.bindValue(static_cast<int>(i), nullText ? QVariant(QStringLiteral("")) : value);
        }
        if (!query_.exec()) {
            failure_ = ProblemOf(query_.lastError());
            return false;
        }
        return true;
    }
    bool next() { return query_.next(); }
    QVariant value(int column) const { return query_.value(column); }
    qint64 lastId() const { return query_.lastInsertId().toLongLong(); }
    int rowsAffected() const { return query_.numRowsAffected(); }
    void finish() { query_.finish(); }
    const LoanResult& failure() const { return failure_; }

private:
    QSqlQuery query_;
    LoanResult failure_;
};

// BEGIN IMMEDIATE: the write lock is taken at once (waiting for another copy
// as long as the busy timeout allows), so that what is read inside holds
// until the commit. Rolled back unless committed.
// For its lifetime the connection's commits are not waited for on the disk
// (in WAL mode they still survive the program's end at any instant, and the
// file stays whole; a commit may be lost with the machine's power). For
// changes that are made again when lost. Made before the transaction.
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

} // namespace kodrel
