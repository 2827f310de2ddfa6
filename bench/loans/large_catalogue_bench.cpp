// The main window over catalogues of 1,000 to 300,000 records, as a user
// meets it, each sample a fresh process in a copy of the same two files
// (database.db and the loan book that follows it):
// - start: the main window made (settings, logo, the loan book brought in
//   step at the end of start-up) and shown;
// - the first refresh of the selector after start, then the refresh every
//   10 s with database.db unchanged (median of 20);
// - the refresh right after another copy of the program stored a record and
//   stamped its loan (median of 5);
// - «Удалить» of a record the table shows, confirmed (median of 3): the loan
//   book's note, the file's rewrite and the load that follows;
// - resident memory after those refreshes, and its peak; both again 3 s
//   after the deletions.
// The first reconcile of each catalogue (a loan for every record, what the
// first start with a loan book does once) is timed when the files are made.
//
//   large-catalogue-bench [ROUNDS]   (default 3)
//
// Prints every sample, then the medians and each size's ratios against 1,000
// records. Without a display Qt's offscreen platform draws the window.
#include "catalogue/catalogue.h"
#include "fresh_process.h"
#include "loan_fixture.h"
#include "loans/loan_book.h"
#include "shown_main_window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace kodrel;
using namespace kodrel::bench;

constexpr int kSizes[] = {1000, 10000, 100000, 300000};
constexpr int kUnchangedRefreshes = 20;
constexpr int kStores = 5;
constexpr int kDeletions = 3;
constexpr int kSettleMilliseconds = 3000;

double MillisecondsOf(const QElapsedTimer& timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// A figure of /proc/self/status in kilobytes ("VmRSS", "VmHWM").
long StatusKilobytes(const std::string& name)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(name + ":", 0) == 0)
            return std::atol(line.c_str() + name.size() + 1);
    }
    return -1;
}

// One sample in the folder given; prints "start first unchanged afterStore
// delete residentKB peakKB", then resident and peak memory again after the
// deletions.
int Sample(int argc, char** argv, const QString& folder, int records)
{
    QApplication application(argc, argv);
    QDir::setCurrent(folder);
    QElapsedTimer timer;
    timer.start();
    ShownMainWindow shown;
    const double start = MillisecondsOf(timer);
    TForm1& window = shown.window();
    const auto refresh = [&window] {
        QElapsedTimer refreshTimer;
        refreshTimer.start();
        window.Timer3Timer();
        QCoreApplication::processEvents(); // drawn as after a real refresh
        return MillisecondsOf(refreshTimer);
    };
    const double first = refresh();
    std::vector<double> unchanged;
    for (int n = 0; n < kUnchangedRefreshes; ++n)
        unchanged.push_back(refresh());
    std::vector<double> afterStore;
    for (int n = 1; n <= kStores; ++n) {
        // Another copy stores a record and stamps its loan.
        const QString record = Record(records + n, QStringLiteral("Новый диск"));
        if (StoreRecord(record).outcome != StoreOutcome::Stored)
            return 1;
        {
            LoanBook other;
            if (!other.StampStored(record).ok())
                return 1;
        }
        afterStore.push_back(refresh());
    }
    if (window.CatalogueLines.lineCount() != std::min(records + 1, CatalogueTable::kCapacity))
        return 1;
    const long resident = StatusKilobytes("VmRSS");
    const long peak = StatusKilobytes("VmHWM");
    std::vector<double> deletions;
    for (int n = 1; n <= kDeletions; ++n) {
        const int number = 100 * n;
        const QString deleted = window.CatalogueLines.line(number);
        window.ComboBox1->setText(SelectorItem(number, FieldOf(deleted, RecordField::Title)));
        QElapsedTimer deleteTimer;
        deleteTimer.start();
        window.Label12Click();
        QCoreApplication::processEvents();
        deletions.push_back(MillisecondsOf(deleteTimer));
        if (window.CatalogueLines.line(number) == deleted)
            return 1;
    }
    // What stays resident once the program has settled after them (it gives
    // freed memory back some time after a deletion).
    QEventLoop settle;
    QTimer::singleShot(kSettleMilliseconds, &settle, &QEventLoop::quit);
    settle.exec();
    std::printf("%.3f %.3f %.3f %.3f %.3f %ld %ld %ld %ld\n", start, first, Median(unchanged),
                Median(afterStore), Median(deletions), resident, peak, StatusKilobytes("VmRSS"),
                StatusKilobytes("VmHWM"));
    return 0;
}

