#include "windows/TForm2.h"

#include "windows/controls.h"

namespace kodrel {

TForm2::TForm2(Program& program) : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint), program_(program)
{
    DesignWindow(this, QStringLiteral("О программе..."), {394, 165}, DesignFont(13, true));
    CentreOnScreen(this);
}

} // namespace kodrel
