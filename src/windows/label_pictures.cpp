// The pictures of a label's captions: a caption shown again is drawn as one
// copy of its picture instead of being laid out and drawn anew.
#include "windows/controls.h"

#include <QPainter>

namespace kodrel {

void TLabel::KeepCaptionPictures()
{
    keepsPictures_ = true;
    // Each picture covers the whole label: it draws its own background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    directPictures_ = std::make_unique<DirectPictures>(this);
    KeepPictureOfCaption();
}

// A caption whose picture is kept, on a label of a fixed size, is drawn
// straight on the window; the label takes the text without asking Qt for a
// repaint, and any later paint through Qt draws the same picture.
bool TLabel::SetTextDirectly(const QString& shown)
{
    if (directPictures_ == nullptr || !fixedSize_ || shown == text())
        return false;
    const auto picture = pictures_.constFind(shown);
    if (picture == pictures_.cend())
        return false;
    const bool updatesWereDisabled = testAttribute(Qt::WA_UpdatesDisabled);
    setAttribute(Qt::WA_UpdatesDisabled, true);
    setText(shown);
    setAttribute(Qt::WA_UpdatesDisabled, updatesWereDisabled);
    if (!directPictures_->Draw(shown, *picture)) {
        update();
        return true;
    }
    if (OnDrawnDirectly)
        OnDrawnDirectly();
    return true;
}

void TLabel::ForgetPictures()
{
    pictures_.clear();
    if (directPictures_ != nullptr)
        directPictures_->Forget();
}

// Drawn outside any paint event: the label draws itself, as it always does,
// into a picture of its size with its background.
void TLabel::KeepPictureOfCaption()
{
    if (!keepsPictures_ || pictures_.contains(text()))
        return;
    drawingPicture_ = true;
    QPixmap picture = grab();
    drawingPicture_ = false;
    pictures_.insert(text(), picture);
}

void TLabel::paintEvent(QPaintEvent* event)
{
    const auto picture = keepsPictures_ && !drawingPicture_ ? pictures_.constFind(text()) : pictures_.cend();
    if (picture != pictures_.cend() && picture->devicePixelRatio() == devicePixelRatio()) {
        QPainter(this).drawPixmap(0, 0, *picture);
        return;
    }
    if (testAttribute(Qt::WA_OpaquePaintEvent))
        QPainter(this).fillRect(rect(), palette().brush(backgroundRole()));
    QLabel::paintEvent(event);
}

void TLabel::changeEvent(QEvent* event)
{
    if (OutdatesPictures(event->type()))
        ForgetPictures();
    QLabel::changeEvent(event);
}

void TLabel::resizeEvent(QResizeEvent* event)
{
    ForgetPictures();
    QLabel::resizeEvent(event);
}

} // namespace kodrel
