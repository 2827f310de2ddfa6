// The GIF graphic, its animation on the shared pool, and the picture system.
#include "gif/gif_canvas.h"
#include "gif/gif_image.h"
#include "gif_writer.h"
#include "platform/errors.h"
#include "platform/picture.h"
#include "support/error_of.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace kodrel;
using namespace kodrel::test;
using giftest::GifBuilder;

namespace {

// Checks a GIF graphic by building GIF bytes in memory, loading them through a stream and reading
// back frames, sizes, errors and change notifications. Animation is driven by hand: the fixture
// swaps the shared pool's clock for a counter, so a test moves time forward and ticks once without
// waiting. The pool is the state the images share, and the fixture requires that none exists
// before and after each test, so a test's images must end with its body. The last tests load
// pictures by file name from a temporary directory that is made the current one.
const std::vector<uint8_t> palette4 = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};

// Frames of 2 x 2 pixels with the given delays (hundredths of a second as
// stored; -1 for no graphic control extension) on a 40 x 30 screen.
std::vector<uint8_t> Animation(const std::vector<int>& delays)
{
    GifBuilder builder;
    builder.Header(40, 30, palette4).Loop();
    for (size_t i = 0; i < delays.size(); ++i) {
        // A delay of 0 still writes an extension; a negative one leaves it out.
        if (delays[i] >= 0)
            builder.Control(delays[i]);
        // Neighbouring frames differ in colour because the index cycles through the four palette
        // entries: frames 0 to 3 get 0 to 3, and frame 4 gets 0 again.
        const auto index = static_cast<uint8_t>(i % 4);
        builder.Image(2, 2, {index, index, index, index});
    }
    return builder.Trailer().Bytes();
}

void Load(TGIFImage& image, const std::vector<uint8_t>& bytes)
{
    // This stream ends with the call, so the image must keep what it needs itself; a later
    // SaveToStream still returns the same bytes.
    TMemoryStream stream(bytes);
    image.LoadFromStream(stream);
}

// Counts the image's change notifications.
struct Changes {
    explicit Changes(TGraphic& graphic)
    {
        // The handler holds a pointer to this counter and is not removed when the counter ends, so
        // the graphic must send no change after that.
        graphic.SetOnChange([this] { ++count; });
    }
    int count = 0;
};

class GifImage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A pool left over from an earlier test would still hold triggers and shift the handle
        // numbers that tests compare.
        ASSERT_EQ(TGIFImage::SharedPool(), nullptr);
        // Messages are collected here instead of being shown, so a test can compare their text and
        // number.
        SetStandardErrorBox([this](const std::string& message) { boxes.push_back(message); });
    }
    void TearDown() override
    {
        // The handler captures the fixture, so it has to go before the fixture does.
        SetStandardErrorBox(nullptr);
        // TearDown runs after the test body, when the body's local images are already destroyed
        // and the last of them has taken the pool along.
        EXPECT_EQ(TGIFImage::SharedPool(), nullptr);
    }
    // Steps the shared pool's clock, which starts from the system's tick
    // count that the triggers were made at, and ticks once.
    void Tick(uint32_t milliseconds)
    {
        TMPTimerPool* pool = TGIFImage::SharedPool();
        // A pool made later has its own tick source, so the clock is taken over once for each new
        // pool.
        if (clockOf != pool) {
            // The time is read before the source is replaced. Starting from another value would
            // put the clock out of step with the times the triggers already hold.
            now = pool->Now();
            // The source reads the member at each call, so raising it below is enough to move the
            // pool's time.
            pool->SetTickSource([this] { return now; });
            clockOf = pool;
        }
        now += milliseconds;
        pool->TimerTick();
    }
    uint32_t now = 0;
    // Only compared with the current pool, never followed, so it may point to a pool that is gone.
    const TMPTimerPool* clockOf = nullptr;
    std::vector<std::string> boxes;
};

