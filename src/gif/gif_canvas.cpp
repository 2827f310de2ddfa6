#include "gif/gif_canvas.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <cstring>

namespace kodrel {

QImage FrameImage(const TFrameBitmap& bitmap)
{
    if (bitmap.Empty())
        return {};
    QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_Indexed8);
    QList<QRgb> colors(256, qRgb(0, 0, 0));
    const std::vector<TColor> palette = bitmap.EffectivePalette();
    for (size_t i = 0; i < palette.size() && i < 256; ++i)
        colors[static_cast<qsizetype>(i)] = palette[i];
    image.setColorTable(colors);
    const auto width = static_cast<size_t>(bitmap.Width());
    for (int y = 0; y < bitmap.Height(); ++y)
        std::memcpy(image.scanLine(y), bitmap.Pixels().data() + static_cast<size_t>(y) * width, width);
    return image;
}

void DrawPlainText(TFrameBitmap& bitmap, const TPlainTextDrawing& drawing)
{
    if (bitmap.Empty())
        return;
    // Glyphs are drawn in red and the background in blue on a mask, without
    // antialiasing, and then written into the indices.
    QImage mask(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
    mask.fill(Qt::black);
    {
        QPainter painter(&mask);
        QFont font;
        if (drawing.fontHeight > 0)
            font.setPixelSize(drawing.fontHeight);
        font.setStyleStrategy(QFont::NoAntialias);
        painter.setFont(font);
        const QRect clip(drawing.left, drawing.top, drawing.width, drawing.height);
        painter.setClipRect(clip);
        const QString text =
            QString::fromLatin1(drawing.text.data(), static_cast<qsizetype>(drawing.text.size()));
        const QFontMetrics metrics(font);
        const QRect cell(drawing.left, drawing.top, metrics.horizontalAdvance(text), metrics.height());
        if (drawing.opaque)
            painter.fillRect(cell, Qt::blue);
        painter.setPen(Qt::red);
        painter.drawText(cell, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip, text);
    }
    const uint8_t fontIndex = bitmap.NearestIndex(drawing.fontColor);
    const uint8_t backgroundIndex = bitmap.NearestIndex(drawing.backgroundColor);
    uint8_t* pixels = bitmap.BeginWrite();
    const auto width = static_cast<size_t>(bitmap.Width());
    for (int y = 0; y < mask.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
        for (int x = 0; x < mask.width(); ++x) {
            uint8_t& pixel = pixels[static_cast<size_t>(y) * width + static_cast<size_t>(x)];
            if (qRed(line[x]) > 127)
                pixel = fontIndex;
            else if (qBlue(line[x]) > 127)
                pixel = backgroundIndex;
        }
    }
}

} // namespace kodrel
