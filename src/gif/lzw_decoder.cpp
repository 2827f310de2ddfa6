#include "gif/lzw_decoder.h"

#include "platform/errors.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

namespace kodrel {

namespace {

constexpr unsigned tableSize = 4096;
constexpr uint32_t noPosition = 0xFFFFFFFFu;
// The bitmap's room past its last pixel, for one 16-byte copy.
constexpr size_t slack = TFrameBitmap::WriteSlack;
static_assert(slack >= 16);

// One table entry: the string's first 8 bytes (all of them when it has
// fewer; the first byte lowest), where the string was written in the output
// (an offset from the first pixel) and its length.
//
// Every string longer than 8 bytes has a place in the output. Only the first
// entry of a stream that does not begin with a Clear code has none (its old
// code, literal 0, was never written), and that string has 2 bytes.
struct alignas(16) Entry {
    uint64_t bytes;
    uint32_t position;
    uint16_t length;
};

// The first 8 bytes of a string of the given length followed by one more byte.
inline uint64_t Extend(uint64_t string, unsigned length, uint8_t byte)
{
    return length < 8 ? string | (static_cast<uint64_t>(byte) << (8 * length)) : string;
}

inline uint8_t First(uint64_t bytes)
{
    return static_cast<uint8_t>(bytes);
}

// Copies 16 bytes; all loads come before the stores, so a source that runs
// into the destination still gives the bytes it held before.
inline void Copy16(uint8_t* to, const uint8_t* from)
{
    uint64_t a, b;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + 8, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + 8, &b, 8);
}

// The bytes at hand after a refill; the source may move what it holds even
// when nothing more comes. Out of line and apart from the reader, so that
// the reader's state stays in registers in the decoding loop.
struct Window {
    const uint8_t* next;
    const uint8_t* end;
    bool more;
};

[[gnu::noinline]] Window RefillFrom(TGIFSource& source, const uint8_t* taken)
{
    source.Take(taken);
    const bool more = source.Refill();
    return {source.Next(), source.End(), more};
}

// Little-endian bit reader over image data: one run of bytes, or data
// sub-blocks (a length byte and that many bytes, up to a length byte of 0)
// read without joining them first, either where they stand in memory or as a
// source brings them.
class BitReader {
public:
    BitReader(const uint8_t* data, size_t size, bool subBlocks)
        : p_(data), blockEnd_(subBlocks ? data : data + size), end_(data + size), subBlocks_(subBlocks)
    {
    }
    explicit BitReader(TGIFSource& source)
        : p_(source.Next()), blockEnd_(p_), end_(source.End()), subBlocks_(true), source_(&source)
    {
    }

    // Takes the next code of the given width; false when the data has run out.
    [[gnu::always_inline]] bool Next(unsigned width, unsigned& code)
    {
        // Topping the buffer up on every code costs less than a branch that
        // the processor cannot foresee.
        if (blockEnd_ - p_ >= 8) [[likely]] {
            uint64_t word;
            std::memcpy(&word, p_, 8);
            if constexpr (std::endian::native == std::endian::big)
                word = __builtin_bswap64(word);
            buffer_ |= word << bits_;
            p_ += (63 - bits_) >> 3;
            bits_ |= 56;
        } else if (bits_ < width) {
            while (bits_ <= 56 && (p_ < blockEnd_ || NextBlock())) {
                buffer_ |= static_cast<uint64_t>(*p_++) << bits_;
                bits_ += 8;
            }
            if (bits_ < width)
                return false;
        }
        code = static_cast<unsigned>(buffer_ & ((1u << width) - 1));
        buffer_ >>= width;
        bits_ -= width;
        return true;
    }

    // Leaves the source after the image data: the rest of the sub-block at
    // hand and the sub-blocks after it, up to and with the length byte of 0.
    void Finish()
    {
        source_->Take(p_);
        source_->Skip(static_cast<size_t>(blockEnd_ - p_) + blockRest_);
        for (uint8_t length = source_->ReadByte(); length != 0; length = source_->ReadByte())
            source_->Skip(length);
    }

private:
    // Moves on to bytes of the next sub-block, stepping over its length byte;
    // false at a length byte of 0 or where the data ends.
    [[gnu::always_inline]] bool NextBlock()
    {
        if (blockRest_ == 0) {
            if (!subBlocks_ || (p_ == end_ && !Refill()) || *p_ == 0)
                return false;
            blockRest_ = *p_++;
            blockEnd_ = p_;
        }
        // What is at hand of the sub-block, the rest when more comes.
        if (p_ == end_ && !Refill())
            return false;
        const size_t here = std::min(blockRest_, static_cast<size_t>(end_ - p_));
        blockEnd_ = p_ + here;
        blockRest_ -= here;
        return true;
    }

