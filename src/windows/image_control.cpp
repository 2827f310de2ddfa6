// The image control: a picture drawn at its natural size, repainted on every
// change of its graphic, and for the logo drawn from the pictures it keeps.
#include "windows/controls.h"

#include <QPainter>

namespace kodrel {

namespace {

// A drawing's name among the pictures kept: its content and its part.
QString NameOf(const TDrawingKey& key)
{
    return QStringLiteral("%1/%2").arg(key.content).arg(key.part);
}

} // namespace

TImage::TImage(QWidget* parent) : QWidget(parent)
{
    picture_.SetOnChange([this] { ShowChange(); });
}

QSize TImage::sizeHint() const
{
    if (picture_.Graphic() != nullptr && !picture_.Graphic()->Empty())
        return {picture_.Width(), picture_.Height()};
    return {105, 89};
}

void TImage::KeepDrawnPictures()
{
    // Each picture covers the whole image: it draws its own background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    pictures_ = std::make_unique<PictureCache>(this);
}

TDrawingKey TImage::DrawingShown() const
{
    const TGraphic* graphic = picture_.Graphic();
    return graphic != nullptr ? graphic->DrawingKey() : TDrawingKey{};
}

void TImage::ShowChange()
{
    if (!DrawChangeDirectly())
        update();
}

bool TImage::DrawChangeDirectly()
{
    const TDrawingKey key = DrawingShown();
    if (pictures_ == nullptr || key.content == 0 || !isVisible())
        return false;
    pictures_->ShowContent(key.content);
    const QString drawing = NameOf(key);
    // Taking a picture paints the image, and that paint is the window's drawing.
    const bool paintedNow = !pictures_->Has(drawing);
    // A long animation of large frames is drawn through Qt from some frame on.
    if (!pictures_->Take(drawing) || !pictures_->DrawDirectly(drawing))
        return false;
    if (!paintedNow && OnDrawnDirectly)
        OnDrawnDirectly();
    return true;
}

void TImage::paintEvent(QPaintEvent*)
{
    const TDrawingKey key = DrawingShown();
    if (pictures_ != nullptr && key.content != 0 && pictures_->Paint(NameOf(key)))
        return;
    // A drawing kept as a picture is drawn through Qt once, or again only
    // after an exposure: the graphic keeps nothing for it.
    const bool keptAsPicture =
        pictures_ != nullptr && key.content != 0 && (pictures_->Taking() || pictures_->Has(NameOf(key)));
    TGraphic* graphic = picture_.Graphic();
    const bool ownBackground = testAttribute(Qt::WA_OpaquePaintEvent);
    if (graphic == nullptr && !ownBackground)
        return;
    QPainter painter(this);
    if (ownBackground)
        painter.fillRect(rect(), palette().brush(backgroundRole()));
    if (graphic == nullptr)
        return;
    const QRect place(0, 0, graphic->Width(), graphic->Height());
    RunGuarded([&] { keptAsPicture ? graphic->DrawOnce(painter, place) : graphic->Draw(painter, place); });
}

} // namespace kodrel
