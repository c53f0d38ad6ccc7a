/*
 * Gives back a kept region, then has glibc trim its heap.
 */
#include "ado/FreedMemory.h"

#include "ado/ColumnStore.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace ado {

void giveBackFreedMemory() {
    (void)giveBackKeptRegion();
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace ado
