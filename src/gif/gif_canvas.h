// The frame bitmap on the Qt side: its image for drawing and the canvas
// service that draws a plain-text extension into it.
#pragma once

#include "gif/frame_bitmap.h"
#include "gif/gif_data.h"

#include <QImage>

namespace kodrel {

// An 8-bit indexed image of the bitmap; indices beyond the palette are black.
QImage FrameImage(const TFrameBitmap& bitmap);

// Draws one line of plain text into the bitmap: pixels of the glyphs take the
// palette entry nearest to the font colour, and with an opaque background the
// text's cell takes the entry nearest to the background colour. Needs a
// QGuiApplication.
void DrawPlainText(TFrameBitmap& bitmap, const TPlainTextDrawing& drawing);

} // namespace kodrel
