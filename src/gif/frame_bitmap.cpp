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

namespace {
std::unique_ptr<uint8_t[]> TakePixels(int width, int height)
{
    return std::make_unique_for_overwrite<uint8_t[]>(
        static_cast<size_t>(width) * static_cast<size_t>(height) + TFrameBitmap::WriteSlack);
}
} // namespace

TFrameBitmap::TFrameBitmap() : pixels_(TakePixels(0, 0)) {}

void TFrameBitmap::Resize(int width, int height)
{
    Changing();
    std::unique_ptr<uint8_t[]> resized = TakePixels(width, height);
    const auto newWidth = static_cast<size_t>(width);
    const size_t keepColumns = static_cast<size_t>(std::min(width, width_));
    for (int y = 0; y < height; ++y) {
        uint8_t* row = resized.get() + static_cast<size_t>(y) * newWidth;
        const size_t kept = y < height_ ? keepColumns : 0;
        if (kept > 0)
            std::memcpy(row, pixels_.get() + static_cast<size_t>(y) * static_cast<size_t>(width_), kept);
        std::memset(row + kept, 0, newWidth - kept);
    }
    pixels_ = std::move(resized);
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

void TFrameBitmap::SetSizeForOverwrite(int width, int height)
{
    Changing();
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (static_cast<size_t>(width) * static_cast<size_t>(height) != PixelCount())
        pixels_ = TakePixels(width, height);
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
    for (size_t i = 0; i < palette.size() && i < 256; ++i) {
        int distance = 0;
        for (int shift = 0; shift <= 16; shift += 8) {
            const int a = static_cast<int>((palette[i] >> shift) & 0xFF);
            const int b = static_cast<int>((color >> shift) & 0xFF);
            distance += (a - b) * (a - b);
        }
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<int>(i);
        }
    }
    return static_cast<uint8_t>(best);
}

uint8_t* TFrameBitmap::BeginWrite()
{
    Changing();
    return pixels_.get();
}

} // namespace kodrel
