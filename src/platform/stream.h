// Byte streams of the GIF subsystem and the picture system: an abstract
// stream and an in-memory one. A full read that finds fewer bytes than it
// asks for fails with "Stream read error".
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kodrel {

class TStream {
public:
    virtual ~TStream() = default;

    // Reads up to count bytes; returns how many were read.
    virtual size_t Read(void* buffer, size_t count) = 0;
    virtual void Write(const void* buffer, size_t count) = 0;
    virtual int64_t Position() const = 0;
    // Any position from 0 on is allowed, also one past the end.
    virtual void SetPosition(int64_t position) = 0;
    virtual int64_t Size() const = 0;

    // Reads exactly count bytes or fails with EReadError.
    void ReadBuffer(void* buffer, size_t count);
    void WriteBuffer(const void* buffer, size_t count) { Write(buffer, count); }
    uint8_t ReadByte();
    uint16_t ReadWord(); // little-endian
    int32_t ReadInt32(); // little-endian
    void WriteInt32(int32_t value);
    // Copies count bytes from source at its position to this stream.
    void CopyFrom(TStream& source, size_t count);
};

class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    size_t Read(void* buffer, size_t count) override;
    void Write(const void* buffer, size_t count) override;
    int64_t Position() const override { return static_cast<int64_t>(position_); }
    void SetPosition(int64_t position) override;
    int64_t Size() const override { return static_cast<int64_t>(bytes_.size()); }

    void Clear();
    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    const uint8_t* Data() const { return bytes_.data(); }
    // The bytes from the position to the end, without copying.
    size_t Remaining() const { return position_ < bytes_.size() ? bytes_.size() - position_ : 0; }
    // Moves the position forward by count bytes (it may end past the data).
    void Skip(size_t count) { position_ += count; }

private:
    std::vector<uint8_t> bytes_;
    size_t position_ = 0;
};

} // namespace kodrel
