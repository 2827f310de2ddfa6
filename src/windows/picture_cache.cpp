/*
 * Keeps one picture per named drawing of a control and paints from it in place of drawing anew.
 * Take grabs the control into pictures_; Paint copies that picture in a paint event, and
 * DrawDirectly hands it to direct_ and then empties the local copy. An event filter on the control
 * clears them all when its looks or size change.
 */
#include "windows/picture_cache.h"

#include "platform/freed_memory.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>

namespace kodrel {

namespace {

// Whether this change of the control may change how it draws.
bool OutdatesPictures(QEvent::Type change)
{
    switch (change) {
    case QEvent::PaletteChange:
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::EnabledChange:
    case QEvent::LayoutDirectionChange:
    case QEvent::Resize:
        return true;
    default:
        return false;
    }
}

} // namespace

PictureCache::PictureCache(QWidget* control) : control_(control), direct_(control)
{
    control->installEventFilter(this);
}

bool PictureCache::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == control_ && OutdatesPictures(event->type()))
        Forget();
    return QObject::eventFilter(watched, event);
}

void PictureCache::ShowContent(std::uint64_t content)
{
    if (content == content_)
        return;
    Forget();
    content_ = content;
}

bool PictureCache::Take(const QString& drawing)
{
    if (pictures_.contains(drawing))
        return true;
    // Four bytes a pixel: a control of 200 by 50 counts 40000. Widening first keeps the product
    // from overflowing an int.
    const qint64 bytes = qint64{control_->width()} * control_->height() * 4;
    if (keptBytes_ + bytes > kBytesLimit)
        return false;
    pictures_.insert(drawing, Grab());
    keptBytes_ += bytes;
    return true;
}

QPixmap PictureCache::Grab()
{
    // grab() runs the control's paint event before it returns; the flag makes Paint refuse there,
    // so the control draws itself.
    taking_ = true;
    QPixmap picture = control_->grab();
    taking_ = false;
    return picture;
}

bool PictureCache::Paint(const QString& drawing)
{
    if (taking_)
        return false;
    const auto kept = pictures_.constFind(drawing);
    if (kept == pictures_.cend() || kept->isNull() ||
        kept->devicePixelRatio() != control_->devicePixelRatio())
        return false;
    QPainter(control_).drawPixmap(0, 0, *kept);
    return true;
}

bool PictureCache::DrawDirectly(const QString& drawing)
{
    const auto kept = pictures_.find(drawing);
    if (kept == pictures_.end())
        return false;
    if (!direct_.Draw(drawing, *kept)) {
        // A picture still held here can be painted through Qt, so only an emptied entry is grabbed
        // again.
        if (!kept->isNull())
            return false;
        // The server lost its copy, or it cannot be drawn from now.
        *kept = Grab();
        if (!direct_.Draw(drawing, *kept))
            return false;
    }
    // The null entry stays in the hash, so Take does not grab the drawing again and its bytes stay
    // counted.
    if (!kept->isNull()) {
        *kept = QPixmap();
        ReturnFreedMemorySoon();
    }
    return true;
}

void PictureCache::Forget()
{
    pictures_.clear();
    keptBytes_ = 0;
    direct_.Forget();
}

} // namespace kodrel
