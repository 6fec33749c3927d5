#include "log/nuv_log_open_files.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "log/nuv_log_file_watch.hpp"
#include "log/nuv_log_instance_internal.hpp"
#include "util/export.h"

namespace pev::log {

namespace {

constexpr mode_t kFileMode = 0664;
// Appender positions times a few per-thread paths; a process writing more files at once shares
// the slots, and a line that finds none free takes the open-write-close way.
constexpr int32_t kSlotCount = 32;

// state: the number of threads writing through the slot, plus kOwned while one thread has it
// to itself to (re)open or close its file. A thread that enters while it is owned leaves at
// once; its passing count is why the owner releases by subtracting instead of storing.
constexpr int32_t kOwned = 1 << 30;

struct Slot {
    std::atomic<int32_t> state{0};
    std::atomic<uint32_t> keyHash{0};     // 0: free; lets a lookup skip slots of other paths unentered
    // The change count at the last look at the path, the file's size as far as this process
    // knows, and the size at which to ask the file system again.
    std::atomic<uint64_t> checkedAt{0};
    std::atomic<int64_t> size{0};
    std::atomic<int64_t> sizeCheckAt{INT64_MAX};
    // Another process writes the file too: its size is asked after every line.
    std::atomic<bool> isShared{false};
    // Written only by the owner, read only by threads that entered.
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
    PathWatch watch{};
    char key[kLogPathSize] = "";
    char fileName[kLogPathSize] = "";
};

struct OpenFiles {
    Slot slots[kSlotCount];
    std::atomic<uint32_t> hand{0};        // where the search for a slot to take over starts
    std::atomic<bool> isClosed{false};    // the library is going away: keep nothing open

