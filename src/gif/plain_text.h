// What a plain-text extension asks of a frame, and how its drawing reaches
// the frame's indices: a painter (the display's fonts) paints a mask of the
// bitmap's size, and the mask is written into the bitmap here, with the
// palette entries nearest to the font and background colours.
#pragma once

#include "gif/frame_bitmap.h"

#include <cstdint>
#include <functional>
#include <string>

namespace kodrel {

// The first text line drawn at (left, top), clipped to left, top, width,
// height, in a font of the given height; with a colour table, in fontColor on
// an opaque backgroundColor, without one in black on a transparent background.
struct TPlainTextDrawing {
    std::string text;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int fontHeight = 0;
    bool opaque = false;
    TColor fontColor = MakeColor(0, 0, 0);
    TColor backgroundColor = MakeColor(255, 255, 255);
};
using TPlainTextRenderer = std::function<void(TFrameBitmap&, const TPlainTextDrawing&)>;

// One byte a pixel, row by row: what the drawing makes of that pixel.
enum TTextMaskValue : uint8_t { textMaskKeep = 0, textMaskGlyph = 1, textMaskCell = 2 };
// Paints the drawing into a mask of width x height bytes, all textMaskKeep
// before the call.
using TTextMaskPainter =
    std::function<void(const TPlainTextDrawing& drawing, int width, int height, uint8_t* mask)>;

// Draws into the bitmap through the painter: glyph pixels take the entry
// nearest to the font colour, cell pixels (an opaque background) the entry
// nearest to the background colour. An empty bitmap draws nothing.
void DrawThroughMask(TFrameBitmap& bitmap, const TPlainTextDrawing& drawing, const TTextMaskPainter& painter);

} // namespace kodrel
