// The LZW decoder on hand-made code sequences and on encoded data.
#include "gif/frame_bitmap.h"
#include "gif/lzw_decoder.h"
#include "gif_writer.h"
#include "indices.h"
#include "platform/errors.h"
#include "support/error_of.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <stdexcept>

using namespace kodrel;
using giftest::CodeWriter;

namespace {

struct Decoded {
    std::vector<uint8_t> pixels;
    std::string error;
};

// Decodes the data joined in a stream (blockSize 0) or in sub-blocks of
// blockSize bytes as they stand in a file, or, with a sourceBuffer size, as
// a source brings them from a stream through a buffer of that size.
Decoded DecodeAs(int codeSize, const std::vector<uint8_t>& data, int width, int height, bool interlaced,
                 size_t blockSize, size_t sourceBuffer = 0)
{
    TMemoryStream stream(data);
    const std::vector<uint8_t> blocks = giftest::SubBlocks(data, blockSize == 0 ? 255 : blockSize);
    TMemoryStream blockStream(blocks);
    TFrameBitmap bitmap;
    bitmap.SetWidth(width);
    bitmap.SetHeight(height);
    // Whatever the memory held before, every pixel is written.
    std::memset(bitmap.BeginWrite(), 0xEE, bitmap.Pixels().size() + TFrameBitmap::WriteSlack);
    Decoded result;
    result.error = test::ErrorOf([&] {
        if (blockSize == 0) {
            TDecoder decoder(static_cast<uint8_t>(codeSize), stream);
            decoder.Decode(bitmap, interlaced);
        } else if (sourceBuffer != 0) {
            TGIFSource source(blockStream, sourceBuffer);
            TDecoder decoder(static_cast<uint8_t>(codeSize), source);
            decoder.Decode(bitmap, interlaced);
            // The source is left after the image data.
            if (!source.AtEnd())
                throw std::logic_error("bytes left after the image data");
        } else {
            TDecoder decoder(static_cast<uint8_t>(codeSize), blocks.data(), blocks.size());
            decoder.Decode(bitmap, interlaced);
        }
    });
    result.pixels = test::Indices(bitmap);
    return result;
}

// Decodes the data joined; in sub-blocks of any size it must decode alike.
Decoded Decode(int codeSize, const std::vector<uint8_t>& data, int width, int height, bool interlaced = false)
{
    const Decoded joined = DecodeAs(codeSize, data, width, height, interlaced, 0);
    for (const size_t blockSize : {1, 2, 7, 255}) {
        const Decoded blocked = DecodeAs(codeSize, data, width, height, interlaced, blockSize);
        EXPECT_EQ(blocked.pixels, joined.pixels) << "in sub-blocks of " << blockSize;
        EXPECT_EQ(blocked.error, joined.error) << "in sub-blocks of " << blockSize;
    }
    for (const auto& [blockSize, buffer] : {std::pair<size_t, size_t>{7, 3}, {255, 64}}) {
        const Decoded sourced = DecodeAs(codeSize, data, width, height, interlaced, blockSize, buffer);
        EXPECT_EQ(sourced.pixels, joined.pixels) << "from a source, sub-blocks of " << blockSize;
        EXPECT_EQ(sourced.error, joined.error) << "from a source, sub-blocks of " << blockSize;
    }
    return joined;
}

constexpr unsigned C = 4; // Clear of code size 2
constexpr unsigned E = 5; // End of code size 2

// Codes of code size 2, each at the width the decoder reads it.
std::vector<uint8_t> Codes2(std::initializer_list<unsigned> codes)
{
    CodeWriter out(2, codes.size() > 0 && *codes.begin() == C);
    for (unsigned code : codes) {
        if (code == C)
            out.Clear();
        else if (code == E)
            out.End();
        else
            out.Code(code);
    }
    return out.Finish();
}

struct SequenceCase {
    const char* name;
    std::vector<uint8_t> data;
    int width, height;
    std::vector<uint8_t> pixels;
    std::string error;
};

TEST(Decoder, CodeSequences)
{
    const std::vector<SequenceCase> cases = {
        {"first code is End", Codes2({E}), 2, 1, {0, 0}, ""},
        {"plain literals", Codes2({C, 1, 2, 3, E}), 3, 1, {1, 2, 3}, ""},
        // Without a leading Clear the first code already makes entry 6 = "0 1".
        {"no leading Clear", Codes2({1, 6, E}), 3, 1, {1, 0, 1}, ""},
        {"Clear then End", Codes2({C, E}), 2, 1, {0, 0}, "Invalid stream format"},
        {"three Clears act as one", Codes2({C, C, C, 1, 2, E}), 2, 1, {1, 2}, ""},
        {"Clears then End", Codes2({C, 1, C, C, E}), 2, 1, {1, 0}, "Invalid stream format"},
        {"string code after Clear is index 0", Codes2({C, 7, 2, E}), 2, 1, {0, 2}, ""},
        {"code equal to next code", Codes2({C, 2, 6, 7, E}), 6, 1, {2, 2, 2, 2, 2, 2}, ""},
        {"entry then reuse", Codes2({C, 1, 2, 6, E}), 4, 1, {1, 2, 1, 2}, ""},
        {"code above next code", Codes2({C, 1, 7, E}), 2, 1, {1, 0}, "Invalid stream format"},
        {"extra pixels dropped", Codes2({C, 1, 2, 3, 1, E}), 2, 1, {1, 2}, ""},
        {"4-bit codes from entry 8 on",
         Codes2({C, 1, 2, 3, 7, 6, 8, E}),
         9,
         1,
         {1, 2, 3, 2, 3, 1, 2, 3, 2},
         ""},
        {"string past the end is cut", Codes2({C, 1, 2, 6, E}), 3, 1, {1, 2, 1}, ""},
        {"missing pixels keep 0", Codes2({C, 1, 2, E}), 2, 2, {1, 2, 0, 0}, ""},
        {"width 0", Codes2({C, 1, 2, E}), 0, 3, {}, ""},
        {"height 0", Codes2({C, 1, 2, E}), 3, 0, {}, ""},
        {"data ends before End", Codes2({C, 1, 2}), 3, 1, {1, 2, 0}, ""},
        {"no data at all", {}, 2, 1, {0, 0}, ""},
        // Clear 100, 1 001, then two bits of a third code.
        {"data ends inside a code", {0x0C}, 3, 1, {1, 0, 0}, ""},
    };
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded result = Decode(2, c.data, c.width, c.height);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.pixels, c.pixels);
    }
}

