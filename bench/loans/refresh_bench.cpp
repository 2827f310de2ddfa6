// The main window's refresh of the selector (every 10 s and «®») at 10,000
// records, as the shown window runs it, with and without the loan book's part:
// the catalogue loaded into the table and the selector alone (the baseline),
// and the same load followed by the reconcile; with database.db unchanged
// since the last refresh, and with 1 or 100 records swapped for others since
// (as many loans closed and opened).
#include "catalogue/catalogue.h"
#include "loan_fixture.h"
#include "loans/catalogue_hooks.h"
#include "shown_main_window.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using namespace kodrel;
using namespace kodrel::bench;

ShownMainWindow* shown = nullptr;

void Settle()
{
    QCoreApplication::processEvents(); // the selector drawn as after a real refresh
}

// One refresh per run, with or without the loan book's part, after
// `changed` records were swapped for others (and back, every other run) in
// database.db, written outside the timing: the baseline for each case is the
// same refresh without the loan book.
void Refresh(benchmark::State& state)
{
    TForm1& window = shown->window();
    const bool withLoanBook = state.range(0) != 0;
    const auto changed = static_cast<int>(state.range(1));
    const QStringList records = Records();
    QStringList swapped = records;
    for (int n = 1; n <= changed; ++n)
        swapped[n * (kRecords / changed) - 1] = Record(n, QStringLiteral("Другой диск"));
    const auto refresh = [&] {
        return withLoanBook ? LoadCatalogueWithLoans(window.CatalogueLines, *window.ComboBox1)
                            : LoadCatalogue(window.CatalogueLines, *window.ComboBox1);
    };
    refresh();
    Settle();
    bool other = false;
    for (auto _ : state) {
        if (changed > 0) {
            state.PauseTiming();
            other = !other;
            WriteCatalogue(other ? swapped : records);
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(refresh());
        Settle();
    }
    WriteCatalogue(records);
    LoadCatalogueWithLoans(window.CatalogueLines, *window.ComboBox1);
}
BENCHMARK(Refresh)
    ->ArgNames({"loans", "changed"})
    ->ArgsProduct({{0, 1}, {0, 1, 100}})
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    MakeCatalogueAndLoanBook();
    QFile config("config.cfg");
    config.open(QIODevice::WriteOnly);
    config.write("0\r\nno\r\ndisabled\r\nno\r\n10000\r\nno\r\nno\r\n255\r\n");
    config.close();
    {
        ShownMainWindow window;
        shown = &window;
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        shown = nullptr;
    }
    QDir::setCurrent(previous);
    return 0;
}
