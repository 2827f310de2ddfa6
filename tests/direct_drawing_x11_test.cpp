// Controls that draw straight on their window (the marquee and the logo)
// against a real X server (Xvfb in scripts/test), whose display name comes
// from KODREL_TEST_X11_DISPLAY: what the server shows at the control's place
// is what Qt draws for it, without a repaint through Qt for a drawing shown
// before, and the current drawing comes back after the window was covered.
#include "gif/gif_image.h"
#include "gif/gif_writer.h"
#include "support/paint_counter.h"
#include "support/x11_display.h"
#include "windows/controls.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QWindow>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <xcb/xcb.h>

namespace kodrel {
namespace {

using kodrel::test::PaintCounter;

constexpr int kFrames = 3;

// Frames of 30 x 20 pixels, each striped in colours of its own.
std::vector<uint8_t> StripedFrames()
{
    const std::vector<uint8_t> colours = {0,   0,   0, 255, 0,   0,   0,   255, 0,   0,   0,   255,
                                          255, 255, 0, 0,   255, 255, 255, 0,   255, 255, 255, 255};
    giftest::GifBuilder builder;
    builder.Header(30, 20, colours).Loop();
    for (int frame = 0; frame < kFrames; ++frame) {
        std::vector<uint8_t> pixels;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 30; ++x)
                pixels.push_back(static_cast<uint8_t>(1 + (frame + x / 5 + y / 4) % 7));
        builder.Control(10).Image(30, 20, pixels);
    }
    return builder.Trailer().Bytes();
}

TGIFImage& Gif(TImage& image)
{
    auto* gif = dynamic_cast<TGIFImage*>(image.Picture().Graphic());
    if (gif == nullptr)
        throw std::logic_error("the image holds no GIF");
    return *gif;
}

void LoadFrames(TImage& image)
{
    auto gif = std::make_unique<TGIFImage>();
    TMemoryStream stream(StripedFrames());
    gif->LoadFromStream(stream);
    image.Picture().SetGraphic(std::move(gif));
}

// Opaque pixels, whatever the server keeps in the unused byte.
QImage Opaque(QImage image)
{
    image = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] |= 0xff000000u;
    }
    return image;
}

// What the X server shows at the control's place on its window.
QImage OnServer(const QWidget& control)
{
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11->connection();
    const QWidget* top = control.window();
    const QPoint at = control.mapTo(top, QPoint(0, 0));
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, static_cast<xcb_window_t>(top->winId()),
                      static_cast<int16_t>(at.x()), static_cast<int16_t>(at.y()),
                      static_cast<uint16_t>(control.width()), static_cast<uint16_t>(control.height()), ~0u),
        nullptr);
    if (reply == nullptr)
        return {};
    QImage image;
    if (reply->depth == 24 || reply->depth == 32)
        image = Opaque(QImage(xcb_get_image_data(reply), control.width(), control.height(),
                              control.width() * 4, QImage::Format_RGB32));
    std::free(reply);
    return image;
}

// What Qt draws for a control.
QImage DrawnByQt(QWidget& control)
{
    return Opaque(control.grab().toImage());
}

class DirectDrawing : public testing::Test {
protected:
    void SetUp() override
    {
        const std::string display = test::TestX11Display();
        if (display.empty())
            GTEST_SKIP() << test::kNoTestX11Display;
        ASSERT_EQ(setenv("DISPLAY", display.c_str(), 1), 0);
        ASSERT_EQ(unsetenv("KODREL_QT_DRAWING"), 0);
        // Without a session bus, libdbus would try to start one through the X
        // server for Qt, and keep what it allocated for that to the end.
        ASSERT_EQ(setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0), 0);
        application_ = std::make_unique<QApplication>(argc_, argv_);
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));

        window_ = std::make_unique<Window>(nullptr, Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint);
        PaintBlackAndLime(window_.get());
        window_->setGeometry(100, 100, 300, 200);
        logo_ = new TImage(window_.get());
        logo_->setGeometry(20, 20, 30, 20);
        logo_->KeepDrawnPictures();
        LoadFrames(*logo_);
        marquee_ = new TLabel(window_.get(), QString(), {20, 100, 113, 13}, DesignFont(11), true);
        marquee_->KeepCaptionPictures();

        // The same controls drawn the plain way, never shown.
        reference_ = std::make_unique<QWidget>();
        PaintBlackAndLime(reference_.get());
        reference_->resize(300, 200);
        plainLogo_ = new TImage(reference_.get());
        plainLogo_->setGeometry(20, 20, 30, 20);
        plainLogo_->setAttribute(Qt::WA_OpaquePaintEvent);
        LoadFrames(*plainLogo_);
        plainMarquee_ = new TLabel(reference_.get(), QString(), {20, 100, 113, 13}, DesignFont(11), true);
        plainMarquee_->setAutoFillBackground(true);

        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        logo_->installEventFilter(&logoPaints_);
        marquee_->installEventFilter(&marqueePaints_);
    }

    void TearDown() override
    {
        window_.reset();
        reference_.reset();
        application_.reset();
    }

    void Show(int step)
    {
        Gif(*logo_).SetFrame(step % kFrames);
        Gif(*plainLogo_).SetFrame(step % kFrames);
        marquee_->SetCaption(captions_[step % kFrames]);
        plainMarquee_->SetCaption(captions_[step % kFrames]);
        QCoreApplication::processEvents();
    }

    // Waits until the server shows both controls as Qt draws them.
    bool ServerShowsTheCurrentDrawings(int milliseconds)
    {
        QElapsedTimer waited;
        waited.start();
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (OnServer(*logo_) == DrawnByQt(*plainLogo_) &&
                OnServer(*marquee_) == DrawnByQt(*plainMarquee_))
                return true;
            QTest::qWait(20);
        } while (waited.elapsed() < milliseconds);
        return false;
    }

    int argc_ = 1;
    char program_[16] = "kodrel_x11";
    char* argv_[2] = {program_, nullptr};
    std::unique_ptr<QApplication> application_;
    // A window whose native window can be made anew.
    class Window : public QWidget {
    public:
        using QWidget::QWidget;
        void Destroy() { destroy(); }
    };

    std::unique_ptr<Window> window_;
    std::unique_ptr<QWidget> reference_;
    TImage* logo_ = nullptr;
    TLabel* marquee_ = nullptr;
    TImage* plainLogo_ = nullptr;
    TLabel* plainMarquee_ = nullptr;
    PaintCounter logoPaints_;
    PaintCounter marqueePaints_;
    const QString captions_[kFrames] = {QStringLiteral("Заходите к"), QStringLiteral("аходите к "),
                                        QStringLiteral("ходите к н")};
};

