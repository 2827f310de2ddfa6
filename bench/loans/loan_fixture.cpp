/*
 * Builds the catalogue file and the loan book that the benchmarks run on. WriteCatalogue joins the
 * lines made by Record into the catalogue file, while MakeLoanBook inserts returned loans by plain
 * SQL and then reconciles with that file. The catalogue must therefore be written first.
 */
#include "loan_fixture.h"

#include "catalogue/catalogue.h"
#include "loans/loan_book.h"
#include "platform/cp1251.h"

#include <QDateTime>
#include <QFile>
#include <QSqlQuery>
#include <QVariant>

namespace kodrel::bench {

QString Record(int n, const QString& title)
{
    // The day stays within 1 to 28 and people repeat every 500: n = 501 gives "Диск
    // 501:26.05.2026:Человек 1:CD".
    return QStringLiteral("%1 %2:%3.05.2026:Человек %4:%5")
        .arg(title)
        .arg(n)
        .arg(n % 28 + 1)
        .arg(n % 500)
        .arg(n % 2 ? QStringLiteral("CD") : QStringLiteral("DVD"));
}

void WriteCatalogue(const QStringList& records)
{
    QString text;
    // The break precedes each record, so the file starts with an empty line; callers writing back
    // lines they read drop it with mid(1).
    for (const QString& record : records)
        text += QStringLiteral("\r\n") + record;
    QFile file(kCatalogueFileName);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(EncodeCp1251(text));
}

void RunSql(const std::function<void(QSqlDatabase&)>& use)
{
    const QString name = QStringLiteral("bench");
    {
        // Qt wants no live handle when a connection is removed, hence the inner block; queries
        // made in `use` must end there too.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(kLoanBookFileName);
        db.open();
        use(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

void MakeLoanBook()
{
    {
        LoanBook created;
    }
    RunSql([](QSqlDatabase& db) {
        // One transaction for all rows: SQLite would otherwise commit each insert separately,
        // which is far slower.
        db.transaction();
        QSqlQuery person(db);
        person.prepare(QStringLiteral("INSERT INTO people (name, folded) VALUES (?, ?)"));
        for (int n = 0; n < 500; ++n) {
            const QString name = QStringLiteral("Человек %1").arg(n);
            person.addBindValue(name);
            person.addBindValue(name.toCaseFolded()); // as the loan book looks names up
            person.exec();
        }
        QSqlQuery loan(db);
        // A returned loan's line digest counts nowhere: zero will do here.
        loan.prepare(
            QStringLiteral("INSERT INTO loans (record_line, line_low, line_high, title, taken, person_id, "
                           "kind, lent_at, returned_at) VALUES (?, 0, 0, ?, ?, ?, ?, ?, ?)"));
        const qint64 start = QDateTime(QDate(2020, 1, 1), QTime(12, 0)).toSecsSinceEpoch();
        for (int n = 0; n < kReturned; ++n) {
            const QString line = Record(n, QStringLiteral("Старый диск"));
            const LoanRecord fields = LoanRecord::Of(line);
            // Values follow the column order. Person ids count from 1, so n = 501 binds id 2,
            // "Человек 1", as in its line.
            for (const QVariant& value :
                 {QVariant(line), QVariant(fields.title), QVariant(fields.taken), QVariant(n % 500 + 1),
                  QVariant(fields.kind), QVariant(start + n * 600), QVariant(start + n * 600 + 86400 * 7)})
                loan.addBindValue(value);
            loan.exec();
        }
        db.commit();
    });
    LoanBook book;
    book.Reconcile();
}

QStringList Records()
{
    QStringList records;
    for (int n = 0; n < kRecords; ++n)
        records.append(Record(n));
    return records;
}

void MakeCatalogueAndLoanBook()
{
    const QStringList records = Records();
    WriteCatalogue(records);
    MakeLoanBook();
}

} // namespace kodrel::bench
