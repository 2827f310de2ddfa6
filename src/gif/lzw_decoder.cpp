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
// Room past the last pixel for one 16-byte copy.
constexpr size_t slack = 16;

// One table entry: the string's bytes when it has at most 8 (first byte
// lowest), where the string was written in the output (an offset in the
// working buffer), its length and its first byte.
//
// Every string longer than 8 bytes has a place in the output. Only the first
// entry of a stream that does not begin with a Clear code has none (its old
// code, literal 0, was never written), and that string has 2 bytes.
struct alignas(16) Entry {
    uint64_t bytes;
    uint32_t position;
    uint16_t length;
    uint8_t first;
};

// A string of up to 7 bytes followed by one more byte.
inline uint64_t Extend(uint64_t string, unsigned length, uint8_t byte)
{
    return length < 8 ? string | (static_cast<uint64_t>(byte) << (8 * length)) : 0;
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

// Little-endian bit reader over a byte range.
class BitReader {
public:
    BitReader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}

    // Takes the next code of the given width; false when the data has run out.
    inline bool Next(unsigned width, unsigned& code)
    {
        // Topping the buffer up on every code costs less than a branch that
        // the processor cannot foresee.
        if (end_ - p_ >= 8) [[likely]] {
            uint64_t word;
            std::memcpy(&word, p_, 8);
            if constexpr (std::endian::native == std::endian::big)
                word = __builtin_bswap64(word);
            buffer_ |= word << bits_;
            p_ += (63 - bits_) >> 3;
            bits_ |= 56;
        } else if (bits_ < width) {
            while (bits_ <= 56 && p_ < end_) {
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

private:
    const uint8_t* p_;
    const uint8_t* end_;
    uint64_t buffer_ = 0;
    unsigned bits_ = 0;
};

} // namespace

TDecoder::TDecoder(uint8_t codeSize, TMemoryStream& stream)
    : codeSize_(codeSize), clearCode_(1 << (codeSize & 15)), endCode_(clearCode_ + 1),
      highestLiteral_(clearCode_ - 1), stream_(stream)
{
    if (codeSize < 2 || codeSize > 9)
        throw EInvalidGraphicOperation(formatText("Invalid LZW Code Size: %d", codeSize));
    stream_.SetPosition(0);
}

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

void TDecoder::Decode(TFrameBitmap& bitmap, bool interlaced, std::vector<uint8_t>* workspace)
{
    const size_t width = static_cast<size_t>(bitmap.Width());
    const size_t height = static_cast<size_t>(bitmap.Height());
    const size_t total = width * height;

    // The working buffer: the bytes of the literals, the pixels in data
    // order, and room for one copy of 16 bytes past the last pixel. A string
    // of up to 8 bytes is stored from its entry, a longer one copied from its
    // earlier place in the output, 8 or 16 bytes whatever its length: the
    // bytes past a string are written again by the strings that follow it,
    // and only the decoded pixels reach the bitmap.
    // Bytes past the pixels decoded so far are only ever read as the tail of
    // a 16-byte copy and are written again before they count.
    const size_t literals = static_cast<size_t>(clearCode_);
    std::vector<uint8_t> ownBuffer;
    std::vector<uint8_t>& buffer = workspace != nullptr ? *workspace : ownBuffer;
    if (buffer.size() < literals + total + slack)
        buffer.resize(literals + total + slack);
    for (size_t c = 0; c < literals; ++c)
        buffer[c] = static_cast<uint8_t>(c);
    uint8_t* const base = buffer.data();
    uint8_t* const out = base + literals;

    // Literals here, string codes as they are made; nothing is read before.
    std::unique_ptr<Entry[]> table(new Entry[tableSize]);
    Entry* const e = table.get();
    for (unsigned c = 0; c < literals; ++c)
        e[c] = Entry{c & 0xFF, c, 1, static_cast<uint8_t>(c)};

    const unsigned clear = static_cast<unsigned>(clearCode_);
    const unsigned end = static_cast<unsigned>(endCode_);
    const unsigned resetWidth = static_cast<unsigned>(codeSize_) + 1;

    BitReader reader(stream_.Data(), stream_.Bytes().size());
    unsigned codeWidth = resetWidth;
    unsigned nextCode = end + 1;
    unsigned codeLimit = 1u << codeWidth;
    bool overflow = false;
    size_t pos = 0; // pixels produced so far, in data order
    // The string handled before: its length, first byte, bytes (up to 8) and
    // where it was written. Before any code it is literal 0, never written.
    unsigned oldLength = 1;
    uint8_t oldFirst = 0;
    uint64_t oldBytes = 0;
    uint32_t oldPosition = noPosition;

    // Places the pixels decoded so far into the bitmap.
    auto flush = [&](size_t decoded) {
        if (decoded == 0)
            return;
        uint8_t* target = bitmap.BeginWrite();
        if (!interlaced) {
            std::memcpy(target, out, decoded);
            return;
        }
        const size_t rows = (decoded + width - 1) / width;
        for (size_t s = 0; s < rows; ++s) {
            const size_t row =
                static_cast<size_t>(InterlacedRow(static_cast<int>(s), static_cast<int>(height)));
            std::memcpy(target + row * width, out + s * width, std::min(width, decoded - s * width));
        }
    };

    try {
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
                        Copy16(out + pos, base + entry.position);
                    else if (pos < total)
                        std::memcpy(out + pos, base + entry.position, std::min<size_t>(length, total - pos));
                }
                e[nextCode] = Entry{Extend(oldBytes, oldLength, entry.first), oldPosition,
                                    static_cast<uint16_t>(oldLength + 1), oldFirst};
                oldFirst = entry.first;
                oldBytes = entry.bytes;
            } else if (code == nextCode) {
                // The old string followed by its own first byte.
                length = oldLength + 1;
                oldBytes = Extend(oldBytes, oldLength, oldFirst);
                e[nextCode] = Entry{oldBytes, oldPosition, static_cast<uint16_t>(length), oldFirst};
                if (pos <= total) {
                    if (length <= 8) {
                        std::memcpy(out + pos, &oldBytes, 8);
                    } else if (length <= slack) {
                        Copy16(out + pos, base + oldPosition);
                        out[pos + oldLength] = oldFirst;
                    } else if (pos < total) {
                        const size_t fits = std::min<size_t>(length, total - pos);
                        std::memcpy(out + pos, base + oldPosition, std::min<size_t>(oldLength, fits));
                        if (fits == length)
                            out[pos + oldLength] = oldFirst;
                    }
                }
            } else if (code == clear) {
                codeWidth = resetWidth;
                nextCode = end + 1;
                codeLimit = 1u << codeWidth;
                do {
                    more = reader.Next(codeWidth, code);
                } while (more && code == clear);
                if (!more)
                    break;
                if (code == end)
                    throw EStreamError("Invalid stream format");
                if (code >= nextCode)
                    code = 0;
                if (pos < total)
                    out[pos] = static_cast<uint8_t>(code);
                oldLength = 1;
                oldFirst = static_cast<uint8_t>(code);
                oldBytes = code & 0xFF;
                oldPosition = static_cast<uint32_t>(literals + pos);
                pos += 1;
                more = reader.Next(codeWidth, code);
                continue;
            } else if (code == end) {
                break;
            } else {
                throw EStreamError("Invalid stream format");
            }

            // An entry was made: widen, or mark the table full at 12 bits.
            if (++nextCode == codeLimit) {
                if (codeWidth < 12) {
                    ++codeWidth;
                    codeLimit <<= 1;
                } else {
                    overflow = true;
                }
            }
            oldLength = length;
            oldPosition = static_cast<uint32_t>(literals + pos);
            pos += length;

            more = reader.Next(codeWidth, code);
            if (more && overflow) {
                if (code != clear)
                    throw Exception("Code size overflow");
                overflow = false;
            }
        }
    } catch (...) {
        flush(std::min(pos, total));
        throw;
    }
    flush(std::min(pos, total));
}

} // namespace kodrel
