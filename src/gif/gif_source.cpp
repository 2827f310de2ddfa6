/*
 * Hands out bytes through a window from next_ to end_, over either the caller's memory or a buffer
 * filled from a stream. The read methods share one pattern: when the window is empty they call
 * Refill, and if that brings nothing, Ended throws. Memory sources have no stream, so for them
 * Refill reports the end at once.
 */
#include "gif/gif_source.h"

#include "platform/errors.h"

#include <algorithm>
#include <cstring>

namespace kodrel {

TGIFSource::TGIFSource(const uint8_t* data, size_t size) : begin_(data), next_(data), end_(data + size) {}

TGIFSource::TGIFSource(TStream& stream, size_t bufferSize)
    : stream_(&stream), bufferSize_(1 + std::max<size_t>(bufferSize, 1))
{
    buffer_.reset(new uint8_t[bufferSize_]);
    // An empty window makes the first read call Refill.
    begin_ = next_ = end_ = buffer_.get();
}

void TGIFSource::Ended()
{
    throw EReadError();
}

bool TGIFSource::Refill()
{
    if (stream_ == nullptr)
        return false;
    // The byte read last and the bytes not yet taken move to the front.
    const uint8_t* keep = next_ > begin_ ? next_ - 1 : next_;
    const auto kept = static_cast<size_t>(end_ - keep);
    uint8_t* const front = buffer_.get();
    std::memmove(front, keep, kept);
    begin_ = front;
    next_ = front + (next_ - keep);
    end_ = front + kept;
    // For a requested size of 4 the buffer holds 5: the first fill keeps 0 bytes and asks for 4,
    // the next keeps 1 and asks for 4 again.
    const size_t room = std::min(bufferSize_ - kept, bufferSize_ - 1);
    const size_t read = stream_->Read(front + kept, room);
    end_ += read;
    return read > 0;
}

uint16_t TGIFSource::ReadWord()
{
    // Read in its own statement because C++ does not fix the order in which the operands of | are
    // evaluated.
    const uint8_t low = ReadByte();
    return static_cast<uint16_t>(low | (ReadByte() << 8));
}

void TGIFSource::ReadBuffer(void* to, size_t count)
{
    auto* out = static_cast<uint8_t*>(to);
    while (count > 0) {
        if (next_ == end_ && !Refill())
            Ended();
        const size_t n = std::min(count, static_cast<size_t>(end_ - next_));
        std::memcpy(out, next_, n);
        out += n;
        next_ += n;
        count -= n;
    }
}

void TGIFSource::Skip(size_t count)
{
    while (count > 0) {
        if (next_ == end_ && !Refill())
            Ended();
        const size_t n = std::min(count, static_cast<size_t>(end_ - next_));
        next_ += n;
        count -= n;
    }
}

void TGIFSource::Unread()
{
    if (next_ == begin_)
        Ended();
    --next_;
}

} // namespace kodrel
