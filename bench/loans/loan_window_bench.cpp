// The loan book's window as a user meets it, each sample a fresh process:
// reading a database.db of 10,000 records (the baseline), and opening the
// window on a loan book of those 10,000 loans out and 100,000 returned ones
// until it is drawn, then one keystroke in its search box until the view is
// drawn again, and once the whole history has come, one more in «История».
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
    std::printf("%.3f %.3f %.3f\n", opened, keystroke, historyKeystroke);
    const bool allHistory = window.ReturnedTable->loans()->rowCount() >= kodrel::bench::kReturned;
    if (!allHistory)
        std::fprintf(stderr, "only %d returned loans shown\n", window.ReturnedTable->loans()->rowCount());
    return watch.paints > painted && historyWatch.paints > historyPainted && allHistory ? 0 : 1;
}

// Runs this program for one sample and reads what it printed and its peak memory.
std::vector<double> RunSample(const std::string& self, const char* kind, long& peakKilobytes)
{
    const std::vector<double> values =
        kodrel::bench::RunFreshProcess(self, {"--sample", kind}, peakKilobytes);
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

    std::vector<double> reads, opens, keystrokes, historyKeystrokes;
    long readPeak = 0, windowPeak = 0;
    for (int round = 1; round <= rounds; ++round) {
        // The pair in turn, so that a busy moment of the machine meets both.
        const double read = RunSample(self, "read", readPeak).at(0);
        const std::vector<double> window = RunSample(self, "window", windowPeak);
        reads.push_back(read);
        opens.push_back(window.at(0));
        keystrokes.push_back(window.at(1));
        historyKeystrokes.push_back(window.at(2));
        std::printf("round %d: read %.2f ms, window opened and drawn %.1f ms, keystroke to drawn %.1f ms, "
                    "keystroke in the whole history %.1f ms\n",
                    round, read, window.at(0), window.at(1), window.at(2));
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
    std::printf("peak memory: reading process %ld KB, window process %ld KB\n", readPeak, windowPeak);
    return 0;
}
