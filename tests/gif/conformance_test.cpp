// Our reader against giflib: every frame's palette indices of a set of GIFs,
// and the gif-frames tool's report against one made from giflib's frames.
#include "frame_line.h"
#include "gif/gif_data.h"
#include "gif_writer.h"
#include "giflib_memory.h"
#include "indices.h"
#include "run_tool.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <random>

using namespace kodrel;
using namespace kodrel::test;
using giftest::GifBuilder;

namespace {

// A frame reduced to what both readers must agree on: its size and one palette index per pixel,
// row by row from the top. Colours are not part of it, so a wrong colour table would not show
// here.
struct Frame {
    int width = 0, height = 0;
    std::vector<uint8_t> indices;
    bool operator==(const Frame&) const = default;
};

// Decodes the whole file with giflib. When displayTimes is given, it gets one entry per frame in
// the same order, so both lists can be walked with one index.
std::vector<Frame> GiflibFrames(const std::vector<uint8_t>& bytes, std::vector<int>* displayTimes = nullptr)
{
    GiflibMemory memory{&bytes};
    int error = 0;
    GifFileType* file = DGifOpen(&memory, ReadGiflibMemory, &error);
    EXPECT_NE(file, nullptr) << GifErrorString(error);
    if (file == nullptr)
        return {};
    EXPECT_EQ(DGifSlurp(file), GIF_OK) << GifErrorString(file->Error);
    std::vector<Frame> frames;
    for (int i = 0; i < file->ImageCount; ++i) {
        const SavedImage& image = file->SavedImages[i];
        Frame frame{image.ImageDesc.Width, image.ImageDesc.Height, {}};
        // The indices are copied because DGifCloseFile below frees the rasters. DGifSlurp has
        // already put interlaced rows into display order.
        frame.indices.assign(image.RasterBits, image.RasterBits + frame.width * frame.height);
        frames.push_back(std::move(frame));
        if (displayTimes != nullptr) {
            GraphicsControlBlock control{};
            int delay = 0;
            if (DGifSavedExtensionToGCB(file, i, &control) == GIF_OK)
                delay = control.DelayTime;
            // GIF delays count hundredths of a second; the report uses whole tenths, rounded down
            // and capped at 30. A delay of 25 gives 2, 105 gives 10 and 400 gives 30. A frame
            // without a control block counts as 0.
            displayTimes->push_back(std::min(delay / 10, 30));
        }
    }
    DGifCloseFile(file, &error);
    return frames;
}

// The same reduction through our reader, so that its result can be compared with giflib's by ==.
std::vector<Frame> OurFrames(const std::vector<uint8_t>& bytes)
{
    TGIFData data;
    data.SetFileBytes(std::make_unique<TMemoryStream>(bytes));
    std::vector<Frame> frames;
    for (int i = 0; i < data.FrameCount(); ++i) {
        const TFrameBitmap& bitmap = data.FrameBitmap(i);
        frames.push_back({bitmap.Width(), bitmap.Height(), Indices(bitmap)});
    }
    return frames;
}

// Makes width * height indices, each from 0 to colours - 1, so a table of that many colours covers
// them. At most 256 colours fit the byte. The generator is shared by reference: adding or moving a
// noisy sample changes the pixels of those after it.
std::vector<uint8_t> Pattern(int width, int height, int colours, int kind, std::mt19937& random)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(width * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int value = 0;
            switch (kind) {
            case 0: // noise
                value = static_cast<int>(random() % static_cast<unsigned>(colours));
                break;
            case 1: // smooth gradient with a little noise, like a photo
                value = (x * 3 + y * 2 + static_cast<int>(random() % 7)) % colours;
                break;
            case 2: // flat blocks, like a screen
                // Blocks are 13 pixels wide and 7 high. With 16 colours, pixel (14, 8) lies in the
                // second column and second row of blocks and gets 1 + 1 * 3 = 4.
                value = ((x / 13) + (y / 7) * 3) % colours;
                break;
            default: // stripes
                value = (x + y) % colours;
                break;
            }
            pixels[static_cast<size_t>(y * width + x)] = static_cast<uint8_t>(value);
        }
    return pixels;
}

