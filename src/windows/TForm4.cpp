#include "windows/TForm4.h"

#include "windows/controls.h"

namespace kodrel {

TForm4::TForm4(Program& program)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint), program_(program)
{
    setWindowTitle(QStringLiteral("setup"));
    setFixedSize(292, 158);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, kLime);
    setPalette(palette);
    setAutoFillBackground(true);
    setFont(DesignFont(13));
    move(268, 155);
}

}  // namespace kodrel
