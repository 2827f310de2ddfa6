// The image control playing an animated GIF, as the main window's logo does.
#include "gif/gif_image.h"
#include "gif/gif_writer.h"
#include "support/paint_counter.h"
#include "support/tempdir.h"
#include "windows/controls.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

using namespace kodrel;
using namespace kodrel::test;

namespace {

using ImageControl = InTempDir;

// Each step of the animation reaches the control, which repaints once and
// shows the new frame at the top left; the control's size is the GIF's
// logical screen, and the shared timer pool goes with the last image.
TEST_F(ImageControl, PlaysAnAnimatedGif)
{
    RegisterGIFImage();
    // Frames of 2 x 2 pixels in black, red and green on a 40 x 30 screen.
    giftest::GifBuilder builder;
    builder.Header(40, 30, {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}).Loop();
    for (const uint8_t index : {0, 1, 2})
        builder.Control(10 * (index + 1)).Image(2, 2, std::vector<uint8_t>(4, index));
    const std::vector<uint8_t> bytes = builder.Trailer().Bytes();
    WriteBytes("steps.gif", QByteArray(reinterpret_cast<const char*>(bytes.data()), std::ssize(bytes)));
    {
        TImage image;
        image.resize(105, 89);
        image.Picture().LoadFromFile("steps.gif");
        auto* gif = dynamic_cast<TGIFImage*>(image.Picture().Graphic());
        ASSERT_NE(gif, nullptr);
        gif->SetAnimate(!gif->Animate());
        EXPECT_TRUE(gif->Animate());
        EXPECT_EQ(image.sizeHint(), QSize(40, 30));
        // The pool's clock stands still until the test moves it.
        uint32_t now = TGIFImage::SharedPool()->Now();
        TGIFImage::SharedPool()->SetTickSource([&] { return now; });
        image.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&image));
        QCoreApplication::processEvents();
        EXPECT_EQ(gif->Frame(), 0);

        PaintCounter counter;
        image.installEventFilter(&counter);
        now += 500;
        TGIFImage::SharedPool()->TimerTick();
        EXPECT_EQ(gif->Frame(), 1);
        QCoreApplication::processEvents();
        EXPECT_EQ(counter.paints, 1) << "the step was not shown";
        const QImage shot = image.grab().toImage();
        EXPECT_EQ(QColor(shot.pixel(1, 1)), QColor(255, 0, 0));
    }
    EXPECT_EQ(TGIFImage::SharedPool(), nullptr);
}

} // namespace
