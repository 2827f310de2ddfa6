// gif-write RAW GIF [interlaced]: writes one image with the tests' GIF writer.
// RAW holds a text line "WIDTH HEIGHT COLOURS", then COLOURS red, green, blue
// triples and WIDTH x HEIGHT palette indices, one byte each.
#include "gif_writer.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fputs("usage: gif-write RAW GIF [interlaced]\n", stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    int width = 0, height = 0, colours = 0;
    in >> width >> height >> colours;
    in.get();
    std::vector<uint8_t> palette(static_cast<size_t>(colours) * 3);
    in.read(reinterpret_cast<char*>(palette.data()), static_cast<std::streamsize>(palette.size()));
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    if (!in || width <= 0 || height <= 0 || colours < 2 || colours > 256) {
        std::fputs("gif-write: bad raw image\n", stderr);
        return 1;
    }
    // The table is padded to a power of two, as the file format needs.
    size_t entries = 2;
    while (entries < static_cast<size_t>(colours))
        entries *= 2;
    palette.resize(entries * 3, 0);
    giftest::ImageOptions options;
    options.interlaced = argc > 3 && std::strcmp(argv[3], "interlaced") == 0;
    const std::vector<uint8_t> bytes = giftest::GifBuilder()
                                           .Header(width, height, palette)
                                           .Image(width, height, pixels, options)
                                           .Trailer()
                                           .Bytes();
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return out ? 0 : 1;
}
