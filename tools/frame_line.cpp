#include "frame_line.h"

#include <array>
#include <cstdio>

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
    crc = ~crc;
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::string ScreenLine(int width, int height, int frames)
{
    char line[64];
    std::snprintf(line, sizeof line, "screen %d %d frames %d\n", width, height, frames);
    return line;
}

std::string FrameLine(int index, int width, int height, int displayTime, uint32_t crc)
{
    char line[96];
    std::snprintf(line, sizeof line, "frame %d %d %d %d %08x\n", index, width, height, displayTime,
                  static_cast<unsigned>(crc));
    return line;
}

} // namespace kodrel