TEST_F(GifImage, DisplayTimesBecomeTriggerIntervals)
{
    TGIFImage image;
    Load(image, Animation({-1, 4, 60, 100, 250, 300, 1000}));
    ASSERT_EQ(image.FrameCount(), 7);
    TMPTimerPool* pool = TGIFImage::SharedPool();
    std::vector<int> intervals;
    for (int i = 0; i < image.FrameCount(); ++i) {
        // Choosing a frame also sets the trigger's interval from that frame's delay, even while
        // the image is not animated.
        image.SetFrame(i);
        intervals.push_back(pool->Interval(image.TriggerHandle()));
    }
    // The stored numbers are used unscaled but held to 55 to 300: no extension and 4 both give 55,
    // 60 to 300 pass unchanged, and 1000 becomes 300.
    EXPECT_EQ(intervals, (std::vector<int>{55, 55, 60, 100, 250, 300, 300}));
}

TEST_F(GifImage, LoadingShowsFrameZeroWithoutAnimating)
{
    TGIFImage image;
    EXPECT_TRUE(image.Empty());
    EXPECT_EQ(image.FrameCount(), 0);
    // Without frames the index is -1, so 0 always means a real first frame.
    EXPECT_EQ(image.Frame(), -1);
    EXPECT_EQ(image.Width(), 0);
    EXPECT_FALSE(image.Animate());
    EXPECT_FALSE(TGIFImage::SharedPool()->DefEnabled);

    Changes changes(image);
    Load(image, Animation({100, 200}));
    EXPECT_FALSE(image.Empty());
    EXPECT_EQ(image.Frame(), 0);
    // The whole load counts as one change, however many frames it brings.
    EXPECT_EQ(changes.count, 1);
    EXPECT_FALSE(image.Animate());
    // The pool exists as soon as an image does, but it runs a timer only while something is
    // animated.
    EXPECT_FALSE(TGIFImage::SharedPool()->HasTimer());
    // The logical screen size, not the 2 x 2 frame's.
    EXPECT_EQ(image.Width(), 40);
    EXPECT_EQ(image.Height(), 30);
}

TEST_F(GifImage, AnimationLoopsWithoutEnd)
{
    TGIFImage image;
    Load(image, Animation({100, 200, 300}));
    Changes changes(image);
    // Start-up switches Animate to the opposite of its value.
    image.SetAnimate(!image.Animate());
    EXPECT_TRUE(image.Animate());
    EXPECT_EQ(TGIFImage::SharedPool()->TimerInterval(), 100);
    std::vector<int> frames;
    for (int i = 0; i < 7; ++i) {
        // 300 is the longest delay here, so each tick is due whatever the frame. A tick moves one
        // frame at most: frame 0 needs only 100, yet 300 does not skip to frame 2.
        Tick(300);
        frames.push_back(image.Frame());
    }
    EXPECT_EQ(frames, (std::vector<int>{1, 2, 0, 1, 2, 0, 1}));
    EXPECT_EQ(changes.count, 7);
    // The timer follows the frame now shown; after seven steps over three frames that is frame 1.
    EXPECT_EQ(TGIFImage::SharedPool()->TimerInterval(), 200); // frame 1: 200 ms
    image.SetAnimate(false);
    EXPECT_FALSE(TGIFImage::SharedPool()->HasTimer());
    // Time goes on after the animation is switched off, but the frame must stay.
    Tick(300);
    EXPECT_EQ(image.Frame(), 1);
}

TEST_F(GifImage, OneFrameDoesNotRepaint)
{
    TGIFImage image;
    Load(image, Animation({50}));
    Changes changes(image);
    image.SetAnimate(true);
    Tick(100);
    Tick(100);
    EXPECT_EQ(image.Frame(), 0);
    // Stepping from the only frame leads back to it, and an unchanged frame sends no notification.
    EXPECT_EQ(changes.count, 0);
}

TEST_F(GifImage, FrameIsLimitedToTheFrames)
{
    TGIFImage image;
    Load(image, Animation({10, 10, 10}));
    image.SetFrame(9);
    EXPECT_EQ(image.Frame(), 2);
    image.SetFrame(-4);
    EXPECT_EQ(image.Frame(), 0);
}

