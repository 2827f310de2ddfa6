// The loan book against the catalogue it follows, in one run: reading a
// database.db of 10,000 records (the baseline: every read point does it),
// and reconciling those records with a loan book of 10,000 loans out and
// 100,000 returned ones. Reconciling runs as each read point leaves it: both
// files unchanged since the last reconcile, database.db written again with
// the same records, the same records compared in full, 100 records swapped
// for others, and the whole step as the main window runs it.
// The queries the loan book's window needs load the same book.
#include "catalogue/catalogue.h"
#include "loan_fixture.h"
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

using namespace kodrel::bench;

constexpr int kSwapped = 100;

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
    LoanBook book;
    book.Reconcile();
    for (auto _ : state)
        benchmark::DoNotOptimize(book.Reconcile());
}
BENCHMARK(ReconcileUnchanged)->Unit(benchmark::kMillisecond);

// database.db written again with the same records before each run (outside
// the timing): the records are read and compared in brief.
void ReconcileSameRecordsWrittenAgain(benchmark::State& state)
{
    const QStringList lines = ReadLines();
    LoanBook book;
    book.Reconcile();
    for (auto _ : state) {
        state.PauseTiming();
        WriteCatalogue(lines.mid(1));
        state.ResumeTiming();
        benchmark::DoNotOptimize(book.Reconcile());
    }
}
BENCHMARK(ReconcileSameRecordsWrittenAgain)->Unit(benchmark::kMillisecond);

void ReconcileComparedInFull(benchmark::State& state)
{
    LoanBook book;
    for (auto _ : state) {
        state.PauseTiming();
        // A digest that does not match: the records are compared with the loans.
        RunSql([](QSqlDatabase& db) {
            QSqlQuery(db).exec(QStringLiteral("UPDATE open_loans_digest SET loans = -1"));
        });
        state.ResumeTiming();
        benchmark::DoNotOptimize(book.Reconcile());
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
        state.ResumeTiming();
        benchmark::DoNotOptimize(book.Reconcile());
    }
    WriteCatalogue(lines.mid(1));
    book.Reconcile();
}
BENCHMARK(ReconcileWithSwappedRecords)->Unit(benchmark::kMillisecond);

// What a read point of the main window adds to its read, both files
// unchanged: the shared loan book found and reconciled.
void ReadAndReconcileAsTheWindowDoes(benchmark::State& state)
{
    for (auto _ : state)
        ReconcileLoans();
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
    MakeCatalogueAndLoanBook();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QDir::setCurrent(previous);
    return 0;
}
