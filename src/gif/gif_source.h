// TGIFSource: the bytes of a GIF file as the reader takes them, front to
// back: either bytes already in memory, read where they stand, or a stream
// read through a buffer of bounded size, so that a large file never has to
// be in memory as a whole.
//
// Reads that find the data ended fail with "Stream read error". The byte read
// last can always be stepped back over (the reader reads a block's first byte
// and the frame then starts from it), also at the end of the data.
#pragma once

#include "platform/stream.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kodrel {

class TGIFSource {
public:
    static constexpr size_t DefaultBufferSize = size_t{64} * 1024;

    // size bytes at data, which must outlive the source; nothing is copied.
    TGIFSource(const uint8_t* data, size_t size);
    // The stream from its position on, read bufferSize bytes at most at a
    // time (at least 1).
    explicit TGIFSource(TStream& stream, size_t bufferSize = DefaultBufferSize);
    TGIFSource(const TGIFSource&) = delete;
    TGIFSource& operator=(const TGIFSource&) = delete;

    uint8_t ReadByte()
    {
        if (next_ == end_ && !Refill())
            Ended();
        return *next_++;
    }
    uint16_t ReadWord(); // little-endian
    void ReadBuffer(void* to, size_t count);
    void Skip(size_t count);
    // No byte is left to read.
    bool AtEnd() { return next_ == end_ && !Refill(); }
    // Steps back over the byte read last.
    void Unread();

    // The bytes at hand and not yet taken, for a reader that takes them in
    // place: it takes them up to some point with Take and asks for more
    // with Refill once it has taken all of them.
    const uint8_t* Next() const { return next_; }
    const uint8_t* End() const { return end_; }
    void Take(const uint8_t* to) { next_ = to; }
    // Once the bytes at hand are all taken, brings the next bytes of the
    // stream; false when there are none (always for bytes in memory). The
    // byte read last is kept, for Unread.
    bool Refill();

private:
    [[noreturn]] static void Ended();

    TStream* stream_ = nullptr;
    // Taken without clearing: only the pages that bytes are read into are
    // touched, so a small file costs no more than its size.
    std::unique_ptr<uint8_t[]> buffer_;
    size_t bufferSize_ = 0;          // one byte more than the stream is asked for at most
    const uint8_t* begin_ = nullptr; // the first byte that may be stepped back to
    const uint8_t* next_ = nullptr;
    const uint8_t* end_ = nullptr;
};

} // namespace kodrel
