// A loan book in a temporary folder of its own, on a clock the test sets.
#pragma once

#include "catalogue/catalogue.h"
#include "loans/backups.h"
#include "loans/loan_book.h"
#include "loans/loan_schema.h"
#include "platform/cp1251.h"
#include "support/tempdir.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

// Readable values in the failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QDate& day, std::ostream* out)
{
    *out << day.toString(Qt::ISODate).toStdString();
}
inline void PrintTo(const QDateTime& time, std::ostream* out)
{
    *out << time.toString(Qt::ISODateWithMs).toStdString();
}

namespace kodrel {
inline bool operator==(const LoanResult& a, const LoanResult& b)
{
    return a.problem == b.problem && a.detail == b.detail && a.check.check == b.check.check;
}
inline void PrintTo(const LoanResult& result, std::ostream* out)
{
    *out << "problem " << static_cast<int>(result.problem) << ": " << result.text().toStdString();
}
} // namespace kodrel

namespace kodrel::test {

// The records the cases lend, as database.db holds them.
inline const QString kA = QStringLiteral("Диск А:1 мая:Аня:CD");
inline const QString kB = QStringLiteral("Диск Б:2 мая:Боря:DVD");
inline const QString kC = QStringLiteral("Диск В:3 мая:Вера:CD");
inline const QString kAnyasDvd = QStringLiteral("Диск В:3 мая:Аня:DVD"); // a second disc of Аня's

// The process's local time zone (TZ) for as long as it lives, e.g.
// "America/New_York"; the one before comes back after.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone)
    {
        if (const char* before = std::getenv("TZ"))
            before_ = before;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone()
    {
        if (before_)
            ::setenv("TZ", before_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> before_;
};

class LoanBookTest : public InTempDir {
protected:
    LoanBookOptions Options(int busyTimeoutMilliseconds = 2000)
    {
        return {kLoanBookFileName, [this] { return clock; }, busyTimeoutMilliseconds};
    }

    // database.db holding `records`, and the loan book opened and reconciled
    // with it: where most cases start.
    std::unique_ptr<LoanBook> BookWith(const QStringList& records)
    {
        WriteCatalogue(records);
        auto book = std::make_unique<LoanBook>(Options());
        EXPECT_EQ(book->Reconcile(), LoanResult());
        return book;
    }

    static void RemoveLoanBook()
    {
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(kLoanBookFileName + QLatin1StringView(suffix));
    }

    // database.db holding these records in the program's layout.
    static void WriteCatalogue(const QStringList& records)
    {
        QString text;
        for (const QString& record : records)
            text += QStringLiteral("\r\n") + record;
        WriteBytes(kCatalogueFileName, EncodeCp1251(text));
    }
    static QStringList CatalogueLines()
    {
        QStringList lines;
        EXPECT_TRUE(ReadCatalogueLines(lines).ok());
        return lines;
    }
    static QStringList CatalogueRecords()
    {
        QStringList records;
        for (const QString& line : CatalogueLines()) {
            if (!line.isEmpty())
                records.append(line);
        }
        return records;
    }

    static QStringList Sorted(QStringList lines)
    {
        lines.sort();
        return lines;
    }
    static QStringList LinesOf(const QList<LoanRow>& rows)
    {
        QStringList lines;
        for (const LoanRow& row : rows)
            lines.append(row.record.line());
        return Sorted(lines);
    }
    static QList<LoanRow> Out(LoanBook& book)
    {
        QList<LoanRow> rows;
        EXPECT_TRUE(book.LoansOut(rows).ok());
        return rows;
    }
    static QList<LoanRow> Returned(LoanBook& book)
    {
        QList<LoanRow> rows;
        EXPECT_TRUE(book.ReturnedLoans(rows).ok());
        return rows;
    }
    static const LoanRow* Find(const QList<LoanRow>& rows, const QString& line)
    {
        const auto found = std::find_if(rows.begin(), rows.end(),
                                        [&line](const LoanRow& row) { return row.record.line() == line; });
        return found == rows.end() ? nullptr : &*found;
    }

    // The row of `line` among the rows. Missing, it is a failure that names
    // the line, and an empty row stands in so that the case goes on.
    static LoanRow RowOf(const QList<LoanRow>& rows, const QString& line)
    {
        if (const LoanRow* row = Find(rows, line))
            return *row;
        ADD_FAILURE() << "no loan of " << line.toStdString();
        return {};
    }

    // The newest backup; missing, a failure and an empty set.
    static BackupSet NewestBackup()
    {
        const QList<BackupSet> backups = ListBackups();
        if (backups.isEmpty()) {
            ADD_FAILURE() << "no backup";
            return {};
        }
        return backups.back();
    }

    // A loan book at `path` as the first layout made it: its own statements,
    // then `content`.
    static void WriteVersionOneLoanBook(const QString& path, const QStringList& content)
    {
        WriteLoanBookOfVersion(path, 1, content);
    }
    // A loan book at `path` as the layout of `version` made it: the
    // statements of its steps, then `content`.
    static void WriteLoanBookOfVersion(const QString& path, int version, const QStringList& content)
    {
        const QString name = QStringLiteral("older version");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path);
            ASSERT_TRUE(db.open());
            QStringList steps;
            for (int step = 1; step <= version; ++step)
                steps += SchemaStep(step);
            for (const QString& sql :
                 steps + content + QStringList{QStringLiteral("PRAGMA user_version = %1").arg(version)}) {
                QSqlQuery query(db);
                ASSERT_TRUE(query.exec(sql)) << sql.toStdString() << query.lastError().text().toStdString();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    // One value read straight from loans.sqlite, past the loan book.
    static QVariant SqlValue(const QString& sql)
    {
        QVariant value;
        const QString name = QStringLiteral("test-inspection");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(kLoanBookFileName);
            if (db.open()) {
                QSqlQuery query(db);
                if (query.exec(sql) && query.next())
                    value = query.value(0);
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return value;
    }

    QDateTime clock{QDate(2026, 5, 1), QTime(12, 0)};
};

} // namespace kodrel::test
