// The GIF reader: a GIF file, held in memory and parsed on first use, or read
// from a stream through a small buffer and parsed at once, into a list of
// frames, each a finished bitmap exactly as large as its image with a display
// time in tens of milliseconds (0 to 30).
//
// Frames are never combined: transparency, disposal and image positions are
// read but play no part. Of the extensions only the graphic control's delay
// and the plain-text drawing have an effect.
//
// Bad input ends in one of these errors, never in a crash:
//   "Invalid GIF format seperator: $%X"   a block starts with another byte, or
//                                          the data ends where a block must
//                                          begin (the last byte is shown)
//   "Stream read error"                    the data ends inside a block
//   "Invalid LZW Code Size: %d", "Invalid stream format"
//   "GIF frame of %d x %d pixels is too large"  above MaxFramePixels
//   "GIF frames take more than %lld bytes in all"  the frames and what is
//                                          read for them above MaxTotalBytes
#pragma once

#include "gif/frame_bitmap.h"
#include "gif/gif_source.h"
#include "gif/plain_text.h"
#include "platform/stream.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kodrel {

// A list that owns its items and frees them from index 0 upward.
template <class T> class TMPOwnedObjectList {
public:
    TMPOwnedObjectList() = default;
    TMPOwnedObjectList(const TMPOwnedObjectList&) = delete;
    TMPOwnedObjectList& operator=(const TMPOwnedObjectList&) = delete;
    ~TMPOwnedObjectList() { Clear(); }

    void Add(std::unique_ptr<T> item) { items_.push_back(std::move(item)); }
    int Count() const { return static_cast<int>(items_.size()); }
    T& operator[](int index) const { return *items_[static_cast<size_t>(index)]; }
    void Clear()
    {
        for (auto& item : items_)
            item.reset();
        items_.clear();
    }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<std::unique_ptr<T>> items_;
};

class TColorTable {
public:
    // Reads sizeInBytes bytes of red, green, blue triples (none for 0).
    TColorTable(size_t sizeInBytes, TGIFSource& source);

    int Count() const { return count_; }
    const std::vector<uint8_t>& Entries() const { return entries_; }
    // Fails with EListError "Index %d out of range [0..%d]".
    TColor Colors(int index) const;
    // The palette of a bitmap drawn with this table: none for an empty table;
    // a 16-entry table takes the first and last 8 colours of a system palette
    // of at least 16 entries; otherwise the table's own colours.
    std::vector<TColor> Palette(const std::vector<TColor>& systemPalette) const;

private:
    int count_ = 0;
    std::vector<uint8_t> entries_;
};

class TGIFData;
class TGIFFrame;

// An extension block read for a frame. Each counts what it takes against the
// data's limit (TGIFData::Reserve) as it is read.
class TGIFExtension {
public:
    virtual ~TGIFExtension() = default;

protected:
    explicit TGIFExtension(TGIFData& data);
};

class TGraphicControlExtension : public TGIFExtension {
public:
    TGraphicControlExtension(TGIFSource& source, TGIFData& data);
    uint8_t flags = 0;
    uint16_t delayTime = 0; // hundredths of a second as stored
    uint8_t transparentIndex = 0;
};

class TPlainTextExtension : public TGIFExtension {
public:
    TPlainTextExtension(TGIFSource& source, TGIFData& data);
    uint16_t gridLeft = 0, gridTop = 0, gridWidth = 0, gridHeight = 0;
    uint8_t cellWidth = 0, cellHeight = 0, foregroundIndex = 0, backgroundIndex = 0;
    std::vector<std::string> text; // one string per data sub-block
};

class TCommentExtension : public TGIFExtension {
public:
    TCommentExtension(TGIFSource& source, TGIFData& data);
    std::vector<std::string> text;
};

class TApplicationExtension : public TGIFExtension {
public:
    TApplicationExtension(TGIFSource& source, TGIFData& data);
    uint8_t identifier[11] = {};
    TMemoryStream data;
};

// Block readers over the file's bytes at the source's position. Those that
// keep what they read count it against the data's limit first.
namespace gifblocks {
// Reads a length byte and then up to size bytes of it into fields; surplus
// bytes of a longer first sub-block are passed over.
void ReadFixedPart(TGIFSource& source, uint8_t* fields, size_t size);
void ReadTextSubBlocks(TGIFSource& source, std::vector<std::string>& lines, TGIFData& data);
// The bytes of all data sub-blocks joined, without their length bytes.
std::vector<uint8_t> JoinDataSubBlocks(TGIFSource& source, TGIFData& data);
void SkipSubBlocks(TGIFSource& source);
} // namespace gifblocks

class TGIFFrame {
public:
    explicit TGIFFrame(TGIFData& data);
    // Reads the frame from the source; the byte just read by the caller
    // starts it.
    void Load(TGIFSource& source);

    TGIFData& Data() const { return data_; }
    TFrameBitmap& Bitmap() { return bitmap_; }
    const TFrameBitmap& Bitmap() const { return bitmap_; }
    int DisplayTime() const { return displayTime_; }

private:
    struct Descriptor;
    void Render(Descriptor& descriptor, uint8_t codeSize, TGIFSource& source);
    void ApplyPlainText(const TPlainTextExtension& text, const TColorTable* table);
    void Protect();

