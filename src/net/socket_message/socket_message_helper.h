#ifndef PEV_NET_SOCKET_MESSAGE_SOCKET_MESSAGE_HELPER_H
#define PEV_NET_SOCKET_MESSAGE_SOCKET_MESSAGE_HELPER_H

/*
 * Receive helpers every message reader builds in: waiting for readable data, reading a wanted
 * number of bytes, and the blocking receive of one whole reply (SMsg_WaitRecvAllMessage).
 * Sockets are read with MSG_DONTWAIT, so a time-out holds also on the blocking sockets that
 * connects return.
 */

#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <time.h>
#include "util/export.h"
#include "log/nuv_log.h"
#include "net/socket_message/socket_message.h"
#include "net/general_client_env/general_client_env.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A log line of this module under the name of the exported helper a step runs for. */
#define __SMSG_LOG_AT(pFunction, levelValue, ...)                                                   \
    _SLog_LogImpl("socket_message_helper", (int32_t) sizeof("socket_message_helper"), __LINE__,   \
            (pFunction), SLOG_MASK_CONSOLE, &__NUV_slogLevels[(levelValue)], __VA_ARGS__)

/* errno as a positive error number: 1 (EPERM) when the failed call left none. */
static inline int32_t __SMsg_PositiveErrno(void) {
    return errno > 0 ? errno : 1;
}

/* Asked of poll so that a socket shut down for reading tells itself apart from one with data.
 * Linux's POLLRDHUP, under a name of the kit's own: the C library names it only for _GNU_SOURCE,
 * and a caller's header must not find it defined by this one. */
#define SMSG_POLLRDHUP 0x2000
#ifdef POLLRDHUP
PEV_STATIC_ASSERT(POLLRDHUP == SMSG_POLLRDHUP, "POLLRDHUP");
#endif

/* Milliseconds of the monotonic clock: the deadlines of a read. */
static inline int64_t __SMsg_MonotonicMs(void) {
    struct timespec ts;
#if defined(CLOCK_MONOTONIC)
    clock_gettime(CLOCK_MONOTONIC, &ts);
#else
    /* A strict ISO C build of this header sees no POSIX clocks; the kit itself uses the above. */
    timespec_get(&ts, TIME_UTC);
#endif
    return (int64_t) ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

/*
 * The waits of one read. The time-out runs from the first wait after the last bytes arrived: a
 * socket that poll calls readable while a receive finds nothing (a shut-down datagram socket)
 * must not restart it with every retry, or the read would never end.
 */
typedef struct __SMsgReadWait {
    int32_t timeoutMs;      /* negative: without limit */
    int32_t hasDeadline;
    int64_t deadlineMs;
    int32_t isHungUp;       /* the last wait saw the socket hung up or shut down for reading */
} __SMsgReadWait;

static inline void __SMsg_InitReadWait(__SMsgReadWait *pWait, int32_t timeoutMs) {
    pWait->timeoutMs = timeoutMs;
    pWait->hasDeadline = 0;
    pWait->deadlineMs = 0;
    pWait->isHungUp = 0;
}

/* Bytes arrived: the next wait has the whole time-out again. */
static inline void __SMsg_ReadProgressed(__SMsgReadWait *pWait) {
    pWait->hasDeadline = 0;
    pWait->isHungUp = 0;
}

/* Waits until the socket is readable or the read's deadline passes: 0 readable (or failed,
 * which the next receive reports), ETIMEDOUT, or the errno of poll. */
static inline int32_t __SMsg_WaitReadableUntil(int32_t socketFd, __SMsgReadWait *pWait) {
    struct pollfd pfd;
    pfd.fd = socketFd;
    pfd.events = POLLIN | SMSG_POLLRDHUP;
    for (;;) {
        int waitMs = -1;
        if (pWait->timeoutMs >= 0) {
            const int64_t now = __SMsg_MonotonicMs();
            if (!pWait->hasDeadline) {
                pWait->hasDeadline = 1;
                pWait->deadlineMs = now + pWait->timeoutMs;
            } else if (now >= pWait->deadlineMs) {
                /* Readable by poll, yet nothing to read, and the time is up. */
                errno = ETIMEDOUT;
                return ETIMEDOUT;
            }
            waitMs = (int) (pWait->deadlineMs - now);
        }
        pfd.revents = 0;
        int rc = poll(&pfd, 1, waitMs);
        if (PEV_LIKELY(rc > 0)) {
            pWait->isHungUp = (pfd.revents & (SMSG_POLLRDHUP | POLLHUP)) != 0;
            return 0;
        }
        if (rc == 0) {
            errno = ETIMEDOUT;
            return ETIMEDOUT;
        }
        if (errno != EINTR) {
            return __SMsg_PositiveErrno();
        }
    }
}

/*
 * Reads into pBuf until at least minLen bytes have arrived, each receive asking for all of
 * maxLen that is still free, and waiting up to timeoutMs whenever nothing is ready. *pOutLen
 * receives the bytes that arrived, also on failure. 0, EPIPE when the peer closed the stream or
 * the socket is hung up or shut down for reading with nothing left to read, ETIMEDOUT, or the
 * errno of the failed receive or wait. With isDatagram the first non-empty datagram ends the
 * read whatever its size (empty datagrams are skipped, they close nothing).
 */
static inline int32_t __SMsg_RecvAtLeast(int32_t socketFd, char *pBuf, int32_t minLen, int32_t maxLen,
        int32_t timeoutMs, int32_t isDatagram, int32_t *pOutLen) {
    __SMsgReadWait wait;
    __SMsg_InitReadWait(&wait, timeoutMs);
    int32_t got = 0;
    int32_t rc = 0;
    while (got < minLen) {
        ssize_t n = recv(socketFd, pBuf + got, (size_t) (maxLen - got), MSG_DONTWAIT);
        if (PEV_LIKELY(n > 0)) {
            got += (int32_t) n;
            if (isDatagram) {
                break;
            }
            __SMsg_ReadProgressed(&wait);
            continue;
        }
        if (n == 0 && !isDatagram) {
            rc = EPIPE;
            break;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                rc = __SMsg_PositiveErrno();
                break;
            }
        }
        /* Nothing to read (or an empty datagram) right after poll saw the socket shut down for
         * reading: nothing will ever come, the channel is closed. */
        if (wait.isHungUp) {
            rc = EPIPE;
            break;
        }
        rc = __SMsg_WaitReadableUntil(socketFd, &wait);
        if (rc != 0) {
            break;
        }
    }
    *pOutLen = got;
    return rc;
}

