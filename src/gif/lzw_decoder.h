// TDecoder: the LZW decompression of one GIF image into its frame bitmap.
//
// Codes are packed least-significant bit first and start one bit wider than
// the minimum code size (2 to 9); they widen when the next table entry reaches
// 512, 1024 and 2048 (for code size 8) up to 12 bits. Once the table holds
// 4096 codes, the very next code must be the Clear code.
//
// The decoder never walks a string backwards through a stack: every table
// entry keeps its string's length, its first byte and where its string was
// last written in the output, so a string is copied straight from earlier
// output into the frame's index buffer. Codes come from a 64-bit bit buffer
// refilled eight bytes at a time. Interlaced images are decoded into a
// linear buffer whose rows are then moved to their interlaced places.
//
// Pixels past the bitmap's last row are dropped. When the data runs out
// before the End code, decoding ends with the pixels placed so far; it never
// reads past the data.
#pragma once

#include "gif/frame_bitmap.h"
#include "platform/stream.h"

#include <cstdint>
#include <vector>

namespace kodrel {

class TDecoder {
public:
    // Fails with "Invalid LZW Code Size: %d" when codeSize is outside 2 to 9.
    TDecoder(uint8_t codeSize, TMemoryStream& stream);

    // Decodes the whole stream into the bitmap, whose width, height and
    // palette the caller has set. Returns at the End code (or at the end of
    // the data); fails with "Invalid stream format" or "Code size overflow".
    // A workspace, when given, is the decoder's working buffer and may be
    // handed to the next decoder, which saves memory traffic between frames.
    void Decode(TFrameBitmap& bitmap, bool interlaced, std::vector<uint8_t>* workspace = nullptr);

    int CodeSize() const { return codeSize_; }
    int ClearCode() const { return clearCode_; }
    int EndCode() const { return endCode_; }

    // The row of an interlaced image that receives the sequence-th row of
    // pixels in the data (passes from rows 0, 4, 2 and 1 by steps of 8, 8, 4
    // and 2), for an image of the given height.
    static int InterlacedRow(int sequence, int height);

private:
    int codeSize_;
    int clearCode_;
    int endCode_;
    int highestLiteral_;
    TMemoryStream& stream_;
};

} // namespace kodrel
