// The lines of the frames report that gif-frames prints:
//   screen W H frames N
//   frame I W H T CRC        (one line per frame)
// T is the display time in tens of milliseconds, CRC the CRC-32 (the zlib
// polynomial) of the frame's palette indices row by row, in 8 lowercase
// hexadecimal digits. Standard library only: the giflib and Wuffs sides of
// the benchmark print the same lines. The CRC goes 16 bytes a step with
// carry-less multiplication where the processor has it, 8 a step with tables
// elsewhere; both give the same values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kodrel {

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0);
std::string ScreenLine(int width, int height, int frames);
std::string FrameLine(int index, int width, int height, int displayTime, uint32_t crc);

} // namespace kodrel
