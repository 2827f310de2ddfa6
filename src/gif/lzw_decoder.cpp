#include "gif/lzw_decoder.h"

#include "platform/errors.h"

#include <bit>
#include <cstring>
#include <memory>
#include <vector>

namespace kodrel {

namespace {

constexpr unsigned tableSize = 4096;
constexpr uint32_t noPosition = 0xFFFFFFFFu;

// One table entry: its string's length, first and last byte, the code of the
// string without its last byte, and where the string was written in the
// output (noPosition when it never was).
struct Entry {
    uint32_t position;
    uint16_t length;
    uint8_t suffix;
    uint8_t first;
};

constexpr size_t slack = 16;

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

// Writes a string longer than 16 bytes, or one whose place in the output is
// unknown, keeping only the bytes that fall inside the bitmap.
void WriteLong(uint8_t* out, size_t pos, size_t total, const uint8_t* base, const Entry& entry,
               const Entry* e, const uint16_t* prefix, unsigned highestLiteral, unsigned code)
{
    const size_t length = entry.length;
    const size_t fits = pos < total ? std::min(length, total - pos) : 0;
    if (entry.position != noPosition) {
        std::memmove(out + pos, base + entry.position, fits);
        return;
    }
    size_t k = length;
    while (k > 0) {
        --k;
        const bool literal = code <= highestLiteral;
        if (k < fits)
            out[pos + k] = literal ? static_cast<uint8_t>(code) : e[code].suffix;
        code = literal ? code : prefix[code];
    }
}

template <class Word> inline Word Load(const uint8_t* p)
{
    Word word;
    std::memcpy(&word, p, sizeof word);
    return word;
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
            uint64_t word = Load<uint64_t>(p_);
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

void TDecoder::Decode(TFrameBitmap& bitmap, bool interlaced)
{
    const size_t width = static_cast<size_t>(bitmap.Width());
    const size_t height = static_cast<size_t>(bitmap.Height());
    const size_t total = width * height;

    // The working buffer: the bytes of the literals (a literal's string is
    // copied from here), the pixels in data order, and room for one copy of
    // 16 bytes past the last pixel. Copies move 16 bytes whatever the
    // string's length; the bytes past a string are written again by the
    // strings that follow it, and only the decoded pixels reach the bitmap.
    const size_t literals = static_cast<size_t>(clearCode_);
    std::vector<uint8_t> buffer(literals + total + slack, 0);
    for (size_t c = 0; c < literals; ++c)
        buffer[c] = static_cast<uint8_t>(c);
    uint8_t* const base = buffer.data();
    uint8_t* const out = base + literals;

    // Filled before use: literals here, string codes as they are made.
    std::unique_ptr<Entry[]> table(new Entry[tableSize]);
    std::unique_ptr<uint16_t[]> prefixes(new uint16_t[tableSize]);
    // The bytes of each string of up to 8 bytes, first byte lowest: such a
    // string is written with one store, without reading the output back.
    std::unique_ptr<uint64_t[]> shortStrings(new uint64_t[tableSize]);
    Entry* const e = table.get();
    uint16_t* const prefix = prefixes.get();
    uint64_t* const bytes = shortStrings.get();
    for (unsigned c = 0; c < literals; ++c) {
        e[c] = Entry{c, 1, static_cast<uint8_t>(c), static_cast<uint8_t>(c)};
        bytes[c] = c & 0xFF;
    }
    // A string of up to 7 bytes followed by one more byte.
    auto extend = [](uint64_t string, unsigned length, uint8_t byte) {
        return length < 8 ? string | (static_cast<uint64_t>(byte) << (8 * length)) : 0;
    };

    const unsigned clear = static_cast<unsigned>(clearCode_);
    const unsigned end = static_cast<unsigned>(endCode_);
    const unsigned highestLiteral = static_cast<unsigned>(highestLiteral_);
    const unsigned resetWidth = static_cast<unsigned>(codeSize_) + 1;

    BitReader reader(stream_.Data(), stream_.Bytes().size());
    unsigned codeWidth = resetWidth;
    unsigned nextCode = end + 1;
    unsigned codeLimit = 1u << codeWidth;
    bool overflow = false;
    size_t pos = 0; // pixels produced so far, in data order
    // The code handled before, its string's length and first byte, and where
    // that string was written (as an offset in the buffer). Before any code
    // it is literal 0, never written.
    unsigned oldCode = 0;
    unsigned oldLength = 1;
    uint8_t oldFirst = 0;
    uint32_t oldPosition = noPosition;
    uint64_t oldBytes = 0;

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
            uint32_t stringLength;
            if (code < nextCode && code - clear > 1u) {
                // A literal or a string already in the table.
                const Entry entry = e[code];
                const uint64_t string = bytes[code];
                stringLength = entry.length;
                if (pos <= total) {
                    if (stringLength <= 8)
                        std::memcpy(out + pos, &string, 8);
                    else if (stringLength <= slack && entry.position != noPosition)
                        Copy16(out + pos, base + entry.position);
                    else
                        WriteLong(out, pos, total, base, entry, e, prefix, highestLiteral, code);
                }
                e[nextCode] = Entry{oldPosition, static_cast<uint16_t>(oldLength + 1), entry.first, oldFirst};
                bytes[nextCode] = extend(oldBytes, oldLength, entry.first);
                oldFirst = entry.first;
                oldBytes = string;
            } else if (code == nextCode) {
                // Old code's string followed by its own first byte.
                stringLength = oldLength + 1;
                e[nextCode] = Entry{oldPosition, static_cast<uint16_t>(stringLength), oldFirst, oldFirst};
                oldBytes = extend(oldBytes, oldLength, oldFirst);
                bytes[nextCode] = oldBytes;
                if (pos <= total) {
                    if (stringLength <= 8) {
                        std::memcpy(out + pos, &oldBytes, 8);
                    } else if (stringLength <= slack && oldPosition != noPosition) {
                        Copy16(out + pos, base + oldPosition);
                        out[pos + oldLength] = oldFirst;
                    } else if (oldPosition != noPosition) {
                        const size_t fits = std::min<size_t>(stringLength, total - std::min(pos, total));
                        std::memcpy(out + pos, base + oldPosition, std::min<size_t>(oldLength, fits));
                        if (fits == stringLength)
                            out[pos + oldLength] = oldFirst;
                    } else {
                        prefix[nextCode] = static_cast<uint16_t>(oldCode);
                        WriteLong(out, pos, total, base, e[nextCode], e, prefix, highestLiteral, code);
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
                oldCode = code;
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

            // The new entry: old code's string followed by this string's first byte.
            prefix[nextCode] = static_cast<uint16_t>(oldCode);
            if (++nextCode == codeLimit) {
                if (codeWidth < 12) {
                    ++codeWidth;
                    codeLimit <<= 1;
                } else {
                    overflow = true;
                }
            }
            oldCode = code;
            oldLength = stringLength;
            oldPosition = static_cast<uint32_t>(literals + pos);
            pos += stringLength;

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
