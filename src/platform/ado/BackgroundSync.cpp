#include "ado/BackgroundSync.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <unistd.h>

namespace ado {

BackgroundSync::BackgroundSync(int fd, std::size_t least, std::size_t most)
    : fd_(fd)
    , least_(least)
    , most_(most) {}

BackgroundSync::~BackgroundSync() {
    finish();
}

void BackgroundSync::written(std::size_t bytes) {
    if (fd_ < 0)
        return;
    written_ += bytes;
    unsynced_ += bytes;
    if (unsynced_ < std::clamp(written_ / 8, least_, most_))
        return;
    unsynced_ = 0;
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            return; // no thread: the final sync does all of it, as without this
        }
    }
    {
        std::lock_guard lock(mutex_);
        due_ = true; // a sync already under way takes these bytes along next time
    }
    wake_.notify_one();
}

int BackgroundSync::finish() {
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    return error_;
}

void BackgroundSync::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return due_ || stop_; });
        // A sync asked for is still done once stopped: it is the final sync's work anyway.
        if (!due_)
            return;
        due_ = false;
        lock.unlock();
        const int failed = ::fdatasync(fd_) == 0 ? 0 : errno;
        lock.lock();
        if (failed != 0 && error_ == 0)
            error_ = failed;
    }
}

} // namespace ado