TEST_F(DirectDrawing, DrawingsShownBeforeReachTheServerWithoutARepaint)
{
    for (int step = 1; step <= kFrames; ++step)
        Show(step); // the pictures are taken, frame 0 last: shown at first, it was drawn through Qt
    logoPaints_.paints = 0;
    marqueePaints_.paints = 0;
    for (int step = 0; step < 2 * kFrames; ++step) {
        Show(step);
        ASSERT_EQ(OnServer(*logo_), DrawnByQt(*plainLogo_)) << "logo, step " << step;
        ASSERT_EQ(OnServer(*marquee_), DrawnByQt(*plainMarquee_)) << "marquee, step " << step;
    }
    EXPECT_EQ(logoPaints_.paints, 0) << "the logo was repainted through Qt";
    EXPECT_EQ(marqueePaints_.paints, 0) << "the marquee was repainted through Qt";
}

// Drawn while another window covers them, the controls' new drawings are
// clipped away; uncovered, they must show the current drawings, not the
// older ones that Qt's backing store still holds.
TEST_F(DirectDrawing, UncoveredTheCurrentDrawingsComeBack)
{
    for (int step = 1; step <= kFrames; ++step)
        Show(step);
    QWidget cover(nullptr, Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint);
    cover.setStyleSheet(QStringLiteral("background: white"));
    cover.setGeometry(window_->geometry());
    for (int step = kFrames; step < 3 * kFrames; ++step) {
        cover.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
        QCoreApplication::processEvents();
        Show(step);
        cover.hide();
        EXPECT_TRUE(ServerShowsTheCurrentDrawings(3000)) << "step " << step;
    }
}

// Shows each drawing twice, so that the server holds the pictures and the
// controls no longer keep their own copies; then, after each change below,
// twice more: every drawing must show as Qt draws it, and the second round
// must reach the server without a repaint through Qt (the pictures were
// taken again where the server had none).
TEST_F(DirectDrawing, DrawingsLetGoInTheProgramComeBackAfterAChange)
{
    const struct {
        const char* change;
        std::function<void()> make;
    } changes[] = {
        {"the window made anew",
         [this] {
             const WId before = window_->winId();
             window_->hide();
             window_->Destroy();
             window_->show();
             ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
             ASSERT_NE(window_->winId(), before);
         }},
        {"the colours changed",
         [this] {
             for (QWidget* marquee : {static_cast<QWidget*>(marquee_), static_cast<QWidget*>(plainMarquee_)})
                 SetFontColor(marquee, Qt::yellow);
             for (QWidget* logo : {static_cast<QWidget*>(logo_), static_cast<QWidget*>(plainLogo_)}) {
                 QPalette palette = logo->palette();
                 palette.setColor(logo->backgroundRole(), Qt::darkBlue);
                 logo->setPalette(palette);
             }
         }},
    };
    for (int step = 0; step < 2 * kFrames; ++step)
        Show(step);
    for (const auto& change : changes) {
        SCOPED_TRACE(change.change);
        change.make();
        QCoreApplication::processEvents();
        for (int round = 0; round < 2; ++round) {
            logoPaints_.paints = 0;
            marqueePaints_.paints = 0;
            for (int step = 0; step < kFrames; ++step) {
                Show(step);
                ASSERT_TRUE(ServerShowsTheCurrentDrawings(3000)) << "round " << round << ", step " << step;
            }
        }
        EXPECT_EQ(logoPaints_.paints, 0) << "the logo was repainted through Qt";
        EXPECT_EQ(marqueePaints_.paints, 0) << "the marquee was repainted through Qt";
    }
}

} // namespace
} // namespace kodrel
