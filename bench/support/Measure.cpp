/*
 * Times repeated calls and reads the memory figures of the process from glibc and Linux's /proc.
 * Both timing functions keep the fastest call and leave preparation outside the clock. The memory
 * functions share no state; to measure the peak of one operation, reset the peak before it and
 * read the peak after it.
 */
#include "Measure.h"

#include "ado/FreedMemory.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace bench {

double bestOf(int runs, const std::function<void()>& body, const std::function<void()>& prepare,
              const std::function<void()>& finish) {
    // Any real time is smaller; with no runs, infinity is returned.
    double best = std::numeric_limits<double>::infinity();
    for (int i = 0; i < runs; ++i) {
        if (prepare)
            prepare();
        const auto start = std::chrono::steady_clock::now();
        body();
        const auto end = std::chrono::steady_clock::now();
        if (finish)
            finish();
        best = std::min(best, std::chrono::duration<double>(end - start).count());
    }
    return best;
}

std::vector<double> bestOfInterleaved(int runs, const std::vector<Series>& series) {
    std::vector<double> best(series.size(), std::numeric_limits<double>::infinity());
    for (int i = 0; i < runs; ++i) {
        // The series are the inner loop, so two of them run as A B, A B and not as A A, B B.
        for (std::size_t s = 0; s < series.size(); ++s) {
            if (series[s].prepare)
                series[s].prepare();
            const auto start = std::chrono::steady_clock::now();
            series[s].body();
            const auto end = std::chrono::steady_clock::now();
            best[s] = std::min(best[s], std::chrono::duration<double>(end - start).count());
        }
    }
    return best;
}

std::int64_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return std::int64_t(info.uordblks) + std::int64_t(info.hblkhd);
}

void settleHeap() {
    ado::giveBackFreedMemory();
}

std::int64_t residentBytes() {
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    // statm counts pages: 1000 resident pages of 4096 bytes are 4096000 bytes.
    return std::int64_t(resident) * sysconf(_SC_PAGESIZE);
}

bool resetPeakResident() {
    FILE* clear = std::fopen("/proc/self/clear_refs", "w");
    if (!clear)
        return false;
    const bool ok = std::fputs("5", clear) >= 0;
    // The write is buffered, so a refusal by the kernel may appear only at the close. Closing
    // comes first in the test so that it happens even when fputs failed.
    return std::fclose(clear) == 0 && ok;
}

std::int64_t peakResidentBytes() {
    std::int64_t kib = 0;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1)
                break;
        std::fclose(status);
    }
    return kib * 1024;
}

} // namespace bench
