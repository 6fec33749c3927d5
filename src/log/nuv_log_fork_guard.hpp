// Keeps the log's descriptors out of forked children as far as that can be done for certain,
// and never at a child's expense. A child forked by one thread while another was in the middle
// of a line, a roll or the asynchronous writer's batches would inherit that thread's descriptor,
// which then lives as long as the child; O_CLOEXEC does not help a child that never execs.
//
// Every descriptor the log opens is a TrackedFd: its number is kept in a small registry from its
// open until its close. The child's fork handler closes only what the registry shows open by
// another thread of the parent. The kernel copies the descriptor table before the memory, so such
// a number is either the log's since before the copy of the table, or one the log took after it;
// whatever held that number in the copied table had then already been closed by its owner. A
// close while a fork is under way is handed over to be made after the fork, so that the registry
// never shows a number free that the child's table still holds as the log's. A number caught
// between its open and its registration stays in the child, as every child of a common logger
// keeps its copies. The registry holds numbers only: a child reads no memory that another thread
// may have freed or unmapped since.
//
// A lock taken on such a descriptor (a roll's flock) is released explicitly before the close: a
// flock lock belongs to the open file description, which a child's copy keeps alive.
#ifndef PEV_LOG_NUV_LOG_FORK_GUARD_HPP
#define PEV_LOG_NUV_LOG_FORK_GUARD_HPP

#include <sys/types.h>

#include <atomic>
#include <cstdint>

namespace pev::log {

// The calling thread, as the thread pointer: unique among live threads, the forking thread's in
// its child too, and read without a call, so that a child's fork handler touches no page of code
// it need not (each one costs the child a page fault).
inline uintptr_t currentThreadId() {
    return reinterpret_cast<uintptr_t>(__builtin_thread_pointer());
}

// What a process keeps of its own that a forked child must start without: on a page that the
// kernel gives a child zeroed (where it can), so that a fork costs neither side a copy of a page
// written for it. Elsewhere the child's fork handler zeroes it.
struct ProcessLocal {
    std::atomic<int32_t> forksUnderWay;     // forks between their prepare and parent handlers
    std::atomic<pid_t> cachedPid;           // 0 until a line of this process asks for it
};

extern ProcessLocal *_pProcessLocal;

inline ProcessLocal &processLocal() {
    return *_pProcessLocal;
}

class TrackedFd {
public:
    TrackedFd() = default;
    ~TrackedFd() { close(); }
    TrackedFd(const TrackedFd &) = delete;
    TrackedFd &operator=(const TrackedFd &) = delete;

    // Opens the path (as open(2)); the descriptor, or -1 with errno. A descriptor still open is
    // closed first.
    int open(const char *pPath, int flags, mode_t mode = 0);
    void close();
    int get() const { return fd_; }

private:
    int fd_ = -1;
    int32_t entry_ = -1;
};

}  // namespace pev::log

#endif  // PEV_LOG_NUV_LOG_FORK_GUARD_HPP
