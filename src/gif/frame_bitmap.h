// The bitmap of one GIF frame: palette indices, one byte a pixel, row by row,
// and the palette those indices refer to. A new or resized bitmap holds
// index 0 everywhere. Every change first goes through the change handler, so
// a frame can make its finished bitmap read-only by pointing the handler at
// a function that fails; the bitmap is then left as it was.
#pragma once

#include <cstdint>
#include <functional>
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
    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Empty() const { return width_ == 0 || height_ == 0; }

    void SetWidth(int width);
    void SetHeight(int height);

    // The palette the indices refer to; empty means the default palette.
    const std::vector<TColor>& Palette() const { return palette_; }
    void SetPalette(std::vector<TColor> palette);
    // The palette that drawing uses: the own one, or the default one (a grey
    // ramp from black to white over 256 entries).
    std::vector<TColor> EffectivePalette() const;
    // The index of the palette entry nearest to a colour (the first of equals).
    uint8_t NearestIndex(TColor color) const;

    const std::vector<uint8_t>& Pixels() const { return pixels_; }
    // Write access to all pixels at once; counts as one change.
    uint8_t* BeginWrite();

    using ChangeHandler = std::function<void()>;
    void SetOnChange(ChangeHandler handler) { onChange_ = std::move(handler); }

private:
    void Changing();
    void Resize(int width, int height);

    int width_ = 0;
    int height_ = 0;
    std::vector<uint8_t> pixels_;
    std::vector<TColor> palette_;
    ChangeHandler onChange_;
};

} // namespace kodrel
