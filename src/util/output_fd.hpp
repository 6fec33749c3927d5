// Output files written by a thread that a stop must be able to end. The path may name a FIFO:
// opening one for writing blocks until a reader comes, and writing to it blocks while the reader
// lags, and a thread caught in either never looks at its stop. Opened without blocking, such a
// file is waited for in short steps instead, with the caller's stop asked between them.
#ifndef PEV_UTIL_OUTPUT_FD_HPP
#define PEV_UTIL_OUTPUT_FD_HPP

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace pev {

inline constexpr int kOutputWaitStepMs = 10;

inline void sleepOutputWaitStep() {
    const struct timespec step = {0, kOutputWaitStepMs * 1000000L};
    nanosleep(&step, nullptr);
}

// open(pPath, flags | O_NONBLOCK, mode). A FIFO that has no reader yet is tried again every step
// until a reader comes, or isStopped() is true: then -1 with errno ENXIO. Any other failure is
// open's. The descriptor stays non-blocking: writeOutputFd writes it; a caller that wants plain
// blocking writes clears O_NONBLOCK.
template <class IsStopped>
int openOutputFd(const char *pPath, int flags, mode_t mode, IsStopped &&isStopped) {
    for (;;) {
        const int fd = open(pPath, flags | O_NONBLOCK, mode);
        if (fd >= 0 || errno != ENXIO) {
            return fd;
        }
        struct stat st;
        if (stat(pPath, &st) != 0 || !S_ISFIFO(st.st_mode) || isStopped()) {
            errno = ENXIO;
            return -1;
        }
        sleepOutputWaitStep();
    }
}

// Writes len bytes whole, continuing short writes. When the descriptor has no room (a FIFO whose
// reader lags), isStopped() is asked and, unless it is true, room is waited for up to a step.
// len when all was written; else the failing write's result: -1 with its errno (EAGAIN when
// isStopped ended the wait), or 0. *pOutWritten (when given) gets the bytes written either way.
template <class IsStopped>
ssize_t writeOutputFd(int fd, const void *pData, size_t len, IsStopped &&isStopped, size_t *pOutWritten = nullptr) {
    const char *p = static_cast<const char *>(pData);
    size_t written = 0;
    const auto ended = [&](ssize_t result) {
        if (pOutWritten) {
            *pOutWritten = written;
        }
        return result;
    };
    while (written < len) {
        const ssize_t n = write(fd, p + written, len - written);
        if (n > 0) {
            written += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (isStopped()) {
                errno = EAGAIN;
                return ended(-1);
            }
            // A reader that left shows as POLLERR; the next write then fails with EPIPE.
            struct pollfd pfd = {fd, POLLOUT, 0};
            poll(&pfd, 1, kOutputWaitStepMs);
            continue;
        }
        return ended(n);
    }
    return ended(static_cast<ssize_t>(len));
}

// Whether a descriptor is a regular file: only such a file is worth opening anew under its path.
inline bool isRegularFd(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace pev

#endif  // PEV_UTIL_OUTPUT_FD_HPP