// Well-formed GIFs of many shapes.
std::vector<std::pair<std::string, std::vector<uint8_t>>> Samples()
{
    // The fixed seed gives the same pictures on every run, so a failing sample can be reproduced
    // by its name.
    std::mt19937 random(2024);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> samples;
    struct Shape {
        int width, height, colours, kind;
        bool interlaced;
    };
    const std::vector<Shape> shapes = {
        {1, 1, 2, 0, false},     {3, 5, 4, 0, true},      {16, 16, 2, 3, false},    {64, 48, 16, 1, false},
        {97, 61, 256, 0, false}, {97, 61, 256, 0, true},  {200, 150, 256, 1, true}, {255, 3, 8, 2, false},
        {8, 9, 32, 0, true},     {300, 200, 4, 2, false}, {120, 90, 128, 1, false}, {7, 300, 64, 0, true},
    };
    for (const Shape& s : shapes) {
        const std::vector<uint8_t> table = giftest::TestPalette(static_cast<size_t>(std::max(2, s.colours)));
        giftest::ImageOptions options;
        options.interlaced = s.interlaced;
        // The name also becomes a file name in the tool test, so it must be distinct and fit for a
        // path. The suffix "i" tells the two 97x61-256 samples apart.
        samples.push_back(
            {std::to_string(s.width) + "x" + std::to_string(s.height) + "-" + std::to_string(s.colours) +
                 (s.interlaced ? "i" : ""),
             GifBuilder()
                 .Header(s.width, s.height, table)
                 .Control(40)
                 .Image(s.width, s.height, Pattern(s.width, s.height, s.colours, s.kind, random), options)
                 .Trailer()
                 .Bytes()});
    }
    // An animation with local tables, smaller frames, comments and unknown blocks.
    GifBuilder animation;
    animation.Header(50, 40, giftest::TestPalette(16)).Loop().Comment({"frames"});
    for (int i = 0; i < 6; ++i) {
        // The frames go from 10 x 40 to 45 x 15 and so stay within the 50 x 40 screen. Setting
        // left to (50 - w) / 2 centres them, from 20 down to 2.
        const int w = 10 + i * 7, h = 40 - i * 5;
        giftest::ImageOptions options;
        options.interlaced = i % 2 == 1;
        // Frames 2 and 5 bring their own 64 colours, and their pattern below uses 64 values to
        // match. The others use the 16 of the global table.
        if (i % 3 == 2)
            options.localTable = giftest::TestPalette(64);
        options.left = (50 - w) / 2;
        // The unknown extension stands between the control block and the image, so a reader that
        // skips it must not lose the delay.
        animation.Control(i * 20 + 5).Extension(0x02, {"ignored"});
        animation.Image(w, h, Pattern(w, h, i % 3 == 2 ? 64 : 16, i % 4, random), options);
    }
    samples.push_back({"animation", animation.Trailer().Bytes()});
    // Encoders that go on with a full table instead of clearing it.
    for (const bool interlaced : {false, true}) {
        giftest::ImageOptions options;
        options.deferredClear = true;
        options.interlaced = interlaced;
        samples.push_back({interlaced ? "deferred-clear-i" : "deferred-clear",
                           GifBuilder()
                               .Header(211, 157, giftest::TestPalette(256))
                               .Image(211, 157, Pattern(211, 157, 256, 1, random), options)
                               .Trailer()
                               .Bytes()});
    }
    // Files as they stand: the logo, and a 640 x 480 picture of 4 colours
    // that gifsicle -O3 wrote with 854 codes after its table had filled.
    for (const auto& [name, path] : {std::pair{"logo", "assets/logo.gif"},
                                     std::pair{"gifsicle", "tests/gif/data/gifsicle-deferred-clear.gif"}}) {
        // A file that cannot be opened yields an empty vector, which the ASSERT on empty bytes in
        // FramesMatchGiflib turns into a failure.
        std::ifstream file(std::string(KODREL_SOURCE_DIR "/") + path, std::ios::binary);
        samples.push_back({name, std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), {})});
    }
    return samples;
}

