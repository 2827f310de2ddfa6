// The release of freed memory with the C library's allocator: glibc hands
// free pages back with malloc_trim; other C libraries have nothing to do.
#include "platform/freed_memory.h"

#include <cstdlib> // names the C library (__GLIBC__)
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kodrel {

void ReturnFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace kodrel
