// The memory that frames take their pixels from: what is taken, where it
// ends, what a picture leaves resident, and bitmaps on it.
#include "gif/frame_bitmap.h"
#include "gif/pixel_arena.h"

#include <cstring>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

using namespace kodrel;

namespace {

constexpr size_t block = TPixelArena::BlockBytes;

// How many of the pages from `at` for `bytes` bytes are resident.
size_t ResidentPages(const uint8_t* at, size_t bytes)
{
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<uintptr_t>(at) / page * page;
    const size_t pages = (reinterpret_cast<uintptr_t>(at) + bytes - start + page - 1) / page;
    std::vector<unsigned char> flags(pages);
    EXPECT_EQ(mincore(reinterpret_cast<void*>(start), pages * page, flags.data()), 0);
    size_t resident = 0;
    for (unsigned char flag : flags)
        resident += flag & 1;
    return resident;
}

TEST(PixelArena, TakesDisjointAlignedMemoryUntilFull)
{
    auto arena = TPixelArena::Make(3 * block);
    ASSERT_TRUE(arena);
    // Sizes that end inside a block, fill blocks, and run over block edges.
    const size_t sizes[] = {17, 1, 480000 + 16, block, block + 4096 + 5, 100};
    std::vector<std::pair<uint8_t*, size_t>> taken;
    for (size_t i = 0; i < std::size(sizes); ++i) {
        uint8_t* memory = arena->Take(sizes[i]);
        ASSERT_NE(memory, nullptr) << "take " << i;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(memory) % 16, 0u) << "take " << i;
        std::memset(memory, static_cast<int>(i + 1), sizes[i]);
        taken.emplace_back(memory, sizes[i]);
    }
    // Each kept what was written into it: no two overlap.
    for (size_t i = 0; i < taken.size(); ++i) {
        const auto [memory, size] = taken[i];
        for (const size_t at : {size_t{0}, size / 2, size - 1})
            EXPECT_EQ(memory[at], i + 1) << "take " << i << " at " << at;
    }
    // What is left can be taken to the last byte, and nothing after it.
    const size_t left = 3 * block - arena->Taken();
    EXPECT_EQ(arena->Take(left + 1), nullptr);
    uint8_t* last = arena->Take(left);
    ASSERT_NE(last, nullptr);
    last[left - 1] = 7;
    EXPECT_EQ(arena->Take(1), nullptr);
}

TEST(PixelArena, PictureLeavesLittleMoreResidentThanItsPixels)
{
    // What of the block where a picture ends is in memory beyond the
    // picture's own pages. A small file's frame, a picture that reaches 1 MB
    // into its third block, and a 4096 x 5632 picture that fills 11 blocks and
    // reaches into the next with only its writers' slack leave the rest of
    // that block out of memory: no 2 MB page for a block the file may never
    // fill. A 1920 x 1080 picture (23 KB short of a block) and a 3000 x 2000
    // one (285 KB short of its third) may take the whole block, a tenth of
    // their pixels at most; whether they do is the system's choice.
    struct Case {
        size_t bytes;
        bool restMayBeIn;
    };
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    for (const Case c :
         {Case{75000, false}, Case{2 * block + block / 2, false}, Case{4096 * 5632 + 16, false},
          Case{1920 * 1080 + 16, true}, Case{3000 * 2000 + 16, true}}) {
        SCOPED_TRACE(c.bytes);
        auto arena = TPixelArena::Make(64 * block);
        ASSERT_TRUE(arena);
        uint8_t* pixels = arena->Take(c.bytes);
        ASSERT_NE(pixels, nullptr);
        // Its own pages are all in, brought before anything is written.
        EXPECT_EQ(ResidentPages(pixels, c.bytes), (c.bytes + page - 1) / page);
        std::memset(pixels, 1, c.bytes);
        const uint8_t* blockEnd = pixels + (c.bytes + block - 1) / block * block;
        const uint8_t* after = pixels + (c.bytes + page - 1) / page * page;
        const size_t restIn = ResidentPages(after, static_cast<size_t>(blockEnd - after)) * page;
        EXPECT_LE(restIn, c.restMayBeIn ? c.bytes / 10 : 0);
    }
}

TEST(PixelArena, BitmapsOnTheArena)
{
    auto arena = TPixelArena::Make(block);
    ASSERT_TRUE(arena);
    TFrameBitmap bitmap;
    bitmap.SetSizeForOverwrite(3, 2, arena);
    uint8_t* pixels = bitmap.BeginWrite();
    for (uint8_t i = 0; i < 6; ++i)
        pixels[i] = static_cast<uint8_t>(i + 1);
    EXPECT_EQ(arena->Taken(), 32u); // 6 pixels and the writers' slack

    // A resized bitmap keeps its pixels in memory of its own.
    TFrameBitmap wider;
    wider.SetSizeForOverwrite(3, 2, arena);
    std::memcpy(wider.BeginWrite(), pixels, 6);
    wider.SetWidth(4);
    EXPECT_EQ(std::vector<uint8_t>(wider.Pixels().begin(), wider.Pixels().end()),
              (std::vector<uint8_t>{1, 2, 3, 0, 4, 5, 6, 0}));

    // The bitmaps keep the arena: their pixels outlive every other reference.
    arena.reset();
    EXPECT_EQ(std::vector<uint8_t>(bitmap.Pixels().begin(), bitmap.Pixels().end()),
              (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));

    // Without room in the arena the memory comes from the heap.
    auto full = TPixelArena::Make(block);
    ASSERT_TRUE(full);
    ASSERT_NE(full->Take(block), nullptr);
    TFrameBitmap heap;
    heap.SetSizeForOverwrite(100, 100, full);
    std::memset(heap.BeginWrite(), 9, 100 * 100);
    EXPECT_EQ(heap.Pixels()[9999], 9);
}

} // namespace
