#include "platform/picture.h"

#include "platform/errors.h"
#include "platform/file_io.h"

#include <QEvent>
#include <QPainter>
#include <algorithm>
#include <atomic>
#include <cctype>

namespace kodrel {

// ---------------------------------------------------------------- persistent

void TPersistent::Assign(const TPersistent* source)
{
    if (source != nullptr && source->AssignTo(this))
        return;
    throw EConvertError(
        formatText("Cannot assign a %s to a %s", source ? source->ClassName() : "nil", ClassName()));
}

bool TPersistent::AssignTo(TPersistent*) const
{
    return false;
}

// ---------------------------------------------------------------- graphic

void TGraphic::Changed()
{
    if (onChange_)
        onChange_();
}

std::uint64_t TGraphic::NewContentNumber()
{
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

void TGraphic::LoadFromFile(const std::string& fileName)
{
    std::string bytes;
    if (const int code = fileio::ReadWhole(fileName, kPictureFileLimit, bytes); code != 0)
        throw EInOutError(code);
    TMemoryStream stream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    LoadFromStream(stream);
}

void TGraphic::SaveToFile(const std::string& fileName)
{
    TMemoryStream stream;
    SaveToStream(stream);
    const int code = fileio::Replace(fileName, 0, [&stream](const std::string&, std::string& replacement) {
        replacement.assign(reinterpret_cast<const char*>(stream.Data()), stream.Size());
        return 0;
    });
    if (code != 0)
        throw EInOutError(code);
}

// ---------------------------------------------------------------- registration

namespace {
std::vector<TFileFormat>& Formats()
{
    static std::vector<TFileFormat> formats;
    return formats;
}

std::string Upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}
} // namespace

void RegisterFileFormat(const std::string& extension, const std::string& description, TGraphicFactory factory)
{
    const std::string key = Upper(extension);
    for (TFileFormat& format : Formats()) {
        if (format.extension == key) {
            format.description = description;
            format.factory = std::move(factory);
            return;
        }
    }
    Formats().push_back({key, description, std::move(factory)});
}

const TFileFormat* FindFileFormat(const std::string& extension)
{
    const std::string key = Upper(extension);
    for (const TFileFormat& format : Formats())
        if (format.extension == key)
            return &format;
    return nullptr;
}

// ---------------------------------------------------------------- picture

void TPicture::LoadFromFile(const std::string& fileName)
{
    const size_t dot = fileName.find_last_of('.');
    const size_t slash = fileName.find_last_of("/\\");
    std::string extension;
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        extension = fileName.substr(dot + 1);
    const TFileFormat* format = FindFileFormat(extension);
    if (format == nullptr)
        throw EInvalidGraphicOperation(formatText("Unknown picture file extension (.%s)", extension.c_str()));
    std::unique_ptr<TGraphic> graphic = format->factory();
    graphic->LoadFromFile(fileName); // on failure the new graphic goes, the old one stays
    SetGraphic(std::move(graphic));
}

void TPicture::SetGraphic(std::unique_ptr<TGraphic> graphic)
{
    if (graphic_)
        graphic_->SetOnChange(nullptr);
    graphic_ = std::move(graphic);
    if (graphic_)
        graphic_->SetOnChange([this] { Changed(); });
    Changed();
}

void TPicture::Changed()
{
    if (onChange_)
        onChange_();
}

// ---------------------------------------------------------------- image control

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
    keepsPictures_ = true;
    // Each picture covers the whole image: it draws its own background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    directPictures_ = std::make_unique<DirectPictures>(this);
}

void TImage::ShowChange()
{
    ++changesSeen_;
    if (!DrawChangeDirectly())
        update();
}

bool TImage::DrawChangeDirectly()
{
    TGraphic* graphic = picture_.Graphic();
    if (!keepsPictures_ || graphic == nullptr || !isVisible())
        return false;
    const TDrawingKey key = graphic->DrawingKey();
    if (key.content == 0)
        return false;
    if (key.content != picturesOf_) {
        ForgetPictures();
        picturesOf_ = key.content;
    }
    auto kept = pictures_.constFind(key.part);
    // Taking a picture paints the image, and that paint is the window's drawing.
    const bool paintedNow = kept == pictures_.cend();
    if (paintedNow) {
        // A long animation of large frames is drawn through Qt from some frame on.
        const qint64 bytes = qint64{width()} * height() * 4;
        if (keptBytes_ + bytes > kKeptPicturesLimit)
            return false;
        drawingPicture_ = true;
        QPixmap drawn = grab();
        drawingPicture_ = false;
        kept = pictures_.insert(key.part, drawn);
        keptBytes_ += bytes;
    }
    if (!directPictures_->Draw(QString::number(key.part), *kept))
        return false;
    if (!paintedNow && OnDrawnDirectly)
        OnDrawnDirectly();
    return true;
}

const QPixmap* TImage::KeptPicture() const
{
    const TGraphic* graphic = picture_.Graphic();
    if (!keepsPictures_ || drawingPicture_ || graphic == nullptr)
        return nullptr;
    const TDrawingKey key = graphic->DrawingKey();
    if (key.content == 0 || key.content != picturesOf_)
        return nullptr;
    const auto kept = pictures_.constFind(key.part);
    if (kept == pictures_.cend() || kept->devicePixelRatio() != devicePixelRatio())
        return nullptr;
    return &*kept;
}

void TImage::ForgetPictures()
{
    pictures_.clear();
    keptBytes_ = 0;
    picturesOf_ = 0;
    if (directPictures_ != nullptr)
        directPictures_->Forget();
}

void TImage::paintEvent(QPaintEvent*)
{
    if (const QPixmap* kept = KeptPicture()) {
        QPainter(this).drawPixmap(0, 0, *kept);
        return;
    }
    TGraphic* graphic = picture_.Graphic();
    const bool ownBackground = testAttribute(Qt::WA_OpaquePaintEvent);
    if (graphic == nullptr && !ownBackground)
        return;
    QPainter painter(this);
    if (ownBackground)
        painter.fillRect(rect(), palette().brush(backgroundRole()));
    if (graphic == nullptr)
        return;
    RunGuarded([&] { graphic->Draw(painter, QRect(0, 0, graphic->Width(), graphic->Height())); });
}

void TImage::changeEvent(QEvent* event)
{
    if (OutdatesPictures(event->type()))
        ForgetPictures();
    QWidget::changeEvent(event);
}

void TImage::resizeEvent(QResizeEvent* event)
{
    ForgetPictures();
    QWidget::resizeEvent(event);
}

} // namespace kodrel
