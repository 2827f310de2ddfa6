/*
 * Builds a text listing of a GIF's frames: FramesReport walks the frames, checksums the pixels of
 * each with Crc32 and appends the line that FrameLine formats.
 */
#include "gif/frames_report.h"

#include "platform/errors.h"

#include <array>

namespace kodrel {

namespace {
std::array<uint32_t, 256> MakeCrcTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
} // namespace

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc)
{
    static const std::array<uint32_t, 256> table = MakeCrcTable();
    // Inverting on entry and exit lets calls be chained: pass the CRC of the first part to
    // continue with the second. An empty buffer returns crc unchanged.
    crc = ~crc;
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::string FrameLine(int index, int width, int height, int displayTime, uint32_t crc)
{
    return formatText("frame %d %d %d %d %08x\n", index, width, height, displayTime, crc);
}

std::string FramesReport(TGIFData& data)
{
    // Asked for first because it parses the file; the screen size is 0 until then.
    const int count = data.FrameCount();
    std::string report =
        formatText("screen %d %d frames %d\n", data.ScreenWidth(), data.ScreenHeight(), count);
    for (int i = 0; i < count; ++i) {
        const TFrameBitmap& bitmap = data.FrameBitmap(i);
        const auto& pixels = bitmap.Pixels();
        report += FrameLine(i, bitmap.Width(), bitmap.Height(), data.FrameDelay(i),
                            Crc32(pixels.data(), pixels.size()));
    }
    return report;
}

} // namespace kodrel
