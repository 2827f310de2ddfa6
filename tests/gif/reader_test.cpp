// The GIF reader: block structure, extensions, display times, colour tables,
// the protected frame bitmaps and every failure of bad input.
#include "gif/gif_data.h"
#include "gif_writer.h"
#include "indices.h"
#include "platform/errors.h"
#include "support/error_of.h"

#include <functional>
#include <gtest/gtest.h>
#include <malloc.h>
#include <string>

using namespace kodrel;
using giftest::GifBuilder;
using kodrel::test::Indices;

namespace {

// One data reference for a test, released at the end.
class Gif {
public:
    explicit Gif(const std::vector<uint8_t>& bytes) : data_(new TGIFData)
    {
        data_->AddRef();
        data_->SetFileBytes(std::make_unique<TMemoryStream>(bytes));
    }
    ~Gif() { TGIFData::Release(data_); }
    TGIFData* operator->() const { return data_; }
    TGIFData& operator*() const { return *data_; }

    // The error text of parsing, or "" when it succeeds.
    std::string ParseError() const
    {
        return test::ErrorOf([this] { data_->FrameCount(); });
    }

private:
    TGIFData* data_;
};

// The bytes that the C library's heap hands out at this moment (glibc).
struct HeapInUse {
    int64_t bytes;
    HeapInUse()
    {
        const struct mallinfo2 info = mallinfo2();
        bytes = static_cast<int64_t>(info.uordblks + info.hblkhd);
    }
};

// Collects what reaches the standard error box.
class ErrorBox {
public:
    ErrorBox()
    {
        SetStandardErrorBox([this](const std::string& message) { messages.push_back(message); });
    }
    ~ErrorBox() { SetStandardErrorBox(nullptr); }
    std::vector<std::string> messages;
};

const std::vector<uint8_t> palette4 = giftest::TestPalette(4);
const std::vector<uint8_t> pixels2x2 = {0, 1, 2, 3};

GifBuilder OneImage()
{
    return GifBuilder().Header(2, 2, palette4).Image(2, 2, pixels2x2);
}

TEST(Reader, FramesAndScreen)
{
    Gif gif(GifBuilder()
                .Header(40, 30, palette4)
                .Loop()
                .Control(20)
                .Image(2, 2, pixels2x2)
                .Comment({"made by hand"})
                .Image(3, 1, {3, 3, 1}, {.interlaced = false, .localTable = giftest::TestPalette(8)})
                .Trailer()
                .Bytes());
    ASSERT_EQ(gif->FrameCount(), 2);
    EXPECT_EQ(gif->ScreenWidth(), 40);
    EXPECT_EQ(gif->ScreenHeight(), 30);
    EXPECT_EQ(Indices(gif->FrameBitmap(0)), pixels2x2);
    EXPECT_EQ(gif->FrameBitmap(0).Width(), 2);
    EXPECT_EQ(Indices(gif->FrameBitmap(1)), (std::vector<uint8_t>{3, 3, 1}));
    EXPECT_EQ(gif->FrameBitmap(1).Width(), 3);
    EXPECT_EQ(gif->FrameBitmap(1).Height(), 1);
    EXPECT_EQ(gif->FrameDelay(0), 2);
    EXPECT_EQ(gif->FrameDelay(1), 0);
    // The global table gives frame 0 its palette, the local one frame 1.
    EXPECT_EQ(gif->FrameBitmap(0).Palette().size(), 4u);
    EXPECT_EQ(gif->FrameBitmap(0).Palette()[1], MakeColor(37, 254, 14));
    EXPECT_EQ(gif->FrameBitmap(1).Palette().size(), 8u);
}

TEST(Reader, ParsesOnceOnFirstUse)
{
    Gif gif(OneImage().Trailer().Bytes());
    EXPECT_FALSE(gif->Parsed());
    EXPECT_EQ(gif->ScreenWidth(), 0);
    const TFrameBitmap* first = &gif->FrameBitmap(0);
    EXPECT_TRUE(gif->Parsed());
    EXPECT_EQ(gif->FrameCount(), 1);
    EXPECT_EQ(&gif->FrameBitmap(0), first);

    // A data without file bytes has no frames.
    TGIFData empty;
    EXPECT_EQ(empty.FrameCount(), 0);
}

TEST(Reader, FrameStructure)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int frames;
    };
    const std::vector<Case> cases = {
        {"no image", GifBuilder().Header(5, 5, palette4).Trailer().Bytes(), 0},
        {"no global table", GifBuilder().Header(5, 5).Image(2, 2, pixels2x2).Trailer().Bytes(), 1},
        {"extensions after the last image", OneImage().Control(50).Comment({"x"}).Trailer().Bytes(), 2},
        {"unknown label skipped",
         OneImage().Extension(0x02, {"abc", "defgh"}).Image(2, 2, pixels2x2).Trailer().Bytes(), 2},
        {"GIF87a", GifBuilder().Header(2, 2, palette4, "GIF87a").Image(2, 2, pixels2x2).Trailer().Bytes(), 1},
        // The signature is not checked.
        {"other signature",
         GifBuilder().Header(2, 2, palette4, "ABCDEF").Image(2, 2, pixels2x2).Trailer().Bytes(), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gif gif(c.bytes);
        EXPECT_EQ(gif.ParseError(), "");
        EXPECT_EQ(gif->FrameCount(), c.frames);
    }

    // The frame made of the trailing extensions has an empty bitmap and time 0.
    Gif trailing(cases[2].bytes);
    EXPECT_TRUE(trailing->FrameBitmap(1).Empty());
    EXPECT_EQ(trailing->FrameDelay(1), 0);
    // The skipped extension leaves no trace in the frame after it.
    Gif skipped(cases[3].bytes);
    EXPECT_EQ(Indices(skipped->FrameBitmap(1)), pixels2x2);
}

