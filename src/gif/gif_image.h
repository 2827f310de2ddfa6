// TGIFImage: the GIF graphic of the picture system (extension "GIF",
// "Graphics Interchange Format").
//
// The image holds one reference to a shared TGIFData, shows its current frame
// stretched over the drawing rectangle and reports the file's logical screen
// size as its size. Loading decodes every frame at once and shows frame 0.
// With Animate on, the image's trigger in the shared timer pool steps through
// the frames without end, each shown for max(55, 10 x display time) ms.
//
// All images share one TMPTimerPool (no owner, DefEnabled false), made by the
// first image and freed with the last one's trigger, or, if it still exists
// then, when the application ends.
#pragma once

#include "gif/gif_data.h"
#include "gif/timer_pool.h"
#include "platform/picture.h"

#include <QImage>

namespace kodrel {

class TGIFImage : public TGraphic {
public:
    TGIFImage();
    ~TGIFImage() override;
    TGIFImage(const TGIFImage&) = delete;
    TGIFImage& operator=(const TGIFImage&) = delete;

    const char* ClassName() const override { return "TGIFImage"; }

    // Nothing: empties the image. Another TGIFImage: shares its data and takes
    // its current frame. Any other graphic: "Cannot assign to TGIFImage".
    void Assign(const TPersistent* source) override;
    void Draw(QPainter& painter, const QRect& rect) override;
    void DrawOnce(QPainter& painter, const QRect& rect) override;
    bool Empty() const override;
    int Width() const override;
    int Height() const override;
    void SetWidth(int value) override;
    void SetHeight(int value) override;
    void LoadFromStream(TStream& stream) override;
    // Writes the loaded bytes unchanged; fails with "No GIF data" before a load.
    void SaveToStream(TStream& stream) override;
    // A 32-bit little-endian byte count, then the GIF file.
    void ReadData(TStream& stream) override;
    void WriteData(TStream& stream) override;
    void LoadFromClipboardFormat() override {}
    // Puts the current frame on the clipboard as a bitmap.
    void SaveToClipboardFormat() override;
    // The frame shown, of the data held now.
    TDrawingKey DrawingKey() const override { return {content_, currentFrame_}; }

    int FrameCount() const { return data_->FrameCount(); }
    int Frame() const { return currentFrame_; }
    void SetFrame(int index);
    void NextFrame();
    bool Animate() const;
    void SetAnimate(bool value);
    // Steps to the frame the animation would show now had it run on since
    // its last frame change (it may have been stopped meanwhile), and counts
    // that frame's time from when it would have come.
    void CatchUp();
    void Clear();
    void ReadStream(int64_t count, TStream& stream);

    TGIFData* Data() const { return data_; }
    int TriggerHandle() const { return triggerHandle_; }
    int RequestedWidth() const { return requestedWidth_; }
    int RequestedHeight() const { return requestedHeight_; }

    // The shared pool, or null while no image exists.
    static TMPTimerPool* SharedPool();
    static void FreeSharedPool();

private:
    void TakeNewData();
    // The image's trigger exists in the shared pool.
    bool HasTrigger() const;
    const QImage& CurrentImage();
    // The current frame in the screen's pixel format, made anew.
    QImage MakeCurrentImage() const;

    TGIFData* data_ = nullptr;
    std::uint64_t content_ = 0; // new with each data the image takes
    int currentFrame_ = -1;
    int requestedWidth_ = 0;
    int requestedHeight_ = 0;
    int triggerHandle_ = -1;
    int poolGeneration_ = 0;
    // The drawn image of a frame, made on first drawing.
    std::vector<QImage> images_;
    const TGIFData* imagesOf_ = nullptr;
};

// Registers TGIFImage for the extension "GIF"; done at start, may be repeated.
void RegisterGIFImage();

} // namespace kodrel