TEST(Conformance, FramesMatchGiflib)
{
    for (const auto& [name, bytes] : Samples()) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(bytes.empty());
        const std::vector<Frame> expected = GiflibFrames(bytes);
        // Without this check, two readers that both found no frames would compare as equal.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(OurFrames(bytes), expected);
    }
}

// The output callback for giflib. UserData is the vector handed to EGifOpen, and returning the
// full size tells giflib that everything was written.
int WriteMemory(GifFileType* file, const GifByteType* buffer, int size)
{
    auto* out = static_cast<std::vector<uint8_t>*>(file->UserData);
    out->insert(out->end(), buffer, buffer + size);
    return size;
}

// The same picture written by giflib's encoder.
std::vector<uint8_t> GiflibEncode(int width, int height, int colours, const std::vector<uint8_t>& pixels,
                                  bool interlaced)
{
    std::vector<uint8_t> bytes;
    int error = 0;
    GifFileType* file = EGifOpen(&bytes, WriteMemory, &error);
    if (file == nullptr)
        return {};
    std::vector<GifColorType> colors(static_cast<size_t>(colours));
    for (size_t i = 0; i < colors.size(); ++i)
        colors[i] = {static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i),
                     static_cast<GifByteType>(i / 2)};
    file->SWidth = width;
    file->SHeight = height;
    file->SColorResolution = 8;
    file->SBackGroundColor = 0;
    // GifMakeMapObject accepts only powers of two as the colour count, which limits the shapes
    // that callers may pass.
    file->SColorMap = GifMakeMapObject(colours, colors.data());
    SavedImage* image = GifMakeSavedImage(file, nullptr);
    image->ImageDesc = {0, 0, width, height, interlaced, nullptr};
    // The raster comes from malloc because it is released with free below.
    image->RasterBits = static_cast<GifByteType*>(malloc(pixels.size()));
    std::memcpy(image->RasterBits, pixels.data(), pixels.size());
    EGifSetGifVersion(file, true);
    // Writing closes the file but leaves its images and the given colour map.
    ColorMapObject* map = file->SColorMap;
    // The pointers and the count are taken before EGifSpew, since a successful call releases the
    // file structure they are read from.
    SavedImage* images = file->SavedImages;
    const int count = file->ImageCount;
    const bool written = EGifSpew(file) == GIF_OK;
    for (int i = 0; i < count; ++i)
        free(images[i].RasterBits);
    free(images);
    GifFreeMapObject(map);
    // An empty result stands for a failed encoding; the caller asserts against it.
    return written ? bytes : std::vector<uint8_t>();
}

// The expected indices are the pixels that went into the encoder, so giflib's decoder has no part
// in this check. Interlaced pictures must come back with their rows in the original order.
TEST(Conformance, ReadsGiflibsOwnFiles)
{
    std::mt19937 random(99);
    struct Shape {
        int width, height, colours, kind;
        bool interlaced;
    };
    for (const Shape& s : std::vector<Shape>{{1, 1, 2, 0, false},
                                             {5, 3, 4, 0, true},
                                             {64, 64, 256, 0, false},
                                             {301, 97, 256, 1, true},
                                             {400, 300, 4, 2, false},
                                             {33, 200, 16, 3, true}}) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
        const std::vector<uint8_t> pixels = Pattern(s.width, s.height, s.colours, s.kind, random);
        const std::vector<uint8_t> bytes = GiflibEncode(s.width, s.height, s.colours, pixels, s.interlaced);
        ASSERT_FALSE(bytes.empty());
        const std::vector<Frame> frames = OurFrames(bytes);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0], (Frame{s.width, s.height, pixels}));
    }
}

TEST(Conformance, Crc32IsZlibs)
{
    const char* check = "123456789";
    // 0xCBF43926 is the published check value of CRC-32 for these nine digits. The empty input
    // must give 0, even with a null pointer.
    EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t*>(check), 9), 0xCBF43926u);
    EXPECT_EQ(Crc32(nullptr, 0), 0u);
}