TEST(Reader, DisplayTimes)
{
    struct Case {
        std::vector<int> delays; // graphic control extensions before the image
        int displayTime;
    };
    for (const Case& c : std::vector<Case>{{{}, 0},
                                           {{4}, 0},
                                           {{10}, 1},
                                           {{100}, 10},
                                           {{250}, 25},
                                           {{300}, 30},
                                           {{65535}, 30},
                                           {{100, 30}, 3},
                                           {{30, 0}, 0}}) {
        SCOPED_TRACE(c.delays.empty() ? -1 : c.delays.front());
        GifBuilder builder;
        builder.Header(2, 2, palette4);
        for (int delay : c.delays)
            builder.Control(delay);
        Gif gif(builder.Image(2, 2, pixels2x2).Trailer().Bytes());
        EXPECT_EQ(gif->FrameDelay(0), c.displayTime);
    }
}

TEST(Reader, LongerFixedPartIsPassedOver)
{
    // A graphic control block of 6 bytes: its first 4 are the fields.
    Gif gif(GifBuilder()
                .Header(2, 2, palette4)
                .Raw({0x21, 0xF9, 6, 0, 120, 0, 0, 9, 9, 0})
                .Image(2, 2, pixels2x2)
                .Trailer()
                .Bytes());
    EXPECT_EQ(gif.ParseError(), "");
    EXPECT_EQ(gif->FrameDelay(0), 12);
}

TEST(Reader, Failures)
{
    const std::vector<uint8_t> good = OneImage().Trailer().Bytes();
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string error;
    };
    auto cut = [&](size_t size) { return std::vector<uint8_t>(good.begin(), good.begin() + size); };
    std::vector<uint8_t> text(40, '-');
    const std::string words = "Not a picture at all, just some text here";
    std::copy(words.begin(), words.begin() + 40, text.begin());
    const std::vector<Case> cases = {
        // Byte 13, a blank, stands where a block must begin.
        {"text file", text, "Invalid GIF format seperator: $20"},
        {"no trailer", cut(good.size() - 1), "Invalid GIF format seperator: $0"},
        {"stray byte after the image", OneImage().Raw({0xAB}).Bytes(), "Invalid GIF format seperator: $AB"},
        {"empty file", {}, "Stream read error"},
        {"inside the screen descriptor", cut(9), "Stream read error"},
        {"inside the global table", cut(16), "Stream read error"},
        {"inside the image descriptor", cut(28), "Stream read error"},
        {"inside the image data", cut(good.size() - 3), "Stream read error"},
        {"inside an extension", GifBuilder().Header(2, 2, palette4).Raw({0x21, 0xF9, 4, 0}).Bytes(),
         "Stream read error"},
        {"ends after '!'", GifBuilder().Header(2, 2, palette4).Raw({0x21}).Bytes(), "Stream read error"},
        {"bad code size", GifBuilder().Header(2, 2, palette4).ImageData(2, 2, 0, 11, {0}).Trailer().Bytes(),
         "Invalid LZW Code Size: 11"},
        {"bad LZW data", GifBuilder().Header(2, 2, palette4).ImageData(2, 2, 0, 2, {0x2C}).Trailer().Bytes(),
         "Invalid stream format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gif gif(c.bytes);
        EXPECT_EQ(gif.ParseError(), c.error);
    }
}

