// The picture system: graphic classes registered by file extension and a
// picture that holds one graphic. The image control that shows a picture is
// TImage in windows/controls.h.
//
//   TGraphic     abstract picture: Draw, Width/Height, Empty, streams, Assign
//                and a change notification (SetOnChange).
//   RegisterFileFormat("GIF", "Graphics Interchange Format", factory)
//                makes LoadFromFile of names ending in .gif (any case) create
//                that class.
//   TPicture     LoadFromFile(name) picks the class by the extension, lets a
//                new graphic read the file and, on success, replaces its
//                graphic; on failure it frees the new graphic, keeps the one
//                it had and passes the error on.
#pragma once

#include "platform/stream.h"

#include <QRect>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QPainter;

namespace kodrel {

// Objects that can copy each other's content.
class TPersistent {
public:
    virtual ~TPersistent() = default;
    virtual const char* ClassName() const = 0;
    // Lets the source assign itself to this object; fails with EConvertError
    // "Cannot assign a %s to a %s" when it cannot.
    virtual void Assign(const TPersistent* source);

protected:
    // Copies this object into dest when it knows how; false otherwise.
    virtual bool AssignTo(TPersistent* dest) const;
};

// Names what a graphic draws now: two drawings under the same key are the
// same drawing. content names what the graphic holds and is new whenever it
// takes other content (0: the graphic cannot tell); part names which of the
// drawings of that content is shown (an animation's frame).
struct TDrawingKey {
    std::uint64_t content = 0;
    int part = 0;
};

class TGraphic : public TPersistent {
public:
    virtual void Draw(QPainter& painter, const QRect& rect) = 0;
    // Draws as Draw does, for a caller that keeps a picture of the drawing
    // itself: what the graphic would keep to draw faster next time (a frame
    // made ready for the screen) is made for this drawing only.
    virtual void DrawOnce(QPainter& painter, const QRect& rect) { Draw(painter, rect); }
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual void SetWidth(int value) = 0;
    virtual void SetHeight(int value) = 0;
    virtual bool Empty() const = 0;

    virtual void LoadFromStream(TStream& stream) = 0;
    virtual void SaveToStream(TStream& stream) = 0;
    // The persisted form inside stored window descriptions.
    virtual void ReadData(TStream& stream) { LoadFromStream(stream); }
    virtual void WriteData(TStream& stream) { SaveToStream(stream); }
    virtual void LoadFromClipboardFormat() {}
    virtual void SaveToClipboardFormat() {}

    // Far above any picture a program shows; a larger file is refused.
    static constexpr std::int64_t kPictureFileLimit = std::int64_t{32} * 1024 * 1024;

    // Reads the whole file into memory and loads it; a file that cannot be
    // read, is not a regular file or is larger than the limit fails with
    // EInOutError, without waiting on a pipe or a device.
    void LoadFromFile(const std::string& fileName);

    void SetOnChange(std::function<void()> handler) { onChange_ = std::move(handler); }

    // What Draw draws now; a graphic that cannot tell keeps the default.
    virtual TDrawingKey DrawingKey() const { return {}; }

protected:
    void Changed();
    // A content number for DrawingKey that no graphic had before.
    static std::uint64_t NewContentNumber();

private:
    std::function<void()> onChange_;
};

using TGraphicFactory = std::function<std::unique_ptr<TGraphic>()>;

struct TFileFormat {
    std::string extension; // upper case, without the dot
    std::string description;
    TGraphicFactory factory;
};

// Registers (or replaces) the class for an extension.
void RegisterFileFormat(const std::string& extension, const std::string& description,
                        TGraphicFactory factory);
// The format registered for an extension (any case), or null.
const TFileFormat* FindFileFormat(const std::string& extension);

class TPicture {
public:
    TPicture() = default;
    TPicture(const TPicture&) = delete;
    TPicture& operator=(const TPicture&) = delete;

    // Fails with EInvalidGraphicOperation "Unknown picture file extension (.%s)"
    // for a name whose extension no class is registered for.
    void LoadFromFile(const std::string& fileName);
    TGraphic* Graphic() const { return graphic_.get(); }
    void SetGraphic(std::unique_ptr<TGraphic> graphic);
    int Width() const { return graphic_ ? graphic_->Width() : 0; }
    int Height() const { return graphic_ ? graphic_->Height() : 0; }

    void SetOnChange(std::function<void()> handler) { onChange_ = std::move(handler); }

private:
    void Changed();

    std::unique_ptr<TGraphic> graphic_;
    std::function<void()> onChange_;
};

} // namespace kodrel
