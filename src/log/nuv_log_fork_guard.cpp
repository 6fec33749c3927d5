#include "log/nuv_log_fork_guard.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "util/export.h"

namespace {

// Enough for every thread of a busy process to be in a line at once, some of them nested in a
// signal handler's line. Beyond it a descriptor goes unregistered: a child forked meanwhile keeps
// its copy, which costs the child a descriptor and nothing else.
constexpr int32_t kEntries = 256;

enum EntryState : int32_t {
    kIdle = 0,      // claimed, nothing open
    kOpening = 1,   // open(2) runs or has just returned: its number is not known yet
    kOpen = 2,      // fd is open
    kClosing = 3,   // close(2) runs or has just returned: fd may be free, or another file's by now
};

// One cache line each, so that threads logging at once never share one.
struct alignas(64) Entry {
    std::atomic<uintptr_t> owner{0};    // pthread_self() of the claiming thread, 0 when free
    std::atomic<int32_t> state{kIdle};
    std::atomic<int32_t> fd{-1};
    std::atomic<const char *> pPath{nullptr};
    // Forks under way, counted on every entry: a line learns of them from its own cache line.
    std::atomic<int32_t> forksUnderWay{0};
};

Entry _entries[kEntries];

// The kernel copies the descriptor table before the memory, and the memory takes a while
// (milliseconds in a large process), so a child may hold a descriptor whose close its copy of the
// registry already shows. A close while a fork is under way is noted here by number, with the path
// it was opened at. Notes stay (a child then checks a number more, and finds another file there or
// none); each child starts without them. Numbers beyond the table go unnoted: such a close during
// a fork may leave that child a copy.
constexpr int32_t kNotedFds = 4096;
std::atomic<const char *> _closedDuringFork[kNotedFds];

uintptr_t self() {
    return static_cast<uintptr_t>(pthread_self());
}

// A thread starts at an entry chosen by its id: threads rarely try the same one.
int32_t homeEntry(uintptr_t owner) {
    return static_cast<int32_t>((owner * 0x9E3779B97F4A7C15ULL) >> 56) % kEntries;
}

int32_t claimEntry() {
    const uintptr_t owner = self();
    const int32_t home = homeEntry(owner);
    for (int32_t i = 0; i < kEntries; ++i) {
        const int32_t at = (home + i) % kEntries;
        uintptr_t expected = 0;
        if (_entries[at].owner.load(std::memory_order_relaxed) == 0
                && _entries[at].owner.compare_exchange_strong(expected, owner, std::memory_order_acquire)) {
            return at;
        }
    }
    return -1;
}

void releaseEntry(Entry &entry) {
    entry.state.store(kIdle, std::memory_order_relaxed);
    entry.owner.store(0, std::memory_order_release);
}

// After the close. A close that a child may still have a copy of comes after the copy of the
// table, so after the prepare handler counted the fork on every entry; and if the child's copy of
// the registry shows the entry released, it was released before the copy of the memory, so before
// the parent handler took the count back: the count is seen either way.
void finishClose(Entry &entry, int fd) {
    if (PEV_UNLIKELY(entry.forksUnderWay.load(std::memory_order_seq_cst) != 0) && fd < kNotedFds) {
        _closedDuringFork[fd].store(entry.pPath.load(std::memory_order_relaxed), std::memory_order_seq_cst);
    }
    releaseEntry(entry);
}

void countForks(int32_t delta) {
    for (Entry &entry : _entries) {
        entry.forksUnderWay.fetch_add(delta, std::memory_order_seq_cst);
    }
}

void startFork() {
    countForks(1);
}

void endForkInParent() {
    countForks(-1);
}

// Everything below runs in a child right after a fork, possibly one made in a signal handler:
// system calls and stack buffers only.

// What every descriptor of the log looks like: write-only, appending, closed on exec.
bool looksLikeLogFd(int fd) {
    const int fdFlags = fcntl(fd, F_GETFD);
    const int flags = fcntl(fd, F_GETFL);
    return fdFlags >= 0 && (fdFlags & FD_CLOEXEC) != 0 && flags >= 0 && (flags & O_ACCMODE) == O_WRONLY
            && (flags & O_APPEND) != 0;
}

bool isFileAt(int fd, const char *pPath) {
    struct stat atPath;
    struct stat opened;
    return stat(pPath, &atPath) == 0 && fstat(fd, &opened) == 0 && atPath.st_dev == opened.st_dev
            && atPath.st_ino == opened.st_ino;
}

char *putText(char *p, const char *pEnd, const char *pText) {
    while (*pText && p < pEnd) {
        *p++ = *pText++;
    }
    return p;
}

char *putFd(char *p, const char *pEnd, int fd) {
    char digits[12];
    int32_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + fd % 10);
        fd /= 10;
    } while (fd > 0);
    while (n > 0 && p < pEnd) {
        *p++ = digits[--n];
    }
    return p;
}

