#pragma once

#include "com/Export.h"

namespace ado {

// How many threads the reader and the writer of the persistence format use for a large file:
// the machine's processors unless set otherwise. One thread reads and writes as before, in the
// calling thread alone.
PLATFORM_EXPORT unsigned workerThreads();
// Sets the count for the whole process; 0 goes back to the machine's processors.
PLATFORM_EXPORT void setWorkerThreads(unsigned count);

} // namespace ado