TEST(Reader, FailedFrameKeepsEarlierFrames)
{
    Gif gif(OneImage().Raw({'#'}).Bytes());
    EXPECT_EQ(gif.ParseError(), "Invalid GIF format seperator: $23");
    // The list exists now: no second parse, no second error.
    EXPECT_EQ(gif.ParseError(), "");
    EXPECT_EQ(gif->FrameCount(), 1);
    EXPECT_EQ(Indices(gif->FrameBitmap(0)), pixels2x2);
}

TEST(Reader, ImageDataEndingEarly)
{
    // LZW data that stops before its End code still ends the frame normally.
    const std::vector<uint8_t> lzw = giftest::CodeWriter(2).Clear().Code(3).Code(2).Finish();
    Gif gif(GifBuilder().Header(2, 2, palette4).ImageData(2, 2, 0, 2, lzw).Trailer().Bytes());
    EXPECT_EQ(gif.ParseError(), "");
    EXPECT_EQ(Indices(gif->FrameBitmap(0)), (std::vector<uint8_t>{3, 2, 0, 0}));

    // After a larger frame the pixels never decoded are 0 all the same.
    std::vector<uint8_t> busy(64);
    for (size_t i = 0; i < busy.size(); ++i)
        busy[i] = static_cast<uint8_t>(1 + i % 3);
    Gif second(GifBuilder()
                   .Header(8, 8, palette4)
                   .Image(8, 8, busy)
                   .ImageData(4, 4, 0, 2, lzw)
                   .ImageData(4, 4, 0x40, 2, lzw)
                   .Trailer()
                   .Bytes());
    EXPECT_EQ(second.ParseError(), "");
    EXPECT_EQ(Indices(second->FrameBitmap(0)), busy);
    std::vector<uint8_t> expected(16, 0);
    expected[0] = 3;
    expected[1] = 2;
    EXPECT_EQ(Indices(second->FrameBitmap(1)), expected);
    EXPECT_EQ(Indices(second->FrameBitmap(2)), expected);
}

TEST(Reader, FrameIndexErrors)
{
    Gif gif(OneImage().Image(2, 2, pixels2x2).Trailer().Bytes());
    EXPECT_EQ(test::ErrorOf([&] { gif->FrameDelay(2); }), "Invalid frame number 2 (0..1)");
    EXPECT_EQ(test::ErrorOf([&] { gif->FrameBitmap(7); }), "Invalid frame number 7 (0..1)");
    EXPECT_EQ(test::ErrorOf([&] { gif->FrameBitmap(-1); }), "List index out of bounds (-1)");
    EXPECT_THROW(gif->FrameDelay(2), EInvalidGraphicOperation);
    EXPECT_THROW(gif->FrameDelay(-3), EListError);
}

TEST(Reader, FinishedBitmapCannotChange)
{
    Gif gif(OneImage().Trailer().Bytes());
    TFrameBitmap& bitmap = gif->FrameBitmap(0);
    EXPECT_THROW(bitmap.SetWidth(5), EInvalidGraphicOperation);
    EXPECT_THROW(bitmap.SetPalette({}), EInvalidGraphicOperation);
    EXPECT_EQ(test::ErrorOf([&] { bitmap.BeginWrite(); }), "Cannot modify TGIFFrame bitmap");
    EXPECT_THROW(bitmap.BeginWrite(), EInvalidGraphicOperation);
    EXPECT_EQ(bitmap.Width(), 2);
    EXPECT_EQ(Indices(bitmap), pixels2x2);
}

