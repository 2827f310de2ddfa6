// The release of freed memory where the allocator is not asked: nothing.
#include "platform/freed_memory.h"

namespace kodrel {

void ReturnFreedMemory() {}

} // namespace kodrel