static inline void __SMsg_GetRealTime(STimespec64 *pOutTime) {
    struct timespec ts;
    timespec_get(&ts, TIME_UTC);
    pOutTime->tv_sec = (int64_t) ts.tv_sec;
    pOutTime->tv_nsec = (int64_t) ts.tv_nsec;
}

/* Reads exactly len bytes: 0, EPIPE, ETIMEDOUT or an errno (see __SMsg_RecvAtLeast). */
static inline int32_t __SMsg_RecvExactly(int32_t socketFd, void *pBuf, int32_t len, int32_t timeoutMs) {
    int32_t got = 0;
    return __SMsg_RecvAtLeast(socketFd, (char *) pBuf, len, len, timeoutMs, 0, &got);
}

/* A reply whose body size is negative or above the limit: -74 with errno EBADMSG. */
static inline int32_t __SMsg_RefuseBodySize(const char *pFunction, const SSessionInfo *pSessionInfo,
        const SMsgHead *pHead, int32_t maxMsgSize) {
    const SSocketChannelInfo *pChannel = &pSessionInfo->channelInfo;
    __SMSG_LOG_AT(pFunction, SLOG_LEVEL_ERROR,
            "Incorrect message body size! remoteAddr[%s:%d], msgId[%u], msgSize[%d], maxMsgSize[%d]",
            pChannel->remoteAddr, pChannel->remotePort, (unsigned) pHead->msgId, (int32_t) pHead->msgSize,
            maxMsgSize);
    errno = EBADMSG;
    return -EBADMSG;
}

/*
 * The reading steps of a reply receive: the head, its checks (type, a negative size, a body
 * above maxMsgSize when that is 0 or more), then the body into pOutMsgBuf. 0, a positive errno
 * of the receive (EPIPE closed, ETIMEDOUT), or -74 (errno EBADMSG) with the body left unread.
 */
static inline int32_t __SMsg_RecvReply(const char *pFunction, SSessionInfo *pSessionInfo, int32_t timeoutMs,
        SMsgHead *pOutMsgHead, void *pOutMsgBuf, int32_t maxMsgSize, int32_t expectMsgId) {
    const SSocketChannelInfo *pChannel = &pSessionInfo->channelInfo;
    int32_t rc = __SMsg_RecvExactly(pChannel->socketFd, pOutMsgHead, SMSG_HEAD_SIZE, timeoutMs);
    if (PEV_UNLIKELY(rc != 0)) {
        return rc;
    }
    if (PEV_UNLIKELY(pOutMsgHead->msgId != expectMsgId)) {
        __SMSG_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Incorrect message id! remoteAddr[%s:%d], msgId[%u], expectMsgId[%d]",
                pChannel->remoteAddr, pChannel->remotePort, (unsigned) pOutMsgHead->msgId, expectMsgId);
        errno = EBADMSG;
        return -EBADMSG;
    }
    int32_t msgSize = pOutMsgHead->msgSize;
    if (PEV_UNLIKELY(msgSize < 0 || (maxMsgSize >= 0 && msgSize > maxMsgSize))) {
        return __SMsg_RefuseBodySize(pFunction, pSessionInfo, pOutMsgHead, maxMsgSize);
    }
    if (msgSize > 0) {
        return __SMsg_RecvExactly(pChannel->socketFd, pOutMsgBuf, msgSize, timeoutMs);
    }
    return 0;
}

/* Counts one reply taken from the socket. */
static inline void __SMsg_CountReply(SSessionInfo *pSessionInfo) {
    __SMsg_GetRealTime(&pSessionInfo->lastRecvTime);
    pSessionInfo->totalInMsgCount++;
}

/*
 * Waits up to timeoutMs per wait for one whole reply of type expectMsgId on the session's
 * socket and copies it: 0 success; a positive errno when the receive failed (32 the peer closed,
 * 110 time-out) — callers treat any non-zero result as failure; -74 (EBADMSG) for another type,
 * a negative size or a body above maxMsgSize (negative: no limit), the body then left unread.
 * The thread's last error is left to the caller.
 */
static inline int32_t SMsg_WaitRecvAllMessage(SSessionInfo *pSessionInfo, int32_t timeoutMs,
        SMsgHead *pOutMsgHead, void *pOutMsgBuf, int32_t maxMsgSize, int32_t expectMsgId) {
    int32_t rc = __SMsg_RecvReply(__func__, pSessionInfo, timeoutMs, pOutMsgHead, pOutMsgBuf, maxMsgSize, expectMsgId);
    if (PEV_LIKELY(rc == 0)) {
        __SMsg_CountReply(pSessionInfo);
    }
    return rc;
}

#ifdef __cplusplus
}
#endif
#endif /* PEV_NET_SOCKET_MESSAGE_SOCKET_MESSAGE_HELPER_H */