TEST(Reader, SizeLimits)
{
    // A frame above the limit fails before any memory is taken for it.
    Gif huge(GifBuilder().Header(2, 2, palette4).ImageData(65535, 65535, 0, 2, {0x0C}).Trailer().Bytes());
    EXPECT_EQ(huge.ParseError(), "GIF frame of 65535 x 65535 pixels is too large");

    // A frame counts its pixels, its palette and its objects.
    const std::vector<uint8_t> three =
        OneImage().Image(2, 2, pixels2x2).Image(2, 2, pixels2x2).Trailer().Bytes();
    const int64_t frame = TGIFData::FrameBytes + 4 + 4 * TGIFData::ColourBytes;
    Gif limited(three);
    limited->SetLimits(4, 3 * frame - 1);
    EXPECT_EQ(limited.ParseError(),
              "GIF frames take more than " + std::to_string(3 * frame - 1) + " bytes in all");
    EXPECT_EQ(limited->FrameCount(), 2);
    Gif enough(three);
    enough->SetLimits(4, 3 * frame);
    EXPECT_EQ(enough.ParseError(), "");
    Gif frameLimit(three);
    frameLimit->SetLimits(3, 3 * frame);
    EXPECT_EQ(frameLimit.ParseError(), "GIF frame of 2 x 2 pixels is too large");

    // By default the frames of one file take 64 MiB at most: a few bytes of
    // two 6000 x 6000 frames may not take 72 MB.
    const std::vector<uint8_t> endOnly = {0x05};
    Gif large(GifBuilder()
                  .Header(6000, 6000, palette4)
                  .ImageData(6000, 6000, 0, 2, endOnly)
                  .ImageData(6000, 6000, 0, 2, endOnly)
                  .Trailer()
                  .Bytes());
    EXPECT_EQ(large.ParseError(), "GIF frames take more than 67108864 bytes in all");
    EXPECT_EQ(large->FrameCount(), 1);
}

// Files of a great many tiny frames, or of extensions, that hold few pixels
// but would take gigabytes in objects and palettes: each is refused where
// what it takes reaches the limit, and what it took stays within what was
// counted.
TEST(Reader, ManySmallFramesOrExtensionsAreCountedByWhatTheyTake)
{
    const std::vector<uint8_t> palette256 = giftest::TestPalette(256);
    const std::vector<uint8_t> onePixel = giftest::LzwEncode({0}, 2); // also the data of a 0 x 0 frame
    constexpr int64_t limit = 8 * 1024 * 1024;
    const struct {
        const char* what;
        int64_t each;       // what one frame or extension counts
        int keptFrames = 0; // when the file is refused
        std::function<void(GifBuilder&)> add;
        GifBuilder start;
    } files[] = {
        {"1 x 1 frames with the 256 colours of the global table",
         TGIFData::FrameBytes + 1 + 256 * TGIFData::ColourBytes, -1,
         [&](GifBuilder& gif) { gif.ImageData(1, 1, 0, 2, onePixel); },
         GifBuilder().Header(1, 1, palette256)},
        {"0 x 0 frames without a colour table", TGIFData::FrameBytes, -1,
         [&](GifBuilder& gif) { gif.ImageData(0, 0, 0, 2, onePixel); }, GifBuilder().Header(1, 1)},
        {"one-letter comments before one image", TGIFData::ExtensionBytes + TGIFData::TextLineBytes + 1, 0,
         [](GifBuilder& gif) { gif.Comment({"x"}); }, GifBuilder().Header(1, 1)},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.what);
        // A few more than fit: far fewer pixels than any limit, and a small file.
        const int64_t fitting = limit / file.each;
        GifBuilder gif = file.start;
        for (int64_t i = 0; i < fitting + 10; ++i)
            file.add(gif);
        gif.ImageData(1, 1, 0, 2, onePixel).Trailer();
        ASSERT_LT(gif.Bytes().size(), 2u * 1024 * 1024);

        const HeapInUse before;
        Gif data(gif.Bytes());
        data->SetLimits(TGIFData::MaxFramePixels, limit);
        EXPECT_EQ(data.ParseError(), "GIF frames take more than 8388608 bytes in all");
        EXPECT_EQ(data->FrameCount(), file.keptFrames < 0 ? fitting : file.keptFrames);
        EXPECT_LE(HeapInUse().bytes - before.bytes, limit + static_cast<int64_t>(gif.Bytes().size()))
            << "the frames kept take more than was counted for them";
    }
}

TEST(ColorTable, ColorsAndPalette)
{
    const std::vector<uint8_t> entries = giftest::TestPalette(16);
    TGIFSource source(entries.data(), entries.size());
    const TColorTable table(48, source);
    EXPECT_EQ(table.Count(), 16);
    EXPECT_EQ(table.Colors(2), MakeColor(74, 253, 25));
    EXPECT_THROW(table.Colors(16), EListError);
    EXPECT_EQ(test::ErrorOf([&] { table.Colors(-1); }), "Index -1 out of range [0..15]");

    std::vector<TColor> system(20);
    for (size_t i = 0; i < system.size(); ++i)
        system[i] = MakeColor(static_cast<uint8_t>(i), 0, 0);
    // A display without a system palette keeps the table's colours.
    EXPECT_EQ(table.Palette({})[2], table.Colors(2));
    // With one, a 16-entry table takes its first 8 and last 8 colours.
    const std::vector<TColor> mapped = table.Palette(system);
    ASSERT_EQ(mapped.size(), 16u);
    EXPECT_EQ(mapped[7], system[7]);
    EXPECT_EQ(mapped[8], system[12]);
    EXPECT_EQ(mapped[15], system[19]);
    // Other sizes keep their own colours.
    const std::vector<uint8_t> eightEntries = giftest::TestPalette(8);
    TGIFSource eight(eightEntries.data(), eightEntries.size());
    const TColorTable small(24, eight);
    EXPECT_EQ(small.Palette(system)[3], small.Colors(3));
    // An empty table gives no palette.
    TGIFSource none(nullptr, 0);
    EXPECT_TRUE(TColorTable(0, none).Palette(system).empty());
}

