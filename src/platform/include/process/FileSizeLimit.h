#pragma once

#include <csignal>

namespace process {

// A write past the file-size limit (ulimit -f) then fails with an error, which the file store
// reports and survives, instead of the signal ending the program with the operator's rows.
// Called first thing in main().
inline void ignoreFileSizeSignal() {
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace process
