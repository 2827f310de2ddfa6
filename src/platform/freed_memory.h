// Giving the memory the program freed back to the system.
#pragma once

namespace kodrel {

// Some time after the last call, hands the whole pages the memory allocator
// holds free (also those between blocks still in use) back to the system, so
// that they no longer count as the process's resident memory. For one-off
// releases of many blocks, such as pictures let go once the display server
// holds them; a call costs a restart of one timer. Needs a running
// application; does nothing where the allocator cannot do it.
void ReturnFreedMemorySoon();

} // namespace kodrel
