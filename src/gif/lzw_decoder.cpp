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

// Everything one run needs, kept on the stack: about 40 KB.
struct Table {
    uint16_t prefix[tableSize];
    uint16_t length[tableSize];
    uint32_t position[tableSize]; // where the entry's string was written, or noPosition
    uint8_t suffix[tableSize];
    uint8_t first[tableSize];
};

// Little-endian bit reader over a byte range.
class BitReader {
public:
    BitReader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}

    // Takes the next code of the given width; false when the data has run out.
    inline bool Next(unsigned width, unsigned& code)
    {
        if (bits_ < width) {
            Refill();
            if (bits_ < width)
                return false;
        }
        code = static_cast<unsigned>(buffer_ & ((1u << width) - 1));
        buffer_ >>= width;
        bits_ -= width;
        return true;
    }

private:
    inline void Refill()
    {
        if (end_ - p_ >= 8) {
            uint64_t word;
            std::memcpy(&word, p_, 8);
            if constexpr (std::endian::native == std::endian::big)
                word = __builtin_bswap64(word);
            buffer_ |= word << bits_;
            p_ += (63 - bits_) >> 3;
            bits_ |= 56;
        } else {
            while (bits_ <= 56 && p_ < end_) {
                buffer_ |= static_cast<uint64_t>(*p_++) << bits_;
                bits_ += 8;
            }
        }
    }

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

    std::vector<uint8_t> linear;
    uint8_t* out = nullptr;
    if (total > 0) {
        if (interlaced) {
            linear.assign(total, 0);
            out = linear.data();
        } else {
            out = bitmap.BeginWrite();
        }
    }

    std::unique_ptr<Table> table(new Table); // filled before use, no need to clear
    Table& t = *table;
    for (int c = 0; c < clearCode_; ++c) {
        t.suffix[c] = static_cast<uint8_t>(c);
        t.first[c] = static_cast<uint8_t>(c);
        t.length[c] = 1;
        t.prefix[c] = 0;
        t.position[c] = noPosition;
    }

    const unsigned clear = static_cast<unsigned>(clearCode_);
    const unsigned end = static_cast<unsigned>(endCode_);
    const unsigned highestLiteral = static_cast<unsigned>(highestLiteral_);
    const unsigned resetWidth = static_cast<unsigned>(codeSize_) + 1;

    BitReader reader(stream_.Data(), stream_.Bytes().size());
    unsigned codeWidth = resetWidth;
    unsigned nextCode = end + 1;
    unsigned codeLimit = 1u << codeWidth;
    unsigned oldCode = 0;
    size_t oldPosition = noPosition; // where old code's string was written
    bool overflow = false;
    size_t pos = 0; // pixels produced so far, in data order

    // Writes the string of a table code at pos; codes of length 1 are literals.
    auto emit = [&](unsigned code) {
        const size_t length = t.length[code];
        if (pos + length <= total) {
            const uint32_t from = t.position[code];
            if (length == 1) {
                out[pos] = t.suffix[code];
            } else if (from != noPosition) {
                std::memcpy(out + pos, out + from, length);
            } else {
                uint8_t* d = out + pos + length - 1;
                unsigned c = code;
                while (c > highestLiteral) {
                    *d-- = t.suffix[c];
                    c = t.prefix[c];
                }
                *d = static_cast<uint8_t>(c);
            }
        } else if (pos < total) {
            // The string runs past the bitmap: keep the part that fits.
            size_t k = length;
            unsigned c = code;
            while (k > 0) {
                --k;
                if (pos + k < total)
                    out[pos + k] = c > highestLiteral ? t.suffix[c] : static_cast<uint8_t>(c);
                c = c > highestLiteral ? t.prefix[c] : c;
            }
        }
        const size_t at = pos;
        pos += length;
        return at;
    };

    // The entry at next code: old code's string followed by byte.
    auto addEntry = [&](uint8_t byte) {
        t.prefix[nextCode] = static_cast<uint16_t>(oldCode);
        t.suffix[nextCode] = byte;
        t.first[nextCode] = t.first[oldCode];
        t.length[nextCode] = static_cast<uint16_t>(t.length[oldCode] + 1);
        t.position[nextCode] = (oldPosition != noPosition && oldPosition < total)
                                   ? static_cast<uint32_t>(oldPosition)
                                   : noPosition;
        ++nextCode;
        if (nextCode == codeLimit) {
            if (codeWidth < 12) {
                ++codeWidth;
                codeLimit <<= 1;
            } else {
                overflow = true;
            }
        }
    };

    unsigned code = 0;
    bool more = reader.Next(codeWidth, code);
    while (more && code != end) {
        if (code == clear) {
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
            oldPosition = emit(code);
            oldCode = code;
        } else if (code < nextCode) {
            const size_t at = emit(code);
            addEntry(t.first[code]);
            oldCode = code;
            oldPosition = at;
        } else if (code == nextCode) {
            // The new string is old code's string followed by its own first
            // byte, which the copy from old code's place cannot supply yet.
            addEntry(t.first[oldCode]);
            const size_t length = t.length[code];
            if (pos + length <= total && oldPosition != noPosition && oldPosition < total) {
                std::memcpy(out + pos, out + oldPosition, length - 1);
                out[pos + length - 1] = t.first[code];
                oldPosition = pos;
                pos += length;
            } else {
                t.position[code] = noPosition;
                oldPosition = emit(code);
            }
            oldCode = code;
        } else {
            throw EStreamError("Invalid stream format");
        }
        more = reader.Next(codeWidth, code);
        if (more && overflow) {
            if (code != clear)
                throw Exception("Code size overflow");
            overflow = false;
        }
    }

    if (interlaced && total > 0) {
        const size_t rowsWritten = std::min(height, (pos + width - 1) / width);
        uint8_t* target = bitmap.BeginWrite();
        for (size_t s = 0; s < rowsWritten; ++s) {
            const size_t row =
                static_cast<size_t>(InterlacedRow(static_cast<int>(s), static_cast<int>(height)));
            const size_t count = std::min(width, pos - s * width);
            std::memcpy(target + row * width, linear.data() + s * width, count);
        }
    }
}

} // namespace kodrel