    // Once every byte at hand is taken: the source's next bytes.
    [[gnu::always_inline]] bool Refill()
    {
        if (source_ == nullptr)
            return false;
        const Window window = RefillFrom(*source_, p_);
        p_ = blockEnd_ = window.next;
        end_ = window.end;
        return window.more;
    }

    const uint8_t* p_;
    const uint8_t* blockEnd_;
    const uint8_t* end_;
    bool subBlocks_;
    TGIFSource* source_ = nullptr;
    size_t blockRest_ = 0; // bytes of the sub-block after blockEnd_
    uint64_t buffer_ = 0;
    unsigned bits_ = 0;
};

} // namespace

TDecoder::TDecoder(uint8_t codeSize, const uint8_t* data, size_t size, bool subBlocks, TGIFSource* source)
    : codeSize_(codeSize), clearCode_(1 << (codeSize & 15)), endCode_(clearCode_ + 1), data_(data),
      size_(size), subBlocks_(subBlocks), source_(source)
{
    if (codeSize < 2 || codeSize > 9)
        throw EInvalidGraphicOperation(formatText("Invalid LZW Code Size: %d", codeSize));
}

TDecoder::TDecoder(uint8_t codeSize, TMemoryStream& stream)
    : TDecoder(codeSize, stream.Data(), stream.Bytes().size(), false, nullptr)
{
    stream.SetPosition(0);
}

TDecoder::TDecoder(uint8_t codeSize, const uint8_t* subBlocks, size_t size)
    : TDecoder(codeSize, subBlocks, size, true, nullptr)
{
}

TDecoder::TDecoder(uint8_t codeSize, TGIFSource& source) : TDecoder(codeSize, nullptr, 0, true, &source) {}

int TDecoder::InterlacedRow(int sequence, int height)
{
    static constexpr int start[4] = {0, 4, 2, 1};
    static constexpr int step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        const int rows = start[pass] < height ? (height - start[pass] + step[pass] - 1) / step[pass] : 0;
        if (sequence < rows)
            return start[pass] + sequence * step[pass];
        sequence -= rows;
    }
    return height;
}

namespace {

// The place in the data of the row of an interlaced image: the inverse of
// TDecoder::InterlacedRow.
int DataRow(int row, int height)
{
    const int pass0 = (height + 7) / 8; // rows 0, 8, 16, ...
    const int pass1 = (height + 3) / 8; // rows 4, 12, 20, ...
    const int pass2 = (height + 1) / 4; // rows 2, 6, 10, ...
    if (row % 8 == 0)
        return row / 8;
    if (row % 8 == 4)
        return pass0 + row / 8;
    if (row % 4 == 2)
        return pass0 + pass1 + row / 4;
    return pass0 + pass1 + pass2 + row / 2;
}

// Moves the rows of an interlaced image from data order to their places, in
// place: the data row s belongs at InterlacedRow(s). Each cycle of that
// permutation is followed once from its first row, which is set aside; every
// row then takes the data row that belongs there, one copy a row, and the
// last row of the cycle takes the row set aside.
void PlaceInterlacedRows(uint8_t* pixels, size_t width, int height)
{
    if (width == 0 || height < 3)
        return;
    auto rowAt = [&](int row) { return pixels + static_cast<size_t>(row) * width; };
    std::vector<uint8_t> setAside(width);
    std::vector<bool> placed(static_cast<size_t>(height), false);
    for (int start = 1; start < height; ++start) {
        if (placed[static_cast<size_t>(start)] || DataRow(start, height) == start)
            continue;
        std::memcpy(setAside.data(), rowAt(start), width);
        int row = start;
        for (;;) {
            placed[static_cast<size_t>(row)] = true;
            const int from = DataRow(row, height);
            if (from == start)
                break;
            std::memcpy(rowAt(row), rowAt(from), width);
            row = from;
        }
        std::memcpy(rowAt(row), setAside.data(), width);
    }
}

} // namespace

