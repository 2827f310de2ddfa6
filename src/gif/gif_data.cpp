/*
 * Turns the bytes of a GIF into a list of rendered frames. ParseFrom reads the screen header and
 * global colour table, then loads frames until the trailer; Parse runs it on the bytes in memory
 * at the first query, LoadFromStream on a stream. A frame's Load collects extension blocks until
 * it meets an image, decodes it, applies the extensions to the result and then locks the bitmap.
 * Memory is charged to the TGIFData through Reserve, which throws past the limit. Blocks are read
 * in file order from one shared TGIFSource, so a reader that stops early or late shifts whatever
 * follows.
 */
#include "gif/gif_data.h"

#include "gif/lzw_decoder.h"
#include "platform/errors.h"

#include <algorithm>
#include <optional>

namespace kodrel {

namespace {

constexpr uint8_t extensionIntroducer = 0x21; // '!'
constexpr uint8_t imageSeparator = 0x2C;      // ','
constexpr uint8_t trailer = 0x3B;             // ';'

// The low three bits give the exponent: flags 0x87 makes 3 << 8 = 768 bytes, or 256 colours, and 0
// in those bits makes 6 bytes, or 2 colours. So a table sized here is never empty.
size_t ColorTableSize(uint8_t flags)
{
    return 3u << ((flags & 7) + 1);
}

} // namespace

// ---------------------------------------------------------------- colour tables

TColorTable::TColorTable(size_t sizeInBytes, TGIFSource& source) : count_(static_cast<int>(sizeInBytes / 3))
{
    if (sizeInBytes != 0) {
        entries_.resize(sizeInBytes);
        source.ReadBuffer(entries_.data(), sizeInBytes);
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
    // With a system palette of 20 colours the result is its entries 0 to 7 and 12 to 19; the
    // table's own colours are then ignored.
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

// A first sub-block shorter than size fills just the leading fields, so callers zero the array
// beforehand. With size 4, a length of 6 fills four fields and skips two bytes.
void ReadFixedPart(TGIFSource& source, uint8_t* fields, size_t size)
{
    const uint8_t length = source.ReadByte();
    if (length == 0)
        return;
    source.ReadBuffer(fields, std::min<size_t>(length, size));
    if (length > size)
        source.Skip(length - size);
}

void ReadTextSubBlocks(TGIFSource& source, std::vector<std::string>& lines, TGIFData& data)
{
    for (uint8_t length = source.ReadByte(); length != 0; length = source.ReadByte()) {
        // Charged before the string is allocated, so input over the limit fails without taking the
        // memory. A 20-byte line counts 48 + 20 = 68.
        data.Reserve(TGIFData::TextLineBytes + length);
        std::string line(length, '\0');
        source.ReadBuffer(line.data(), length);
        lines.push_back(std::move(line));
    }
}

std::vector<uint8_t> JoinDataSubBlocks(TGIFSource& source, TGIFData& data)
{
    std::vector<uint8_t> bytes;
    for (uint8_t length = source.ReadByte(); length != 0; length = source.ReadByte()) {
        data.Reserve(length);
        const size_t at = bytes.size();
        bytes.resize(at + length);
        source.ReadBuffer(bytes.data() + at, length);
    }
    return bytes;
}

void SkipSubBlocks(TGIFSource& source)
{
    // The length byte 0 that ends the chain is consumed too, which leaves the source just past the
    // whole block.
    for (uint8_t length = source.ReadByte(); length != 0; length = source.ReadByte())
        source.Skip(length);
}

} // namespace gifblocks

// ---------------------------------------------------------------- extensions

TGIFExtension::TGIFExtension(TGIFData& data)
{
    data.Reserve(TGIFData::ExtensionBytes);
}

TGraphicControlExtension::TGraphicControlExtension(TGIFSource& source, TGIFData& data) : TGIFExtension(data)
{
    uint8_t fields[4] = {};
    gifblocks::ReadFixedPart(source, fields, sizeof fields);
    flags = fields[0];
    delayTime = static_cast<uint16_t>(fields[1] | (fields[2] << 8));
    transparentIndex = fields[3];
    gifblocks::SkipSubBlocks(source);
}

TPlainTextExtension::TPlainTextExtension(TGIFSource& source, TGIFData& data) : TGIFExtension(data)
{
    uint8_t fields[12] = {};
    gifblocks::ReadFixedPart(source, fields, sizeof fields);
    auto word = [&](int at) { return static_cast<uint16_t>(fields[at] | (fields[at + 1] << 8)); };
    gridLeft = word(0);
    gridTop = word(2);
    gridWidth = word(4);
    gridHeight = word(6);
    cellWidth = fields[8];
    cellHeight = fields[9];
    foregroundIndex = fields[10];
    backgroundIndex = fields[11];
    gifblocks::ReadTextSubBlocks(source, text, data);
}

TCommentExtension::TCommentExtension(TGIFSource& source, TGIFData& data) : TGIFExtension(data)
{
    gifblocks::ReadTextSubBlocks(source, text, data);
}

// The parameter is named gif because data is the member that receives the joined sub-blocks; a
// parameter of that name would hide it.
TApplicationExtension::TApplicationExtension(TGIFSource& source, TGIFData& gif) : TGIFExtension(gif)
{
    gifblocks::ReadFixedPart(source, identifier, sizeof identifier);
    data = TMemoryStream(gifblocks::JoinDataSubBlocks(source, gif));
}

// ---------------------------------------------------------------- frames

struct TGIFFrame::Descriptor {
    uint16_t left = 0, top = 0, width = 0, height = 0;
    uint8_t flags = 0;
    std::unique_ptr<TColorTable> localTable;
    // Not owned. Null when the image has no local table and the file no global one. A local table
    // lives as long as this Descriptor, which Load keeps until the extensions are applied.
    const TColorTable* table = nullptr; // the local table, or the data's global one
};

TGIFFrame::TGIFFrame(TGIFData& data) : data_(data) {}

void TGIFFrame::Load(TGIFSource& source)
{
    // The caller has consumed the byte that starts this frame; stepping back lets the loop below
    // treat it like the later ones.
    source.Unread();
    TMPOwnedObjectList<TGIFExtension> extensions;
    for (;;) {
        // Where the data has ended, the block byte is the file's last byte.
        if (source.AtEnd())
            source.Unread();
        const uint8_t separator = source.ReadByte();
        if (separator == extensionIntroducer) {
            const uint8_t label = source.ReadByte();
            switch (label) {
            case 0x01:
                extensions.Add(std::make_unique<TPlainTextExtension>(source, data_));
                break;
            case 0xF9:
                extensions.Add(std::make_unique<TGraphicControlExtension>(source, data_));
                break;
            case 0xFE:
                extensions.Add(std::make_unique<TCommentExtension>(source, data_));
                break;
            case 0xFF:
                extensions.Add(std::make_unique<TApplicationExtension>(source, data_));
                break;
            default:
                gifblocks::SkipSubBlocks(source);
                break;
            }
        } else if (separator == imageSeparator) {
            Descriptor descriptor;
            descriptor.left = source.ReadWord();
            descriptor.top = source.ReadWord();
            descriptor.width = source.ReadWord();
            descriptor.height = source.ReadWord();
            descriptor.flags = source.ReadByte();
            if (descriptor.flags & 0x80) {
                descriptor.localTable =
                    std::make_unique<TColorTable>(ColorTableSize(descriptor.flags), source);
                descriptor.table = descriptor.localTable.get();
            } else {
                descriptor.table = data_.GlobalColorTable();
            }
            Render(descriptor, source.ReadByte(), source);
            // The extensions were read before the image but act after Render, since text is drawn
            // over decoded pixels. When several control extensions were collected, the last one
            // sets the display time.
            for (const auto& extension : extensions) {
                RunGuarded([&] {
                    if (auto* control = dynamic_cast<TGraphicControlExtension*>(extension.get()))
                        displayTime_ = std::min(control->delayTime / 10, 30);
                    else if (auto* text = dynamic_cast<TPlainTextExtension*>(extension.get()))
                        ApplyPlainText(*text, descriptor.table);
                });
            }
            // Must come after the extensions: once locked, the bitmap refuses the text renderer's
            // changes as well.
            Protect();
            return;
        } else if (separator == trailer) {
            data_.Reserve(TGIFData::FrameBytes); // a frame without an image
            // Puts the trailer back so that the loop in ParseFrom reads it again and stops; the
            // frame itself is still added to the list.
            source.Unread();
            return;
        } else {
            throw EInvalidGraphicOperation(formatText("Invalid GIF format seperator: $%X", separator));
        }
    }
}

void TGIFFrame::Render(Descriptor& descriptor, uint8_t codeSize, TGIFSource& source)
{
    // The decoder takes the image data as the source brings it. Data that
    // ends too early is the first error of a frame: a frame refused for its
    // size or code size fails only once its data is passed over, and the
    // decoder passes over the rest of the data before it reports bad codes.
    std::optional<TDecoder> decoder;
    try {
        // The limits are checked before the decoder is built and before pixels are taken, so an
        // oversized frame costs no pixel memory.
        data_.ReserveFrame(descriptor.width, descriptor.height,
                           descriptor.table != nullptr ? descriptor.table->Count() : 0);
        decoder.emplace(codeSize, source);
    } catch (...) {
        // If the data ends during this skip, the read error thrown here replaces the one being
        // handled, which gives the early end its precedence.
        gifblocks::SkipSubBlocks(source);
        throw;
    }
    // The decoder writes every pixel, so the memory is not cleared first.
    bitmap_.SetSizeForOverwrite(descriptor.width, descriptor.height, data_.PixelArena());
    if (descriptor.table != nullptr)
        bitmap_.SetPalette(descriptor.table->Palette(data_.SystemPalette()));
    decoder->Decode(bitmap_, (descriptor.flags & 0x40) != 0);
}

void TGIFFrame::ApplyPlainText(const TPlainTextExtension& text, const TColorTable* table)
{
    TPlainTextDrawing drawing;
    drawing.fontHeight = text.cellHeight;
    // The colours are looked up before the early return, so an index outside the table raises
    // EListError even when there is no text or renderer. Without a table the drawing keeps the
    // defaults of TPlainTextDrawing.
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
    // A new object starts at a count of 0, so one Release without an AddRef takes it to -1 and
    // deletes it too.
    if (--data->refCount_ <= 0)
        delete data;
}

void TGIFData::SetFileBytes(std::unique_ptr<TMemoryStream> bytes)
{
    fileBytes_ = std::move(bytes);
}

// frames_ doubles as the parsed flag, so a second call does nothing. Without file bytes an empty
// list is stored, so SetFileBytes must come before the first query.
void TGIFData::Parse()
{
    if (frames_)
        return;
    if (!fileBytes_) {
        frames_ = std::make_unique<TMPOwnedObjectList<TGIFFrame>>();
        return;
    }
    TGIFSource source(fileBytes_->Data(), fileBytes_->Bytes().size());
    ParseFrom(source);
}

void TGIFData::LoadFromStream(TStream& stream, size_t bufferSize)
{
    if (frames_)
        return;
    TGIFSource source(stream, bufferSize);
    ParseFrom(source);
}

void TGIFData::ParseFrom(TGIFSource& source)
{
    source.Skip(6); // the signature, not checked
    screenWidth_ = source.ReadWord();
    screenHeight_ = source.ReadWord();
    screenFlags_ = source.ReadByte();
    backgroundIndex_ = source.ReadByte();
    aspectRatio_ = source.ReadByte();
    globalColorTable_.reset();
    if (screenFlags_ & 0x80)
        globalColorTable_ = std::make_unique<TColorTable>(ColorTableSize(screenFlags_), source);

    // Stored before the first frame is read: if a later frame throws, the frames completed so far
    // stay and Parse does not read the file again. An error in the header above leaves frames_
    // null, so the data does not count as parsed.
    frames_ = std::make_unique<TMPOwnedObjectList<TGIFFrame>>();
    bytesTaken_ = 0;
    // A read at the end of the data keeps the byte read before; the frame
    // then starts from the file's last byte.
    uint8_t block = 0;
    auto nextBlock = [&] {
        if (!source.AtEnd())
            block = source.ReadByte();
    };
    nextBlock();
    // A destructor does the reset so that it also happens when Load throws.
    struct DropArena {
        TGIFData& data;
        ~DropArena() { data.pixelArena_.reset(); }
    } dropArena{*this};
    while (block != trailer) {
        auto frame = std::make_unique<TGIFFrame>(*this);
        frame->Load(source);
        frames_->Add(std::move(frame));
        nextBlock();
    }
}

const std::shared_ptr<TPixelArena>& TGIFData::PixelArena()
{
    // Room for all that the frames may take: their pixels with the writers'
    // slack count less than Reserve counts for them.
    if (!pixelArena_)
        pixelArena_ = TPixelArena::Make(static_cast<size_t>(maxTotalBytes_));
    return pixelArena_;
}

void TGIFData::ReserveFrame(int width, int height, int colours)
{
    // Widened before multiplying, since 65535 x 65535 does not fit a 32-bit int.
    const int64_t pixels = static_cast<int64_t>(width) * height;
    if (pixels > maxFramePixels_)
        throw EInvalidGraphicOperation(formatText("GIF frame of %d x %d pixels is too large", width, height));
    // A 100 x 50 frame with 256 colours counts 256 + 5000 + 1024 = 6280 bytes.
    Reserve(FrameBytes + pixels + colours * ColourBytes);
}

void TGIFData::Reserve(int64_t bytes)
{
    // Checked before adding, so a refused request leaves the total unchanged; reaching the limit
    // exactly is allowed.
    if (bytesTaken_ + bytes > maxTotalBytes_)
        throw EInvalidGraphicOperation(formatText("GIF frames take more than %lld bytes in all",
                                                  static_cast<long long>(maxTotalBytes_)));
    bytesTaken_ += bytes;
}

int TGIFData::FrameCount()
{
    Parse();
    return frames_->Count();
}

void TGIFData::CheckIndex(int index)
{
    Parse();
    // A negative index passes this test and falls to the second error. With no frames, index 0
    // fails here and reports the range 0..-1.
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