TEST_F(GifImage, DrawStretchesTheCurrentFrame)
{
    TGIFImage image;
    Load(image, GifBuilder().Header(40, 30, palette4).Image(2, 2, {1, 2, 3, 0}).Trailer().Bytes());
    QImage canvas(40, 30, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        // The inner block ends the painter before the pixels are read and before another painter
        // opens on the same image.
        QPainter painter(&canvas);
        image.Draw(painter, QRect(0, 0, 40, 30));
    }
    // The 2 x 2 frame fills the whole rectangle, so each of its pixels covers 20 x 15: red and
    // green above, blue and black below.
    EXPECT_EQ(canvas.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(canvas.pixel(39, 0), qRgb(0, 255, 0));
    EXPECT_EQ(canvas.pixel(0, 29), qRgb(0, 0, 255));
    EXPECT_EQ(canvas.pixel(39, 29), qRgb(0, 0, 0));
    // The last pixel of the red block, next to the other three. Pure red here shows that the
    // stretching does not blend colours.
    EXPECT_EQ(canvas.pixel(19, 14), qRgb(255, 0, 0));

    // An empty image draws nothing.
    TGIFImage empty;
    QPainter painter(&canvas);
    empty.Draw(painter, QRect(0, 0, 40, 30));
}

TEST_F(GifImage, SaveToStreamWritesTheLoadedBytes)
{
    TGIFImage image;
    EXPECT_EQ(ErrorOf([&] {
                  TMemoryStream out;
                  image.SaveToStream(out);
              }),
              "No GIF data");
    const std::vector<uint8_t> bytes = GifBuilder()
                                           .Header(4, 4, palette4)
                                           .Extension(0x02, {"kept"})
                                           .Image(2, 2, {1, 1, 1, 1})
                                           .Trailer()
                                           .Bytes();
    Load(image, bytes);
    TMemoryStream out;
    image.SaveToStream(out);
    // The file comes back byte for byte, with the extra extension, rather than being encoded anew
    // from the frames.
    EXPECT_EQ(out.Bytes(), bytes);
}

TEST_F(GifImage, ReadDataAndWriteData)
{
    const std::vector<uint8_t> bytes = Animation({10, 20});
    TMemoryStream stored;
    TGIFImage empty;
    empty.WriteData(stored);
    // The data is a four-byte count followed by the file bytes, so an empty image writes just a
    // count of zero.
    EXPECT_EQ(stored.Bytes(), (std::vector<uint8_t>{0, 0, 0, 0}));

    TGIFImage image;
    Load(image, bytes);
    // Drops the empty image's count, so that bytes 0 and 1 below belong to the new one.
    stored.Clear();
    image.WriteData(stored);
    ASSERT_EQ(stored.Size(), static_cast<int64_t>(bytes.size() + 4));
    // The count is stored low byte first: a size of 300 would give 44, then 1.
    EXPECT_EQ(stored.Bytes()[0], bytes.size() & 0xFF);
    EXPECT_EQ(stored.Bytes()[1], bytes.size() >> 8);

    // Reading starts at the stream's position, which writing has left at the end.
    stored.SetPosition(0);
    TGIFImage copy;
    copy.ReadData(stored);
    EXPECT_EQ(copy.FrameCount(), 2);
    // The count is not part of the bytes the copy keeps; they begin with the GIF signature.
    EXPECT_EQ(*copy.Data()->FileBytes()->Bytes().data(), 'G');

    // A count larger than what follows.
    std::vector<uint8_t> shortData = stored.Bytes();
    // The count now promises three bytes more than the stream holds.
    shortData.resize(shortData.size() - 3);
    TMemoryStream shortStream(shortData);
    EXPECT_EQ(ErrorOf([&] { copy.ReadData(shortStream); }), "Stream read error");
}

TEST_F(GifImage, LoadErrorsPassOn)
{
    TGIFImage image;
    EXPECT_EQ(ErrorOf([&] { Load(image, {'G', 'I', 'F'}); }), "Stream read error");
    std::vector<uint8_t> noTrailer = Animation({10});
    // Without the trailer the data ends where the next block should start. The reader reports this
    // as a separator of 0, not as a read error.
    noTrailer.pop_back();
    EXPECT_EQ(ErrorOf([&] { Load(image, noTrailer); }), "Invalid GIF format seperator: $0");
}

// A graphic of another kind and a non-graphic object, for Assign.
class TOtherGraphic : public TGraphic {
public:
    const char* ClassName() const override { return "TOtherGraphic"; }
    void Draw(QPainter&, const QRect&) override {}
    int Width() const override { return 1; }
    int Height() const override { return 1; }
    void SetWidth(int) override {}
    void SetHeight(int) override {}
    bool Empty() const override { return false; }
    void LoadFromStream(TStream&) override {}
    void SaveToStream(TStream&) override {}
};

class TThing : public TPersistent {
public:
    explicit TThing(std::vector<uint8_t> gif = {}) : gif_(std::move(gif)) {}
    // Assign puts this name into its error message, which the test compares.
    const char* ClassName() const override { return "TThing"; }

protected:
    // A thing that holds GIF bytes knows how to give them to a GIF image.
    bool AssignTo(TPersistent* dest) const override
    {
        auto* image = dynamic_cast<TGIFImage*>(dest);
        // Returning false makes Assign raise its error; a thing built without bytes takes this way
        // for every target.
        if (image == nullptr || gif_.empty())
            return false;
        TMemoryStream stream(gif_);
        image->LoadFromStream(stream);
        return true;
    }

private:
    std::vector<uint8_t> gif_;
};

TEST_F(GifImage, AssignInItsFourForms)
{
    TGIFImage source;
    Load(source, Animation({10, 20, 30}));
    source.SetFrame(2);

    TGIFImage image;
    Changes changes(image);
    image.Assign(&source);
    // Assigning one GIF image to another shares the data by reference count and copies the frame
    // index.
    EXPECT_EQ(image.Data(), source.Data());
    EXPECT_EQ(source.Data()->RefCount(), 2);
    EXPECT_EQ(image.Frame(), 2);
    EXPECT_EQ(changes.count, 1);

    image.Assign(&image);
    EXPECT_EQ(image.Data(), source.Data());
    // Assigning an image to itself must neither drop nor add a reference.
    EXPECT_EQ(source.Data()->RefCount(), 2);
    EXPECT_EQ(image.Frame(), 2);

    TOtherGraphic other;
    // A graphic of another kind and an object that is no graphic are refused with different
    // messages.
    EXPECT_EQ(ErrorOf([&] { image.Assign(&other); }), "Cannot assign to TGIFImage");
    EXPECT_THROW(image.Assign(&other), EInvalidGraphicOperation);
    TThing thing;
    EXPECT_EQ(ErrorOf([&] { image.Assign(&thing); }), "Cannot assign a TThing to a TGIFImage");
    // A refused assignment leaves the image with the data it had.
    EXPECT_EQ(image.Data(), source.Data());

    image.Assign(nullptr);
    // Null gives the image empty data of its own and releases the shared one, so the source's
    // count falls back to 1.
    EXPECT_NE(image.Data(), source.Data());
    EXPECT_EQ(source.Data()->RefCount(), 1);
    EXPECT_TRUE(image.Empty());
    EXPECT_EQ(image.FrameCount(), 0);
    EXPECT_EQ(image.Width(), 0);
    EXPECT_EQ(image.Height(), 0);
    EXPECT_EQ(image.Frame(), -1);

    TThing carrier(Animation({10, 10}));
    // The image does not know this type; the thing's own AssignTo does the loading.
    image.Assign(&carrier);
    EXPECT_EQ(image.FrameCount(), 2);
}

TEST_F(GifImage, RequestedSizeIsLimitedToTheScreen)
{
    TGIFImage image;
    Load(image, Animation({10}));
    Changes changes(image);
    image.SetWidth(100);
    image.SetHeight(20);
    image.SetHeight(20);
    EXPECT_EQ(image.RequestedWidth(), 40);
    EXPECT_EQ(image.RequestedHeight(), 20);
    // The width and the first height count as changes; setting the same height again does not. The
    // width of 100 was cut to the screen's 40.
    EXPECT_EQ(changes.count, 2);
    EXPECT_EQ(image.Width(), 40);
}

TEST_F(GifImage, PoolLivesWithTheImages)
{
    {
        auto first = std::make_unique<TGIFImage>();
        TMPTimerPool* pool = TGIFImage::SharedPool();
        ASSERT_NE(pool, nullptr);
        TGIFImage second;
        EXPECT_EQ(TGIFImage::SharedPool(), pool);
        EXPECT_EQ(pool->TriggerCount(), 2);
        EXPECT_EQ(first->TriggerHandle(), 0);
        EXPECT_EQ(second.TriggerHandle(), 1);
        // With the second image animated, the timer must outlast the first image's trigger.
        second.SetAnimate(true);
        first.reset();
        EXPECT_EQ(TGIFImage::SharedPool(), pool);
        EXPECT_EQ(pool->TriggerCount(), 1);
        EXPECT_TRUE(pool->HasTimer());
    }
    EXPECT_EQ(TGIFImage::SharedPool(), nullptr);
    TGIFImage again;
    ASSERT_NE(TGIFImage::SharedPool(), nullptr);
    EXPECT_FALSE(TGIFImage::SharedPool()->DefEnabled);
    // Handles start from 0 again in a new pool. This image lives on to the end of the test, which
    // is why the next one gets 1.
    EXPECT_EQ(again.TriggerHandle(), 0);

    // The pool freed at the end of the application, while an image lives on:
    // that image leaves the next pool's triggers alone.
    {
        auto survivor = std::make_unique<TGIFImage>();
        EXPECT_EQ(survivor->TriggerHandle(), 1);
        TGIFImage::FreeSharedPool();
        TGIFImage newcomer;
        TGIFImage other;
        // The same number as the survivor's old handle. If the survivor removed its trigger by
        // number alone, it would take this one.
        EXPECT_EQ(other.TriggerHandle(), 1);
        EXPECT_FALSE(survivor->Animate());
        survivor.reset();
        EXPECT_EQ(TGIFImage::SharedPool()->TriggerCount(), 2);
    }
    // The pool ends with its own two images, although an image from the freed pool is still alive.
    EXPECT_EQ(TGIFImage::SharedPool(), nullptr);
}

TEST_F(GifImage, StepErrorsAreShownAndAnimationGoesOn)
{
    TGIFImage image;
    Load(image, Animation({10, 10}));
    image.SetAnimate(true);
    int calls = 0;
    TGIFImage::SharedPool()->OnAllTriggers = [&](TMPTimerPool*, int, int, int) { ++calls; };
    image.SetOnChange([] { throw Exception("repaint failed"); });
    Tick(100);
    Tick(100);
    EXPECT_EQ(boxes, (std::vector<std::string>{"repaint failed", "repaint failed"}));
    // The pool's event still comes on both ticks, so an error in one step stops neither the rest
    // of that tick nor the next one.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(image.Frame(), 0);
}

TEST_F(GifImage, ClipboardGetsTheCurrentFrame)
{
    TGIFImage image;
    Load(image, GifBuilder().Header(4, 4, palette4).Image(2, 1, {1, 2}).Trailer().Bytes());
    image.SaveToClipboardFormat();
    const QImage copied = QGuiApplication::clipboard()->image();
    // The clipboard gets the frame in its own size, 2 x 1, not the 4 x 4 screen.
    ASSERT_EQ(copied.size(), QSize(2, 1));
    EXPECT_EQ(copied.pixel(1, 0), qRgb(0, 255, 0));
    image.LoadFromClipboardFormat();
    EXPECT_EQ(image.FrameCount(), 1);
}

TEST(PlainTextCanvas, DrawsGlyphsInsideTheGrid)
{
    TFrameBitmap bitmap;
    bitmap.SetWidth(60);
    bitmap.SetHeight(20);
    // The drawing's colours are not in this palette, so they must map to the closest entries: 250
    // red to index 2 and 250 blue to index 3.
    bitmap.SetPalette(
        {MakeColor(0, 0, 0), MakeColor(255, 255, 255), MakeColor(200, 0, 0), MakeColor(0, 0, 200)});
    TPlainTextDrawing drawing;
    drawing.text = "WWWW";
    drawing.left = 5;
    drawing.top = 2;
    drawing.width = 30;
    drawing.height = 14;
    drawing.fontHeight = 12;
    drawing.opaque = true;
    drawing.fontColor = MakeColor(250, 0, 0);
    drawing.backgroundColor = MakeColor(0, 0, 250);
    DrawPlainText(bitmap, drawing);
    int glyph = 0, background = 0, outside = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 60; ++x) {
            const uint8_t index = bitmap.Pixels()[static_cast<size_t>(y * 60 + x)];
            // The right and bottom edges are exclusive: 5 + 30 = 35 and 2 + 14 = 16.
            const bool inGrid = x >= 5 && x < 35 && y >= 2 && y < 16;
            if (!inGrid && index != 0)
                ++outside;
            glyph += index == 2;
            background += index == 3;
        }
    // Glyph shapes depend on the font, so only a rough least number is asked for; the limit to the
    // grid is exact.
    EXPECT_GT(glyph, 10);
    EXPECT_GT(background, 10);
    EXPECT_EQ(outside, 0);
}

