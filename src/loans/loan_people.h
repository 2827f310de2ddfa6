// The people the loan book lends to: finding them by any spelling of their
// name, their contacts, and one merged into another. Internal to src/loans/.
#pragma once

#include "loans/loan_book.h"
#include "loans/loan_connection.h"
#include "loans/loan_sql.h"

#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

namespace kodrel {

// Looks people up by name (their own, or a spelling of someone merged into
// them) whatever its letter case, adding those the loan book does not know yet. For the statements
// of one change: it remembers the ids it found.
class PeopleIds {
public:
    explicit PeopleIds(const QSqlDatabase& database);
    // kNoId when the lookup failed (failure() says why).
    qint64 idOf(const QString& name);
    LoanResult failure() const { return !find_.failure().ok() ? find_.failure() : add_.failure(); }

private:
    Statement find_;
    Statement add_;
    QHash<QString, qint64> ids_;
};

// An id as a statement's value: NULL for kNoId.
inline QVariant NullableId(qint64 id)
{
    return id != kNoId ? QVariant(id) : QVariant(QMetaType(QMetaType::LongLong));
}

// Whether an address may be kept as a person's e-mail address.
bool LooksLikeEmail(const QString& address);

LoanResult SetContacts(LoanConnection& connection, qint64 personId, const QString& phone,
                       const QString& email, const QString& note);
LoanResult MergePeople(LoanConnection& connection, qint64 fromId, qint64 intoId);

} // namespace kodrel