// The CRC a bit at a time, as the polynomial defines it.
uint32_t BitwiseCrc32(const uint8_t* data, size_t size, uint32_t crc = 0)
{
    // Undoes the complement of an earlier result, so passing that result as crc continues it. The
    // default 0 becomes all ones, the usual start value.
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}

TEST(Conformance, Crc32OfEveryLengthAndAlignmentIsTheBitwiseOne)
{
    // Lengths around the 8-byte table steps and the 16- and 64-byte blocks
    // of the folding path, from every alignment, and continued from a CRC.
    std::mt19937 random(24);
    // Large enough for the furthest read of the loops below, offset 16 plus 300 bytes, and for the
    // long runs after them.
    std::vector<uint8_t> bytes(4200);
    for (uint8_t& byte : bytes)
        byte = static_cast<uint8_t>(random());
    for (size_t offset = 0; offset < 17; ++offset)
        for (size_t size = 0; size <= 300; ++size)
            ASSERT_EQ(Crc32(bytes.data() + offset, size), BitwiseCrc32(bytes.data() + offset, size))
                << "offset " << offset << ", " << size << " bytes";
    EXPECT_EQ(Crc32(bytes.data(), 4096), BitwiseCrc32(bytes.data(), 4096));
    for (const size_t split : {size_t{1}, size_t{63}, size_t{64}, size_t{1000}}) {
        const uint32_t first = Crc32(bytes.data(), split);
        // The CRC of the first part is passed on for the rest, and the result must equal that of
        // all 4200 bytes in one go. Splits of 1, 63 and 1000 also start the second part off a
        // 64-byte boundary.
        EXPECT_EQ(Crc32(bytes.data() + split, bytes.size() - split, first),
                  BitwiseCrc32(bytes.data(), bytes.size()))
            << "split at " << split;
    }
}

#ifdef GIF_FRAMES_TOOL
std::string RunTool(const std::string& file)
{
    // The qualified name is needed: a plain RunTool would find this function itself and recurse.
    // Standard error is merged in, so failure texts can be compared like reports. The single
    // quotes hold as long as the path contains none.
    return kodrel::test::RunTool("'" GIF_FRAMES_TOOL "' '" + file + "' 2>&1");
}

TEST(Conformance, ToolReportAgreesWithGiflib)
{
    // A writable array, because mkdtemp replaces the X characters in place.
    char directory[] = "/tmp/gif-frames-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    for (const auto& [name, bytes] : Samples()) {
        SCOPED_TRACE(name);
        const std::string path = std::string(directory) + "/" + name + ".gif";
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before the tool reads it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        std::vector<int> times;
        const std::vector<Frame> frames = GiflibFrames(bytes, &times);
        // The screen size is read from the raw header, low byte first: a width of 300 is stored as
        // 44 and 1, and 44 | (1 << 8) is 300 again.
        std::string expected = "screen " + std::to_string(bytes[6] | (bytes[7] << 8)) + " " +
                               std::to_string(bytes[8] | (bytes[9] << 8)) + " frames " +
                               std::to_string(frames.size()) + "\n";
        for (size_t i = 0; i < frames.size(); ++i)
            expected += FrameLine(static_cast<int>(i), frames[i].width, frames[i].height, times[i],
                                  Crc32(frames[i].indices.data(), frames[i].indices.size()));
        EXPECT_EQ(RunTool(path), expected);
        std::remove(path.c_str());
    }
    // A failure: the text on standard error.
    const std::string bad = std::string(directory) + "/bad.gif";
    // A complete header for a 1 x 1 screen without a colour table, then '?' (hex 3F) where a block
    // should begin. The tool must name that byte.
    const char badBytes[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, '?'};
    std::ofstream(bad, std::ios::binary).write(badBytes, sizeof badBytes);
    EXPECT_EQ(RunTool(bad), "Invalid GIF format seperator: $3F\n");
    // Removing the file makes the same path serve as the missing one. It also empties the
    // directory, which the last remove needs.
    std::remove(bad.c_str());
    // A file that is missing, or no regular file.
    EXPECT_EQ(RunTool(bad), "File not found\n");
    EXPECT_EQ(RunTool(directory), "File not found\n");
    std::remove(directory);
}
#endif

} // namespace
