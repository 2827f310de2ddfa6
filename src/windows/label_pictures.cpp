// The pictures of a label's captions: a caption shown again is drawn as one
// copy of its picture instead of being laid out and drawn anew.
#include "windows/controls.h"

#include <QPainter>

namespace kodrel {

void TLabel::KeepCaptionPictures()
{
    // Each picture covers the whole label: it draws its own background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    pictures_ = std::make_unique<PictureCache>(this);
    pictures_->Take(text());
}

// A caption whose picture is kept, on a label of a fixed size, is drawn
// straight on the window; the label takes the text without asking Qt for a
// repaint, and any later paint through Qt draws the same picture.
bool TLabel::SetTextDirectly(const QString& shown)
{
    if (pictures_ == nullptr || !fixedSize_ || shown == text() || !pictures_->Has(shown))
        return false;
    const bool updatesWereDisabled = testAttribute(Qt::WA_UpdatesDisabled);
    setAttribute(Qt::WA_UpdatesDisabled, true);
    setText(shown);
    setAttribute(Qt::WA_UpdatesDisabled, updatesWereDisabled);
    if (!pictures_->DrawDirectly(shown)) {
        update();
        return true;
    }
    if (OnDrawnDirectly)
        OnDrawnDirectly();
    return true;
}

void TLabel::paintEvent(QPaintEvent* event)
{
    if (pictures_ != nullptr && pictures_->Paint(text()))
        return;
    if (testAttribute(Qt::WA_OpaquePaintEvent))
        QPainter(this).fillRect(rect(), palette().brush(backgroundRole()));
    QLabel::paintEvent(event);
}

} // namespace kodrel
