#include "log/nuv_log_open_files.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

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
    // Written only by the owner, read only by threads that entered.
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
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
// the slots entered forever. A slot another thread was changing is given up.
void resetInChild() {
    for (Slot &s : _openFiles.slots) {
        if (s.state.load(std::memory_order_relaxed) & kOwned) {
            s.fd = -1;
            s.key[0] = '\0';
            s.keyHash.store(0, std::memory_order_relaxed);
        }
        s.state.store(0, std::memory_order_relaxed);
    }
}

OpenFiles::~OpenFiles() {
    isClosed.store(true, std::memory_order_relaxed);
    closeOpenFiles();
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

bool isCurrent(const Slot &s, const char *pFileName, struct stat *pSt) {
    return s.fd >= 0 && strcmp(s.fileName, pFileName) == 0 && stat(pFileName, pSt) == 0 && pSt->st_dev == s.dev &&
           pSt->st_ino == s.ino;
}

void reportOpenFailure(const char *pFileName, int err, const char *pLine, int32_t length) {
    fprintf(stderr, "[ERROR] open log failed! logFile[%s], error[%d], logMsg[%.*s]\n", pFileName, err, length, pLine);
}

void reportWriteFailure(const char *pFileName, int err) {
    fprintf(stderr, "[FATAL] write log failed! logFile[%s], error[%d]\n", pFileName, err);
}

// The owned slot's file, opened afresh at the name; its size before the line in pSt.
bool reopen(Slot &s, const char *pFileName, struct stat *pSt, const char *pLine, int32_t length) {
    closeFd(s);
    const int fd = open(pFileName, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kFileMode);
    if (fd < 0) {
        reportOpenFailure(pFileName, errno, pLine, length);
        return false;
    }
    if (fstat(fd, pSt) != 0) {
        pSt->st_dev = 0;
        pSt->st_ino = 0;    // matches no path: the next line opens again
        pSt->st_size = 0;
    }
    s.fd = fd;
    s.dev = pSt->st_dev;
    s.ino = pSt->st_ino;
    snprintf(s.fileName, sizeof(s.fileName), "%s", pFileName);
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

off_t appendToOpenFile(const char *pKey, const char *pFileName, const char *pLine, int32_t length) {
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
    struct stat st;
    if (!isOwned && !isCurrent(s, pFileName, &st)) {
        if (!ownEntered(s)) {
            leave(s);
            return appendOnce(pFileName, pLine, length);
        }
        isOwned = true;
    }
    if (isOwned) {
        if (!reopen(s, pFileName, &st, pLine, length)) {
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
    leave(s);
    // The size the stat saw plus this line: exact unless another writer appends in between,
    // and then its own check, or the next line's, sees the whole file.
    return st.st_size + written;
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
