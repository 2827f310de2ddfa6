/*
 * Fills the folded forms and merges people through plain SQL statements. FoldPeopleNames reads the
 * people into memory, walks them in id order and calls MergePersonInto for whoever folds to a name
 * already met; a second pass then folds the spellings in people_names. No transaction is opened
 * here, so after a failure halfway the caller has to undo the steps already run.
 */
#include "loans/person_names.h"

#include "loans/loan_sql.h"

#include <QHash>
#include <QList>
#include <utility>

namespace kodrel {

QString FoldedName(const QString& name)
{
    return name.toCaseFolded();
}

LoanResult MergePersonInto(const QSqlDatabase& db, qint64 fromId, qint64 intoId)
{
    // The order matters: contacts and name are copied out of `fromId`'s row before the last step
    // deletes it, and its loans and spellings have moved by then. The two ids must differ, or that
    // last step would delete the person being kept.
    const std::pair<const char*, QVariantList> steps[] = {
        // into's contacts win; from's fill those into lacks.
        {"UPDATE people SET "
         "phone = CASE WHEN phone = '' THEN (SELECT phone FROM people WHERE id = ?) ELSE phone END, "
         "email = CASE WHEN email = '' THEN (SELECT email FROM people WHERE id = ?) ELSE email END, "
         "note = CASE WHEN note = '' THEN (SELECT note FROM people WHERE id = ?) ELSE note END "
         "WHERE id = ?",
         {fromId, fromId, fromId, intoId}},
        {"UPDATE loans SET person_id = ? WHERE person_id = ?", {intoId, fromId}},
        {"UPDATE people_names SET person_id = ? WHERE person_id = ?", {intoId, fromId}},
        {"INSERT OR IGNORE INTO people_names (name, folded, person_id) SELECT name, folded, ? FROM people "
         "WHERE id = ?",
         {intoId, fromId}},
        {"DELETE FROM people WHERE id = ?", {fromId}},
    };
    for (const auto& [sql, values] : steps) {
        Statement step(db, QString::fromLatin1(sql));
        if (!step.run(values))
            return step.failure();
    }
    return {};
}

LoanResult FoldPeopleNames(const QSqlDatabase& db)
{
    // Read to the end first, because the loop below updates and deletes rows of this same table.
    QList<std::pair<qint64, QString>> people;
    {
        Statement read(db, QStringLiteral("SELECT id, name FROM people ORDER BY id"));
        if (!read.run())
            return read.failure();
        while (read.next())
            people.append({read.value(0).toLongLong(), read.value(1).toString()});
        if (!read.failure().ok())
            return read.failure();
    }
    QHash<QString, qint64> first;
    Statement setFolded(db, QStringLiteral("UPDATE people SET folded = ? WHERE id = ?"));
    for (const auto& [id, name] : people) {
        const QString folded = FoldedName(name);
        // Set before any merge, since MergePersonInto copies this column into people_names along
        // with the name.
        if (!setFolded.run({folded, id}))
            return setFolded.failure();
        // Ids ascend, so the lowest id stays: with 3 «Петр» and 8 «петр», 8 is merged into 3.
        if (const auto known = first.constFind(folded); known != first.constEnd()) {
            if (LoanResult merged = MergePersonInto(db, id, *known); !merged.ok())
                return merged;
        } else {
            first.insert(folded, id);
        }
    }
    QList<QString> spellings;
    {
        Statement read(db, QStringLiteral("SELECT name FROM people_names WHERE folded IS NULL"));
        if (!read.run())
            return read.failure();
        while (read.next())
            spellings.append(read.value(0).toString());
        if (!read.failure().ok())
            return read.failure();
    }
    Statement setSpelling(db, QStringLiteral("UPDATE people_names SET folded = ? WHERE name = ?"));
    for (const QString& name : spellings) {
        if (!setSpelling.run({FoldedName(name), name}))
            return setSpelling.failure();
    }
    return {};
}

} // namespace kodrel
