// TDecoder: the LZW decompression of one GIF image into its frame bitmap.
//
// Codes are packed least-significant bit first and start one bit wider than
// the minimum code size (2 to 9); they widen when the next table entry reaches
// 512, 1024 and 2048 (for code size 8) up to 12 bits. Once the table holds
// 4096 codes, further codes are read at 12 bits and make no entry until a
// Clear code comes (a "deferred clear").
//
// The decoder never walks a string backwards through a stack: every table
// entry keeps its string's length, its first byte and where its string was
// last written in the output, so a string is copied straight from earlier
// output. Pixels are written straight into the bitmap's memory, once each;
// codes come from a 64-bit bit buffer refilled eight bytes at a time.
// Interlaced images are decoded in data order and their rows then moved to
// their interlaced places within the same memory.
//
// Pixels past the bitmap's last row are dropped. When the data runs out
// before the End code, decoding ends with the pixels placed so far; it never
// reads past the data.
#pragma once

#include "gif/frame_bitmap.h"
#include "gif/gif_source.h"
#include "platform/stream.h"

#include <cstdint>
#include <vector>

namespace kodrel {

class TDecoder {
public:
    // Both fail with "Invalid LZW Code Size: %d" when codeSize is outside 2
    // to 9. The data, which must outlive the decoder, is either the bytes of
    // the image's data sub-blocks joined in a stream, or the sub-blocks as
    // they stand in the file (length bytes included, up to and with the
    // length byte of 0), which spares a copy of the compressed data.
    TDecoder(uint8_t codeSize, TMemoryStream& stream);
    TDecoder(uint8_t codeSize, const uint8_t* subBlocks, size_t size);
    // The sub-blocks from the source's position on, taken in place as the
    // source brings them. Decode leaves the source after the image data:
    // what follows the End code up to the length byte of 0 is passed over,
    // and data that ends before that byte fails with "Stream read error"
    // (rather than "Invalid stream format").
    TDecoder(uint8_t codeSize, TGIFSource& source);

    // Decodes the whole stream into the bitmap, whose width, height and
    // palette the caller has set. Writes every pixel: those the data never
    // reaches become 0, so the bitmap's earlier content does not matter.
    // Returns at the End code (or at the end of the data); fails with
    // "Invalid stream format", after placing the pixels decoded so far.
    void Decode(TFrameBitmap& bitmap, bool interlaced);

    int CodeSize() const { return codeSize_; }
    int ClearCode() const { return clearCode_; }
    int EndCode() const { return endCode_; }

    // The row of an interlaced image that receives the sequence-th row of
    // pixels in the data (passes from rows 0, 4, 2 and 1 by steps of 8, 8, 4
    // and 2), for an image of the given height.
    static int InterlacedRow(int sequence, int height);

private:
    TDecoder(uint8_t codeSize, const uint8_t* data, size_t size, bool subBlocks, TGIFSource* source);

    int codeSize_;
    int clearCode_;
    int endCode_;
    const uint8_t* data_;
    size_t size_;
    bool subBlocks_;
    TGIFSource* source_;
};

} // namespace kodrel
