#pragma once

#include <QElapsedTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace bench {

// Seconds of the fastest of `runs` calls of `body`. `prepare`, when given, runs before each call
// outside the timing (a fresh copy of a buffer, removing an earlier output), `finish` after it.
double bestOf(int runs, const std::function<void()>& body,
              const std::function<void()>& prepare = {}, const std::function<void()>& finish = {});

// One series of timed calls for bestOfInterleaved(): `prepare` runs before each call, untimed.
struct Series {
    std::function<void()> body;
    std::function<void()> prepare = {};
};

// Seconds of the fastest call of each series, the series taking turns call by call for `runs`
// rounds. Figures to be compared with each other (a save against the plain write of the same
// bytes) then see the same disk: a sync's cost drifts over seconds with what else the disk is
// doing, more than the difference being measured.
std::vector<double> bestOfInterleaved(int runs, const std::vector<Series>& series);

// Bytes that the heap has handed out and not taken back (glibc's mallinfo2: in-use bytes of every
// arena plus blocks served by mmap). Deltas around an operation give what it keeps allocated.
// Reads 0 under AddressSanitizer, whose allocator glibc does not see.
std::int64_t heapInUse();

// Gives the heap's free memory back to the system (malloc_trim), and the storage a one-thread
// read keeps for the next (ado::giveBackFreedMemory, as the workbench does once idle after a
// large open). Called after freeing a large record set and before timing the next operation, so
// that the deferred consolidation of millions of small freed blocks is not charged to whatever
// allocates next, and so that the next open starts from fresh memory.
void settleHeap();

// Resident set size of the process in bytes (/proc/self/statm).
std::int64_t residentBytes();

// Peak resident set size: resetPeakResident() makes the current size the peak (writes 5 to
// /proc/self/clear_refs), peakResidentBytes() reads it (VmHWM). Returns false / 0 where the
// system does not offer it.
bool resetPeakResident();
std::int64_t peakResidentBytes();

// Milliseconds since the timer last started, and starts it again: one lap of a sequence of steps.
inline double lapMilliseconds(QElapsedTimer& timer) {
    const double elapsed = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    return elapsed;
}

// Megabytes (10^6 bytes) per second.
inline double megabytesPerSecond(std::int64_t bytes, double seconds) {
    return seconds > 0 ? double(bytes) / 1.0e6 / seconds : 0.0;
}

} // namespace bench