TEST(Decoder, CodeSizes)
{
    struct Case {
        int codeSize;
        std::string error;
    };
    for (const Case& c : std::vector<Case>{{0, "Invalid LZW Code Size: 0"},
                                           {1, "Invalid LZW Code Size: 1"},
                                           {2, ""},
                                           {8, ""},
                                           {9, ""},
                                           {10, "Invalid LZW Code Size: 10"},
                                           {255, "Invalid LZW Code Size: 255"}}) {
        SCOPED_TRACE(c.codeSize);
        std::vector<uint8_t> data;
        if (c.codeSize >= 2 && c.codeSize <= 9)
            data = CodeWriter(c.codeSize).Clear().Code(3).Code(1).End().Finish();
        const Decoded result = Decode(c.codeSize, data, 2, 1);
        EXPECT_EQ(result.error, c.error);
        if (c.error.empty()) {
            EXPECT_EQ(result.pixels, (std::vector<uint8_t>{3, 1}));
        }
    }
    // With code size 9 the literals run to 511 and give their low byte.
    const Decoded nine = Decode(9, CodeWriter(9).Clear().Code(300).Code(511).End().Finish(), 2, 1);
    EXPECT_EQ(nine.error, "");
    EXPECT_EQ(nine.pixels, (std::vector<uint8_t>{44, 255}));
}

TEST(FrameBitmap, ResizingKeepsThePixelsThatStayInside)
{
    TFrameBitmap bitmap;
    bitmap.SetWidth(3);
    bitmap.SetHeight(2);
    const uint8_t start[] = {1, 2, 3, 4, 5, 6};
    std::memcpy(bitmap.BeginWrite(), start, sizeof start);
    const std::vector<std::pair<std::function<void()>, std::vector<uint8_t>>> steps = {
        {[&] { bitmap.SetWidth(2); }, {1, 2, 4, 5}},
        {[&] { bitmap.SetHeight(3); }, {1, 2, 4, 5, 0, 0}},
        {[&] { bitmap.SetWidth(4); }, {1, 2, 0, 0, 4, 5, 0, 0, 0, 0, 0, 0}},
        {[&] { bitmap.SetHeight(1); }, {1, 2, 0, 0}},
        {[&] { bitmap.SetWidth(0); }, {}},
    };
    for (const auto& [step, expected] : steps) {
        step();
        EXPECT_EQ(test::Indices(bitmap), expected);
    }
}