void TDecoder::Decode(TFrameBitmap& bitmap, bool interlaced)
{
    const size_t width = static_cast<size_t>(bitmap.Width());
    const size_t total = width * static_cast<size_t>(bitmap.Height());

    // Literals here, string codes as they are made; nothing is read before.
    // One entry more than codes: with a full table, the entry that each code
    // would make goes there and is never read.
    std::unique_ptr<Entry[]> table(new Entry[tableSize + 1]);
    Entry* const e = table.get();

    // Pixels go straight into the bitmap, in data order. A string of up to 8
    // bytes is stored from its entry, a longer one copied from its earlier
    // place in the output, 8 or 16 bytes whatever its length: the bytes past
    // a string are written again by the strings that follow it, and the
    // bitmap has room for one 16-byte store past its last pixel. Bytes past
    // the pixels decoded so far are only ever read as the tail of a 16-byte
    // copy and are written again before they count.
    uint8_t* const out = bitmap.BeginWrite();
    const size_t literals = static_cast<size_t>(clearCode_);
    for (unsigned c = 0; c < literals; ++c)
        e[c] = Entry{c & 0xFF, noPosition, 1};

    const unsigned clear = static_cast<unsigned>(clearCode_);
    const unsigned end = static_cast<unsigned>(endCode_);
    const unsigned resetWidth = static_cast<unsigned>(codeSize_) + 1;

    BitReader reader = source_ ? BitReader(*source_) : BitReader(data_, size_, subBlocks_);
    unsigned codeWidth = resetWidth;
    unsigned nextCode = end + 1;
    size_t pos = 0; // pixels produced so far, in data order
    // The string handled before: its length and first 8 bytes; it was
    // written at pos - oldLength. Before any code it is literal 0, never
    // written (its place, 0 - 1 as 32 bits, is noPosition).
    unsigned oldLength = 1;
    uint64_t oldBytes = 0;

    // The loop keeps its state in registers: nothing in it throws or takes
    // the address of a variable; a fault only ends it.
    bool invalid = false;
    unsigned code = 0;
    bool more = reader.Next(codeWidth, code);
    while (more) {
        unsigned length;
        if (code < nextCode && code - clear > 1u) {
            // A literal or a string already in the table; the new entry
            // is the old string followed by this string's first byte.
            const Entry entry = e[code];
            length = entry.length;
            if (pos <= total) {
                if (length <= 8)
                    std::memcpy(out + pos, &entry.bytes, 8);
                else if (length <= slack)
                    Copy16(out + pos, out + entry.position);
                else if (pos < total)
                    std::memcpy(out + pos, out + entry.position, std::min<size_t>(length, total - pos));
            }
            e[nextCode] = Entry{Extend(oldBytes, oldLength, First(entry.bytes)),
                                static_cast<uint32_t>(pos - oldLength), static_cast<uint16_t>(oldLength + 1)};
            oldBytes = entry.bytes;
        } else if (code == nextCode) {
            // The old string followed by its own first byte.
            const uint32_t oldPosition = static_cast<uint32_t>(pos - oldLength);
            const uint8_t oldFirst = First(oldBytes);
            length = oldLength + 1;
            oldBytes = Extend(oldBytes, oldLength, oldFirst);
            e[nextCode] = Entry{oldBytes, oldPosition, static_cast<uint16_t>(length)};
            if (pos <= total) {
                if (length <= 8) {
                    std::memcpy(out + pos, &oldBytes, 8);
                } else if (length <= slack) {
                    Copy16(out + pos, out + oldPosition);
                    out[pos + oldLength] = oldFirst;
                } else if (pos < total) {
                    const size_t fits = std::min<size_t>(length, total - pos);
                    std::memcpy(out + pos, out + oldPosition, std::min<size_t>(oldLength, fits));
                    if (fits == length)
                        out[pos + oldLength] = oldFirst;
                }
            }
        } else if (code == clear) {
            codeWidth = resetWidth;
            nextCode = end + 1;
            do {
                more = reader.Next(codeWidth, code);
            } while (more && code == clear);
            if (!more)
                break;
            if (code == end) {
                invalid = true;
                break;
            }
            if (code >= nextCode)
                code = 0;
            if (pos < total)
                out[pos] = static_cast<uint8_t>(code);
            oldLength = 1;
            oldBytes = code & 0xFF;
            pos += 1;
            more = reader.Next(codeWidth, code);
            continue;
        } else if (code == end) {
            break;
        } else {
            invalid = true;
            break;
        }

        // An entry was made: the codes widen when the next code reaches a
        // power of two (the first is 1 << resetWidth). A full table keeps
        // 12-bit codes and takes no more entries until a Clear code (a
        // "deferred clear").
        if (nextCode < tableSize) {
            ++nextCode;
            if ((nextCode & (nextCode - 1)) == 0 && codeWidth < 12)
                ++codeWidth;
        }
        oldLength = length;
        pos += length;

        more = reader.Next(codeWidth, code);
    }

    if (source_)
        reader.Finish();
    // Pixels never decoded are 0; then the rows go to their places.
    const size_t decoded = std::min(pos, total);
    std::memset(out + decoded, 0, total - decoded);
    if (interlaced)
        PlaceInterlacedRows(out, width, bitmap.Height());
    if (invalid)
        throw EStreamError("Invalid stream format");
}

} // namespace kodrel
