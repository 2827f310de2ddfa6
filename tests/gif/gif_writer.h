// A small GIF writer for tests, benchmarks and fixtures: an LZW encoder that
// clears its table before it fills (as common encoders do) or keeps coding
// with a full one (a deferred clear), a code writer for
// hand-made code sequences, and a builder for the blocks of a file.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace giftest {

// Packs codes least-significant bit first.
class BitWriter {
public:
    void Put(unsigned code, unsigned width)
    {
        buffer_ |= static_cast<uint64_t>(code) << bits_;
        bits_ += width;
        while (bits_ >= 8) {
            bytes_.push_back(static_cast<uint8_t>(buffer_));
            buffer_ >>= 8;
            bits_ -= 8;
        }
    }
    std::vector<uint8_t> Finish()
    {
        if (bits_ > 0)
            bytes_.push_back(static_cast<uint8_t>(buffer_));
        bits_ = 0;
        buffer_ = 0;
        return std::move(bytes_);
    }

private:
    std::vector<uint8_t> bytes_;
    uint64_t buffer_ = 0;
    unsigned bits_ = 0;
};

// Writes codes at the width that a decoder reads them: codeSize + 1 after a
// Clear code, one bit more each time the decoder's next table entry reaches
// the width's limit, at most 12 bits.
class CodeWriter {
public:
    // A stream that does not begin with a Clear code makes a table entry with
    // its very first code: then pass startsWithClear false.
    explicit CodeWriter(int codeSize, bool startsWithClear = true)
        : codeSize_(static_cast<unsigned>(codeSize))
    {
        Reset();
        first_ = startsWithClear;
    }

    CodeWriter& Clear()
    {
        out_.Put(1u << codeSize_, width_);
        Reset();
        return *this;
    }
    CodeWriter& End()
    {
        out_.Put((1u << codeSize_) + 1, width_);
        return *this;
    }
    CodeWriter& Code(unsigned code)
    {
        out_.Put(code, width_);
        if (!first_) {
            ++decoderNext_;
            if (decoderNext_ == (1u << width_) && width_ < 12)
                ++width_;
        }
        first_ = false;
        return *this;
    }
    unsigned Width() const { return width_; }
    unsigned DecoderNext() const { return decoderNext_; }
    std::vector<uint8_t> Finish() { return out_.Finish(); }

private:
    void Reset()
    {
        width_ = codeSize_ + 1;
        decoderNext_ = (1u << codeSize_) + 2;
        first_ = true;
    }

    unsigned codeSize_;
    unsigned width_ = 0;
    unsigned decoderNext_ = 0;
    bool first_ = true;
    BitWriter out_;
};

// Encodes palette indices (each below 2^codeSize) as GIF LZW data. With a
// deferred clear, a full table is kept and coding goes on without new
// entries, as some encoders do; otherwise the table is cleared before it fills.
inline std::vector<uint8_t> LzwEncode(const std::vector<uint8_t>& pixels, int codeSize,
                                      bool deferredClear = false)
{
    const unsigned end = (1u << codeSize) + 1;
    CodeWriter out(codeSize);
    unsigned encoderNext = end + 1;
    uint32_t generation = 1;
    std::vector<uint32_t> stamp(4096 * 256, 0);
    std::vector<uint16_t> entry(4096 * 256, 0);
    out.Clear();
    if (!pixels.empty()) {
        unsigned string = pixels[0];
        for (size_t i = 1; i < pixels.size(); ++i) {
            const uint32_t key = string * 256 + pixels[i];
            if (stamp[key] == generation) {
                string = entry[key];
                continue;
            }
            out.Code(string);
            if (deferredClear) {
                if (encoderNext < 4096) {
                    stamp[key] = generation;
                    entry[key] = static_cast<uint16_t>(encoderNext++);
                }
            } else if (encoderNext >= 4095) {
                out.Clear();
                encoderNext = end + 1;
                ++generation;
            } else {
                stamp[key] = generation;
                entry[key] = static_cast<uint16_t>(encoderNext++);
            }
            string = pixels[i];
        }
        out.Code(string);
    }
    out.End();
    return out.Finish();
}

