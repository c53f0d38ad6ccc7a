#include "ado/ReplacedFile.h"

#include <QFile>

#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace ado {

namespace {

// Smaller files are freed quickly enough where they are.
constexpr off_t smallestHeld = off_t(1) << 20;

// Only files of local file systems are held: a network share may refuse to replace a file that
// is open.
bool isLocal(int fd) {
    struct statfs fs;
    if (::fstatfs(fd, &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:     // ext2, ext3, ext4
    case 0x58465342: // xfs
    case 0x9123683E: // btrfs
    case 0x01021994: // tmpfs
        return true;
    default:
        return false;
    }
}

} // namespace

ReplacedFile::ReplacedFile(const QString& path) {
    // Not blocking: a FIFO under that name must not stall the save.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < smallestHeld ||
        !isLocal(fd)) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

ReplacedFile::~ReplacedFile() {
    if (fd_ < 0)
        return;
    const int fd = fd_;
    try {
        std::thread([fd] { ::close(fd); }).detach();
    } catch (const std::system_error&) {
        ::close(fd); // no thread: freed here, as without this
    }
}

} // namespace ado
