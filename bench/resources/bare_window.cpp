// The baseline of the resource figures: a bare Qt window of the main window's
// size with nothing in it, shown until the program is ended.
#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.resize(422, 335);
    window.show();
    return QApplication::exec();
}
