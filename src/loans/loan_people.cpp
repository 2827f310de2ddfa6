/*
 * Turns names into ids of rows in people, and edits or merges those rows. PeopleIds opens no
 * transaction of its own: it runs on the database handle it is given, inside whatever change its
 * caller is making. SetContacts and MergePeople instead ask whether the connection is writable,
 * turn down bad arguments, and only then do their work inside connection.Write. Both report an id
 * without a row as NoSuchPerson.
 */
#include "loans/loan_people.h"

#include "loans/person_names.h"

#include <algorithm>

namespace kodrel {

namespace {

// False has two meanings: with `failure` still ok there is no such row, with it set the query
// could not run. MergePeople tells them apart by failure.ok().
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
    // Keyed by the spelling as given, not the folded one: two spellings that fold alike each cost
    // one query and get the same id.
    if (const auto known = ids_.constFind(name); known != ids_.constEnd())
        return *known;
    qint64 id = kNoId;
    const QString folded = FoldedName(name);
    // The folded name is bound twice, once for each half of the UNION.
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
    // Reached only with a real id, so a failed lookup is not remembered and the next call tries
    // again.
    ids_.insert(name, id);
    return id;
}

// A plain address, name@domain, and nothing a mail program could take for
// more (an option, a mailto: URI, parameters): the name of letters, digits
// and . _ + -, the domain of at least two parts of letters, digits and -,
// separated by dots; neither begins with a dot or a hyphen, no dot follows
// a dot or ends either.
bool LooksLikeEmail(const QString& address)
{
    const qsizetype at = address.indexOf(u'@');
    if (at < 0 || address.size() > 254)
        return false;
    const QString name = address.left(at);
    const QStringList parts = address.mid(at + 1).split(u'.');
    const auto wordCharacter = [](QChar c) { return c.isLetterOrNumber() || c == u'-'; };
    const auto nameCharacter = [&](QChar c) {
        return wordCharacter(c) || c == u'.' || c == u'_' || c == u'+';
    };
    if (name.isEmpty() || name.size() > 64 || name.front() == u'.' || name.front() == u'-' ||
        name.back() == u'.' || name.contains(QStringLiteral("..")) ||
        !std::all_of(name.begin(), name.end(), nameCharacter) || parts.size() < 2)
        return false;
    return std::all_of(parts.begin(), parts.end(), [&](const QString& part) {
        return !part.isEmpty() && part.front() != u'-' && part.back() != u'-' &&
               std::all_of(part.begin(), part.end(), wordCharacter);
    });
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
        // SQLite counts the rows matched, even when the values stay the same, so zero means that
        // no person has this id.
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
        // Both ids are checked in the same transaction as the merge, so neither person can vanish
        // in between.
        for (const qint64 id : {fromId, intoId}) {
            LoanResult failure;
            if (!PersonExists(db, id, failure))
                return failure.ok() ? LoanResult{LoanProblem::NoSuchPerson} : failure;
        }
        return MergePersonInto(db, fromId, intoId);
    });
}

} // namespace kodrel
