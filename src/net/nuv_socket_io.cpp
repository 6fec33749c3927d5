/*
 * Switches descriptors between blocking and non-blocking mode, takes buffering off stdio streams,
 * shuts sockets down and waits for a pending connect. Nothing is kept between calls; the
 * descriptor's own flags are the only state. A bounded connect makes the socket non-blocking
 * first, starts the connect, waits here, and restores blocking mode once the wait succeeds.
 */
#include "net/nuv_socket_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "util/result.hpp"

namespace {

// Only a change of the flag costs a second system call; callers flip the mode around every connect.
int32_t changeNonblock(int32_t fd, bool nonblock) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) {
        return -1;
    }
    if (((flags & O_NONBLOCK) != 0) == nonblock) {
        return 0;
    }
    return fcntl(fd, F_SETFL, nonblock ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK));
}

int32_t minusErrno() {
    // With errno 0 the result is -1, so a failure stays negative even when no code was set.
    return errno > 0 ? -errno : -1;
}

}  // namespace

extern "C" {

int32_t SIo_IsNonblock(int32_t fd) {
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_NONBLOCK) != 0;
}

int32_t SIo_SetBlock(int32_t fd) {
    return changeNonblock(fd, false);
}

int32_t SIo_SetNonblock(int32_t fd) {
    return changeNonblock(fd, true);
}

int32_t SIo_CloseStdoutBuffer(void) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    return setvbuf(stderr, nullptr, _IONBF, 0);
}

int32_t SIo_CloseStdioBuffer(FILE *pStream) {
    if (unlikely(!pStream)) {
        return pev::fail(EINVAL);
    }
    return setvbuf(pStream, nullptr, _IONBF, 0);
}

int32_t SIo_CloseSocket(int32_t socketFd) {
    shutdown(socketFd, SHUT_RDWR);
    return close(socketFd);
}

int32_t SIo_ShutdownSocket(int32_t socketFd) {
    return shutdown(socketFd, SHUT_RDWR);
}

int32_t SIo_WaitConnectComplete(int32_t socketFd, int32_t timeoutMs) {
    struct pollfd pfd = {socketFd, POLLIN | POLLOUT, 0};
    int ret;
    do {
        ret = poll(&pfd, 1, timeoutMs < 0 ? -1 : timeoutMs);
    } while (ret < 0 && errno == EINTR);

    if (ret == 0) {
        return pev::fail(ETIMEDOUT);
    }
    if (ret < 0) {
        return minusErrno();
    }

    errno = 0;
    if ((pfd.revents & (POLLIN | POLLOUT)) == 0) {
        return pev::fail(ECONNABORTED);
    }
    // A ready socket may still have failed: SO_ERROR holds the outcome of the connect, 0 for
    // success, and a refused one gives minus ECONNREFUSED.
    int pending = 0;
    socklen_t len = sizeof(pending);
    if (getsockopt(socketFd, SOL_SOCKET, SO_ERROR, &pending, &len) < 0) {
        return minusErrno();
    }
    return pending == 0 ? ret : pev::fail(pending);
}

}  // extern "C"
