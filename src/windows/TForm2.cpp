#include "windows/TForm2.h"

#include "windows/controls.h"

#include <QGuiApplication>
#include <QScreen>

namespace kodrel {

TForm2::TForm2(Program& program)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint), program_(program)
{
    setWindowTitle(QStringLiteral("О программе..."));
    setFixedSize(394, 165);
    setFont(DesignFont(13, true));
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

}  // namespace kodrel