TEST(Decoder, InterlacedRowOrder)
{
    // One pixel a row; the value tells the place of the row in the data.
    const std::vector<std::pair<int, std::vector<uint8_t>>> cases = {
        {5, {1, 4, 3, 5, 2}},             // rows 0, 4, 2, 1, 3
        {3, {1, 3, 2}},                   // rows 0, 2, 1
        {2, {1, 2}},                      // rows 0, 1
        {1, {1}},                         //
        {9, {1, 6, 4, 7, 3, 8, 5, 9, 2}}, // 0 8 | 4 | 2 6 | 1 3 5 7
    };
    for (const auto& [height, expected] : cases) {
        SCOPED_TRACE(height);
        CodeWriter codes(4);
        codes.Clear();
        for (int i = 1; i <= height; ++i)
            codes.Code(static_cast<unsigned>(i));
        const Decoded result = Decode(4, codes.End().Finish(), 1, height, true);
        EXPECT_EQ(result.error, "");
        EXPECT_EQ(result.pixels, expected);
    }
    // Rows not reached keep 0, and a row cut short keeps 0 after its pixels.
    const Decoded partial = Decode(2, Codes2({C, 1, 2, 3, E}), 2, 3, true);
    EXPECT_EQ(partial.pixels, (std::vector<uint8_t>{1, 2, 0, 0, 3, 0}));
}

// Rows in data order put where an interlaced image shows them: the data's
// rows go to rows 0, 8, 16, ...; 4, 12, ...; 2, 6, ...; 1, 3, ...
std::vector<uint8_t> PlaceRows(const std::vector<uint8_t>& dataOrder, int width, int height)
{
    std::vector<uint8_t> image(dataOrder.size());
    const int starts[4] = {0, 4, 2, 1};
    const int steps[4] = {8, 8, 4, 2};
    auto from = dataOrder.begin();
    for (int pass = 0; pass < 4; ++pass)
        for (int y = starts[pass]; y < height; y += steps[pass], from += width)
            std::copy(from, from + width, image.begin() + y * width);
    return image;
}

TEST(Decoder, InterlacedImagesOfEveryHeight)
{
    // Heights of 1 to 20 rows take every combination of empty and short
    // passes; strings of the data run over row ends (noise, and runs longer
    // than a row). The data cut short ends the image mid-pass: the rows and
    // the part of a row it never reached are 0 where the image shows them,
    // as when the same data is decoded in data order and its rows then put
    // in their places.
    std::mt19937 random(11);
    for (const int width : {1, 3, 16, 37}) {
        for (int height = 1; height <= 20; ++height) {
            SCOPED_TRACE(testing::Message() << width << " x " << height);
            std::vector<uint8_t> pixels(static_cast<size_t>(width * height));
            const int runLength = 1 + static_cast<int>(random() % 40);
            uint8_t value = 0;
            for (size_t i = 0; i < pixels.size(); ++i) {
                if (static_cast<int>(i) % runLength == 0)
                    value = static_cast<uint8_t>(random() & 15);
                pixels[i] = value;
            }
            const std::vector<uint8_t> data =
                giftest::LzwEncode(giftest::InterlaceRows(pixels, width, height), 4);
            const Decoded whole = Decode(4, data, width, height, true);
            EXPECT_EQ(whole.error, "");
            EXPECT_EQ(whole.pixels, pixels);
            for (const size_t cut : {data.size() / 3, data.size() / 2, data.size() - 2}) {
                SCOPED_TRACE(cut);
                const std::vector<uint8_t> part(data.begin(),
                                                data.begin() + static_cast<std::ptrdiff_t>(cut));
                const Decoded inDataOrder = Decode(4, part, width, height, false);
                const Decoded interlaced = Decode(4, part, width, height, true);
                EXPECT_EQ(interlaced.error, inDataOrder.error);
                EXPECT_EQ(interlaced.pixels, PlaceRows(inDataOrder.pixels, width, height));
            }
        }
    }
}