    OpenFiles() = default;
    OpenFiles(const OpenFiles &) = delete;
    OpenFiles &operator=(const OpenFiles &) = delete;
    ~OpenFiles();
};

constinit OpenFiles _openFiles;

uint32_t hashOf(const char *pKey) {
    uint32_t h = 2166136261u;
    for (const char *p = pKey; *p; ++p) {
        h = (h ^ static_cast<uint8_t>(*p)) * 16777619u;
    }
    return h | 1;   // never 0, the mark of a free slot
}

bool enter(Slot &s) {
    if (PEV_UNLIKELY(s.state.fetch_add(1, std::memory_order_acquire) & kOwned)) {
        s.state.fetch_sub(1, std::memory_order_release);
        return false;
    }
    return true;
}

void leave(Slot &s) {
    s.state.fetch_sub(1, std::memory_order_release);
}

bool own(Slot &s) {
    int32_t idle = 0;
    return s.state.compare_exchange_strong(idle, kOwned, std::memory_order_acquire, std::memory_order_relaxed);
}

// Only when no other thread is writing through the slot: they may be inside a write on its fd.
bool ownEntered(Slot &s) {
    int32_t onlyMe = 1;
    return s.state.compare_exchange_strong(onlyMe, kOwned, std::memory_order_acq_rel, std::memory_order_relaxed);
}

void disown(Slot &s) {
    s.state.fetch_sub(kOwned, std::memory_order_release);
}

void disownToEntered(Slot &s) {
    s.state.fetch_add(1 - kOwned, std::memory_order_acq_rel);
}

void closeFd(Slot &s) {
    unwatchPath(&s.watch);
    if (s.fd >= 0) {
        close(s.fd);
        s.fd = -1;
    }
}

void freeSlot(Slot &s) {
    closeFd(s);
    s.key[0] = '\0';
    s.fileName[0] = '\0';
    s.keyHash.store(0, std::memory_order_relaxed);
}

// A forked child has only the forking thread: counts of the parent's other threads would keep
// the slots entered forever. Its files are opened again, to be watched by the child's own
// watches; a slot another thread was changing is given up.
void resetInChild() {
    forgetWatchesInChild();
    for (Slot &s : _openFiles.slots) {
        s.watch.count = 0;
        if (s.state.load(std::memory_order_relaxed) & kOwned) {
            s.fd = -1;
            s.key[0] = '\0';
            s.keyHash.store(0, std::memory_order_relaxed);
        } else {
            closeFd(s);
        }
        s.state.store(0, std::memory_order_relaxed);
    }
}

OpenFiles::~OpenFiles() {
    isClosed.store(true, std::memory_order_relaxed);
    closeOpenFiles();
    closeWatches();
}

enum class Found { kEntered, kBusy, kAbsent };

Found findEntered(const char *pKey, uint32_t hash, Slot **ppSlot) {
    for (Slot &s : _openFiles.slots) {
        if (s.keyHash.load(std::memory_order_relaxed) != hash) {
            continue;
        }
        if (!enter(s)) {
            return Found::kBusy;    // being reopened for this path, most likely: not worth a second slot
        }
        if (strcmp(s.key, pKey) == 0) {
            *ppSlot = &s;
            return Found::kEntered;
        }
        leave(s);
    }
    return Found::kAbsent;
}

// A free slot, else the next idle one round the table, owned and set to the key with no file.
Slot *claim(const char *pKey, uint32_t hash) {
    if (_openFiles.isClosed.load(std::memory_order_relaxed)) {
        return nullptr;
    }
    static const int isRegistered = pthread_atfork(nullptr, nullptr, resetInChild);
    (void) isRegistered;
    const uint32_t start = _openFiles.hand.fetch_add(1, std::memory_order_relaxed);
    for (int32_t pass = 0; pass < 2; ++pass) {
        for (int32_t i = 0; i < kSlotCount; ++i) {
            Slot &s = _openFiles.slots[(start + static_cast<uint32_t>(i)) % kSlotCount];
            if ((pass == 0 && s.keyHash.load(std::memory_order_relaxed) != 0) || !own(s)) {
                continue;
            }
            freeSlot(s);
            snprintf(s.key, sizeof(s.key), "%s", pKey);
            s.keyHash.store(hash, std::memory_order_relaxed);
            return &s;
        }
    }
    return nullptr;
}

// Writers of this library in other processes make themselves known by a lock on a byte of
// their own (by process id) far beyond any log's end. Locks of open file descriptions, so that
// this process's own lock never counts as another writer.
constexpr off_t kPresenceEnd = INT64_MAX - 1;
constexpr off_t kMaxPid = 1 << 22;

// True also when it cannot be told: the size is then asked after every line, as it must be.
bool othersWrite(int fd) {
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kPresenceEnd - kMaxPid;
    lock.l_len = kMaxPid + 1;
    return fcntl(fd, F_OFD_GETLK, &lock) != 0 || lock.l_type != F_UNLCK;
}

// Takes this writer's byte and tells whether others write the file. When they do, they learn
// of this one by a change of the file's times, which their watches report.
bool joinWriters(int fd) {
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kPresenceEnd - (getpid() & (kMaxPid - 1));
    lock.l_len = 1;
    if (fcntl(fd, F_OFD_SETLK, &lock) != 0 || othersWrite(fd)) {
        futimens(fd, nullptr);
        return true;
    }
    return false;
}

int64_t nextSizeCheck(int64_t size, int32_t sizeLimit) {
    if (sizeLimit <= 0) {
        return INT64_MAX;
    }
    // Halfway to the limit: a writer that is not of this library may append too, so the size
    // this process counts is asked again, more often the nearer the limit.
    return size < sizeLimit ? size + (sizeLimit - size) / 2 : size;
}

void setSize(Slot &s, int64_t size, int32_t sizeLimit) {
    s.size.store(size, std::memory_order_relaxed);
    s.sizeCheckAt.store(nextSizeCheck(size, sizeLimit), std::memory_order_relaxed);
}

// Whether the slot's file is still the one at the name. A watched path answers from its
// watches while they report nothing; otherwise the name is looked up.
bool isCurrent(Slot &s, const char *pFileName, int32_t sizeLimit) {
    if (s.fd < 0 || strcmp(s.fileName, pFileName) != 0) {
        return false;
    }
    if (s.watch.count > 0 && !changedSince(s.checkedAt.load(std::memory_order_relaxed))) {
        return true;
    }
    const uint64_t changes = changeCount();
    struct stat st;
    if (stat(pFileName, &st) != 0 || st.st_dev != s.dev || st.st_ino != s.ino) {
        return false;
    }
    if (s.watch.count > 0 && !s.isShared.load(std::memory_order_relaxed) && othersWrite(s.fd)) {
        s.isShared.store(true, std::memory_order_relaxed);
    }
    s.checkedAt.store(changes, std::memory_order_relaxed);
    setSize(s, st.st_size, sizeLimit);
    return true;
}

void reportOpenFailure(const char *pFileName, int err, const char *pLine, int32_t length) {
    fprintf(stderr, "[ERROR] open log failed! logFile[%s], error[%d], logMsg[%.*s]\n", pFileName, err, length, pLine);
}

void reportWriteFailure(const char *pFileName, int err) {
    fprintf(stderr, "[FATAL] write log failed! logFile[%s], error[%d]\n", pFileName, err);
}

// The owned slot's file, opened afresh at the name.
bool reopen(Slot &s, const char *pFileName, int32_t sizeLimit, const char *pLine, int32_t length) {
    closeFd(s);
    const uint64_t changes = changeCount();
    const int fd = open(pFileName, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kFileMode);
    if (fd < 0) {
        reportOpenFailure(pFileName, errno, pLine, length);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        st.st_dev = 0;
        st.st_ino = 0;    // matches no path: the next line opens again
        st.st_size = 0;
    }
    s.fd = fd;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    snprintf(s.fileName, sizeof(s.fileName), "%s", pFileName);
    s.isShared.store(joinWriters(fd), std::memory_order_relaxed);
    watchPath(&s.watch, pFileName, fd);
    s.checkedAt.store(changes, std::memory_order_relaxed);
    setSize(s, st.st_size, sizeLimit);
    return true;
}

// Opens, appends and closes: for a line that finds no slot, or whose slot another thread is
// writing through while its file has to be opened again.
off_t appendOnce(const char *pFileName, const char *pLine, int32_t length) {
    const int fd = open(pFileName, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kFileMode);
    if (fd < 0) {
        reportOpenFailure(pFileName, errno, pLine, length);
        return -1;
    }
    if (write(fd, pLine, static_cast<size_t>(length)) < 0) {
        reportWriteFailure(pFileName, errno);
        close(fd);
        return -1;
    }
    const off_t size = lseek(fd, 0, SEEK_END);
    close(fd);
    return size;
}

}  // namespace

off_t appendToOpenFile(const char *pKey, const char *pFileName, const char *pLine, int32_t length,
        int32_t sizeLimit) {
    const uint32_t hash = hashOf(pKey);
    Slot *pSlot = nullptr;
    bool isOwned = false;
    switch (findEntered(pKey, hash, &pSlot)) {
    case Found::kEntered:
        break;
    case Found::kBusy:
        return appendOnce(pFileName, pLine, length);
    case Found::kAbsent:
        pSlot = claim(pKey, hash);
        if (!pSlot) {
            return appendOnce(pFileName, pLine, length);
        }
        isOwned = true;
        break;
    }
    Slot &s = *pSlot;
    if (!isOwned && !isCurrent(s, pFileName, sizeLimit)) {
        if (!ownEntered(s)) {
            leave(s);
            return appendOnce(pFileName, pLine, length);
        }
        isOwned = true;
    }
    if (isOwned) {
        if (!reopen(s, pFileName, sizeLimit, pLine, length)) {
            disown(s);
            return -1;
        }
        disownToEntered(s);
    }
    const ssize_t written = write(s.fd, pLine, static_cast<size_t>(length));
    if (written < 0) {
        reportWriteFailure(pFileName, errno);
        // The next line opens the file again, as a line of its own would.
        if (ownEntered(s)) {
            closeFd(s);
            disown(s);
        } else {
            leave(s);
        }
        return -1;
    }
    // A path looked up for this line has its size from the lookup; a watched one counts it.
    int64_t size = s.size.fetch_add(written, std::memory_order_relaxed) + written;
    if (PEV_UNLIKELY(size > s.sizeCheckAt.load(std::memory_order_relaxed) ||
                     (sizeLimit > 0 && s.watch.count > 0 && s.isShared.load(std::memory_order_relaxed)))) {
        struct stat st;
        if (fstat(s.fd, &st) == 0) {
            size = st.st_size;
            setSize(s, size, sizeLimit);
        }
    }
    leave(s);
    return size;
}

void closeOpenFile(const char *pKey) {
    const uint32_t hash = hashOf(pKey);
    for (Slot &s : _openFiles.slots) {
        if (s.keyHash.load(std::memory_order_relaxed) != hash || !own(s)) {
            continue;
        }
        if (strcmp(s.key, pKey) == 0) {
            freeSlot(s);
        }
        disown(s);
    }
}

void closeOpenFiles() {
    for (Slot &s : _openFiles.slots) {
        if (s.keyHash.load(std::memory_order_relaxed) != 0 && own(s)) {
            freeSlot(s);
            disown(s);
        }
    }
}

}  // namespace pev::log
