/*
 * Converts a frame bitmap to a QImage, and draws plain text into a frame bitmap with
 * PaintTextMask.
 */
#include "gif/gif_canvas.h"

#include "gif/text_mask_painter.h"

#include <cstring>

namespace kodrel {

QImage FrameImage(const TFrameBitmap& bitmap)
{
    if (bitmap.Empty())
        return {};
    QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_Indexed8);
    // Starting with 256 black entries gives a colour to indices past a short palette.
    QList<QRgb> colors(256, qRgb(0, 0, 0));
    const std::vector<TColor> palette = bitmap.EffectivePalette();
    for (size_t i = 0; i < palette.size() && i < 256; ++i)
        colors[static_cast<qsizetype>(i)] = palette[i];
    image.setColorTable(colors);
    const auto width = static_cast<size_t>(bitmap.Width());
    // QImage pads rows to 4 bytes, so a width of 5 has a stride of 8 and one single copy would not
    // fit.
    for (int y = 0; y < bitmap.Height(); ++y)
        std::memcpy(image.scanLine(y), bitmap.Pixels().data() + static_cast<size_t>(y) * width, width);
    return image;
}

void DrawPlainText(TFrameBitmap& bitmap, const TPlainTextDrawing& drawing)
{
    DrawThroughMask(bitmap, drawing, PaintTextMask);
}

} // namespace kodrel
