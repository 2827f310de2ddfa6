/*
 * Turns a painter's mask into palette indices: the mask starts as all textMaskKeep, the painter
 * marks glyph and cell pixels, and the loop writes only those, so the rest of the frame stays as
 * it was.
 */
#include "gif/plain_text.h"

#include <vector>

namespace kodrel {

void DrawThroughMask(TFrameBitmap& bitmap, const TPlainTextDrawing& drawing, const TTextMaskPainter& painter)
{
    if (bitmap.Empty())
        return;
    std::vector<uint8_t> mask(bitmap.Pixels().size(), textMaskKeep);
    painter(drawing, bitmap.Width(), bitmap.Height(), mask.data());
    const uint8_t fontIndex = bitmap.NearestIndex(drawing.fontColor);
    const uint8_t backgroundIndex = bitmap.NearestIndex(drawing.backgroundColor);
    uint8_t* pixels = bitmap.BeginWrite();
    for (size_t i = 0; i < mask.size(); ++i) {
        if (mask[i] == textMaskGlyph)
            pixels[i] = fontIndex;
        else if (mask[i] == textMaskCell)
            pixels[i] = backgroundIndex;
    }
}

} // namespace kodrel
