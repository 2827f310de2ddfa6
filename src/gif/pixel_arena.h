// TPixelArena: the memory that the frames of one GIF file take their pixels
// from, one run of address space instead of one allocation a frame.
//
// Fresh memory is what loading a large picture or a long animation costs most:
// taken page by page, every 4 KB page is one trap into the kernel when the
// decoder first writes it (on a virtual machine 5 to 15 µs each: tens of
// milliseconds for 30 MB of frames). The arena instead
//   - asks for 2 MB pages (MADV_HUGEPAGE) for every 2 MB block that the
//     frames fill, so one trap brings 512 pages' worth;
//   - brings each frame's pages in with one call before the decoder writes
//     them (MADV_POPULATE_WRITE), rather than a trap a page.
// The block where a frame ends takes a 2 MB page too when the part of it that
// would stay unused, should no frame follow, is at most a tenth of what the
// frames hold with this one (and the frame reaches at least 64 KB into it):
// a 1920 x 1080 picture, 23 KB short of a block, takes one 2 MB page, and a
// file never takes more than a tenth beyond its pixels. Otherwise that block
// keeps 4 KB pages, brought in a frame at a time, so that a small picture or
// the first frames of an animation of small frames cost no more resident
// memory than their pixels.
//
// Memory is taken front to back and never given back before the arena goes:
// frames are never freed one by one. Each bitmap that took memory here holds
// a reference to the arena, so the memory outlives the file's data as long as
// any of its bitmaps does. Where the system refuses the address space, Take
// returns null and the caller takes ordinary memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kodrel {

class TPixelArena {
public:
    static constexpr size_t BlockBytes = size_t{2} * 1024 * 1024;

    // An arena of up to capacity bytes; null when no address space is to be had.
    static std::shared_ptr<TPixelArena> Make(size_t capacity);
    TPixelArena(const TPixelArena&) = delete;
    TPixelArena& operator=(const TPixelArena&) = delete;
    ~TPixelArena();

    // bytes of memory aligned to 16 bytes, its pages brought in; null when the
    // arena has no room left for them.
    uint8_t* Take(size_t bytes);

    // Bytes taken so far, as Take rounds them.
    size_t Taken() const { return top_; }

private:
    TPixelArena(uint8_t* base, size_t capacity, void* mapping, size_t mappingBytes);

    uint8_t* base_; // aligned to BlockBytes
    size_t capacity_;
    void* mapping_; // what was mapped, base_ within it
    size_t mappingBytes_;
    size_t top_ = 0;       // the first byte not yet taken
    size_t decided_ = 0;   // the blocks before it have their page size set
    size_t populated_ = 0; // the pages before it are brought in
};

} // namespace kodrel
