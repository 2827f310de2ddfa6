// Keeping a window above the others, as the desktop's window manager does it.
// Each platform folder implements these; where the window manager cannot be
// asked (offscreen, Wayland) a window counts as kept above and nothing is done.
#pragma once

class QWindow;

namespace kodrel {

// Whether the window manager keeps the shown window above the others now.
bool IsKeptAbove(QWindow* window);

// Asks the window manager to keep the shown window above the others again,
// or, with above false, no longer.
void KeepAbove(QWindow* window, bool above = true);

} // namespace kodrel
