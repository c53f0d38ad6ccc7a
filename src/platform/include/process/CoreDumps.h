#pragma once

#include <sys/prctl.h>
#include <sys/resource.h>

namespace process {

// Keeps what the process holds (passwords typed into it among them) out of core files and away
// from other processes of the same user that would read its memory: no core is written when it
// crashes, and it cannot be attached to without privileges. Called first thing in main().
inline void disableCoreDumps() {
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

} // namespace process