TEST(Decoder, WidensAt512_1024_2048)
{
    // 1, then codes that each repeat the previous string plus its first byte:
    // strings of 1, 2, 3 ... ones, up to table entry 2100, read at 9 to 12 bits.
    CodeWriter codes(8);
    codes.Clear().Code(1);
    size_t expected = 1;
    std::vector<unsigned> widths;
    for (unsigned code = 258; code <= 2100; ++code) {
        codes.Code(code);
        widths.push_back(codes.Width());
        expected += code - 256;
    }
    EXPECT_EQ(widths.front(), 9u);
    EXPECT_EQ(widths.back(), 12u);
    const Decoded result = Decode(8, codes.End().Finish(), static_cast<int>(expected), 1);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.pixels, std::vector<uint8_t>(expected, 1));
}

TEST(Decoder, FullTableKeepsCodingUntilClear)
{
    // 3839 codes after the Clear fill the table up to entry 4095, the last
    // one being 37 followed by 38 (codes 3837 and 3838 of the run).
    auto filled = [] {
        CodeWriter codes(8);
        codes.Clear();
        for (int i = 0; i < 3839; ++i)
            codes.Code(static_cast<unsigned>(i % 200));
        return codes;
    };
    struct Case {
        const char* name;
        std::function<void(CodeWriter&)> more;
        std::vector<uint8_t> tail; // the pixels after the 3839 of the fill
    };
    const std::vector<Case> cases = {
        {"literals at 12 bits", [](CodeWriter& c) { c.Code(7).Code(9); }, {7, 9}},
        {"the last entry", [](CodeWriter& c) { c.Code(4095).Code(3); }, {37, 38, 3}},
        {"nothing more", [](CodeWriter&) {}, {}},
        // After the Clear, codes are 9 bits wide again and entries are made.
        {"a late Clear", [](CodeWriter& c) { c.Code(5).Clear().Code(7).Code(9).Code(258); }, {5, 7, 9, 7, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CodeWriter codes = filled();
        EXPECT_EQ(codes.DecoderNext(), 4096u);
        c.more(codes);
        const int width = 3839 + static_cast<int>(c.tail.size());
        const Decoded result = Decode(8, codes.End().Finish(), width, 1);
        EXPECT_EQ(result.error, "");
        ASSERT_EQ(result.pixels.size(), static_cast<size_t>(width));
        EXPECT_EQ(result.pixels[3838], 38); // 3838 % 200
        EXPECT_EQ(std::vector<uint8_t>(result.pixels.begin() + 3839, result.pixels.end()), c.tail);
    }
    {
        // One code short of full: End is fine.
        CodeWriter codes(8);
        codes.Clear();
        for (int i = 0; i < 3838; ++i)
            codes.Code(5);
        EXPECT_EQ(Decode(8, codes.End().Finish(), 10, 10).error, "");
    }
}

TEST(Decoder, EncodedImagesRoundTrip)
{
    std::mt19937 random(7);
    struct Case {
        int codeSize, width, height;
        bool interlaced;
        int runLength;      // 1: noise; larger: flat runs
        bool deferredClear; // the encoder keeps coding with a full table
    };
    for (const Case& c : std::vector<Case>{{8, 160, 120, false, 1, false},
                                           {8, 97, 61, true, 1, false},
                                           {2, 200, 50, false, 9, false},
                                           {4, 33, 17, true, 3, false},
                                           {8, 300, 200, false, 40, false},
                                           {8, 160, 120, false, 1, true},
                                           {4, 301, 203, true, 2, true},
                                           {2, 400, 300, false, 5, true}}) {
        SCOPED_TRACE(c.width);
        std::vector<uint8_t> pixels(static_cast<size_t>(c.width * c.height));
        uint8_t value = 0;
        for (size_t i = 0; i < pixels.size(); ++i) {
            if (static_cast<int>(i) % c.runLength == 0)
                value = static_cast<uint8_t>(random() & ((1u << c.codeSize) - 1));
            pixels[i] = value;
        }
        const auto stored = c.interlaced ? giftest::InterlaceRows(pixels, c.width, c.height) : pixels;
        const Decoded result = Decode(c.codeSize, giftest::LzwEncode(stored, c.codeSize, c.deferredClear),
                                      c.width, c.height, c.interlaced);
        EXPECT_EQ(result.error, "");
        EXPECT_EQ(result.pixels, pixels);
    }
}

} // namespace
