#include "gif/pixel_arena.h"

#include <algorithm>
#if defined(__unix__)
#include <sys/mman.h>
#include <unistd.h>
#endif

// Under AddressSanitizer the bytes after each piece taken are poisoned (up to
// the next piece, or a guard of a page), so that a write past a frame's
// memory is caught as it would be on the heap.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KODREL_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KODREL_ASAN 1
#endif
#ifdef KODREL_ASAN
#include <sanitizer/asan_interface.h>
#define KODREL_POISON(at, bytes) ASAN_POISON_MEMORY_REGION(at, bytes)
#define KODREL_UNPOISON(at, bytes) ASAN_UNPOISON_MEMORY_REGION(at, bytes)
#else
#define KODREL_POISON(at, bytes) ((void)(at), (void)(bytes))
#define KODREL_UNPOISON(at, bytes) ((void)(at), (void)(bytes))
#endif

#if defined(__unix__) && !defined(MADV_POPULATE_WRITE)
#define MADV_POPULATE_WRITE 23 // Linux 5.14; older kernels refuse it and pages come by traps
#endif

namespace kodrel {

namespace {

// What a piece must take of the block where it ends for that block to be
// given a 2 MB page, and the largest part of the arena's memory taken so far
// that the rest of that block may be.
constexpr size_t smallestShare = size_t{64} * 1024;
constexpr size_t largestUnusedPart = 10; // a tenth

// What is poisoned past a piece under AddressSanitizer.
[[maybe_unused]] constexpr size_t guardBytes = 4096;

size_t RoundUp(size_t value, size_t unit)
{
    return (value + unit - 1) / unit * unit;
}

// The system's side: address space reserved without memory behind it, the
// page size of a stretch, and pages brought in ahead of their first write.
// Where the system offers none of it (no POSIX memory mapping) no address
// space is reserved, and frames take ordinary memory.
#if defined(__unix__)
size_t PageBytes()
{
    static const size_t bytes = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return bytes;
}
void* Reserve(size_t bytes)
{
    void* mapping =
        mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return mapping == MAP_FAILED ? nullptr : mapping;
}
void Unreserve(void* mapping, size_t bytes)
{
    munmap(mapping, bytes);
}
void UseLargePages(uint8_t* at, size_t bytes, bool large)
{
    madvise(at, bytes, large ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
}
void BringIn(uint8_t* at, size_t bytes)
{
    madvise(at, bytes, MADV_POPULATE_WRITE);
}
#else
size_t PageBytes()
{
    return 4096;
}
void* Reserve(size_t)
{
    return nullptr;
}
void Unreserve(void*, size_t) {}
void UseLargePages(uint8_t*, size_t, bool) {}
void BringIn(uint8_t*, size_t) {}
#endif

} // namespace

std::shared_ptr<TPixelArena> TPixelArena::Make(size_t capacity)
{
    capacity = RoundUp(std::max<size_t>(capacity, 1), BlockBytes);
    // One block more than asked, so that the arena can start on a block.
    const size_t mappingBytes = capacity + BlockBytes;
    void* mapping = Reserve(mappingBytes);
    if (mapping == nullptr)
        return nullptr;
    const auto address = reinterpret_cast<uintptr_t>(mapping);
    uint8_t* base = static_cast<uint8_t*>(mapping) + (RoundUp(address, BlockBytes) - address);
    return std::shared_ptr<TPixelArena>(new TPixelArena(base, capacity, mapping, mappingBytes));
}

TPixelArena::TPixelArena(uint8_t* base, size_t capacity, void* mapping, size_t mappingBytes)
    : base_(base), capacity_(capacity), mapping_(mapping), mappingBytes_(mappingBytes)
{
}

TPixelArena::~TPixelArena()
{
    KODREL_UNPOISON(base_, std::min(top_ + guardBytes, capacity_));
    Unreserve(mapping_, mappingBytes_);
}

uint8_t* TPixelArena::Take(size_t bytes)
{
    const size_t start = top_;
    if (bytes > capacity_ - start)
        return nullptr;
    const size_t end = start + bytes;
    top_ = std::min(RoundUp(end, 16), capacity_);

    // The page size of each block is set before its first byte is written.
    // The blocks up to the one where this memory ends are filled: 2 MB pages.
    const size_t filled = end / BlockBytes * BlockBytes;
    if (filled > decided_) {
        UseLargePages(base_ + decided_, filled - decided_, true);
        decided_ = filled;
    }
    if (end > decided_) {
        // The block where it ends: a 2 MB page when the part of it left
        // unused, should nothing more be taken, is small beside what the
        // arena holds, and not where the memory reaches only a little into
        // the block (say, a large frame's writers' slack); 4 KB pages
        // otherwise, whatever the system's default.
        const size_t reach = end - decided_;
        const bool large = reach >= smallestShare && (BlockBytes - reach) * largestUnusedPart <= end;
        UseLargePages(base_ + decided_, BlockBytes, large);
        decided_ += BlockBytes;
    }
    // Pages brought in with one call; a kernel that cannot leaves them to traps.
    const size_t populate = RoundUp(end, PageBytes());
    if (populate > populated_) {
        const size_t from = populated_ / PageBytes() * PageBytes();
        BringIn(base_ + from, populate - from);
        populated_ = populate;
    }
    KODREL_UNPOISON(base_ + start, bytes);
    KODREL_POISON(base_ + end, std::min(end + guardBytes, capacity_) - end);
    return base_ + start;
}

} // namespace kodrel