    TGIFData& data_;
    TFrameBitmap bitmap_;
    int displayTime_ = 0;
};

class TGIFData {
public:
    static constexpr int64_t MaxFramePixels = 64LL * 1024 * 1024;
    // What the frames of one file may take in all, in bytes: far above any
    // program logo, and far below what a small file could otherwise make the
    // program take. A frame counts its pixels (a byte each), its palette
    // (ColourBytes a colour) and FrameBytes for its objects; an extension
    // read for it counts ExtensionBytes, and the text and data it holds their
    // bytes, a line of text TextLineBytes more. So a file of a great many
    // tiny frames or extensions is refused as one of huge frames is.
    static constexpr int64_t MaxTotalBytes = 64LL * 1024 * 1024;
    // At least what a frame's objects take besides its pixels and palette:
    // the frame with its bitmap, its place in the frame list, the smallest
    // block of pixels, and the graphic's place for the frame's drawn image.
    static constexpr int64_t FrameBytes = 256;
    static constexpr int64_t ColourBytes = sizeof(TColor);
    // At least what an extension object takes with its place in the list,
    // and what a line of text takes besides its characters.
    static constexpr int64_t ExtensionBytes = 64;
    static constexpr int64_t TextLineBytes = 48;

    TGIFData() = default;
    TGIFData(const TGIFData&) = delete;
    TGIFData& operator=(const TGIFData&) = delete;
    ~TGIFData();

    void AddRef() { ++refCount_; }
    // Drops one reference and frees the data at 0 or below; null does nothing.
    static void Release(TGIFData* data);
    int32_t RefCount() const { return refCount_; }

    // The complete file; null while the data is empty, and for a data read
    // from a stream.
    TMemoryStream* FileBytes() const { return fileBytes_.get(); }
    // The file to parse on first use, kept in memory.
    void SetFileBytes(std::unique_ptr<TMemoryStream> bytes);
    // Parses the file at the stream's position now, reading it through a
    // buffer of bufferSize bytes, and keeps none of its bytes: the frames
    // and their errors are those that the file in memory gives. A data parsed
    // already is left as it is.
    void LoadFromStream(TStream& stream, size_t bufferSize = TGIFSource::DefaultBufferSize);

    int FrameCount();
    // Fails with "Invalid frame number %d (0..%d)" or "List index out of bounds (%d)".
    int FrameDelay(int index);
    TFrameBitmap& FrameBitmap(int index);
    TGIFFrame& Frame(int index);
    bool Parsed() const { return frames_ != nullptr; }

    uint16_t ScreenWidth() const { return screenWidth_; }
    uint16_t ScreenHeight() const { return screenHeight_; }
    uint8_t ScreenFlags() const { return screenFlags_; }
    uint8_t BackgroundIndex() const { return backgroundIndex_; }
    uint8_t AspectRatio() const { return aspectRatio_; }
    const TColorTable* GlobalColorTable() const { return globalColorTable_.get(); }

    // The limits above, lowered by tests.
    void SetLimits(int64_t framePixels, int64_t totalBytes)
    {
        maxFramePixels_ = framePixels;
        maxTotalBytes_ = totalBytes;
    }
    // Counts bytes that the frames being read take, failing with "GIF frames
    // take more than %lld bytes in all" before they would pass the limit.
    void Reserve(int64_t bytes);

    // Drawing services of the display. Without a text renderer plain-text
    // extensions draw nothing; the system palette is empty on displays
    // without one.
    void SetTextRenderer(TPlainTextRenderer renderer) { textRenderer_ = std::move(renderer); }
    const TPlainTextRenderer& TextRenderer() const { return textRenderer_; }
    void SetSystemPalette(std::vector<TColor> palette) { systemPalette_ = std::move(palette); }
    const std::vector<TColor>& SystemPalette() const { return systemPalette_; }

private:
    friend class TGIFFrame;
    void Parse();
    void ParseFrom(TGIFSource& source);
    void CheckIndex(int index);
    // Counts a new frame against the limits: its pixels, its palette of
    // `colours` entries and its objects.
    void ReserveFrame(int width, int height, int colours);
    // The arena of the file being read, made on first use (null where the
    // system gives no address space for it).
    const std::shared_ptr<TPixelArena>& PixelArena();

    int32_t refCount_ = 0;
    std::unique_ptr<TMemoryStream> fileBytes_;
    std::unique_ptr<TMPOwnedObjectList<TGIFFrame>> frames_;
    std::unique_ptr<TColorTable> globalColorTable_;
    uint16_t screenWidth_ = 0;
    uint16_t screenHeight_ = 0;
    uint8_t screenFlags_ = 0;
    uint8_t backgroundIndex_ = 0;
    uint8_t aspectRatio_ = 0;
    int64_t bytesTaken_ = 0; // by the frames read so far, as Reserve counts them
    // Where the frames of the file being read take their pixels; made with
    // the first frame, dropped once the file is read (the bitmaps keep it).
    std::shared_ptr<TPixelArena> pixelArena_;
    int64_t maxFramePixels_ = MaxFramePixels;
    int64_t maxTotalBytes_ = MaxTotalBytes;
    TPlainTextRenderer textRenderer_;
    std::vector<TColor> systemPalette_;
};

} // namespace kodrel
