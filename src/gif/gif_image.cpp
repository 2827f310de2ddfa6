/*
 * Plays a GIF through a current frame index, a reference-counted TGIFData and a trigger in a pool
 * that the images share. Loading goes through ReadStream, which empties the image, hands the bytes
 * to the data and selects frame 0. SetFrame sets the trigger's interval and reports the change;
 * the trigger calls NextFrame, which leads back to SetFrame. Draw converts a frame on first use
 * and keeps the result until the data is replaced, while DrawOnce keeps nothing new. As the pool
 * can be freed before an image, HasTrigger must hold before the trigger is used.
 */
#include "gif/gif_image.h"

#include "gif/gif_canvas.h"
#include "platform/errors.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <algorithm>

namespace kodrel {

namespace {

std::unique_ptr<TMPTimerPool>& Pool()
{
    static std::unique_ptr<TMPTimerPool> pool;
    return pool;
}

// Counts the pools made, so that an image never reaches into a pool made
// after its own was freed.
int& PoolGeneration()
{
    static int generation = 0;
    return generation;
}

// Frees the pool while the application object still exists.
void FreePoolAtExit()
{
    Pool().reset();
}

} // namespace

TMPTimerPool* TGIFImage::SharedPool()
{
    return Pool().get();
}

void TGIFImage::FreeSharedPool()
{
    Pool().reset();
}

TGIFImage::TGIFImage()
{
    TakeNewData();
    // The pool goes away with its last trigger, so a later image may have to make another one.
    if (!Pool()) {
        Pool() = std::make_unique<TMPTimerPool>();
        ++PoolGeneration();
        Pool()->DefEnabled = false;
        static bool exitRoutine = false;
        // Without an application object the flag stays false, and the next pool made tries the
        // registration again.
        if (!exitRoutine && QCoreApplication::instance() != nullptr) {
            qAddPostRoutine(FreePoolAtExit);
            exitRoutine = true;
        }
    }
    // The callback holds this, so the trigger must not outlive the image; the destructor removes
    // it.
    triggerHandle_ = Pool()->AddTrigger(10, -1, [this](TMPTimerPool*, int, int, int) { NextFrame(); });
    poolGeneration_ = PoolGeneration();
}

TGIFImage::~TGIFImage()
{
    TGIFData::Release(data_);
    if (HasTrigger()) {
        Pool()->RemoveTrigger(triggerHandle_);
        if (Pool()->TriggerCount() == 0)
            Pool().reset();
    }
}

bool TGIFImage::HasTrigger() const
{
    // If this image joined generation 1 and the pool was since freed and made again, the
    // generation is 2 and the old handle might name another image's trigger there.
    return Pool() && triggerHandle_ != -1 && poolGeneration_ == PoolGeneration();
}

// Overwrites data_ without releasing it, so the caller must have given up its reference first, as
// Clear does.
void TGIFImage::TakeNewData()
{
    data_ = new TGIFData;
    data_->AddRef();
    content_ = NewContentNumber();
    data_->SetTextRenderer(DrawPlainText);
}

void TGIFImage::Clear()
{
    currentFrame_ = -1;
    images_.clear();
    // A new TGIFData may get the address of the freed one, so comparing pointers in CurrentImage
    // would not be enough to notice the change.
    imagesOf_ = nullptr;
    TGIFData::Release(data_);
    data_ = nullptr;
    TakeNewData();
}

void TGIFImage::ReadStream(int64_t count, TStream& stream)
{
    // Comes before the count is checked, so a negative count fails with the image already emptied.
    // It also sets the frame to -1, without which SetFrame(0) could return early as if nothing had
    // changed.
    Clear();
    auto bytes = std::make_unique<TMemoryStream>();
    if (count < 0)
        throw EReadError();
    bytes->CopyFrom(stream, static_cast<size_t>(count));
    bytes->SetPosition(0);
    data_->SetFileBytes(std::move(bytes));
    SetFrame(0);
}

void TGIFImage::LoadFromStream(TStream& stream)
{
    ReadStream(stream.Size() - stream.Position(), stream);
}

void TGIFImage::ReadData(TStream& stream)
{
    const int32_t count = stream.ReadInt32();
    ReadStream(count, stream);
}

void TGIFImage::WriteData(TStream& stream)
{
    const TMemoryStream* bytes = data_->FileBytes();
    const auto count = static_cast<int32_t>(bytes ? bytes->Size() : 0);
    stream.WriteInt32(count);
    if (count > 0)
        stream.WriteBuffer(bytes->Data(), static_cast<size_t>(count));
}

void TGIFImage::SaveToStream(TStream& stream)
{
    const TMemoryStream* bytes = data_->FileBytes();
    if (bytes == nullptr)
        throw EInvalidGraphicOperation("No GIF data");
    stream.WriteBuffer(bytes->Data(), static_cast<size_t>(bytes->Size()));
}

void TGIFImage::SetFrame(int index)
{
    // With 5 frames, 7 becomes 4 and -3 becomes 0; with no frames, 0 becomes -1, the value for no
    // current frame.
    const int count = FrameCount();
    if (index >= count)
        index = count - 1;
    else if (index < 0)
        index = 0;
    if (index == currentFrame_)
        return;
    currentFrame_ = index;
    // A display time of 7 gives an interval of 70 ms.
    if (index >= 0 && HasTrigger())
        Pool()->SetInterval(triggerHandle_, 10 * data_->FrameDelay(index));
    Changed();
}

void TGIFImage::NextFrame()
{
    if (currentFrame_ < FrameCount() - 1)
        SetFrame(currentFrame_ + 1);
    else
        SetFrame(0);
}

bool TGIFImage::Animate() const
{
    return HasTrigger() && Pool()->Enabled(triggerHandle_);
}

void TGIFImage::SetAnimate(bool value)
{
    if (HasTrigger())
        Pool()->SetEnabled(triggerHandle_, value);
}

void TGIFImage::CatchUp()
{
    const int count = FrameCount();
    if (!HasTrigger() || count < 2 || currentFrame_ < 0)
        return;
    // Applies the same lower limit as the timer, so that short frames count for as long as they
    // are really shown.
    const auto shownFor = [this](int frame) {
        return static_cast<std::uint32_t>(std::max(10 * data_->FrameDelay(frame), TTrigger::MinInterval));
    };
    std::uint32_t round = 0;
    for (int frame = 0; frame < count; ++frame)
        round += shownFor(frame);
    TTrigger& trigger = Pool()->Trigger(triggerHandle_);
    const std::uint32_t now = Pool()->Now();
    // A whole round of the frames comes back to the same frame at the same time.
    std::uint32_t elapsed = (now - trigger.LastTick()) % round;
    // Example: frames of 100 and 200 ms, frame 0 current, 750 ms gone. The remainder of 750 by 300
    // is 150; frame 0 uses up 100, which leaves frame 1 with 50 ms behind it. As elapsed is below
    // one round, the loop ends within that round.
    int frame = currentFrame_;
    while (elapsed >= shownFor(frame)) {
        elapsed -= shownFor(frame);
        frame = (frame + 1) % count;
    }
    SetFrame(frame);
    // Dates the frame's start back, in the example by 50 ms, so its remaining time is 150 ms and
    // not the full 200.
    trigger.SetLastTick(now - elapsed);
}

void TGIFImage::Assign(const TPersistent* source)
{
    if (source == nullptr) {
        Clear();
        Changed();
        return;
    }
    if (const auto* gif = dynamic_cast<const TGIFImage*>(source)) {
        TGIFData* shared = gif->data_;
        // Taken before the old reference is released: when both images hold the same data, or are
        // the same image, the count must not drop to zero in between.
        shared->AddRef();
        TGIFData::Release(data_);
        data_ = shared;
        content_ = NewContentNumber();
        images_.clear();
        imagesOf_ = nullptr;
        currentFrame_ = gif->currentFrame_;
        Changed();
        return;
    }
    // Must follow the TGIFImage test, since a TGIFImage is a TGraphic too and would be refused
    // here.
    if (dynamic_cast<const TGraphic*>(source) != nullptr)
        throw EInvalidGraphicOperation(formatText("Cannot assign to %s", ClassName()));
    TGraphic::Assign(source);
}

bool TGIFImage::Empty() const
{
    const TMemoryStream* bytes = data_->FileBytes();
    return bytes == nullptr || bytes->Size() == 0;
}

int TGIFImage::Width() const
{
    return data_->ScreenWidth();
}

int TGIFImage::Height() const
{
    return data_->ScreenHeight();
}

void TGIFImage::SetWidth(int value)
{
    // The request is capped at the screen width and merely recorded: on a 320-pixel screen 500 is
    // stored as 320, and Width still reports the file's own size.
    value = std::min(value, static_cast<int>(data_->ScreenWidth()));
    if (value != requestedWidth_) {
        requestedWidth_ = value;
        Changed();
    }
}

void TGIFImage::SetHeight(int value)
{
    value = std::min(value, static_cast<int>(data_->ScreenHeight()));
    if (value != requestedHeight_) {
        requestedHeight_ = value;
        Changed();
    }
}

// Needs currentFrame_ within the frame count, which Draw checks first. The reference returned is
// into images_, so it ends when that list is cleared or refilled.
const QImage& TGIFImage::CurrentImage()
{
    if (imagesOf_ != data_ || images_.size() != static_cast<size_t>(FrameCount())) {
        images_.assign(static_cast<size_t>(FrameCount()), QImage());
        imagesOf_ = data_;
    }
    QImage& image = images_[static_cast<size_t>(currentFrame_)];
    // Kept in the screen's pixel format (every colour is opaque): a frame is
    // drawn several times a second, and drawing is then a copy instead of a
    // conversion of every pixel through the colour table.
    if (image.isNull())
        image = MakeCurrentImage();
    return image;
}

QImage TGIFImage::MakeCurrentImage() const
{
    return FrameImage(data_->FrameBitmap(currentFrame_)).convertToFormat(QImage::Format_RGB32);
}

void TGIFImage::Draw(QPainter& painter, const QRect& rect)
{
    // An image without frames draws nothing.
    if (currentFrame_ < 0 || currentFrame_ >= FrameCount())
        return;
    const QImage& image = CurrentImage();
    if (!image.isNull())
        painter.drawImage(rect, image);
}

void TGIFImage::DrawOnce(QPainter& painter, const QRect& rect)
{
    if (currentFrame_ < 0 || currentFrame_ >= FrameCount())
        return;
    // Uses an image that Draw has already kept, but does not store one made here, so a single
    // drawing adds no lasting memory.
    const bool kept = imagesOf_ == data_ && static_cast<size_t>(currentFrame_) < images_.size() &&
                      !images_[static_cast<size_t>(currentFrame_)].isNull();
    const QImage image = kept ? images_[static_cast<size_t>(currentFrame_)] : MakeCurrentImage();
    if (!image.isNull())
        painter.drawImage(rect, image);
}

void TGIFImage::SaveToClipboardFormat()
{
    if (currentFrame_ < 0 || currentFrame_ >= FrameCount())
        return;
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setImage(FrameImage(data_->FrameBitmap(currentFrame_)));
}

void RegisterGIFImage()
{
    // The factory makes a new image at each call, so no two loads share one object.
    RegisterFileFormat("GIF", "Graphics Interchange Format", [] { return std::make_unique<TGIFImage>(); });
}

namespace {
// Registration at start of the program.
const bool registered = (RegisterGIFImage(), true);
} // namespace

} // namespace kodrel
