#include "log/nuv_log_fork_guard.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <new>

#include "util/export.h"

namespace {

// Enough for every thread of a busy process to be in a line at once, some of them nested in a
// signal handler's line. Beyond it a descriptor goes unregistered: a child forked meanwhile keeps
// its copy, which costs the child a descriptor and nothing else.
constexpr int32_t kEntries = 256;

// One cache line each, so that threads logging at once never share one. A fork copies the page
// of an entry at one moment, so a child sees the fields of an entry as they were together.
struct alignas(64) Entry {
    std::atomic<uintptr_t> owner{0};        // currentThreadId() of the claiming thread, 0 when free
    std::atomic<int32_t> fd{-1};            // -1 until registered, and again before the close
    std::atomic<uint32_t> claims{0};        // tells one claim of the entry from the next
    std::atomic<uint32_t> handedOver{0};    // the claim whose close was handed over, 0 when none
};

Entry _entries[kEntries];

// The entries ever claimed, a bit each, set by the first claim and never cleared: a child reads
// only those, so a program whose few logging threads keep to their home entries costs each child
// a few reads, and one that never opened a log file none.
constexpr int32_t kUsedWords = kEntries / 64;
std::atomic<uint64_t> _everClaimed[kUsedWords];

std::atomic<int32_t> _handedOverCount{0};

// Until the page is made, and where the kernel has no such pages.
pev::log::ProcessLocal _unwipedLocal{};

pev::log::ProcessLocal *makeWipedPage() {
    const auto size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void *pPage = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pPage == MAP_FAILED) {
        return &_unwipedLocal;
    }
    if (madvise(pPage, size, MADV_WIPEONFORK) != 0) {
        munmap(pPage, size);
        return &_unwipedLocal;
    }
    return new (pPage) pev::log::ProcessLocal{};
}

std::atomic<int32_t> &forksUnderWay() {
    return pev::log::processLocal().forksUnderWay;
}

// A thread starts at an entry chosen by its id: threads rarely try the same one.
int32_t homeEntry(uintptr_t owner) {
    return static_cast<int32_t>((owner * 0x9E3779B97F4A7C15ULL) >> 56) % kEntries;
}

// The owner goes in before the number: a child forked from a signal handler between the two
// must not take its own thread's descriptor for another's.
int32_t registerFd(int fd) {
    const uintptr_t owner = pev::log::currentThreadId();
    const int32_t home = homeEntry(owner);
    for (int32_t i = 0; i < kEntries; ++i) {
        Entry &entry = _entries[(home + i) % kEntries];
        uintptr_t expected = 0;
        if (entry.owner.load(std::memory_order_relaxed) == 0
                && entry.owner.compare_exchange_strong(expected, owner, std::memory_order_acquire)) {
            const uint32_t claim = entry.claims.load(std::memory_order_relaxed) + 1;
            entry.claims.store(claim != 0 ? claim : 1, std::memory_order_relaxed);
            const auto at = static_cast<int32_t>(&entry - _entries);
            const uint64_t bit = uint64_t{1} << (at % 64);
            if ((_everClaimed[at / 64].load(std::memory_order_relaxed) & bit) == 0) {
                _everClaimed[at / 64].fetch_or(bit, std::memory_order_relaxed);
            }
            entry.fd.store(fd, std::memory_order_release);
            return at;
        }
    }
    return -1;
}

// The number goes before the close, and visibly: a child whose copy of the entry still shows it
// was copied before the close began.
int releaseEntry(Entry &entry) {
    const int fd = entry.fd.load(std::memory_order_relaxed);
    entry.fd.store(-1, std::memory_order_seq_cst);
    entry.owner.store(0, std::memory_order_release);
    return fd;
}

// A handed-over close is made once, by whoever takes it: the line itself, the parent handler of
// the last fork under way, or a child. The claim keeps a line from taking back an entry that was
// closed and claimed again meanwhile.
bool takeHandedOver(Entry &entry, uint32_t claim) {
    uint32_t expected = claim;
    if (!entry.handedOver.compare_exchange_strong(expected, 0, std::memory_order_seq_cst)) {
        return false;
    }
    _handedOverCount.fetch_sub(1, std::memory_order_relaxed);
    return true;
}

