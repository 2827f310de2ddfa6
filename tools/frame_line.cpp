#include "frame_line.h"

#include <array>
#include <cstdio>

namespace kodrel {

namespace {

// Eight tables for reading eight bytes a step ("slicing by 8"): table k
// gives the CRC of a byte followed by k zero bytes.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

CrcTables MakeCrcTables()
{
    CrcTables tables{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; ++n)
        for (size_t k = 1; k < 8; ++k)
            tables[k][n] = (tables[k - 1][n] >> 8) ^ tables[0][tables[k - 1][n] & 0xFF];
    return tables;
}

} // namespace

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc)
{
    static const CrcTables t = MakeCrcTables();
    crc = ~crc;
    for (; size >= 8; size -= 8, data += 8) {
        const uint32_t low = (static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                              static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24) ^
                             crc;
        crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
              t[3][data[4]] ^ t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
    }
    for (; size > 0; --size, ++data)
        crc = t[0][(crc ^ *data) & 0xFF] ^ (crc >> 8);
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
