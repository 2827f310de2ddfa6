// A frame bitmap's palette indices as a vector, for comparing in tests.
#pragma once

#include "gif/frame_bitmap.h"

#include <cstdint>
#include <vector>

namespace kodrel::test {

inline std::vector<uint8_t> Indices(const TFrameBitmap& bitmap)
{
    return {bitmap.Pixels().begin(), bitmap.Pixels().end()};
}

} // namespace kodrel::test
