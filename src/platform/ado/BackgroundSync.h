#pragma once

#include "com/Export.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace ado {

// Has the disk take a file's bytes while more of them are being written: a thread of its own
// syncs the file's data (fdatasync) every so many bytes handed to the file, so that the sync
// before the file replaces an earlier one waits only for the last of them. The final sync stays
// the caller's; this only moves work earlier.
//
// The stretch between two syncs is an eighth of what was written so far, from `least` up to
// `most` bytes: a small file is synced often enough to have most of it synced when it ends, a
// large one without a sync for every megabyte. Nothing is done for fewer than `least` bytes.
class PLATFORM_EXPORT BackgroundSync {
public:
    // `fd` is the file's descriptor, -1 for none (then nothing is done).
    explicit BackgroundSync(int fd, std::size_t least = std::size_t(1) << 20,
                            std::size_t most = std::size_t(16) << 20);
    ~BackgroundSync(); // finish()
    BackgroundSync(const BackgroundSync&) = delete;
    BackgroundSync& operator=(const BackgroundSync&) = delete;

    // `bytes` more were handed to the file.
    void written(std::size_t bytes);
    // Waits for the syncs asked for. Returns 0, or the errno of a sync that failed: the caller must
    // report it, since the file's own sync afterwards may not see that failure again.
    int finish();

private:
    void run();

    const int fd_;
    const std::size_t least_;
    const std::size_t most_;
    std::size_t written_ = 0;
    std::size_t unsynced_ = 0; // bytes written since the last sync was asked for
    std::mutex mutex_;
    std::condition_variable wake_;
    bool due_ = false;
    bool stop_ = false;
    int error_ = 0;
    std::thread thread_;
};

} // namespace ado