// Splits data into sub-blocks of at most 255 bytes and ends them with 0.
inline std::vector<uint8_t> SubBlocks(const std::vector<uint8_t>& data, size_t blockSize = 255)
{
    std::vector<uint8_t> blocks;
    for (size_t at = 0; at < data.size(); at += blockSize) {
        const size_t n = std::min(blockSize, data.size() - at);
        blocks.push_back(static_cast<uint8_t>(n));
        blocks.insert(blocks.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                      data.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    blocks.push_back(0);
    return blocks;
}

// Rows of an image in the order an interlaced file stores them.
inline std::vector<uint8_t> InterlaceRows(const std::vector<uint8_t>& pixels, int width, int height)
{
    std::vector<uint8_t> stored;
    stored.reserve(pixels.size());
    const int starts[4] = {0, 4, 2, 1};
    const int steps[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = starts[pass]; y < height; y += steps[pass])
            stored.insert(stored.end(), pixels.begin() + y * width, pixels.begin() + (y + 1) * width);
    return stored;
}

// The colour-table size field for a table of n entries (n a power of 2, 2 to 256).
inline uint8_t TableSizeBits(size_t entries)
{
    uint8_t bits = 0;
    while ((2u << bits) < entries)
        ++bits;
    return bits;
}

// A palette of n entries with distinct colours.
inline std::vector<uint8_t> TestPalette(size_t n)
{
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < n; ++i) {
        rgb.push_back(static_cast<uint8_t>(i * 37));
        rgb.push_back(static_cast<uint8_t>(255 - i));
        rgb.push_back(static_cast<uint8_t>(i * 11 + 3));
    }
    return rgb;
}

struct ImageOptions {
    bool interlaced = false;
    std::vector<uint8_t> localTable; // red, green, blue triples
    int codeSize = 0;                // 0: from the largest index, at least 2
    bool deferredClear = false;      // keep coding with a full table (LzwEncode)
    int left = 0;
    int top = 0;
};

class GifBuilder {
public:
    GifBuilder& Header(int width, int height, const std::vector<uint8_t>& globalTable = {},
                       const std::string& signature = "GIF89a")
    {
        Text(signature);
        Word(width);
        Word(height);
        uint8_t flags = 0;
        if (!globalTable.empty())
            flags = static_cast<uint8_t>(0x80 | 0x70 | TableSizeBits(globalTable.size() / 3));
        bytes_.push_back(flags);
        bytes_.push_back(0); // background index
        bytes_.push_back(0); // aspect ratio
        Raw(globalTable);
        return *this;
    }
    GifBuilder& Control(int delay, uint8_t flags = 0, uint8_t transparent = 0)
    {
        Raw({0x21, 0xF9, 4, flags});
        Word(delay);
        Raw({transparent, 0});
        return *this;
    }
    GifBuilder& Extension(uint8_t label, const std::vector<std::string>& subBlocks)
    {
        Raw({0x21, label});
        for (const std::string& block : subBlocks) {
            bytes_.push_back(static_cast<uint8_t>(block.size()));
            Text(block);
        }
        bytes_.push_back(0);
        return *this;
    }
    GifBuilder& Comment(const std::vector<std::string>& lines) { return Extension(0xFE, lines); }
    GifBuilder& Loop(int count = 0)
    {
        Raw({0x21, 0xFF, 11});
        Text("NETSCAPE2.0");
        Raw({3, 1});
        Word(count);
        bytes_.push_back(0);
        return *this;
    }
    GifBuilder& PlainText(int left, int top, int width, int height, uint8_t cellWidth, uint8_t cellHeight,
                          uint8_t foreground, uint8_t background, const std::vector<std::string>& lines)
    {
        Raw({0x21, 0x01, 12});
        Word(left);
        Word(top);
        Word(width);
        Word(height);
        Raw({cellWidth, cellHeight, foreground, background});
        for (const std::string& line : lines) {
            bytes_.push_back(static_cast<uint8_t>(line.size()));
            Text(line);
        }
        bytes_.push_back(0);
        return *this;
    }
    // An image whose LZW data is given as it stands.
    GifBuilder& ImageData(int width, int height, uint8_t flags, int codeSize, const std::vector<uint8_t>& lzw,
                          const std::vector<uint8_t>& localTable = {}, int left = 0, int top = 0)
    {
        bytes_.push_back(0x2C);
        Word(left);
        Word(top);
        Word(width);
        Word(height);
        if (!localTable.empty())
            flags = static_cast<uint8_t>(flags | 0x80 | TableSizeBits(localTable.size() / 3));
        bytes_.push_back(flags);
        Raw(localTable);
        bytes_.push_back(static_cast<uint8_t>(codeSize));
        Raw(SubBlocks(lzw));
        return *this;
    }
    GifBuilder& Image(int width, int height, const std::vector<uint8_t>& pixels,
                      const ImageOptions& options = {})
    {
        int codeSize = options.codeSize;
        if (codeSize == 0) {
            uint8_t highest = 0;
            for (uint8_t p : pixels)
                highest = std::max(highest, p);
            codeSize = 2;
            while ((1 << codeSize) <= highest)
                ++codeSize;
        }
        const std::vector<uint8_t> stored =
            options.interlaced ? InterlaceRows(pixels, width, height) : pixels;
        return ImageData(width, height, options.interlaced ? 0x40 : 0, codeSize,
                         LzwEncode(stored, codeSize, options.deferredClear), options.localTable, options.left,
                         options.top);
    }
    GifBuilder& Trailer()
    {
        bytes_.push_back(0x3B);
        return *this;
    }
    GifBuilder& Raw(const std::vector<uint8_t>& bytes)
    {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    GifBuilder& Text(const std::string& text)
    {
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        return *this;
    }
    GifBuilder& Word(int value)
    {
        bytes_.push_back(static_cast<uint8_t>(value & 0xFF));
        bytes_.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
        return *this;
    }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

} // namespace giftest