// The picture system, each test in its own directory.
class Pictures : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        previous = QDir::currentPath();
        // The tests can then use bare file names without touching each other's files.
        QDir::setCurrent(dir.path());
    }
    void TearDown() override { QDir::setCurrent(previous); }
    static void Write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a test loads it.
        std::ofstream(name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    QTemporaryDir dir;
    QString previous;
};

TEST_F(Pictures, GifIsRegistered)
{
    const TFileFormat* format = FindFileFormat("gif");
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->description, "Graphics Interchange Format");
    // The factory's graphic is held only by this expression and is freed at its end.
    EXPECT_NE(dynamic_cast<TGIFImage*>(format->factory().get()), nullptr);
}

TEST_F(Pictures, LoadFromFileByExtension)
{
    Write("logo.gif", Animation({10, 20}));
    Write("LOUD.GIF", Animation({10}));
    Write("broken.gif", {'G', 'I', 'F', '8', '9', 'a', 1});
    // The file exists, so the error expected for it can only come from its extension.
    Write("notes.txt", {'x'});

    TPicture picture;
    int changes = 0;
    picture.SetOnChange([&] { ++changes; });
    picture.LoadFromFile("logo.gif");
    auto* gif = dynamic_cast<TGIFImage*>(picture.Graphic());
    ASSERT_NE(gif, nullptr);
    EXPECT_EQ(gif->FrameCount(), 2);
    EXPECT_EQ(changes, 1);
    gif->SetFrame(1);
    EXPECT_EQ(changes, 2); // the graphic's changes reach the picture

    EXPECT_EQ(ErrorOf([&] { picture.LoadFromFile("broken.gif"); }), "Stream read error");
    EXPECT_EQ(ErrorOf([&] { picture.LoadFromFile("missing.gif"); }), "File not found");
    EXPECT_EQ(ErrorOf([&] { picture.LoadFromFile("notes.txt"); }), "Unknown picture file extension (.txt)");
    EXPECT_EQ(picture.Graphic(), gif); // the previous graphic stays
    // The graphic made for the broken file has taken its trigger with it; only the picture's own
    // remains.
    EXPECT_EQ(TGIFImage::SharedPool()->TriggerCount(), 1);

    picture.LoadFromFile("LOUD.GIF");
    // The extension is matched without regard to case.
    EXPECT_EQ(dynamic_cast<TGIFImage*>(picture.Graphic())->FrameCount(), 1);
}

