#pragma once

#include "com/Export.h"

namespace ado {

// Gives back to the system the memory that closed record sets left for reuse: the storage a
// read on one thread keeps for the next one (a few megabytes at most) and the C library's free
// memory (malloc_trim). Safe from any thread; after a large record set was freed it takes a few
// milliseconds, so an application calls it once idle rather than after every close.
PLATFORM_EXPORT void giveBackFreedMemory();

} // namespace ado
