// Lending from the shelf over a loan book of 10,000 discs owned and 50,000
// returned loans of them, in one run: «Записать»'s store and stamp of a
// record (the baseline), a lending of a disc at home (Lend: the checks, the
// disc looked up, the same store, the stamp with the given dates), the shelf
// read (Discs), and a title completed over its titles (a prefix typed into a
// completer over them sorted regardless of case, the completions counted).
// Without a display Qt's offscreen platform is used.
#include "catalogue/catalogue.h"
#include "loan_fixture.h"
#include "loans/loan_book.h"

#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QSet>
#include <QSqlQuery>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QVariant>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdlib>

namespace {

using namespace kodrel;
using namespace kodrel::bench;

constexpr int kDiscs = 10000;
constexpr int kShelfReturned = 50000;

QString DiscTitle(int n)
{
    return QStringLiteral("Диск %1").arg(n);
}

// The discs owned, each lent five times and back, by 500 people; nothing out.
void MakeShelf()
{
    WriteCatalogue({});
    {
        LoanBook created;
    }
    RunSql([](QSqlDatabase& db) {
        db.transaction();
        QSqlQuery person(db);
        person.prepare(QStringLiteral("INSERT INTO people (name, folded) VALUES (?, ?)"));
        for (int n = 0; n < 500; ++n) {
            const QString name = QStringLiteral("Человек %1").arg(n);
            person.addBindValue(name);
            person.addBindValue(name.toCaseFolded());
            person.exec();
        }
        QSqlQuery disc(db);
        disc.prepare(QStringLiteral("INSERT INTO discs (id, title, kind, added_at) VALUES (?, ?, ?, 0)"));
        for (int n = 0; n < kDiscs; ++n) {
            disc.addBindValue(n + 1);
            disc.addBindValue(DiscTitle(n));
            disc.addBindValue(n % 2 ? QStringLiteral("CD") : QStringLiteral("DVD"));
            disc.exec();
        }
        QSqlQuery loan(db);
        loan.prepare(
            QStringLiteral("INSERT INTO loans (record_line, line_low, line_high, title, taken, person_id, "
                           "kind, lent_at, returned_at, disc_id) VALUES (?, 0, 0, ?, '1', ?, ?, ?, ?, ?)"));
        for (int n = 0; n < kShelfReturned; ++n) {
            const int d = n % kDiscs;
            const QString kind = d % 2 ? QStringLiteral("CD") : QStringLiteral("DVD");
            const QString title = DiscTitle(d);
            for (const QVariant& value :
                 {QVariant(title + QStringLiteral(":1:Человек ") + QString::number(n % 500) + u':' + kind),
                  QVariant(title), QVariant(n % 500 + 1), QVariant(kind),
                  QVariant(qint64{1577880000} + n * 600), QVariant(qint64{1577880000} + n * 600 + 3600),
                  QVariant(d + 1)})
                loan.addBindValue(value);
            loan.exec();
        }
        db.commit();
    });
}

// Each lending is taken back outside the timing: database.db emptied and
// the loan book in step again, so that every run lends a disc at home.
void TakeBack(LoanBook& book)
{
    WriteCatalogue({});
    book.Reconcile();
}

// «Записать»: the record stored under the lock with its duplicate check,
// then its loan stamped.
void StoreAndStampAsWriteDoes(benchmark::State& state)
{
    LoanBook book;
    int n = 0;
    for (auto _ : state) {
        const QString line =
            QStringLiteral("%1:18.12.2026:Человек 7:%2")
                .arg(DiscTitle(n % kDiscs), n % 2 ? QStringLiteral("CD") : QStringLiteral("DVD"));
        benchmark::DoNotOptimize(StoreRecord(line));
        benchmark::DoNotOptimize(book.StampStored(line));
        state.PauseTiming();
        TakeBack(book);
        ++n;
        state.ResumeTiming();
    }
}
BENCHMARK(StoreAndStampAsWriteDoes)->Unit(benchmark::kMillisecond);

// «Выдать» of a disc typed by its title (looked up on the shelf).
void LendATitle(benchmark::State& state)
{
    LoanBook book;
    int n = 0;
    const QDate today = QDate::currentDate();
    for (auto _ : state) {
        const LendRequest request{0,
                                  DiscTitle(n % kDiscs),
                                  n % 2 ? QStringLiteral("CD") : QStringLiteral("DVD"),
                                  QStringLiteral("Человек 7"),
                                  today,
                                  today.addDays(14),
                                  {}};
        const LoanResult lent = book.Lend(request);
        if (!lent.ok())
            state.SkipWithError(lent.text().toUtf8().constData());
        state.PauseTiming();
        TakeBack(book);
        ++n;
        state.ResumeTiming();
    }
}
BENCHMARK(LendATitle)->Unit(benchmark::kMillisecond);

void ReadTheShelf(benchmark::State& state)
{
    LoanBook book;
    QList<DiscRow> rows;
    for (auto _ : state)
        benchmark::DoNotOptimize(book.Discs(rows));
    state.counters["discs"] = static_cast<double>(rows.size());
}
BENCHMARK(ReadTheShelf)->Unit(benchmark::kMillisecond);

// The shelf's titles, once each, sorted regardless of case: a completer
// searches such a list by halves.
QStringList ShelfTitles()
{
    LoanBook book;
    QList<DiscRow> shelf;
    book.Discs(shelf);
    QSet<QString> seen;
    QStringList titles;
    for (const DiscRow& disc : shelf) {
        if (!seen.contains(disc.title)) {
            seen.insert(disc.title);
            titles.append(disc.title);
        }
    }
    std::sort(titles.begin(), titles.end(), [](const QString& a, const QString& b) {
        const int folded = a.compare(b, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a < b;
    });
    return titles;
}

// A title completed as it is typed: each run a prefix not typed before (a
// completer keeps what it found for a prefix), the completions counted as
// the popup would show them.
void CompleteATitle(benchmark::State& state)
{
    QStringListModel titles(ShelfTitles());
    QCompleter completer(&titles);
    completer.setCaseSensitivity(Qt::CaseInsensitive);
    completer.setModelSorting(QCompleter::CaseInsensitivelySortedModel);
    completer.setFilterMode(Qt::MatchStartsWith);
    int n = 0;
    int found = 0;
    for (auto _ : state) {
        completer.setCompletionPrefix(QStringLiteral("диск %1").arg(n++ % kDiscs));
        found = completer.completionCount();
        benchmark::DoNotOptimize(found);
    }
    state.counters["last completions"] = found;
}
BENCHMARK(CompleteATitle)->Unit(benchmark::kMillisecond)->Iterations(kDiscs); // no prefix twice

} // namespace

int main(int argc, char** argv)
{
    if (std::getenv("DISPLAY") == nullptr && std::getenv("QT_QPA_PLATFORM") == nullptr)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    MakeShelf();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QDir::setCurrent(previous);
    return 0;
}