// Whether the descriptor's file is the log file at the path or one that a roll made of it: the
// parent goes on rolling while the child starts, so the path alone may name a newer file by now.
// The file's last name (as the kernel keeps it, even once removed) is then the path or a backup
// of it. A number that another file took meanwhile is told apart so; a path reached through a
// link is recognised only while it names the file.
bool isOfLogFile(int fd, const char *pPath) {
    if (!pPath) {
        return false;
    }
    if (isFileAt(fd, pPath)) {
        return true;
    }
    char link[32];
    *putFd(putText(link, link + sizeof(link) - 12, "/proc/self/fd/"), link + sizeof(link) - 1, fd) = '\0';
    char target[1024];
    const ssize_t n = readlink(link, target, sizeof(target) - 1);
    if (n <= 0) {
        return false;
    }
    target[n] = '\0';
    char path[1024];
    char *p = path;
    const char *pEnd = path + sizeof(path) - 1;
    if (pPath[0] != '/') {
        if (!getcwd(path, sizeof(path) - 1)) {
            return false;
        }
        p = putText(path + strlen(path), pEnd, "/");
    }
    p = putText(p, pEnd, pPath);
    *p = '\0';
    const size_t len = static_cast<size_t>(p - path);
    if (strncmp(target, path, len) != 0) {
        return false;
    }
    const char *pRest = target + len;
    if (*pRest == '.') {
        for (++pRest; *pRest >= '0' && *pRest <= '9'; ++pRest) {
        }
    }
    return *pRest == '\0' || strcmp(pRest, " (deleted)") == 0;
}

// The forking thread's own open descriptors: its line goes on in the child and still uses them.
// While a line of its own was opening, its number is not known, and only the numbers that other
// threads still had open are certain not to be it.
struct OwnFds {
    static constexpr int32_t kMax = 16;
    int fds[kMax];
    int32_t count = 0;
    bool isOpening = false;

    bool has(int fd) const {
        for (int32_t i = 0; i < count; ++i) {
            if (fds[i] == fd) {
                return true;
            }
        }
        return false;
    }
};

void closeIfLogFile(int fd, const char *pPath, const OwnFds &own, bool isStillOpen = false) {
    if (fd >= 0 && (isStillOpen || !own.isOpening) && !own.has(fd) && looksLikeLogFd(fd)
            && isOfLogFile(fd, pPath)) {
        close(fd);
    }
}

int parseFd(const char *pName) {
    int fd = 0;
    for (; *pName; ++pName) {
        if (*pName < '0' || *pName > '9' || fd > 100000000) {
            return -1;
        }
        fd = fd * 10 + (*pName - '0');
    }
    return fd;
}

