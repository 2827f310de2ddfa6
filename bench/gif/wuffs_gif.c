/* The Wuffs GIF decoder for wuffs-frames, compiled from the reference copy
   outside the project (bench/gif/CMakeLists.txt); never part of the program. */
#define WUFFS_IMPLEMENTATION
#define WUFFS_CONFIG__MODULES
#define WUFFS_CONFIG__MODULE__BASE
#define WUFFS_CONFIG__MODULE__GIF
#define WUFFS_CONFIG__MODULE__LZW
#include "wuffs-v0.3.c"
