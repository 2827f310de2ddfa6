#include "windows/TForm4.h"

#include "windows/controls.h"

namespace kodrel {

TForm4::TForm4(Program& program) : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint), program_(program)
{
    DesignWindow(this, QStringLiteral("setup"), {292, 158}, DesignFont(13));
    PaintBlackAndLime(this);
    move(268, 155);
}

} // namespace kodrel
