// Keeping a window above the others where the window manager cannot be asked:
// the window's own stay-on-top flag is all there is.
#include "platform/stay_on_top.h"

#include <QWindow>

namespace kodrel {

bool IsKeptAbove(QWindow*)
{
    return true;
}

void KeepAbove(QWindow* window, bool above)
{
    if (window != nullptr)
        window->setFlag(Qt::WindowStaysOnTopHint, above);
}

} // namespace kodrel
