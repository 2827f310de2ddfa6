/*
 * Keeps a registry of picture formats by file extension and loads files through it. TPicture picks
 * the format from the file name, has its factory make an empty graphic, lets that graphic read the
 * whole file through a memory stream, and only then swaps it in. Changes travel upward: a
 * graphic's change handler calls its TPicture, which calls its own. Formats must be registered
 * before a file of that kind is loaded, and the registry has no lock.
 */
#include "platform/picture.h"

#include "platform/errors.h"
#include "platform/file_io.h"

#include <algorithm>
#include <atomic>
#include <cctype>

namespace kodrel {

// ---------------------------------------------------------------- persistent

void TPersistent::Assign(const TPersistent* source)
{
    // The source does the copying, since it knows its own content; a null source or one that
    // refuses this target type ends in the exception.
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
    // Numbers start at 1 and are unique across threads, as the increment is atomic.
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

// ---------------------------------------------------------------- registration

namespace {
std::vector<TFileFormat>& Formats()
{
    static std::vector<TFileFormat> formats;
    return formats;
}

std::string Upper(std::string text)
{
    // The unsigned char parameter matters: toupper is undefined for negative values, which bytes
    // above 127 can be as plain char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}
} // namespace

void RegisterFileFormat(const std::string& extension, const std::string& description, TGraphicFactory factory)
{
    const std::string key = Upper(extension);
    for (TFileFormat& format : Formats()) {
        // Registering "gif" after "GIF" replaces the first entry, so an extension has one format.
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
    // The returned pointer leads into the vector, so a later registration that adds a format can
    // invalidate it.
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
    // A dot in a folder name does not count: "a.b/file" has its dot at 1 and its slash at 3, so
    // the extension stays empty.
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
    // The old graphic is detached first, so that nothing it does while being destroyed calls back
    // into this picture.
    if (graphic_)
        graphic_->SetOnChange(nullptr);
    graphic_ = std::move(graphic);
    // The handler holds this picture's address, so the picture must not move while it owns the
    // graphic.
    if (graphic_)
        graphic_->SetOnChange([this] { Changed(); });
    Changed();
}

void TPicture::Changed()
{
    if (onChange_)
        onChange_();
}

} // namespace kodrel
