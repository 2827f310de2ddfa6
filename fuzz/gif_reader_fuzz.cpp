// libFuzzer target: the whole GIF reader on arbitrary bytes. Every input must
// end in frames or in one of the reader's errors, and the same bytes read
// from a stream through a small buffer must give the same frames and error;
// the sanitizers watch for anything else.
#include "gif/gif_data.h"
#include "platform/errors.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace {

// Hands out the input in pieces of a size that the input itself picks.
class PieceStream : public kodrel::TStream {
public:
    PieceStream(const uint8_t* data, size_t size, size_t piece) : data_(data), size_(size), piece_(piece) {}
    size_t Read(void* buffer, size_t count) override
    {
        const size_t n = std::min({count, piece_, size_ - position_});
        std::memcpy(buffer, data_ + position_, n);
        position_ += n;
        return n;
    }
    void Write(const void*, size_t) override { std::abort(); }
    int64_t Position() const override { return static_cast<int64_t>(position_); }
    void SetPosition(int64_t) override { std::abort(); }
    int64_t Size() const override { return static_cast<int64_t>(size_); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t piece_;
    size_t position_ = 0;
};

void Prepare(kodrel::TGIFData& gif)
{
    // Lower limits keep the run fast; the limit checks themselves stay in play.
    gif.SetLimits(1 << 22, 1 << 24);
    // A text renderer that writes through the canvas the way a real one does.
    gif.SetTextRenderer([](kodrel::TFrameBitmap& bitmap, const kodrel::TPlainTextDrawing& drawing) {
        if (bitmap.Empty())
            return;
        uint8_t* pixels = bitmap.BeginWrite();
        pixels[0] = bitmap.NearestIndex(drawing.fontColor);
    });
}

// The error of a parse, or "" for none.
template <class Parse> std::string ErrorOf(Parse parse)
{
    try {
        parse();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Errors of extensions go to the standard error box: here, nowhere.
    static const bool quiet = (kodrel::SetStandardErrorBox([](const std::string&) {}), true);
    (void)quiet;
    kodrel::TGIFData gif;
    gif.SetFileBytes(std::make_unique<kodrel::TMemoryStream>(std::vector<uint8_t>(data, data + size)));
    Prepare(gif);
    const std::string error = ErrorOf([&] { gif.FrameCount(); });

    // Buffer and piece sizes from the input's last bytes, so that refills
    // fall everywhere.
    const size_t buffer = size > 0 ? 1 + data[size - 1] % 64 : 1;
    const size_t piece = size > 1 ? 1 + data[size - 2] : 1;
    PieceStream stream(data, size, piece);
    kodrel::TGIFData streamed;
    Prepare(streamed);
    if (ErrorOf([&] { streamed.LoadFromStream(stream, buffer); }) != error)
        std::abort();
    if (!gif.Parsed())
        return 0;
    const int count = gif.FrameCount();
    if (streamed.FrameCount() != count)
        std::abort();
    for (int i = 0; i < count; ++i) {
        const kodrel::TFrameBitmap& bitmap = gif.FrameBitmap(i);
        const auto pixels = bitmap.Pixels();
        if (pixels.size() != static_cast<size_t>(bitmap.Width()) * static_cast<size_t>(bitmap.Height()))
            std::abort();
        const int time = gif.FrameDelay(i);
        if (time < 0 || time > 30)
            std::abort();
        const auto other = streamed.FrameBitmap(i).Pixels();
        if (streamed.FrameDelay(i) != time || streamed.FrameBitmap(i).Width() != bitmap.Width() ||
            !std::equal(pixels.begin(), pixels.end(), other.begin(), other.end()))
            std::abort();
    }
    return 0;
}
