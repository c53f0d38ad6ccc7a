#include "ado/FileBytes.h"

#include "com/ComError.h"

#include <QFileInfo>

#include <atomic>
#include <mutex>

#ifdef Q_OS_LINUX
#include <csignal>
#include <cstdint>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ado {

namespace {

#ifdef Q_OS_LINUX

// Reading a mapped page past the end of a file that shrank raises SIGBUS. Mappings being read are
// listed here; the handler puts zero pages over the rest of such a mapping, marks it damaged and
// lets the reader go on. A SIGBUS anywhere else goes to whoever handled it before.
struct GuardedMapping {
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> damaged{false};
};

constexpr int guardSlots = 32;
GuardedMapping guarded[guardSlots];
std::mutex guardMutex; // taking and giving back slots, never in the handler
struct sigaction previousBusAction;
std::uintptr_t pageSize = 4096; // read once before the handler is installed

void onBusError(int signal, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (GuardedMapping& m : guarded) {
        const std::uintptr_t begin = m.begin.load(std::memory_order_acquire);
        const std::uintptr_t end = m.end.load(std::memory_order_acquire);
        if (begin == 0 || address < begin || address >= end)
            continue;
        const std::uintptr_t from = address & ~(pageSize - 1);
        // mmap is a plain system call: safe here, although POSIX does not list it.
        if (mmap(reinterpret_cast<void*>(from), end - from, PROT_READ,
                 MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) == MAP_FAILED)
            break;
        m.damaged.store(true, std::memory_order_release);
        return;
    }
    if (previousBusAction.sa_flags & SA_SIGINFO) {
        previousBusAction.sa_sigaction(signal, info, context);
        return;
    }
    if (previousBusAction.sa_handler != SIG_DFL && previousBusAction.sa_handler != SIG_IGN) {
        previousBusAction.sa_handler(signal);
        return;
    }
    // The default action: the fault happens again on return, and ends the process.
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(SIGBUS, &fallback, nullptr);
}

bool installBusHandler() {
    if (const long size = sysconf(_SC_PAGESIZE); size > 0)
        pageSize = std::uintptr_t(size);
    struct sigaction action = {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGBUS, &action, &previousBusAction) == 0;
}

// A free slot holding [begin, end), or -1 when there is none (the file is then read instead).
int guardMapping(const uchar* begin, std::size_t size) {
    static const bool installed = installBusHandler();
    if (!installed)
        return -1;
    const auto from = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t to = (from + size + pageSize - 1) & ~(pageSize - 1);
    const std::lock_guard lock(guardMutex);
    for (int i = 0; i < guardSlots; ++i) {
        if (guarded[i].begin.load(std::memory_order_relaxed) != 0)
            continue;
        guarded[i].damaged.store(false, std::memory_order_relaxed);
        guarded[i].end.store(to, std::memory_order_relaxed);
        guarded[i].begin.store(from, std::memory_order_release);
        return i;
    }
    return -1;
}

// The size and time of last change (nanoseconds) of an open file, or false.
bool sizeAndChange(int fd, qint64& size, qint64& change) {
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return false;
    size = qint64(st.st_size);
    change = qint64(st.st_mtim.tv_sec) * 1000000000 + qint64(st.st_mtim.tv_nsec);
    return true;
}

void releaseMapping(int slot) {
    const std::lock_guard lock(guardMutex);
    guarded[slot].begin.store(0, std::memory_order_release);
    guarded[slot].end.store(0, std::memory_order_release);
}

#endif

} // namespace

FileBytes::FileBytes(const QString& path)
    : path_(path)
    , file_(path) {
    if (!file_.open(QIODevice::ReadOnly))
        throw com::ComError(QStringLiteral("No se puede abrir el archivo \"%1\": %2")
                                .arg(path, file_.errorString()));
#ifdef Q_OS_LINUX
    const qint64 size = file_.size();
    if (size > 0 && QFileInfo(path).isFile() &&
        sizeAndChange(file_.handle(), mappedSize_, mappedChange_) && mappedSize_ == size) {
        if (uchar* mapped = file_.map(0, size)) {
            guard_ = guardMapping(mapped, std::size_t(size));
            if (guard_ >= 0) {
                bytes_ = QByteArrayView(reinterpret_cast<const char*>(mapped), size);
                return;
            }
            file_.unmap(mapped);
        }
    }
#endif
    read_ = file_.readAll();
    if (file_.error() != QFileDevice::NoError)
        throw com::ComError(QStringLiteral("No se puede leer el archivo \"%1\": %2")
                                .arg(path, file_.errorString()));
    file_.close();
    bytes_ = read_;
}

void FileBytes::passed(const char* begin, const char* end) const {
#ifdef Q_OS_LINUX
    if (guard_ < 0 || begin < bytes_.data() || end > bytes_.data() + bytes_.size())
        return;
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const std::uintptr_t from = (std::uintptr_t(begin) + page - 1) & ~(page - 1);
    const std::uintptr_t to = std::uintptr_t(end) & ~(page - 1);
    // Only this process's view of the pages goes; the file and its cache stay as they are.
    if (to > from)
        (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
#else
    (void)begin;
    (void)end;
#endif
}

FileBytes::~FileBytes() {
#ifdef Q_OS_LINUX
    if (guard_ >= 0) {
        releaseMapping(guard_);
        file_.unmap(reinterpret_cast<uchar*>(const_cast<char*>(bytes_.data())));
    }
#endif
}

bool FileBytes::damaged() const {
#ifdef Q_OS_LINUX
    if (guard_ < 0)
        return false;
    if (guarded[guard_].damaged.load(std::memory_order_acquire))
        return true;
    qint64 size = 0;
    qint64 change = 0;
    return !sizeAndChange(file_.handle(), size, change) || size != mappedSize_ ||
           change != mappedChange_;
#else
    return false;
#endif
}

QString FileBytes::damagedMessage() const {
    return QStringLiteral("No se puede leer el archivo \"%1\": otro programa lo cambió, o dejó "
                          "de poder leerse, mientras se abría.")
        .arg(path_);
}

} // namespace ado
