#include "log/nuv_log_file_watch.hpp"

#include <linux/magic.h>
#include <poll.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "log/nuv_log_instance_internal.hpp"

namespace pev::log {

namespace {

// Directories are shared by many paths: a watch goes when its last path does.
constexpr int32_t kMaxWatchRefs = 1024;

struct WatchRef {
    int wd;
    int32_t refs;
};

constexpr int kNotMade = -1;
constexpr int kCannotMake = -2;

struct Watcher {
    std::atomic<int> fd{kNotMade};
    // Guards fd's making and the references. Only ever tried, for a while: a log line from a
    // signal handler that finds it taken leaves its path unwatched instead of waiting for itself.
    std::atomic<bool> isBusy{false};
    std::atomic<uint64_t> changes{0};
    std::atomic<bool> isReading{false};
    int32_t refCount = 0;
    WatchRef refs[kMaxWatchRefs]{};
};

constinit Watcher _watcher;

bool tryLock() {
    constexpr int32_t kAttempts = 100;
    for (int32_t i = 0; i < kAttempts; ++i) {
        if (!_watcher.isBusy.exchange(true, std::memory_order_acquire)) {
            return true;
        }
        sched_yield();
    }
    return false;
}

void unlock() {
    _watcher.isBusy.store(false, std::memory_order_release);
}

int watcherFd() {
    int fd = _watcher.fd.load(std::memory_order_relaxed);
    if (fd == kNotMade) {
        fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        _watcher.fd.store(fd >= 0 ? fd : kCannotMake, std::memory_order_release);
    }
    return fd;
}

bool addRef(int wd) {
    for (int32_t i = 0; i < _watcher.refCount; ++i) {
        if (_watcher.refs[i].wd == wd) {
            ++_watcher.refs[i].refs;
            return true;
        }
    }
    if (_watcher.refCount == kMaxWatchRefs) {
        return false;
    }
    _watcher.refs[_watcher.refCount++] = WatchRef{wd, 1};
    return true;
}

// A watch whose file or directory was removed is gone from the kernel already; removing it
// again fails harmlessly, and numbers are not handed out again soon (they count up).
void dropRef(int fd, int wd) {
    for (int32_t i = 0; i < _watcher.refCount; ++i) {
        if (_watcher.refs[i].wd != wd) {
            continue;
        }
        if (--_watcher.refs[i].refs == 0) {
            inotify_rm_watch(fd, wd);
            _watcher.refs[i] = _watcher.refs[--_watcher.refCount];
        }
        return;
    }
}

bool isLocal(const char *pPath) {
    struct statfs sf;
    if (statfs(pPath, &sf) != 0) {
        return false;
    }
    switch (static_cast<uint32_t>(sf.f_type)) {
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

// Every name between slashes is a real name: no "", "." or "..".
bool isPlainAbsolute(const char *pPath) {
    if (pPath[0] != '/') {
        return false;
    }
    const char *pName = pPath + 1;
    for (;;) {
        const char *pEnd = strchrnul(pName, '/');
        const size_t len = static_cast<size_t>(pEnd - pName);
        if (len == 0 || (len == 1 && pName[0] == '.') || (len == 2 && pName[0] == '.' && pName[1] == '.')) {
            return false;
        }
        if (!*pEnd) {
            return true;
        }
        pName = pEnd + 1;
    }
}

bool addWatch(int fd, PathWatch &w, const char *pPath, uint32_t mask) {
    if (w.count == kMaxPathWatches || !isLocal(pPath)) {
        return false;
    }
    const int wd = inotify_add_watch(fd, pPath, mask | IN_DONT_FOLLOW | IN_MASK_ADD);
    if (wd < 0) {
        return false;
    }
    if (!addRef(wd)) {
        // Unreferenced, so only removable if no other path has it: leave it, it only costs a
        // spurious check now and then.
        return false;
    }
    w.wds[w.count++] = wd;
    return true;
}

void dropAll(int fd, PathWatch &w) {
    for (int32_t i = 0; i < w.count; ++i) {
        dropRef(fd, w.wds[i]);
    }
    w.count = 0;
}

// The file itself: moved, or its link count changed (removed, or replaced by a rename over
// it). Each directory: moved or removed. A name swapped in for a directory would need that
// directory moved or removed first.
bool watchAll(int fd, PathWatch &w, const char *pFileName, int fileFd) {
    struct stat st;
    struct stat opened;
    if (lstat(pFileName, &st) != 0 || !S_ISREG(st.st_mode) || fstat(fileFd, &opened) != 0 ||
            st.st_dev != opened.st_dev || st.st_ino != opened.st_ino) {
        return false;
    }
    if (!addWatch(fd, w, pFileName, IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF)) {
        return false;
    }
    char dir[kLogPathSize];
    snprintf(dir, sizeof(dir), "%s", pFileName);
    for (char *pSlash = strrchr(dir, '/'); pSlash && pSlash != dir; pSlash = strrchr(dir, '/')) {
        *pSlash = '\0';
        if (lstat(dir, &st) != 0 || !S_ISDIR(st.st_mode) ||
                !addWatch(fd, w, dir, IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR)) {
            return false;
        }
    }
    // Watched by name: the name must still lead to the open file, or the watches may be on
    // another file that took its place meanwhile.
    return stat(pFileName, &st) == 0 && st.st_dev == opened.st_dev && st.st_ino == opened.st_ino;
}

void readChanges(int fd) {
    if (_watcher.isReading.exchange(true, std::memory_order_seq_cst)) {
        return;
    }
    if (_watcher.fd.load(std::memory_order_acquire) != fd) {
        _watcher.isReading.store(false, std::memory_order_seq_cst);
        return;     // closed as the library goes: the number may be another file's by now
    }
    alignas(struct inotify_event) char buf[4096];
    while (read(fd, buf, sizeof(buf)) > 0) {
    }
    _watcher.changes.fetch_add(1, std::memory_order_seq_cst);
    _watcher.isReading.store(false, std::memory_order_seq_cst);
}

}  // namespace

bool watchPath(PathWatch *pWatch, const char *pFileName, int fileFd) {
    pWatch->count = 0;
    if (!isPlainAbsolute(pFileName) || !tryLock()) {
        return false;
    }
    const int fd = watcherFd();
    const bool isWatched = fd >= 0 && watchAll(fd, *pWatch, pFileName, fileFd);
    if (!isWatched && fd >= 0) {
        dropAll(fd, *pWatch);
    }
    unlock();
    return isWatched;
}

void unwatchPath(PathWatch *pWatch) {
    if (pWatch->count == 0) {
        return;
    }
    if (tryLock()) {
        dropAll(_watcher.fd.load(std::memory_order_relaxed), *pWatch);
        unlock();
    }
    pWatch->count = 0;
}

uint64_t changeCount() {
    return _watcher.changes.load(std::memory_order_seq_cst);
}

bool changedSince(uint64_t count) {
    const int fd = _watcher.fd.load(std::memory_order_acquire);
    if (fd < 0) {
        return true;
    }
    struct pollfd pfd = {fd, POLLIN, 0};
    const int ready = poll(&pfd, 1, 0);
    if (ready != 0) {
        if (ready > 0 && (pfd.revents & POLLIN)) {
            readChanges(fd);
        }
        return true;
    }
    // Nothing pending: either nothing happened, or another thread has just read it and is
    // about to count it.
    return _watcher.isReading.load(std::memory_order_seq_cst) || changeCount() != count;
}

void forgetWatchesInChild() {
    const int fd = _watcher.fd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        close(fd);
    }
    _watcher.fd.store(kNotMade, std::memory_order_relaxed);
    _watcher.refCount = 0;
    _watcher.isBusy.store(false, std::memory_order_relaxed);
    _watcher.isReading.store(false, std::memory_order_relaxed);
    _watcher.changes.fetch_add(1, std::memory_order_relaxed);
}

void closeWatches() {
    if (!tryLock()) {
        return;
    }
    const int fd = _watcher.fd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        close(fd);
    }
    _watcher.fd.store(kCannotMake, std::memory_order_relaxed);
    _watcher.refCount = 0;
    unlock();
}

}  // namespace pev::log