TEST(Reader, SystemPaletteReachesFrames)
{
    Gif gif(GifBuilder().Header(4, 4, giftest::TestPalette(16)).Image(2, 2, pixels2x2).Trailer().Bytes());
    gif->SetSystemPalette(std::vector<TColor>(256, MakeColor(1, 2, 3)));
    EXPECT_EQ(gif->FrameBitmap(0).Palette()[0], MakeColor(1, 2, 3));
}

// Plain text reaches the canvas through the display's text renderer.
class PlainText : public ::testing::Test {
protected:
    std::vector<TPlainTextDrawing> drawn;
    ErrorBox box;

    void Load(const std::vector<uint8_t>& bytes, int frames = 1)
    {
        Gif gif(bytes);
        gif->SetTextRenderer(
            [this](TFrameBitmap&, const TPlainTextDrawing& drawing) { drawn.push_back(drawing); });
        EXPECT_EQ(gif.ParseError(), "");
        EXPECT_EQ(gif->FrameCount(), frames);
    }
};

TEST_F(PlainText, DrawsTheFirstLineOnly)
{
    Load(GifBuilder()
             .Header(20, 20, palette4)
             .PlainText(3, 4, 15, 9, 8, 9, 1, 2, {"one", "two", "three"})
             .Image(20, 20, std::vector<uint8_t>(400, 0))
             .Trailer()
             .Bytes());
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].text, "one");
    EXPECT_EQ(drawn[0].left, 3);
    EXPECT_EQ(drawn[0].top, 4);
    EXPECT_EQ(drawn[0].width, 15);
    EXPECT_EQ(drawn[0].height, 9);
    EXPECT_EQ(drawn[0].fontHeight, 9);
    EXPECT_TRUE(drawn[0].opaque);
    EXPECT_EQ(drawn[0].fontColor, MakeColor(37, 254, 14));
    EXPECT_EQ(drawn[0].backgroundColor, MakeColor(74, 253, 25));
    EXPECT_TRUE(box.messages.empty());
}

TEST_F(PlainText, WithoutColourTableOrText)
{
    Load(GifBuilder()
             .Header(20, 20)
             .PlainText(0, 0, 20, 20, 8, 8, 9, 9, {"black"})
             .PlainText(0, 0, 20, 20, 8, 8, 0, 0, {})
             .Image(20, 20, std::vector<uint8_t>(400, 0))
             .Trailer()
             .Bytes());
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_FALSE(drawn[0].opaque);
    EXPECT_EQ(drawn[0].fontColor, MakeColor(0, 0, 0));
}

TEST_F(PlainText, IndexOutsideTheTableIsShownAndLoadingGoesOn)
{
    Load(GifBuilder()
             .Header(20, 20, palette4)
             .PlainText(0, 0, 20, 20, 8, 8, 9, 0, {"lost"})
             .Control(70)
             .PlainText(0, 0, 20, 20, 8, 8, 0, 4, {"lost too"})
             .Image(20, 20, std::vector<uint8_t>(400, 0))
             .Trailer()
             .Bytes());
    EXPECT_TRUE(drawn.empty());
    EXPECT_EQ(box.messages,
              (std::vector<std::string>{"Index 9 out of range [0..3]", "Index 4 out of range [0..3]"}));
}

TEST(Reader, ReferenceCount)
{
    auto* data = new TGIFData;
    EXPECT_EQ(data->RefCount(), 0);
    data->AddRef();
    data->AddRef();
    TGIFData::Release(data);
    EXPECT_EQ(data->RefCount(), 1);
    TGIFData::Release(data); // freed here; the leak checker of sanitized builds watches
    TGIFData::Release(nullptr);
}

} // namespace
