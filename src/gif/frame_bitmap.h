// The bitmap of one GIF frame: palette indices, one byte a pixel, row by row,
// and the palette those indices refer to. A new or resized bitmap holds
// index 0 everywhere, except after SetSizeForOverwrite, whose writer fills
// every pixel itself. Every change first goes through the change handler, so
// a frame can make its finished bitmap read-only by pointing the handler at
// a function that fails; the bitmap is then left as it was.
#pragma once

#include "gif/pixel_arena.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace kodrel {

// A colour as 0xAARRGGBB with alpha 0xFF.
using TColor = uint32_t;
constexpr TColor MakeColor(uint8_t red, uint8_t green, uint8_t blue)
{
    return 0xFF000000u | (static_cast<uint32_t>(red) << 16) | (static_cast<uint32_t>(green) << 8) | blue;
}

class TFrameBitmap {
public:
    // Bytes past the last pixel that a writer may store to; they are never
    // part of the bitmap. The decoder writes strings with wide stores that
    // may run past a string's end.
    static constexpr size_t WriteSlack = 16;

    TFrameBitmap();

    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Empty() const { return width_ == 0 || height_ == 0; }

    // Keep the pixels that stay inside and set the new ones to 0.
    void SetWidth(int width);
    void SetHeight(int height);
    // Takes memory for a new size without setting it: the caller writes every
    // pixel before the bitmap is read. Counts as one change. With an arena
    // the memory comes from there while it has room (the bitmap then keeps
    // the arena), otherwise from the heap.
    void SetSizeForOverwrite(int width, int height, const std::shared_ptr<TPixelArena>& arena = nullptr);

    // The palette the indices refer to; empty means the default palette.
    const std::vector<TColor>& Palette() const { return palette_; }
    void SetPalette(std::vector<TColor> palette);
    // The palette that drawing uses: the own one, or the default one (a grey
    // ramp from black to white over 256 entries).
    std::vector<TColor> EffectivePalette() const;
    // The index of the palette entry nearest to a colour (the first of equals).
    uint8_t NearestIndex(TColor color) const;

    std::span<const uint8_t> Pixels() const { return {pixels_, PixelCount()}; }
    // Write access to all pixels at once, with WriteSlack bytes of room past
    // the last one; counts as one change.
    uint8_t* BeginWrite();

    using ChangeHandler = std::function<void()>;
    void SetOnChange(ChangeHandler handler) { onChange_ = std::move(handler); }

private:
    void Changing();
    void Resize(int width, int height);
    // Memory for a size, not cleared, from the arena when it has room.
    void TakePixels(int width, int height, const std::shared_ptr<TPixelArena>& arena);
    size_t PixelCount() const { return static_cast<size_t>(width_) * static_cast<size_t>(height_); }

    int width_ = 0;
    int height_ = 0;
    // PixelCount() + WriteSlack bytes, never null; not cleared when taken,
    // since decoding overwrites every pixel. In heap_, or in arena_.
    uint8_t* pixels_ = nullptr;
    std::unique_ptr<uint8_t[]> heap_;
    std::shared_ptr<TPixelArena> arena_;
    std::vector<TColor> palette_;
    ChangeHandler onChange_;
};

} // namespace kodrel
