// The loan book's way with SQL, shared by its source files: SQLite's failures
// as results and a prepared statement that keeps its failure. Internal to
// src/loans/.
#pragma once

#include "loans/loan_result.h"

#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <QVariantList>
#include <optional>

namespace kodrel {

// A time as a statement's value, whole seconds since 1970 UTC; NULL for none.
inline QVariant SecondsOrNull(const std::optional<QDateTime>& time)
{
    return time ? QVariant(time->toSecsSinceEpoch()) : QVariant(QMetaType(QMetaType::LongLong));
}

// A calendar day as a statement's value, its Julian day number; NULL for none.
inline QVariant JulianDayOrNull(const std::optional<QDate>& day)
{
    return day ? QVariant(day->toJulianDay()) : QVariant(QMetaType(QMetaType::LongLong));
}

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

} // namespace kodrel
