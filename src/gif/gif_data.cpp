#include "gif/gif_data.h"

#include "gif/lzw_decoder.h"
#include "platform/errors.h"

#include <algorithm>

namespace kodrel {

namespace {

constexpr uint8_t extensionIntroducer = 0x21; // '!'
constexpr uint8_t imageSeparator = 0x2C;      // ','
constexpr uint8_t trailer = 0x3B;             // ';'

size_t ColorTableSize(uint8_t flags)
{
    return 3u << ((flags & 7) + 1);
}

} // namespace

// ---------------------------------------------------------------- colour tables

TColorTable::TColorTable(size_t sizeInBytes, TStream& stream) : count_(static_cast<int>(sizeInBytes / 3))
{
    if (sizeInBytes != 0) {
        entries_.resize(sizeInBytes);
        stream.ReadBuffer(entries_.data(), sizeInBytes);
    }
}

TColor TColorTable::Colors(int index) const
{
    if (index < 0 || index >= count_)
        throw EListError(formatText("Index %d out of range [0..%d]", index, count_ - 1));
    const size_t at = static_cast<size_t>(index) * 3;
    return MakeColor(entries_[at], entries_[at + 1], entries_[at + 2]);
}

std::vector<TColor> TColorTable::Palette(const std::vector<TColor>& systemPalette) const
{
    std::vector<TColor> palette;
    if (count_ == 0)
        return palette;
    if (count_ == 16 && systemPalette.size() >= 16) {
        palette.assign(systemPalette.begin(), systemPalette.begin() + 8);
        palette.insert(palette.end(), systemPalette.end() - 8, systemPalette.end());
        return palette;
    }
    palette.reserve(static_cast<size_t>(count_));
    for (int i = 0; i < count_; ++i)
        palette.push_back(Colors(i));
    return palette;
}

// ---------------------------------------------------------------- block readers

namespace gifblocks {

void ReadFixedPart(TMemoryStream& stream, uint8_t* fields, size_t size)
{
    const uint8_t length = stream.ReadByte();
    if (length == 0)
        return;
    stream.ReadBuffer(fields, std::min<size_t>(length, size));
    if (length > size)
        stream.Skip(length - size);
}

void ReadTextSubBlocks(TMemoryStream& stream, std::vector<std::string>& lines)
{
    for (uint8_t length = stream.ReadByte(); length != 0; length = stream.ReadByte()) {
        std::string line(length, '\0');
        stream.ReadBuffer(line.data(), length);
        lines.push_back(std::move(line));
    }
}

std::vector<uint8_t> JoinDataSubBlocks(TMemoryStream& stream)
{
    // The joined size first, so that the bytes are copied once into memory
    // of their final size. A length byte past the data ends the count; the
    // copy below then fails at the same place.
    const uint8_t* const data = stream.Data();
    const size_t size = stream.Bytes().size();
    size_t joined = 0;
    for (size_t at = static_cast<size_t>(stream.Position()); at < size && data[at] != 0; at += data[at] + 1u)
        joined += data[at];
    std::vector<uint8_t> bytes;
    bytes.reserve(joined);
    for (uint8_t length = stream.ReadByte(); length != 0; length = stream.ReadByte()) {
        if (stream.Remaining() < length)
            throw EReadError();
        bytes.insert(bytes.end(), data + stream.Position(), data + stream.Position() + length);
        stream.Skip(length);
    }
    return bytes;
}

void SkipSubBlocks(TMemoryStream& stream)
{
    for (uint8_t length = stream.ReadByte(); length != 0; length = stream.ReadByte())
        stream.Skip(length);
}

} // namespace gifblocks

// ---------------------------------------------------------------- extensions

TGraphicControlExtension::TGraphicControlExtension(TGIFData& data)
{
    TMemoryStream& stream = *data.FileBytes();
    uint8_t fields[4] = {};
    gifblocks::ReadFixedPart(stream, fields, sizeof fields);
    flags = fields[0];
    delayTime = static_cast<uint16_t>(fields[1] | (fields[2] << 8));
    transparentIndex = fields[3];
    gifblocks::SkipSubBlocks(stream);
}

TPlainTextExtension::TPlainTextExtension(TGIFData& data)
{
    TMemoryStream& stream = *data.FileBytes();
    uint8_t fields[12] = {};
    gifblocks::ReadFixedPart(stream, fields, sizeof fields);
    auto word = [&](int at) { return static_cast<uint16_t>(fields[at] | (fields[at + 1] << 8)); };
    gridLeft = word(0);
    gridTop = word(2);
    gridWidth = word(4);
    gridHeight = word(6);
    cellWidth = fields[8];
    cellHeight = fields[9];
    foregroundIndex = fields[10];
    backgroundIndex = fields[11];
    gifblocks::ReadTextSubBlocks(stream, text);
}

TCommentExtension::TCommentExtension(TGIFData& data)
{
    gifblocks::ReadTextSubBlocks(*data.FileBytes(), text);
}

TApplicationExtension::TApplicationExtension(TGIFData& gif)
{
    TMemoryStream& stream = *gif.FileBytes();
    gifblocks::ReadFixedPart(stream, identifier, sizeof identifier);
    data = TMemoryStream(gifblocks::JoinDataSubBlocks(stream));
}

// ---------------------------------------------------------------- frames

struct TGIFFrame::Descriptor {
    uint16_t left = 0, top = 0, width = 0, height = 0;
    uint8_t flags = 0;
    std::unique_ptr<TColorTable> localTable;
    const TColorTable* table = nullptr; // the local table, or the data's global one
};

TGIFFrame::TGIFFrame(TGIFData& data) : data_(data) {}

void TGIFFrame::Load()
{
    TMemoryStream& stream = *data_.FileBytes();
    stream.SetPosition(stream.Position() - 1);
    TMPOwnedObjectList<TGIFExtension> extensions;
    for (;;) {
        // Where the data has ended, the block byte is the file's last byte.
        if (stream.Remaining() == 0)
            stream.SetPosition(stream.Position() - 1);
        const uint8_t separator = stream.ReadByte();
        if (separator == extensionIntroducer) {
            const uint8_t label = stream.ReadByte();
            switch (label) {
            case 0x01:
                extensions.Add(std::make_unique<TPlainTextExtension>(data_));
                break;
            case 0xF9:
                extensions.Add(std::make_unique<TGraphicControlExtension>(data_));
                break;
            case 0xFE:
                extensions.Add(std::make_unique<TCommentExtension>(data_));
                break;
            case 0xFF:
                extensions.Add(std::make_unique<TApplicationExtension>(data_));
                break;
            default:
                gifblocks::SkipSubBlocks(stream);
                break;
            }
        } else if (separator == imageSeparator) {
            Descriptor descriptor;
            descriptor.left = stream.ReadWord();
            descriptor.top = stream.ReadWord();
            descriptor.width = stream.ReadWord();
            descriptor.height = stream.ReadWord();
            descriptor.flags = stream.ReadByte();
            if (descriptor.flags & 0x80) {
                descriptor.localTable =
                    std::make_unique<TColorTable>(ColorTableSize(descriptor.flags), stream);
                descriptor.table = descriptor.localTable.get();
            } else {
                descriptor.table = data_.GlobalColorTable();
            }
            // The decoder reads the image data in its sub-blocks where they
            // stand, once the whole of them is known to be there.
            const uint8_t codeSize = stream.ReadByte();
            const auto dataStart = static_cast<size_t>(stream.Position());
            gifblocks::SkipSubBlocks(stream);
            Render(descriptor, codeSize, stream.Data() + dataStart,
                   static_cast<size_t>(stream.Position()) - dataStart);
            for (const auto& extension : extensions) {
                RunGuarded([&] {
                    if (auto* control = dynamic_cast<TGraphicControlExtension*>(extension.get()))
                        displayTime_ = std::min(control->delayTime / 10, 30);
                    else if (auto* text = dynamic_cast<TPlainTextExtension*>(extension.get()))
                        ApplyPlainText(*text, descriptor.table);
                });
            }
            Protect();
            return;
        } else if (separator == trailer) {
            stream.SetPosition(stream.Position() - 1);
            return;
        } else {
            throw EInvalidGraphicOperation(formatText("Invalid GIF format seperator: $%X", separator));
        }
    }
}

void TGIFFrame::Render(Descriptor& descriptor, uint8_t codeSize, const uint8_t* subBlocks, size_t size)
{
    data_.ReservePixels(descriptor.width, descriptor.height);
    TDecoder decoder(codeSize, subBlocks, size);
    // The decoder writes every pixel, so the memory is not cleared first.
    bitmap_.SetSizeForOverwrite(descriptor.width, descriptor.height);
    if (descriptor.table != nullptr)
        bitmap_.SetPalette(descriptor.table->Palette(data_.SystemPalette()));
    decoder.Decode(bitmap_, (descriptor.flags & 0x40) != 0);
}

void TGIFFrame::ApplyPlainText(const TPlainTextExtension& text, const TColorTable* table)
{
    TPlainTextDrawing drawing;
    drawing.fontHeight = text.cellHeight;
    if (table != nullptr) {
        drawing.fontColor = table->Colors(text.foregroundIndex);
        drawing.opaque = true;
        drawing.backgroundColor = table->Colors(text.backgroundIndex);
    }
    if (text.text.empty() || !data_.TextRenderer())
        return;
    drawing.text = text.text.front();
    drawing.left = text.gridLeft;
    drawing.top = text.gridTop;
    drawing.width = text.gridWidth;
    drawing.height = text.gridHeight;
    data_.TextRenderer()(bitmap_, drawing);
}

void TGIFFrame::Protect()
{
    bitmap_.SetOnChange(
        [] { throw EInvalidGraphicOperation(formatText("Cannot modify %s bitmap", "TGIFFrame")); });
}

// ---------------------------------------------------------------- data

TGIFData::~TGIFData()
{
    globalColorTable_.reset();
    frames_.reset();
    fileBytes_.reset();
}

void TGIFData::Release(TGIFData* data)
{
    if (data == nullptr)
        return;
    if (--data->refCount_ <= 0)
        delete data;
}

void TGIFData::SetFileBytes(std::unique_ptr<TMemoryStream> bytes)
{
    fileBytes_ = std::move(bytes);
}

void TGIFData::Parse()
{
    if (frames_)
        return;
    if (!fileBytes_) {
        frames_ = std::make_unique<TMPOwnedObjectList<TGIFFrame>>();
        return;
    }
    TMemoryStream& stream = *fileBytes_;
    stream.SetPosition(6);
    screenWidth_ = stream.ReadWord();
    screenHeight_ = stream.ReadWord();
    screenFlags_ = stream.ReadByte();
    backgroundIndex_ = stream.ReadByte();
    aspectRatio_ = stream.ReadByte();
    globalColorTable_.reset();
    if (screenFlags_ & 0x80)
        globalColorTable_ = std::make_unique<TColorTable>(ColorTableSize(screenFlags_), stream);

    frames_ = std::make_unique<TMPOwnedObjectList<TGIFFrame>>();
    pixelsInFrames_ = 0;
    // A read at the end of the data keeps the byte read before; the frame
    // then starts from the file's last byte.
    uint8_t block = 0;
    auto nextBlock = [&] {
        if (stream.Remaining() > 0)
            block = stream.ReadByte();
    };
    nextBlock();
    while (block != trailer) {
        auto frame = std::make_unique<TGIFFrame>(*this);
        frame->Load();
        frames_->Add(std::move(frame));
        nextBlock();
    }
}

void TGIFData::ReservePixels(int width, int height)
{
    const int64_t pixels = static_cast<int64_t>(width) * height;
    if (pixels > maxFramePixels_)
        throw EInvalidGraphicOperation(formatText("GIF frame of %d x %d pixels is too large", width, height));
    if (pixelsInFrames_ + pixels > maxTotalPixels_)
        throw EInvalidGraphicOperation(formatText("GIF frames of more than %lld pixels in all",
                                                  static_cast<long long>(maxTotalPixels_)));
    pixelsInFrames_ += pixels;
}

int TGIFData::FrameCount()
{
    Parse();
    return frames_->Count();
}

void TGIFData::CheckIndex(int index)
{
    Parse();
    if (index >= frames_->Count())
        throw EInvalidGraphicOperation(
            formatText("Invalid frame number %d (0..%d)", index, frames_->Count() - 1));
    if (index < 0)
        throw EListError(formatText("List index out of bounds (%d)", index));
}

int TGIFData::FrameDelay(int index)
{
    return Frame(index).DisplayTime();
}

TFrameBitmap& TGIFData::FrameBitmap(int index)
{
    return Frame(index).Bitmap();
}

TGIFFrame& TGIFData::Frame(int index)
{
    CheckIndex(index);
    return (*frames_)[index];
}

} // namespace kodrel
