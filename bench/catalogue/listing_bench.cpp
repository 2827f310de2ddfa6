// "Считать базу" on catalogues of 100 and 999 records (the most a catalogue
// holds: its first line is empty): the whole command as the user runs it (file
// read, lines, selector items, panel), on test doubles, on the offscreen
// platform, with the main window hidden and shown. Hidden, the window lays out
// and draws nothing; shown, it draws whatever changed each time messages are
// handled, as the running program does. The cost must grow linearly with the
// number of records, and the shown window must cost at most twice the hidden one.
#include "app/program.h"
#include "gif/gif_image.h"
#include "platform/clock_system.h"
#include "support/doubles.h"
#include "windows/TForm1.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using namespace kodrel;

void WriteCatalogue(int records)
{
    QFile file("database.db");
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    for (int n = 1; n <= records; ++n)
        file.write("\r\nDisc number " + QByteArray::number(n) + ":" + QByteArray::number(n % 28 + 1) +
                   ".05.2026:Friend " + QByteArray::number(n % 17) + ":" + (n % 2 ? "CD" : "DVD"));
}

void ListTheCatalogue(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    WriteCatalogue(static_cast<int>(state.range(0)));
    QFile::copy(QStringLiteral(KODREL_SOURCE_DIR "/assets/logo.gif"), "logo.gif");
    QFile config("config.cfg");
    config.open(QIODevice::WriteOnly);
    config.write("0\r\nno\r\ndisabled\r\nno\r\n10000\r\nno\r\nno\r\n255\r\n");
    config.close();

    // The real clock, so that the panel is drawn as often as in the running program.
    test::Doubles doubles;
    SystemClock clock;
    Services services{doubles.dialogs, clock, doubles.keyboard, doubles.shell, doubles.mail, doubles.screen};
    Program program(services, [](int) {});
    {
        TForm1 window(services, program.log, program.settings, program.state.grabPoint, program);
        window.FormCreate({});
        window.Timer1->stop();
        window.Timer4->stop();
        const bool shown = state.range(1) != 0;
        if (shown) {
            window.show();
            QCoreApplication::processEvents(); // the first full drawing is not the listing's
        }
        for (auto _ : state) {
            window.ComboBox1->clearItems(); // the listing adds items; keep each run alike
            window.Label21Click();
        }
        state.counters["records"] = static_cast<double>(state.range(0));
        state.SetLabel(shown ? "shown" : "hidden");
    }
    QDir::setCurrent(previous);
}
BENCHMARK(ListTheCatalogue)
    ->ArgNames({"records", "shown"})
    ->ArgsProduct({{100, 999}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    RegisterGIFImage();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
