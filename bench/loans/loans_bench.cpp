// The loan book against the catalogue it follows, in one run: reading a
// database.db of 10,000 records (the baseline: every read point does it),
// and reconciling those records with a loan book of 10,000 loans out and
// 100,000 returned ones. Reconciling runs as each read point leaves it: the
// records unchanged since the last reconcile, the same records compared in
// full, 100 records swapped for others, and the whole step as the main window
// runs it (the file read and the loan book opened, reconciled and closed).
// The queries the loan book's window needs load the same book.
#include "catalogue/catalogue.h"
#include "loans/catalogue_hooks.h"
#include "loans/loan_book.h"
#include "platform/cp1251.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>
#include <benchmark/benchmark.h>

namespace {

using namespace kodrel;

constexpr int kRecords = 10000;
constexpr int kReturned = 100000;
constexpr int kSwapped = 100;

QString Record(int n, const QString& title = QStringLiteral("Диск"))
{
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
    for (const QString& record : records)
        text += QStringLiteral("\r\n") + record;
    QFile file(kCatalogueFileName);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(EncodeCp1251(text));
}

// Runs statements straight on loans.sqlite, past the loan book.
void RunSql(const std::function<void(QSqlDatabase&)>& use)
{
    const QString name = QStringLiteral("bench");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(kLoanBookFileName);
        db.open();
        use(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// 100,000 returned loans of 500 people, then the 10,000 records out.
void MakeLoanBook(const QStringList& records)
{
    {
        LoanBook created;
    }
    RunSql([](QSqlDatabase& db) {
        db.transaction();
        QSqlQuery person(db);
        person.prepare(QStringLiteral("INSERT INTO people (name) VALUES (?)"));
        for (int n = 0; n < 500; ++n) {
            person.addBindValue(QStringLiteral("Человек %1").arg(n));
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
            for (const QVariant& value :
                 {QVariant(line), QVariant(fields.title), QVariant(fields.taken), QVariant(n % 500 + 1),
                  QVariant(fields.kind), QVariant(start + n * 600), QVariant(start + n * 600 + 86400 * 7)})
                loan.addBindValue(value);
            loan.exec();
        }
        db.commit();
    });
    LoanBook book;
    QStringList lines{QString()};
    lines.append(records);
    book.Reconcile(lines);
}

QStringList ReadLines()
{
    QStringList lines;
    ReadCatalogueLines(lines);
    return lines;
}

void ReadTheCatalogue(benchmark::State& state)
{
    for (auto _ : state) {
        QStringList lines;
        benchmark::DoNotOptimize(ReadCatalogueLines(lines));
    }
}
BENCHMARK(ReadTheCatalogue)->Unit(benchmark::kMillisecond);

void ReconcileUnchanged(benchmark::State& state)
{
    const QStringList lines = ReadLines();
    LoanBook book;
    book.Reconcile(lines);
    for (auto _ : state)
        benchmark::DoNotOptimize(book.Reconcile(lines));
}
BENCHMARK(ReconcileUnchanged)->Unit(benchmark::kMillisecond);

void ReconcileComparedInFull(benchmark::State& state)
{
    const QStringList lines = ReadLines();
    LoanBook book;
    for (auto _ : state) {
        state.PauseTiming();
        // A digest that does not match: the records are compared with the loans.
        RunSql([](QSqlDatabase& db) {
            QSqlQuery(db).exec(QStringLiteral("UPDATE open_loans_digest SET loans = -1"));
        });
        state.ResumeTiming();
        benchmark::DoNotOptimize(book.Reconcile(lines));
    }
}
BENCHMARK(ReconcileComparedInFull)->Unit(benchmark::kMillisecond);

// Each run swaps 100 records for others and back (the file written, and
// read, outside the timing): 100 loans are closed and 100 opened.
void ReconcileWithSwappedRecords(benchmark::State& state)
{
    const QStringList lines = ReadLines();
    QStringList swapped = lines;
    for (int n = 1; n <= kSwapped; ++n)
        swapped[n * (kRecords / kSwapped)] = Record(n, QStringLiteral("Другой диск"));
    LoanBook book;
    bool other = false;
    for (auto _ : state) {
        state.PauseTiming();
        other = !other;
        WriteCatalogue((other ? swapped : lines).mid(1));
        const QStringList read = ReadLines();
        state.ResumeTiming();
        benchmark::DoNotOptimize(book.Reconcile(read));
    }
    WriteCatalogue(lines.mid(1));
    book.Reconcile(lines);
}
BENCHMARK(ReconcileWithSwappedRecords)->Unit(benchmark::kMillisecond);

// What a read point of the main window adds to its read: the loan book
// opened, reconciled with the lines read, and closed.
void ReadAndReconcileAsTheWindowDoes(benchmark::State& state)
{
    for (auto _ : state)
        ReconcileLoansWithCatalogue();
}
BENCHMARK(ReadAndReconcileAsTheWindowDoes)->Unit(benchmark::kMillisecond);

void LoadLoansOut(benchmark::State& state)
{
    LoanBook book;
    QList<LoanRow> rows;
    for (auto _ : state)
        benchmark::DoNotOptimize(book.LoansOut(rows));
    state.counters["rows"] = static_cast<double>(rows.size());
}
BENCHMARK(LoadLoansOut)->Unit(benchmark::kMillisecond);

void LoadReturnedLoans(benchmark::State& state)
{
    LoanBook book;
    QList<LoanRow> rows;
    for (auto _ : state)
        benchmark::DoNotOptimize(book.ReturnedLoans(rows));
    state.counters["rows"] = static_cast<double>(rows.size());
}
BENCHMARK(LoadReturnedLoans)->Unit(benchmark::kMillisecond);

void LoadPeople(benchmark::State& state)
{
    LoanBook book;
    QList<PersonRow> rows;
    for (auto _ : state)
        benchmark::DoNotOptimize(book.People(rows));
    state.counters["rows"] = static_cast<double>(rows.size());
}
BENCHMARK(LoadPeople)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    QStringList records;
    for (int n = 0; n < kRecords; ++n)
        records.append(Record(n));
    WriteCatalogue(records);
    MakeLoanBook(records);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QDir::setCurrent(previous);
    return 0;
}