TEST_F(Pictures, OnlyARegularFileWithinTheCapIsRead)
{
    ASSERT_EQ(::mkfifo("pipe.gif", 0666), 0); // nobody writes to it: an open that waits would never end
    ASSERT_TRUE(QDir().mkdir("folder.gif"));
    Write("huge.gif", Animation({10}));
    // The file still starts with a complete GIF, so only its size, one byte over the limit, can
    // make the load fail.
    ASSERT_EQ(::truncate("huge.gif", TGraphic::kPictureFileLimit + 1), 0); // sparse: costs no disk

    TPicture picture;
    EXPECT_EQ(ErrorOf([&] { picture.LoadFromFile("pipe.gif"); }), "File access denied");
    EXPECT_EQ(ErrorOf([&] { picture.LoadFromFile("folder.gif"); }), "File access denied");
    EXPECT_EQ(ErrorOf([&] { picture.LoadFromFile("huge.gif"); }), "File too large");
    EXPECT_EQ(picture.Graphic(), nullptr);
}

#ifdef KODREL_SOURCE_DIR
TEST_F(Pictures, ShippedLogo)
{
    TPicture picture;
    picture.LoadFromFile(KODREL_SOURCE_DIR "/assets/logo.gif");
    auto* gif = dynamic_cast<TGIFImage*>(picture.Graphic());
    ASSERT_NE(gif, nullptr);
    EXPECT_EQ(gif->Width(), 105);
    EXPECT_EQ(gif->Height(), 89);
    ASSERT_GE(gif->FrameCount(), 4);
    // A set keeps each delay once, so its size is the number of different delays.
    std::set<int> delays;
    for (int i = 0; i < gif->FrameCount(); ++i) {
        delays.insert(gif->Data()->FrameDelay(i));
        EXPECT_EQ(gif->Data()->FrameBitmap(i).Width(), 105);
    }
    EXPECT_GE(delays.size(), 2u);
}
#endif

} // namespace