// A descriptor whose open returned before the fork but whose number the registry did not get:
// the child knows only the path, and looks for a log-like descriptor of the file it names.
void closeOpenedAt(const char *pPath, const OwnFds &own) {
    const int dir = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        return;
    }
    char buf[2048];
    for (ssize_t n; (n = getdents64(dir, buf, sizeof(buf))) > 0;) {
        for (ssize_t off = 0; off < n;) {
            const auto *pDirent = reinterpret_cast<const struct dirent64 *>(buf + off);
            off += pDirent->d_reclen;
            const int fd = parseFd(pDirent->d_name);
            if (fd != dir) {
                closeIfLogFile(fd, pPath, own);
            }
        }
    }
    close(dir);
}

// The child has only the forking thread: the other threads' lines and the asynchronous writers
// will never close their descriptors here, and would keep their files (rolled away or removed
// ones too) open for the child's lifetime. A number may have been taken by another file between
// the copy of the table and the copy of the registry: only a copy of the log's own file is closed.
void closeOtherThreadsFds() {
    const uintptr_t me = self();
    OwnFds own;
    for (Entry &entry : _entries) {
        if (entry.owner.load(std::memory_order_relaxed) != me) {
            continue;
        }
        const int32_t state = entry.state.load(std::memory_order_relaxed);
        own.isOpening |= state == kOpening;
        if ((state == kOpen || state == kClosing) && own.count < OwnFds::kMax) {
            own.fds[own.count++] = entry.fd.load(std::memory_order_relaxed);
        }
    }
    for (Entry &entry : _entries) {
        const uintptr_t owner = entry.owner.load(std::memory_order_acquire);
        if (owner == 0 || owner == me) {
            continue;
        }
        const int32_t state = entry.state.load(std::memory_order_relaxed);
        const char *pPath = entry.pPath.load(std::memory_order_relaxed);
        if (state == kOpening) {
            closeOpenedAt(pPath, own);
        } else if (state == kOpen || state == kClosing) {
            closeIfLogFile(entry.fd.load(std::memory_order_relaxed), pPath, own, state == kOpen);
        }
        releaseEntry(entry);
    }
    for (int32_t fd = 0; fd < kNotedFds; ++fd) {
        if (const char *pPath = _closedDuringFork[fd].exchange(nullptr, std::memory_order_relaxed)) {
            closeIfLogFile(fd, pPath, own);
        }
    }
    for (Entry &entry : _entries) {
        entry.forksUnderWay.store(0, std::memory_order_relaxed);
    }
}

// Installed when the library is loaded, before any file of the log can be open. The C library
// drops the handlers again when the library is unloaded.
const int _isForkHandlerInstalled = pthread_atfork(startFork, endForkInParent, closeOtherThreadsFds);

}  // namespace

namespace pev::log {

__attribute__((hot)) int TrackedFd::open(const char *pPath, int flags, mode_t mode) {
    (void) _isForkHandlerInstalled;
    close();
    entry_ = claimEntry();
    Entry *pEntry = entry_ >= 0 ? &_entries[entry_] : nullptr;
    if (pEntry) {
        pEntry->pPath.store(pPath, std::memory_order_relaxed);
        pEntry->fd.store(-1, std::memory_order_relaxed);
        pEntry->state.store(kOpening, std::memory_order_release);
    }
    fd_ = ::open(pPath, flags, mode);
    if (!pEntry) {
        return fd_;
    }
    if (fd_ >= 0) {
        pEntry->fd.store(fd_, std::memory_order_relaxed);
        pEntry->state.store(kOpen, std::memory_order_release);
    } else {
        const int err = errno;
        releaseEntry(*pEntry);
        entry_ = -1;
        errno = err;
    }
    return fd_;
}

__attribute__((hot)) void TrackedFd::close() {
    if (fd_ < 0) {
        return;
    }
    Entry *pEntry = entry_ >= 0 ? &_entries[entry_] : nullptr;
    if (pEntry) {
        pEntry->state.store(kClosing, std::memory_order_release);
    }
    ::close(fd_);
    if (pEntry) {
        finishClose(*pEntry, fd_);
    }
    fd_ = -1;
    entry_ = -1;
}

}  // namespace pev::log
