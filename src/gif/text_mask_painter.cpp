/*
 * Paints a line of text into an off-screen image and translates its colours into mask values. Red
 * and blue serve only as markers here; the drawing's own colours are not used.
 */
#include "gif/text_mask_painter.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

namespace kodrel {

void PaintTextMask(const TPlainTextDrawing& drawing, int width, int height, uint8_t* mask)
{
    // Glyphs are drawn in red and the cell in blue on black, without
    // antialiasing, and then read into the mask.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        // The inner scope ends the painter before the image's rows are read.
        QPainter painter(&image);
        QFont font;
        if (drawing.fontHeight > 0)
            font.setPixelSize(drawing.fontHeight);
        font.setStyleStrategy(QFont::NoAntialias);
        painter.setFont(font);
        painter.setClipRect(QRect(drawing.left, drawing.top, drawing.width, drawing.height));
        const QString text =
            QString::fromLatin1(drawing.text.data(), static_cast<qsizetype>(drawing.text.size()));
        const QFontMetrics metrics(font);
        // The cell is as wide as the text, not as drawing.width; the clip rectangle cuts off what
        // reaches beyond the drawing's area.
        const QRect cell(drawing.left, drawing.top, metrics.horizontalAdvance(text), metrics.height());
        if (drawing.opaque)
            painter.fillRect(cell, Qt::blue);
        // Drawn after the cell, so a pixel covered by both reads as glyph. Black pixels leave the
        // mask's byte untouched.
        painter.setPen(Qt::red);
        painter.drawText(cell, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip, text);
    }
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        uint8_t* row = mask + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int x = 0; x < width; ++x) {
            if (qRed(line[x]) > 127)
                row[x] = textMaskGlyph;
            else if (qBlue(line[x]) > 127)
                row[x] = textMaskCell;
        }
    }
}

} // namespace kodrel
