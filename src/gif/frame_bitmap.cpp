/*
 * Holds a picture of one byte per pixel, rows packed without padding, in a block taken from a
 * shared arena or from the heap. Resizing, setting the palette and asking for write access run the
 * change callback first, while the old state is still in place. A plain resize keeps the
 * overlapping top left part, whereas sizing for overwrite leaves the pixel values unspecified.
 */
#include "gif/frame_bitmap.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kodrel {

void TFrameBitmap::Changing()
{
    if (onChange_)
        onChange_();
}

TFrameBitmap::TFrameBitmap()
{
    TakePixels(0, 0, nullptr);
}

void TFrameBitmap::TakePixels(int width, int height, const std::shared_ptr<TPixelArena>& arena)
{
    // Both sizes must be non-negative here, as a negative one would convert to a huge size_t; the
    // callers clamp them.
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) + WriteSlack;
    uint8_t* pixels = arena ? arena->Take(bytes) : nullptr;
    if (pixels != nullptr) {
        heap_.reset();
        // Sharing ownership keeps the arena alive while pixels_ points into it.
        arena_ = arena;
    } else {
        heap_ = std::make_unique_for_overwrite<uint8_t[]>(bytes);
        pixels = heap_.get();
        arena_.reset();
    }
    pixels_ = pixels;
}

void TFrameBitmap::Resize(int width, int height)
{
    Changing();
    // The old pixels stay while the new ones are filled.
    std::unique_ptr<uint8_t[]> oldHeap = std::move(heap_);
    std::shared_ptr<TPixelArena> oldArena = std::move(arena_);
    const uint8_t* const old = pixels_;
    TakePixels(width, height, nullptr);
    const auto newWidth = static_cast<size_t>(width);
    const size_t keepColumns = static_cast<size_t>(std::min(width, width_));
    // Going from 4x2 to 3x3, rows 0 and 1 keep three bytes each and row 2 becomes three zeros.
    for (int y = 0; y < height; ++y) {
        uint8_t* row = pixels_ + static_cast<size_t>(y) * newWidth;
        const size_t kept = y < height_ ? keepColumns : 0;
        if (kept > 0)
            std::memcpy(row, old + static_cast<size_t>(y) * static_cast<size_t>(width_), kept);
        std::memset(row + kept, 0, newWidth - kept);
    }
    // Set last, because the loop needs the old width as the source stride and the old height as
    // its limit.
    width_ = width;
    height_ = height;
}

void TFrameBitmap::SetWidth(int width)
{
    Resize(std::max(width, 0), height_);
}

void TFrameBitmap::SetHeight(int height)
{
    Resize(width_, std::max(height, 0));
}

void TFrameBitmap::SetSizeForOverwrite(int width, int height, const std::shared_ptr<TPixelArena>& arena)
{
    Changing();
    width = std::max(width, 0);
    height = std::max(height, 0);
    // Without an arena an equal pixel count reuses the block, so 4x6 to 6x4 allocates nothing.
    if (static_cast<size_t>(width) * static_cast<size_t>(height) != PixelCount() || arena)
        TakePixels(width, height, arena);
    width_ = width;
    height_ = height;
}

void TFrameBitmap::SetPalette(std::vector<TColor> palette)
{
    Changing();
    palette_ = std::move(palette);
}

std::vector<TColor> TFrameBitmap::EffectivePalette() const
{
    if (!palette_.empty())
        return palette_;
    std::vector<TColor> grey(256);
    for (int i = 0; i < 256; ++i)
        grey[static_cast<size_t>(i)] =
            MakeColor(static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i));
    return grey;
}

uint8_t TFrameBitmap::NearestIndex(TColor color) const
{
    const std::vector<TColor> palette = EffectivePalette();
    int best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    // The result must fit a byte, so entries past 256 are ignored.
    for (size_t i = 0; i < palette.size() && i < 256; ++i) {
        int distance = 0;
        for (int shift = 0; shift <= 16; shift += 8) {
            const int a = static_cast<int>((palette[i] >> shift) & 0xFF);
            const int b = static_cast<int>((color >> shift) & 0xFF);
            distance += (a - b) * (a - b);
        }
        // A tie keeps the lowest index. With the grey ramp, channels 10, 10, 13 give index 11:
        // 1+1+4=6, against 9 for index 10 or 12.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<int>(i);
        }
    }
    return static_cast<uint8_t>(best);
}

uint8_t* TFrameBitmap::BeginWrite()
{
    // Runs once per call, not per byte written through the pointer.
    Changing();
    return pixels_;
}

} // namespace kodrel
