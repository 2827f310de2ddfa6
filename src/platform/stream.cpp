/*
 * Builds exact-length reads, little-endian numbers and chunked copying on the virtual Read and
 * Write, then implements those two over a growing byte vector. In the memory stream reading and
 * writing share one position, so a caller that writes and wants to read the bytes back must move
 * the position first.
 */
#include "platform/stream.h"

#include "platform/errors.h"

#include <algorithm>
#include <cstring>

namespace kodrel {

void TStream::ReadBuffer(void* buffer, size_t count)
{
    // The position is not put back on failure: the bytes a short read did deliver stay consumed.
    if (count != 0 && Read(buffer, count) != count)
        throw EReadError();
}

uint8_t TStream::ReadByte()
{
    uint8_t value = 0;
    ReadBuffer(&value, 1);
    return value;
}

uint16_t TStream::ReadWord()
{
    uint8_t bytes[2] = {};
    ReadBuffer(bytes, 2);
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

int32_t TStream::ReadInt32()
{
    uint8_t bytes[4] = {};
    ReadBuffer(bytes, 4);
    // Assembled unsigned, since shifting a byte into the sign bit of an int is unsafe ground; FF
    // FF FF FF becomes -1 in the cast.
    const uint32_t value = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    return static_cast<int32_t>(value);
}

void TStream::WriteInt32(int32_t value)
{
    const auto bits = static_cast<uint32_t>(value);
    const uint8_t bytes[4] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                              static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
    Write(bytes, 4);
}

void TStream::CopyFrom(TStream& source, size_t count)
{
    // Copying 150,000 bytes takes chunks of 65,536, 65,536 and 18,928. If the source runs out, the
    // chunks before stay written.
    std::vector<uint8_t> buffer(std::min<size_t>(count, size_t{64} * 1024));
    while (count > 0) {
        const size_t chunk = std::min(count, buffer.size());
        source.ReadBuffer(buffer.data(), chunk);
        Write(buffer.data(), chunk);
        count -= chunk;
    }
}

size_t TMemoryStream::Read(void* buffer, size_t count)
{
    const size_t n = std::min(count, Remaining());
    if (n > 0) {
        std::memcpy(buffer, bytes_.data() + position_, n);
        position_ += n;
    }
    return n;
}

void TMemoryStream::Write(const void* buffer, size_t count)
{
    if (count == 0)
        return;
    // After a move past the end, resize fills the gap with zeros: 4 bytes, position 6 and 2 new
    // bytes give 8.
    if (position_ + count > bytes_.size())
        bytes_.resize(position_ + count);
    std::memcpy(bytes_.data() + position_, buffer, count);
    position_ += count;
}

void TMemoryStream::SetPosition(int64_t position)
{
    position_ = position < 0 ? 0 : static_cast<size_t>(position);
}

void TMemoryStream::Clear()
{
    bytes_.clear();
    position_ = 0;
}

} // namespace kodrel
