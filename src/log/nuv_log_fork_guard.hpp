// Keeps the log's descriptors out of forked children without making a fork wait for anyone. A
// child forked by one thread while another was in the middle of a line, a roll or the
// asynchronous writer's batches would inherit that thread's descriptor, which then lives as long
// as the child; O_CLOEXEC does not help a child that never execs.
//
// Every descriptor the log opens is a TrackedFd: it is announced in a small registry before its
// open (with its path, so that a child can find a descriptor whose open returned before the fork
// but whose number was not registered yet) and forgotten after its close; a close while a fork is
// under way is noted by its number, since the kernel copies the descriptor table before the
// memory, and the child's copy of the registry may already show a close that its table does not.
// The child's fork handler closes what other threads of the parent had open, and leaves what its
// own thread has (a fork from a signal handler that interrupted a line: the line goes on in the
// child). No handler waits for anyone. The cost per line is one compare-and-swap and a few
// stores, on a cache line of the thread's own.
//
// A lock taken on such a descriptor (a roll's flock) is released explicitly before the close: a
// flock lock belongs to the open file description, which a child's copy keeps alive.
#ifndef PEV_LOG_NUV_LOG_FORK_GUARD_HPP
#define PEV_LOG_NUV_LOG_FORK_GUARD_HPP

#include <sys/types.h>

#include <cstdint>

namespace pev::log {

class TrackedFd {
public:
    TrackedFd() = default;
    ~TrackedFd() { close(); }
    TrackedFd(const TrackedFd &) = delete;
    TrackedFd &operator=(const TrackedFd &) = delete;

    // Opens the path (as open(2)); the descriptor, or -1 with errno. The path must stay readable
    // until close(). A descriptor still open is closed first.
    int open(const char *pPath, int flags, mode_t mode = 0);
    void close();
    int get() const { return fd_; }

private:
    int fd_ = -1;
    int32_t entry_ = -1;
};

}  // namespace pev::log

#endif  // PEV_LOG_NUV_LOG_FORK_GUARD_HPP
