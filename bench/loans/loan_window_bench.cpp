// The loan book's window as a user meets it, each sample a fresh process:
// reading a database.db of 10,000 records (the baseline), and opening the
// window on a loan book of those 10,000 loans out and 100,000 returned ones
// until it is drawn, then one keystroke in its search box until the view is
// drawn again, once the whole history has come, one more in «История», and
// «Полка» (a disc for each title ever lent: 110,000) shown until drawn and one
// keystroke there.
//
//   loan-window-bench [ROUNDS]   (default 5)
//
// Prints each sample, then the medians and the ratios against the read, and
// the peak memory of each kind of process. The window needs a display; without
// one Qt's offscreen platform draws it.
#include "catalogue/catalogue.h"
#include "fresh_process.h"
#include "loan_fixture.h"
#include "platform/services.h"
#include "windows/loan_book_window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace kodrel;

// Answers every box with No and shows nothing: the window opens no box here.
class SilentDialogs final : public IDialogs {
public:
    void showMessage(const QString&) override {}
    bool confirm(const QString&, bool) override { return false; }
    void showError(const QString&) override {}
};

// Sends nothing: the window sends no mail here.
class NoMail final : public IMail {
public:
    void send(const MailMessage&, FailureReport) override {}
};

// Counts the paints of a widget, so that "drawn" means drawn.
class PaintWatch final : public QObject {
public:
    explicit PaintWatch(QWidget* watched) { watched->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

void WaitForPaint(const PaintWatch& watch, int before)
{
    QElapsedTimer limit;
    limit.start();
    while (watch.paints == before && limit.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// One sample in this process; prints "milliseconds" or, for the window,
// "open-milliseconds keystroke-milliseconds".
int Sample(int argc, char** argv, const QString& kind)
{
    QApplication application(argc, argv);
    if (kind == QStringLiteral("read")) {
        QElapsedTimer timer;
        timer.start();
        QStringList lines;
        ReadCatalogueLines(lines);
        std::printf("%.3f\n", static_cast<double>(timer.nsecsElapsed()) / 1e6);
        return lines.size() > kodrel::bench::kRecords ? 0 : 1;
    }
    if (kind == QStringLiteral("reads")) {
        // What a refresh reads for «На руках» and for «Полка», each on its own.
        LoanBook book;
        QElapsedTimer timer;
        timer.start();
        QList<LoanRow> out;
        book.LoansOut(out);
        const double loansOut = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        timer.restart();
        QList<DiscRow> discs;
        book.Discs(discs);
        const double shelf = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        std::printf("%.3f %.3f\n", loansOut, shelf);
        return out.size() == kodrel::bench::kRecords && !discs.isEmpty() ? 0 : 1;
    }
    SilentDialogs dialogs;
    NoMail mail;
    QElapsedTimer timer;
    timer.start();
    LoanBookWindow window(dialogs, mail, [] {});
    PaintWatch watch(window.OutTable->viewport());
    window.Open();
    WaitForPaint(watch, 0);
    const double opened = static_cast<double>(timer.nsecsElapsed()) / 1e6;

    const int painted = watch.paints;
    timer.restart();
    QTest::keyClick(window.Search, Qt::Key_9);
    WaitForPaint(watch, painted);
    const double keystroke = static_cast<double>(timer.nsecsElapsed()) / 1e6;

    // The whole history in «История», then one more keystroke there.
    window.Views->setCurrentIndex(1);
    QElapsedTimer limit;
    limit.start();
    while (window.Shown->text().contains(QStringLiteral("загружается")) && limit.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    PaintWatch historyWatch(window.ReturnedTable->viewport());
    WaitForPaint(historyWatch, 0);
    const int historyPainted = historyWatch.paints;
    timer.restart();
    QTest::keyClick(window.Search, Qt::Key_9);
    WaitForPaint(historyWatch, historyPainted);
    const double historyKeystroke = static_cast<double>(timer.nsecsElapsed()) / 1e6;

    // «Полка» shown, then one more keystroke there.
    PaintWatch shelfWatch(window.ShelfTable->viewport());
    timer.restart();
    window.Views->setCurrentIndex(3);
    WaitForPaint(shelfWatch, 0);
    const double shelfShown = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    const int shelfPainted = shelfWatch.paints;
    timer.restart();
    QTest::keyClick(window.Search, Qt::Key_9);
    WaitForPaint(shelfWatch, shelfPainted);
    const double shelfKeystroke = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    std::printf("%.3f %.3f %.3f %.3f %.3f\n", opened, keystroke, historyKeystroke, shelfShown,
                shelfKeystroke);
    std::fprintf(stderr, "%d discs on the shelf\n", window.ShelfTable->discs()->rowCount());
    const bool allHistory = window.ReturnedTable->loans()->rowCount() >= kodrel::bench::kReturned;
    if (!allHistory)
        std::fprintf(stderr, "only %d returned loans shown\n", window.ReturnedTable->loans()->rowCount());
    return watch.paints > painted && historyWatch.paints > historyPainted &&
                   shelfWatch.paints > shelfPainted && allHistory
               ? 0
               : 1;
}

// Runs this program for one sample and reads what it printed and its peak memory.
std::vector<double> RunSample(const std::string& self, const char* kind, long& peakKilobytes)
{
    std::vector<double> values = kodrel::bench::RunFreshProcess(self, {"--sample", kind}, peakKilobytes);
    if (values.empty()) {
        std::fprintf(stderr, "the %s sample failed\n", kind);
        std::exit(1);
    }
    return values;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && QByteArray(argv[1]) == "--sample")
        return Sample(argc, argv, QString::fromLatin1(argv[2]));
    const std::string self = kodrel::bench::PrepareSamplesOfThisProgram();
    if (self.empty())
        return 2;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    using kodrel::bench::Median;

    int fixtureArgc = 1;
    QCoreApplication application(fixtureArgc, argv);
    QTemporaryDir folder;
    QDir::setCurrent(folder.path());
    kodrel::bench::MakeCatalogueAndLoanBook();

    std::vector<double> reads, opens, keystrokes, historyKeystrokes, shelfShown, shelfKeystrokes,
        loansOutReads, discsReads;
    long readsPeak = 0;
    long readPeak = 0, windowPeak = 0;
    for (int round = 1; round <= rounds; ++round) {
        // The pair in turn, so that a busy moment of the machine meets both.
        const double read = RunSample(self, "read", readPeak).at(0);
        const std::vector<double> window = RunSample(self, "window", windowPeak);
        const std::vector<double> parts = RunSample(self, "reads", readsPeak);
        loansOutReads.push_back(parts.at(0));
        discsReads.push_back(parts.at(1));
        reads.push_back(read);
        opens.push_back(window.at(0));
        keystrokes.push_back(window.at(1));
        historyKeystrokes.push_back(window.at(2));
        shelfShown.push_back(window.at(3));
        shelfKeystrokes.push_back(window.at(4));
        std::printf(
            "round %d: read %.2f ms, window opened and drawn %.1f ms, keystroke to drawn %.1f ms, "
            "keystroke in the whole history %.1f ms, «Полка» shown %.1f ms, keystroke there %.1f ms\n",
            round, read, window.at(0), window.at(1), window.at(2), window.at(3), window.at(4));
    }
    const double read = Median(reads);
    std::printf("\nmedians of %d rounds, each sample a fresh process\n", rounds);
    std::printf("read database.db (10,000 records)        %9.2f ms   1.0x\n", read);
    std::printf("open the loan book window until drawn    %9.1f ms   %.0fx\n", Median(opens),
                Median(opens) / read);
    std::printf("one keystroke in the search box, drawn   %9.1f ms   %.0fx\n", Median(keystrokes),
                Median(keystrokes) / read);
    std::printf("a keystroke in «История», all loaded   %9.1f ms   %.0fx\n", Median(historyKeystrokes),
                Median(historyKeystrokes) / read);
    std::printf("«Полка» shown, drawn                   %9.1f ms   %.0fx\n", Median(shelfShown),
                Median(shelfShown) / read);
    std::printf("a keystroke in «Полка», drawn          %9.1f ms   %.0fx (%.1fx the one in «На руках»)\n",
                Median(shelfKeystrokes), Median(shelfKeystrokes) / read,
                Median(shelfKeystrokes) / Median(keystrokes));
    std::printf("the refresh's reads: LoansOut %.1f ms, Discs %.1f ms (%.1fx)\n", Median(loansOutReads),
                Median(discsReads), Median(discsReads) / Median(loansOutReads));
    std::printf("peak memory: reading process %ld KB, window process %ld KB\n", readPeak, windowPeak);
    return 0;
}