// database.db of `records` records, the settings, and the loan book brought in
// step with it; returns how long that first reconcile took.
double MakeFolder(const QString& folder, int records)
{
    QDir::setCurrent(folder);
    QStringList lines;
    lines.reserve(records);
    for (int n = 1; n <= records; ++n)
        lines.append(Record(n));
    WriteCatalogue(lines);
    QFile config("config.cfg");
    config.open(QIODevice::WriteOnly);
    config.write("0\r\nyes\r\ndisabled\r\nno\r\n10000\r\nno\r\nno\r\n255\r\n");
    config.close();
    QElapsedTimer timer;
    timer.start();
    {
        LoanBook book;
        if (!book.Reconcile().ok())
            std::exit(2);
    }
    return MillisecondsOf(timer);
}

bool CopyFolder(const QString& from, const QString& to)
{
    for (const QString& name : QDir(from).entryList(QDir::Files)) {
        if (!QFile::copy(from + '/' + name, to + '/' + name))
            return false;
    }
    return true;
}

// The columns of a sample, as it prints them (memory in kilobytes).
struct Column {
    const char* name;
    double scale; // to the unit shown
};
constexpr Column kColumns[] = {
    {"start ms", 1},
    {"first refresh ms", 1},
    {"refresh ms", 1},
    {"after a store ms", 1},
    {"delete ms", 1},
    {"resident MB", 1.0 / 1024},
    {"peak MB", 1.0 / 1024},
    {"resident after MB", 1.0 / 1024},
    {"peak after MB", 1.0 / 1024},
};
constexpr size_t kColumnCount = std::size(kColumns);

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && QByteArray(argv[1]) == "--sample")
        return Sample(argc, argv, QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    const std::string self = kodrel::bench::PrepareSamplesOfThisProgram();
    if (self.empty())
        return 2;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    int fixtureArgc = 1;
    QCoreApplication application(fixtureArgc, argv);
    std::vector<std::vector<double>> medians; // by size, then column
    for (const int records : kSizes) {
        QTemporaryDir made;
        const double firstReconcile = MakeFolder(made.path(), records);
        std::printf("%d records: database.db %lld bytes, first reconcile %.0f ms\n", records,
                    QFile(made.path() + "/database.db").size(), firstReconcile);
        std::vector<std::vector<double>> samples(kColumnCount);
        for (int round = 1; round <= rounds; ++round) {
            QTemporaryDir copy;
            if (!CopyFolder(made.path(), copy.path()))
                return 2;
            long peakKilobytes = 0;
            const std::vector<double> sample = RunFreshProcess(
                self, {"--sample", copy.path().toStdString(), std::to_string(records)}, peakKilobytes);
            if (sample.size() != kColumnCount) {
                std::fprintf(stderr, "the sample at %d records failed\n", records);
                return 1;
            }
            std::printf("  round %d:", round);
            for (size_t c = 0; c < kColumnCount; ++c) {
                samples[c].push_back(sample[c] * kColumns[c].scale);
                std::printf(" %s %.3f%s", kColumns[c].name, samples[c].back(),
                            c + 1 < kColumnCount ? "," : "\n");
            }
        }
        std::vector<double> median;
        for (const std::vector<double>& column : samples)
            median.push_back(Median(column));
        medians.push_back(median);
    }
    std::printf("\nmedians of %d rounds, each a fresh process; in brackets × 1,000 records\n", rounds);
    std::printf("%8s", "records");
    for (const Column& column : kColumns)
        std::printf(" %20s", column.name);
    std::printf("\n");
    for (size_t i = 0; i < medians.size(); ++i) {
        std::printf("%8d", kSizes[i]);
        for (size_t c = 0; c < kColumnCount; ++c)
            std::printf(" %11.3f (%6.2f)", medians[i][c], medians[i][c] / medians.front()[c]);
        std::printf("\n");
    }
    return 0;
}
