// Giving the memory the program freed back to the system. unix/ implements
// the release with the C library's allocator; null/ does nothing.
#pragma once

namespace kodrel {

// Hands the whole pages the memory allocator holds free (also those between
// blocks still in use) back to the system, so that they no longer count as
// the process's resident memory.
void ReturnFreedMemory();

// ReturnFreedMemory some time after the last call: for one-off releases of
// many blocks, such as pictures let go once the display server holds them;
// a call costs a restart of one timer. Needs a running application.
void ReturnFreedMemorySoon();

} // namespace kodrel
