#include "loans/loan_people.h"

#include "loans/person_names.h"

#include <algorithm>

namespace kodrel {

namespace {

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

PeopleIds::PeopleIds(const QSqlDatabase& database)
    : find_(database, QStringLiteral("SELECT id FROM people WHERE folded = ? "
                                     "UNION ALL SELECT person_id FROM people_names WHERE folded = ? "
                                     "LIMIT 1")),
      add_(database, QStringLiteral("INSERT INTO people (name, folded) VALUES (?, ?)"))
{
}

qint64 PeopleIds::idOf(const QString& name)
{
    if (const auto known = ids_.constFind(name); known != ids_.constEnd())
        return *known;
    qint64 id = kNoId;
    const QString folded = FoldedName(name);
    if (!find_.run({folded, folded}))
        return kNoId;
    if (find_.next()) {
        id = find_.value(0).toLongLong();
    } else {
        if (!add_.run({name, folded}))
            return kNoId;
        id = add_.lastId();
    }
    find_.finish();
    ids_.insert(name, id);
    return id;
}

// One @ with text on both sides, and no blanks.
bool LooksLikeEmail(const QString& address)
{
    const qsizetype at = address.indexOf(u'@');
    if (at <= 0 || at == address.size() - 1 || address.indexOf(u'@', at + 1) >= 0)
        return false;
    return std::none_of(address.begin(), address.end(), [](QChar c) { return c.isSpace(); });
}

LoanResult SetContacts(LoanConnection& connection, qint64 personId, const QString& phone,
                       const QString& email, const QString& note)
{
    if (LoanResult writable = connection.Writable(); !writable.ok())
        return writable;
    const QString address = email.trimmed();
    if (!address.isEmpty() && !LooksLikeEmail(address))
        return {LoanProblem::EmailRefused, address};
    return connection.Write([&](Writing& writing) -> LoanResult {
        const QSqlDatabase& db = writing.db;
        Statement set(db, QStringLiteral("UPDATE people SET phone = ?, email = ?, note = ? WHERE id = ?"));
        if (!set.run({phone.trimmed(), address, note, personId}))
            return set.failure();
        if (set.rowsAffected() == 0)
            return {LoanProblem::NoSuchPerson};
        return {};
    });
}

LoanResult MergePeople(LoanConnection& connection, qint64 fromId, qint64 intoId)
{
    if (LoanResult writable = connection.Writable(); !writable.ok())
        return writable;
    if (fromId == intoId)
        return {LoanProblem::SamePerson};
    return connection.Write([&](Writing& writing) -> LoanResult {
        const QSqlDatabase& db = writing.db;
        for (const qint64 id : {fromId, intoId}) {
            LoanResult failure;
            if (!PersonExists(db, id, failure))
                return failure.ok() ? LoanResult{LoanProblem::NoSuchPerson} : failure;
        }
        return MergePersonInto(db, fromId, intoId);
    });
}

} // namespace kodrel
