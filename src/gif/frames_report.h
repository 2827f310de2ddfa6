// The text report of a GIF's frames that the gif-frames tool prints:
//   screen W H frames N
//   frame I W H T CRC        (one line per frame)
// T is the display time in tens of milliseconds, CRC the CRC-32 (the zlib
// polynomial) of the frame's palette indices row by row, in 8 lowercase
// hexadecimal digits.
#pragma once

#include "gif/gif_data.h"

#include <cstdint>
#include <string>

namespace kodrel {

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0);
std::string FrameLine(int index, int width, int height, int displayTime, uint32_t crc);
std::string FramesReport(TGIFData& data);

} // namespace kodrel
