/*
 * Builds the whole report as one string: the screen line, then the frames in index order, each
 * with a checksum over its bitmap's pixels. Without frames, only the screen line remains.
 */
#include "frames_report.h"

#include "frame_line.h"

namespace kodrel {

std::string FramesReport(TGIFData& data)
{
    const int count = data.FrameCount();
    std::string report = ScreenLine(data.ScreenWidth(), data.ScreenHeight(), count);
    for (int i = 0; i < count; ++i) {
        const TFrameBitmap& bitmap = data.FrameBitmap(i);
        const auto pixels = bitmap.Pixels();
        report += FrameLine(i, bitmap.Width(), bitmap.Height(), data.FrameDelay(i),
                            Crc32(pixels.data(), pixels.size()));
    }
    return report;
}

} // namespace kodrel
