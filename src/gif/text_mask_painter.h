// The plain-text mask painted with Qt's fonts: a library of its own (Qt Gui
// only), so that gif-frames can load it as a module when a file has text.
#pragma once

#include "gif/plain_text.h"

namespace kodrel {

// Paints the drawing's text without antialiasing into the mask (see
// TTextMaskPainter). Needs a QGuiApplication.
void PaintTextMask(const TPlainTextDrawing& drawing, int width, int height, uint8_t* mask);

} // namespace kodrel
