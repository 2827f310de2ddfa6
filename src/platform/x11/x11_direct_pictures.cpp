// Drawing kept pictures on X11: each picture becomes a pixmap on the X server
// once, and a drawing is one CopyArea from it to the control's window.
#include "platform/direct_pictures.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <xcb/xcb.h>

namespace kodrel {

namespace {

xcb_connection_t* QtConnection()
{
    if (QGuiApplication::platformName() != QLatin1StringView("xcb"))
        return nullptr;
    if (const char* qtDrawing = std::getenv("KODREL_QT_DRAWING"); qtDrawing != nullptr && *qtDrawing != '\0')
        return nullptr;
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

// Whether pixels of this depth travel as 32-bit words in the order QImage
// keeps them, so that a picture is sent as it is.
bool SendsAsQImage(xcb_connection_t* connection, std::uint8_t depth)
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || (depth != 24 && depth != 32))
        return false;
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem > 0; xcb_format_next(&formats))
        if (formats.data->depth == depth)
            return formats.data->bits_per_pixel == 32 && formats.data->scanline_pad == 32;
    return false;
}

} // namespace

// Marks the control for a repaint through Qt before Qt handles an expose of
// its window, so that the backing store Qt puts back holds the current picture.
class ExposeWatch : public QObject {
public:
    explicit ExposeWatch(QWidget* control) : control_(control) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && control_ != nullptr)
            control_->update();
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> control_;
};

struct DirectPictures::State {
    QWidget* control = nullptr;
    xcb_connection_t* connection = nullptr;
    QPointer<QWindow> window; // the window the pixmaps and the context were made for
    xcb_window_t windowId = 0;
    std::uint8_t depth = 0; // 0: the window's pixels cannot be sent as they are
    xcb_gcontext_t context = 0;
    QHash<QString, xcb_pixmap_t> pixmaps;
    ExposeWatch exposeWatch;

    explicit State(QWidget* owner) : control(owner), connection(QtConnection()), exposeWatch(owner) {}

    void FreeAll()
    {
        // After the application ended its connection is closed, and the
        // server freed the pixmaps with it.
        if (connection == nullptr || qGuiApp == nullptr)
            return;
        for (xcb_pixmap_t pixmap : std::as_const(pixmaps))
            xcb_free_pixmap(connection, pixmap);
        pixmaps.clear();
        if (context != 0)
            xcb_free_gc(connection, context);
        context = 0;
        if (window != nullptr)
            window->removeEventFilter(&exposeWatch);
        window = nullptr;
        windowId = 0;
        depth = 0;
    }

    // Prepares drawing on the control's window; false when it cannot be done.
    bool Bind(QWindow* shown)
    {
        if (shown == window && windowId == shown->winId())
            return depth != 0;
        FreeAll();
        window = shown;
        windowId = static_cast<xcb_window_t>(shown->winId());
        shown->installEventFilter(&exposeWatch);
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, windowId), nullptr);
        if (geometry == nullptr)
            return false;
        if (SendsAsQImage(connection, geometry->depth))
            depth = geometry->depth;
        std::free(geometry);
        if (depth == 0)
            return false;
        context = xcb_generate_id(connection);
        // Without graphics exposures: no NoExpose event comes back for each copy.
        const std::uint32_t values[] = {0};
        xcb_create_gc(connection, context, windowId, XCB_GC_GRAPHICS_EXPOSURES, values);
        return true;
    }

    xcb_pixmap_t Upload(const QPixmap& picture)
    {
        const QImage image = picture.toImage().convertToFormat(
            depth == 32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        const xcb_pixmap_t pixmap = xcb_generate_id(connection);
        xcb_create_pixmap(connection, depth, pixmap, windowId, static_cast<std::uint16_t>(image.width()),
                          static_cast<std::uint16_t>(image.height()));
        // In bands of rows that keep each request well under the server's limit.
        const int rowBytes = static_cast<int>(image.bytesPerLine());
        const int bandRows = std::max(1, 65536 / std::max(rowBytes, 1));
        for (int top = 0; top < image.height(); top += bandRows) {
            const int rows = std::min(bandRows, image.height() - top);
            xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, context,
                          static_cast<std::uint16_t>(image.width()), static_cast<std::uint16_t>(rows), 0,
                          static_cast<std::int16_t>(top), 0, depth,
                          static_cast<std::uint32_t>(rows * rowBytes), image.constScanLine(top));
        }
        return pixmap;
    }
};

DirectPictures::DirectPictures(QWidget* control) : state_(std::make_unique<State>(control)) {}

DirectPictures::~DirectPictures()
{
    state_->FreeAll();
}

bool DirectPictures::Draw(const QString& key, const QPixmap& picture)
{
    State& s = *state_;
    if (s.connection == nullptr || !s.control->isVisible())
        return false;
    QWidget* top = s.control->window();
    QWindow* shown = top->windowHandle();
    if (shown == nullptr || !shown->isExposed() || top->isMinimized())
        return false;
    if (s.control->devicePixelRatio() != 1.0 || s.control->visibleRegion() != QRegion(s.control->rect()))
        return false;
    // A picture held by the server is of the control's size: a resize forgets them all.
    if (!picture.isNull() && (picture.size() != s.control->size() || picture.devicePixelRatio() != 1.0))
        return false;
    if (!s.Bind(shown))
        return false;
    auto kept = s.pixmaps.constFind(key);
    if (kept == s.pixmaps.cend()) {
        if (picture.isNull())
            return false;
        kept = s.pixmaps.insert(key, s.Upload(picture));
    }
    const QPoint place = s.control->mapTo(top, QPoint(0, 0));
    xcb_copy_area(s.connection, *kept, s.windowId, s.context, 0, 0, static_cast<std::int16_t>(place.x()),
                  static_cast<std::int16_t>(place.y()), static_cast<std::uint16_t>(s.control->width()),
                  static_cast<std::uint16_t>(s.control->height()));
    xcb_flush(s.connection);
    return true;
}

void DirectPictures::Forget()
{
    State& s = *state_;
    if (s.connection == nullptr || qGuiApp == nullptr)
        return;
    for (xcb_pixmap_t pixmap : std::as_const(s.pixmaps))
        xcb_free_pixmap(s.connection, pixmap);
    s.pixmaps.clear();
}

} // namespace kodrel