// A close while a fork is under way may fall between the kernel's copy of the descriptor table
// and its copy of the registry: the child would hold the log's file without knowing it. Such a
// close is handed over instead, to be made once no fork is under way; until then the registry
// shows the descriptor open, and every child closes its copy. Nobody waits for anybody.
bool isCloseToMakeNow(Entry &entry) {
    if (PEV_LIKELY(forksUnderWay().load(std::memory_order_seq_cst) == 0)) {
        return true;
    }
    const uint32_t claim = entry.claims.load(std::memory_order_relaxed);
    _handedOverCount.fetch_add(1, std::memory_order_seq_cst);
    entry.handedOver.store(claim, std::memory_order_seq_cst);
    // The forks may all have ended before the hand-over was seen: then it is taken back.
    return forksUnderWay().load(std::memory_order_seq_cst) == 0 && takeHandedOver(entry, claim);
}

void startFork() {
    forksUnderWay().fetch_add(1, std::memory_order_seq_cst);
}

// Calls fn(entry, isHandedOver) for every entry ever claimed, having taken its handed-over close
// if it had one: the caller then makes that close.
template <typename Fn>
void forEachClaimedEntry(Fn &&fn) {
    for (int32_t word = 0; word < kUsedWords; ++word) {
        for (uint64_t used = _everClaimed[word].load(std::memory_order_relaxed); used != 0; used &= used - 1) {
            Entry &entry = _entries[word * 64 + __builtin_ctzll(used)];
            const uint32_t claim = entry.handedOver.load(std::memory_order_relaxed);
            fn(entry, claim != 0 && takeHandedOver(entry, claim));
        }
    }
}

// The fork has copied the whole process: a close now is one the child does not see.
void endForkInParent() {
    if (forksUnderWay().fetch_sub(1, std::memory_order_seq_cst) == 1
            && _handedOverCount.load(std::memory_order_seq_cst) != 0) {
        forEachClaimedEntry([](Entry &entry, bool isHandedOver) {
            if (isHandedOver) {
                close(releaseEntry(entry));
            }
        });
    }
}

// Every descriptor of the log is write-only, appending and closed on exec: a number that is not
// cannot be the log's. The reverse never holds: a descriptor of the program may look the same.
__attribute__((cold)) bool mayBeLogFd(int fd) {
    const int fdFlags = fcntl(fd, F_GETFD);
    const int flags = fdFlags >= 0 ? fcntl(fd, F_GETFL) : -1;
    return fdFlags >= 0 && (fdFlags & FD_CLOEXEC) != 0 && flags >= 0 && (flags & O_ACCMODE) == O_WRONLY
            && (flags & O_APPEND) != 0;
}

// Runs in a child right after a fork, possibly one made in a signal handler: system calls and the
// registry's own values only. The child has only the forking thread, so the other threads' lines
// and the asynchronous writers will never close their descriptors here, and would keep their
// files (rolled away or removed ones too) open for the child's lifetime. The forking thread's own
// descriptors stay: a fork from a signal handler that interrupted a line goes on with that line.
__attribute__((cold)) void closeOtherThreadsFds() {
    if (pev::log::_pProcessLocal == &_unwipedLocal) {
        _unwipedLocal.forksUnderWay.store(0, std::memory_order_relaxed);
        _unwipedLocal.cachedPid.store(0, std::memory_order_relaxed);
    }
    const uintptr_t me = pev::log::currentThreadId();
    forEachClaimedEntry([me](Entry &entry, bool isHandedOver) {
        const uintptr_t owner = entry.owner.load(std::memory_order_relaxed);
        if (owner != 0 && (owner != me || isHandedOver)) {
            const int fd = releaseEntry(entry);
            if (fd >= 0 && mayBeLogFd(fd)) {
                close(fd);
            }
        }
    });
}

// Installed when the library is loaded, before any file of the log can be open. The C library
// drops the handlers again when the library is unloaded.
const int _isForkHandlerInstalled = pthread_atfork(startFork, endForkInParent, closeOtherThreadsFds);

}  // namespace

namespace pev::log {

// Made when the library is loaded, and kept for the life of the process: a thread may log while
// the process exits.
ProcessLocal *_pProcessLocal = &_unwipedLocal;
const bool _isProcessLocalMade = (_pProcessLocal = makeWipedPage(), true);

__attribute__((hot)) int TrackedFd::open(const char *pPath, int flags, mode_t mode) {
    (void) _isForkHandlerInstalled;
    close();
    fd_ = ::open(pPath, flags, mode);
    if (fd_ >= 0) {
        entry_ = registerFd(fd_);
    }
    return fd_;
}

__attribute__((hot)) void TrackedFd::close() {
    if (fd_ < 0) {
        return;
    }
    if (entry_ < 0) {
        ::close(fd_);
    } else if (isCloseToMakeNow(_entries[entry_])) {
        ::close(releaseEntry(_entries[entry_]));
    }
    fd_ = -1;
    entry_ = -1;
}

}  // namespace pev::log
