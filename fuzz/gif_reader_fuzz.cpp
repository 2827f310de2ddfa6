// libFuzzer target: the whole GIF reader on arbitrary bytes. Every input must
// end in frames or in one of the reader's errors; the sanitizers watch for
// anything else.
#include "gif/gif_data.h"
#include "platform/errors.h"

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Errors of extensions go to the standard error box: here, nowhere.
    static const bool quiet = (kodrel::SetStandardErrorBox([](const std::string&) {}), true);
    (void)quiet;
    kodrel::TGIFData gif;
    gif.SetFileBytes(std::make_unique<kodrel::TMemoryStream>(std::vector<uint8_t>(data, data + size)));
    // Lower limits keep the run fast; the limit checks themselves stay in play.
    gif.SetPixelLimits(1 << 22, 1 << 24);
    // A text renderer that writes through the canvas the way a real one does.
    gif.SetTextRenderer([](kodrel::TFrameBitmap& bitmap, const kodrel::TPlainTextDrawing& drawing) {
        if (bitmap.Empty())
            return;
        uint8_t* pixels = bitmap.BeginWrite();
        pixels[0] = bitmap.NearestIndex(drawing.fontColor);
    });
    try {
        const int count = gif.FrameCount();
        for (int i = 0; i < count; ++i) {
            const kodrel::TFrameBitmap& bitmap = gif.FrameBitmap(i);
            if (bitmap.Pixels().size() !=
                static_cast<size_t>(bitmap.Width()) * static_cast<size_t>(bitmap.Height()))
                std::abort();
            const int time = gif.FrameDelay(i);
            if (time < 0 || time > 30)
                std::abort();
        }
    } catch (const std::exception&) {
        // One of the reader's errors: an expected end for bad input.
    }
    return 0;
}
