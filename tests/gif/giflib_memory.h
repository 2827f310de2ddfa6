// giflib reading a GIF held in memory: the comparison side of the
// conformance test and the benchmark.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <gif_lib.h>
#include <vector>

namespace kodrel::test {

struct GiflibMemory {
    const std::vector<std::uint8_t>* bytes;
    size_t at = 0;
};

// giflib's input function over a GiflibMemory passed as DGifOpen's user data.
inline int ReadGiflibMemory(GifFileType* file, GifByteType* buffer, int size)
{
    auto* memory = static_cast<GiflibMemory*>(file->UserData);
    const size_t n = std::min(static_cast<size_t>(size), memory->bytes->size() - memory->at);
    std::memcpy(buffer, memory->bytes->data() + memory->at, n);
    memory->at += n;
    return static_cast<int>(n);
}

} // namespace kodrel::test
