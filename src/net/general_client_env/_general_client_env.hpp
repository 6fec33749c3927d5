// The receive machinery of sessions and channel groups: framing, decompression, batch unpacking
// and the counters. The exported loops instantiate it with a plain callback; the APIs' own
// message loops instantiate it with their handlers, which then inline into the dispatch.
//
// A handler is any callable (SSessionInfo *, SMsgHead *, void *body) -> int32_t.
#ifndef PEV_NET_GENERAL_CLIENT_ENV_GENERAL_CLIENT_ENV_IMPL_HPP
#define PEV_NET_GENERAL_CLIENT_ENV_GENERAL_CLIENT_ENV_IMPL_HPP

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "log/nuv_log.h"
#include "net/data_buffer/data_buffer.h"
#include "net/general_client_env/general_client_env.h"
#include "net/general_client_env/general_client_group.h"
#include "net/general_client_env/general_client_recv.h"
#include "net/socket_message/socket_message.h"
#include "net/socket_message/socket_message_helper.h"
#include "util/export.h"
#include "util/lz4_wrapper.h"
#include "util/nuv_errno.h"

namespace pev::net::recv {

// Unread bytes move to the buffer's start only when less than this is free: the memmove costs
// on the hot path, and most receives leave the buffer nearly empty anyway.
constexpr int32_t kCompactThreshold = 0x20000;
constexpr int32_t kHeadSize = SMSG_HEAD_SIZE;
constexpr uint8_t kBatchFlags = SMSG_FLAG_COMPRESSED | SMSG_FLAG_BATCH;

inline constexpr char kWaitOnMsgName[] = "__SGeneralClient_WaitOnMsgImpl";
inline constexpr char kOnSelectEventName[] = "__SGeneralClient_OnSelectEventImpl";
inline constexpr char kWaitOnGroupName[] = "__SGeneralClient_WaitOnChannelGroup";
// The module these lines belong to, whichever source compiles them in.
inline constexpr char kRecvSourceName[] = "_general_client_env";

// Lines of the receive steps carry the name of the loop they run for, not of the helper.
#define PEV_RECV_LOG(pFunction, levelValue, ...)                                                        \
    _SLog_LogImpl(::pev::net::recv::kRecvSourceName, (int32_t) sizeof(::pev::net::recv::kRecvSourceName), \
            __LINE__, (pFunction), SLOG_MASK_CONSOLE, &__NUV_slogLevels[(levelValue)], __VA_ARGS__)

// Where a group wait's own line (a failed poll) goes: each API's group wait names itself.
struct GroupWaitLogSite {
    const char *pSource;
    int32_t sourceSize;
    const char *pFunction;
    int32_t mask;
};
inline constexpr GroupWaitLogSite kGroupWaitLogSite = {kRecvSourceName, sizeof(kRecvSourceName), kWaitOnGroupName,
        SLOG_MASK_CONSOLE};

// Sets errno and the session layer's last error; the negated value.
inline int32_t failWith(int32_t err) {
    __SGeneralClient_threadLastError = err;
    errno = err;
    return -err;
}

inline bool hasRecvBuffer(const SSessionInfo *pSessionInfo) {
    return pSessionInfo && pSessionInfo->recvBuf.buffer && pSessionInfo->dataStartPoint
            && pSessionInfo->recvBuf.bufSize > kHeadSize;
}

inline int32_t refuseSession(const char *pFunction, const SSessionInfo *pSessionInfo, const void *pCallback) {
    PEV_RECV_LOG(pFunction, SLOG_LEVEL_ERROR,
            "Invalid params! pSessionInfo[%p], recvBuf[%p, %d], dataStartPoint[%p], fnOnMsgCallback[%p]",
            static_cast<const void *>(pSessionInfo),
            pSessionInfo ? static_cast<const void *>(pSessionInfo->recvBuf.buffer) : nullptr,
            pSessionInfo ? pSessionInfo->recvBuf.bufSize : 0,
            pSessionInfo ? static_cast<const void *>(pSessionInfo->dataStartPoint) : nullptr, pCallback);
    return failWith(EINVAL);
}

// Moves the unread bytes to the start of the receive buffer; the free space behind them.
inline int32_t compact(SSessionInfo *pSessionInfo) {
    SDataBuffer &buf = pSessionInfo->recvBuf;
    const int32_t unread = pSessionInfo->unreadDataSize;
    if (unread > 0) {
        if (pSessionInfo->dataStartPoint != buf.buffer) {
            memmove(buf.buffer, pSessionInfo->dataStartPoint, static_cast<size_t>(unread));
        }
        buf.dataSize = unread;
    } else {
        buf.dataSize = 0;
    }
    pSessionInfo->dataStartPoint = buf.buffer;
    return buf.bufSize - buf.dataSize;
}

inline int32_t compactWhenShort(SSessionInfo *pSessionInfo, int32_t wanted) {
    const int32_t freeSize = pSessionInfo->recvBuf.bufSize - pSessionInfo->recvBuf.dataSize;
    return freeSize < wanted ? compact(pSessionInfo) : freeSize;
}

inline void account(SSessionInfo *pSessionInfo, int32_t n) {
    pSessionInfo->recvBuf.dataSize += n;
    pSessionInfo->unreadDataSize += n;
    pSessionInfo->totalInMsgSize += n;
}

inline void consume(SSessionInfo *pSessionInfo, int32_t len) {
    pSessionInfo->dataStartPoint += len;
    pSessionInfo->unreadDataSize -= len;
}

inline void quickAck(int32_t socketFd) {
    int one = 1;
    setsockopt(socketFd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof(one));
}

// What a malformed message leaves behind: a stream is out of step for good, so its bytes stay
// and the caller closes it; a datagram is a unit of its own, so its rest is dropped and the next
// datagram starts clean.
template <bool kTcp>
inline int32_t refuseMalformed(SSessionInfo *pSessionInfo) {
    if (!kTcp) {
        consume(pSessionInfo, pSessionInfo->unreadDataSize);
    }
    return failWith(EBADMSG);
}

template <bool kTcp>
[[gnu::cold]] int32_t refuseMessageSize(const char *pFunction, SSessionInfo *pSessionInfo, const SMsgHead *pHead) {
    const SSocketChannelInfo &ch = pSessionInfo->channelInfo;
    PEV_RECV_LOG(pFunction, SLOG_LEVEL_ERROR,
            "Invalid message size! addr[%s:%d], socketFd[%lld], msgId[0x%02X], msgSize[%d], capacity[%d]",
            ch.remoteAddr, ch.remotePort, static_cast<long long>(pSessionInfo->socketFd),
            static_cast<unsigned>(pHead->msgId), static_cast<int32_t>(pHead->msgSize),
            pSessionInfo->recvBuf.bufSize - kHeadSize);
    return refuseMalformed<kTcp>(pSessionInfo);
}

template <bool kTcp>
[[gnu::cold]] int32_t refuseDatagramTail(const char *pFunction, SSessionInfo *pSessionInfo) {
    const SSocketChannelInfo &ch = pSessionInfo->channelInfo;
    const int32_t unread = pSessionInfo->unreadDataSize;
    int32_t msgSize = -1;
    if (unread >= kHeadSize) {
        msgSize = reinterpret_cast<const SMsgHead *>(pSessionInfo->dataStartPoint)->msgSize;
    }
    PEV_RECV_LOG(pFunction, SLOG_LEVEL_ERROR,
            "Message runs past its datagram! addr[%s:%d], socketFd[%lld], msgSize[%d], datagramRest[%d]",
            ch.remoteAddr, ch.remotePort, static_cast<long long>(pSessionInfo->socketFd), msgSize, unread);
    return refuseMalformed<kTcp>(pSessionInfo);
}

// A read that ended without all the bytes it wanted: time-out, closed peer or failure.
template <bool kTcp>
[[gnu::cold]] int32_t readFailed(const char *pFunction, SSessionInfo *pSessionInfo, int32_t err, int32_t got,
        bool isBody) {
    const SSocketChannelInfo &ch = pSessionInfo->channelInfo;
    const long long fd = pSessionInfo->socketFd;
    if (err == ETIMEDOUT) {
        if (kTcp && got > 0) {
            quickAck(pSessionInfo->socketFd);
        }
        return failWith(ETIMEDOUT);
    }
    if (err == EPIPE) {
        const int32_t saved = errno;
        PEV_RECV_LOG(pFunction, __SGeneralClient_ReadFailureLevel(SLOG_LEVEL_WARN),
                isBody ? "Read message body failure, connection is broken! addr[%s:%d], socketFd[%lld], ret[%d], "
                         "error[%d - %s]"
                       : "Read message head failure, connection is broken! addr[%s:%d], socketFd[%lld], ret[%d], "
                         "error[%d - %s]",
                ch.remoteAddr, ch.remotePort, fd, 0, saved, NuvErrno_Strerror(saved));
        __SGeneralClient_threadLastError = EPIPE;
        errno = saved;
        return -EPIPE;
    }
    PEV_RECV_LOG(pFunction, __SGeneralClient_ReadFailureLevel(SLOG_LEVEL_ERROR),
            isBody ? "Read message body failure! addr[%s:%d], socketFd[%lld], ret[%d], error[%d - %s]"
                   : "Read message head failure! addr[%s:%d], socketFd[%lld], ret[%d], error[%d - %s]",
            ch.remoteAddr, ch.remotePort, fd, -err, err, NuvErrno_Strerror(err));
    return failWith(err);
}

// Reads behind the buffered data until at least `need` more bytes have arrived (one datagram
// for UDP, whatever its size), waiting up to timeoutMs each time nothing is ready.
template <bool kTcp>
inline int32_t readAtLeast(const char *pFunction, SSessionInfo *pSessionInfo, int32_t need, int32_t timeoutMs,
        bool isBody) {
    SDataBuffer &buf = pSessionInfo->recvBuf;
    int32_t got = 0;
    const int32_t err = __SMsg_RecvAtLeast(pSessionInfo->socketFd, buf.buffer + buf.dataSize, need,
            buf.bufSize - buf.dataSize, timeoutMs, kTcp ? 0 : 1, &got);
    account(pSessionInfo, got);
    if (PEV_LIKELY(err == 0)) {
        __SMsg_GetRealTime(&pSessionInfo->lastRecvTime);
        return 0;
    }
    return readFailed<kTcp>(pFunction, pSessionInfo, err, got, isBody);
}

// The decompressed length in codecBuf, or -8 (the message then stays unconsumed).
[[gnu::cold]] inline int32_t decompressFailed(const char *pFunction, const SMsgHead *pHead, int32_t ret) {
    PEV_RECV_LOG(pFunction, SLOG_LEVEL_ERROR,
            "Decompress failure! ret[%d], msgSize[%d], msgFlag[0x%X], msgId[0x%X], detailStatus[%hhu]", ret,
            static_cast<int32_t>(pHead->msgSize), static_cast<unsigned>(pHead->msgFlag),
            static_cast<unsigned>(pHead->msgId), pHead->detailStatus);
    __SGeneralClient_threadLastError = 8;
    return -8;
}

inline int32_t decompress(const char *pFunction, SSessionInfo *pSessionInfo, const SMsgHead *pHead) {
    SDataBuffer &codec = pSessionInfo->codecBuf;
    if (PEV_UNLIKELY(!codec.buffer)) {
        codec.dataSize = 0;
        SDataBuf_Realloc(&codec, SGENERAL_CLIENT_CODEC_BUF_SIZE);
    }
    int32_t n = -1;
    if (PEV_LIKELY(codec.buffer != nullptr)) {
        n = SLz4_Decompress(codec.buffer, codec.bufSize, reinterpret_cast<const char *>(pHead) + kHeadSize,
                pHead->msgSize);
    }
    return PEV_LIKELY(n > 0) ? n : decompressFailed(pFunction, pHead, n);
}

// An inner entry of a batch whose head or body would reach past the decompressed bytes.
[[gnu::cold]] inline int32_t refuseBatchEntry(const char *pFunction, SSessionInfo *pSessionInfo, int32_t offset,
        int32_t innerSize, int32_t len) {
    PEV_RECV_LOG(pFunction, SLOG_LEVEL_ERROR,
            "Invalid batched message size! socketFd[%lld], offset[%d], msgSize[%d], decompressedSize[%d]",
            static_cast<long long>(pSessionInfo->socketFd), offset, innerSize, len);
    return failWith(EBADMSG);
}

[[gnu::cold]] inline int32_t callbackFailed(const char *pFunction, int32_t rc, const SMsgHead *pHead, int32_t msgSize) {
    PEV_RECV_LOG(pFunction, SLOG_LEVEL_DEBUG, "Callback execute failure! rtVal[%d], msgType[%hhu], msgSize[%d]", rc,
            pHead->msgId, msgSize);
    __SGeneralClient_threadLastError = rc;
    return rc;
}

template <bool kTcp, typename Handler>
int32_t deliverCompressed(const char *pFunction, SSessionInfo *pSessionInfo, SMsgHead *pHead, int32_t len,
        Handler &handler) {
    const int32_t decompressed = decompress(pFunction, pSessionInfo, pHead);
    if (PEV_UNLIKELY(decompressed < 0)) {
        if (!kTcp) {
            // A stream meets the message again on the next call; a datagram that stayed would
            // wedge the channel for good, so the rest of it goes.
            consume(pSessionInfo, pSessionInfo->unreadDataSize);
        }
        return decompressed;
    }
    SDataBuffer &codec = pSessionInfo->codecBuf;

    if ((pHead->msgFlag & kBatchFlags) != kBatchFlags) {
        pSessionInfo->totalInMsgCount++;
        pSessionInfo->totalCompressed += pHead->msgSize;
        pSessionInfo->totalDecompress += decompressed;
        pHead->msgSize = decompressed;
        codec.dataSize = 0;
        const int32_t rc = handler(pSessionInfo, pHead, codec.buffer);
        consume(pSessionInfo, len);
        return PEV_LIKELY(rc >= 0) ? rc : callbackFailed(pFunction, rc, pHead, decompressed);
    }

    // The outer message is consumed whatever happens to its entries: its framing was sound, so
    // the stream stays in step. Entries not delivered are only counted in codecBuf.dataSize.
    pSessionInfo->totalInMsgCount++;
    consume(pSessionInfo, len);
    int32_t rc = 0;
    int32_t offset = 0;
    while (offset < decompressed) {
        SMsgHead *pInner = reinterpret_cast<SMsgHead *>(codec.buffer + offset);
        const int32_t innerSize = PEV_LIKELY(decompressed - offset >= kHeadSize) ? pInner->msgSize : -1;
        if (PEV_UNLIKELY(innerSize < 0 || innerSize > decompressed - offset - kHeadSize)) {
            codec.dataSize = decompressed - offset;
            return refuseBatchEntry(pFunction, pSessionInfo, offset, innerSize, decompressed);
        }
        offset += kHeadSize + innerSize;
        rc = handler(pSessionInfo, pInner, reinterpret_cast<char *>(pInner) + kHeadSize);
        if (PEV_UNLIKELY(rc < 0)) {
            codec.dataSize = decompressed - offset;
            PEV_RECV_LOG(pFunction, SLOG_LEVEL_DEBUG,
                    "Callback execute failure! rtVal[%d], msgType[%hhu], msgSize[%d], reavedCodecBuf[%d]", rc,
                    pInner->msgId, innerSize, codec.dataSize);
            __SGeneralClient_threadLastError = rc;
            return rc;
        }
    }
    pSessionInfo->totalDecompress += decompressed;
    codec.dataSize = 0;
    pSessionInfo->totalCompressed += len;
    return rc;
}

// Hands one complete message at dataStartPoint to the handler and consumes it. A message is
// counted once, when it is consumed: a body that fails to decompress stays and is not counted.
template <bool kTcp, bool kDecompress, typename Handler>
inline int32_t deliver(const char *pFunction, SSessionInfo *pSessionInfo, SMsgHead *pHead, int32_t len,
        Handler &handler) {
    if (kDecompress && PEV_UNLIKELY(pHead->msgFlag & SMSG_FLAG_COMPRESSED)) {
        return deliverCompressed<kTcp>(pFunction, pSessionInfo, pHead, len, handler);
    }
    pSessionInfo->totalInMsgCount++;
    const int32_t rc = handler(pSessionInfo, pHead, reinterpret_cast<char *>(pHead) + kHeadSize);
    consume(pSessionInfo, len);
    return PEV_LIKELY(rc >= 0) ? rc : callbackFailed(pFunction, rc, pHead, len - kHeadSize);
}

// What dispatchBuffered stopped at, besides a failure.
enum DispatchState : int32_t { kDrained = 0, kIncomplete = 1 };

// Delivers every complete buffered message. kDrained when fewer than a head's bytes are left;
// kIncomplete (TCP only) with *pMsgLen the whole length of the message that is not complete
// yet; else a negative result. *pRc receives each handler's result.
template <bool kTcp, bool kDecompress, typename Handler>
inline int32_t dispatchBuffered(const char *pFunction, SSessionInfo *pSessionInfo, Handler &handler, int32_t *pRc,
        int32_t *pMsgLen) {
    while (pSessionInfo->unreadDataSize >= kHeadSize) {
        SMsgHead *pHead = reinterpret_cast<SMsgHead *>(pSessionInfo->dataStartPoint);
        const int32_t msgSize = pHead->msgSize;
        if (PEV_UNLIKELY(msgSize < 0 || msgSize > pSessionInfo->recvBuf.bufSize - kHeadSize)) {
            return refuseMessageSize<kTcp>(pFunction, pSessionInfo, pHead);
        }
        const int32_t len = kHeadSize + msgSize;
        if (pSessionInfo->unreadDataSize < len) {
            if (!kTcp) {
                return refuseDatagramTail<kTcp>(pFunction, pSessionInfo);
            }
            *pMsgLen = len;
            return kIncomplete;
        }
        const int32_t rc = deliver<kTcp, kDecompress>(pFunction, pSessionInfo, pHead, len, handler);
        if (PEV_UNLIKELY(rc < 0)) {
            return rc;
        }
        *pRc = rc;
    }
    if (!kTcp && PEV_UNLIKELY(pSessionInfo->unreadDataSize > 0)) {
        return refuseDatagramTail<kTcp>(pFunction, pSessionInfo);
    }
    return kDrained;
}

// The session receive loop (see SGeneralClient_WaitOnTcpMsg for its contract). The session
// must hold a receive buffer (hasRecvBuffer).
//
// A cycle reads until its first message is complete and then dispatches every complete message
// in the buffer; a message still incomplete after that ends the cycle and is read by the next
// one. So each cycle makes progress, yet a stream that never pauses cannot keep one call (and
// the caller's other duties) waiting for ever.
template <bool kTcp, bool kDecompress, typename Handler>
int32_t __SGeneralClient_WaitOnMsgImpl(SSessionInfo *pSessionInfo, int32_t timeoutMs, int32_t cycleCount,
        Handler &&handler) {
    int32_t rc = 0;
    for (;;) {
        if (!kTcp && PEV_UNLIKELY(pSessionInfo->unreadDataSize > 0 && pSessionInfo->unreadDataSize < kHeadSize)) {
            // The tail of a datagram whose callback failed before it: it can never be a whole
            // message, and the next datagram must not be read behind it.
            return refuseDatagramTail<kTcp>(kWaitOnMsgName, pSessionInfo);
        }
        if (pSessionInfo->unreadDataSize < kHeadSize) {
            compactWhenShort(pSessionInfo, kCompactThreshold);
            const int32_t ret = readAtLeast<kTcp>(kWaitOnMsgName, pSessionInfo,
                    kHeadSize - pSessionInfo->unreadDataSize, timeoutMs, false);
            if (PEV_UNLIKELY(ret < 0)) {
                return ret;
            }
        }
        const char *pCycleStart = pSessionInfo->dataStartPoint;
        int32_t msgLen = 0;
        int32_t state = dispatchBuffered<kTcp, kDecompress>(kWaitOnMsgName, pSessionInfo, handler, &rc, &msgLen);
        if (state == kIncomplete && pSessionInfo->dataStartPoint == pCycleStart) {
            const int32_t need = msgLen - pSessionInfo->unreadDataSize;
            compactWhenShort(pSessionInfo, need);
            const int32_t ret = readAtLeast<kTcp>(kWaitOnMsgName, pSessionInfo, need, timeoutMs, true);
            if (PEV_UNLIKELY(ret < 0)) {
                return ret;
            }
            state = dispatchBuffered<kTcp, kDecompress>(kWaitOnMsgName, pSessionInfo, handler, &rc, &msgLen);
        }
        if (PEV_UNLIKELY(state < 0)) {
            return state;
        }
        if (kTcp && state == kDrained) {
            quickAck(pSessionInfo->socketFd);
        }
        if (cycleCount > 0 && --cycleCount == 0) {
            return rc;
        }
    }
}

// A socket hung up or shut down for reading stays readable to poll for ever while a receive
// finds nothing; a group that took that for "no data yet" would poll it again at once, never
// reaching its time-out.
inline bool isShutForReading(int32_t socketFd) {
    struct pollfd pfd = {socketFd, static_cast<short>(POLLIN | SMSG_POLLRDHUP), 0};
    return poll(&pfd, 1, 0) > 0 && (pfd.revents & (SMSG_POLLRDHUP | POLLHUP)) != 0;
}

// One receive on a session that poll found ready, then every complete message of it; the
// group receive's step for one member. 0 or the last handler's result, or a negative failure.
template <bool kTcp, bool kDecompress, typename Handler>
int32_t __SGeneralClient_OnSelectEventImpl(SSessionInfo *pSessionInfo, Handler &handler) {
    if (PEV_UNLIKELY(!hasRecvBuffer(pSessionInfo))) {
        return refuseSession(kOnSelectEventName, pSessionInfo, nullptr);
    }
    SDataBuffer &buf = pSessionInfo->recvBuf;
    if (PEV_UNLIKELY(pSessionInfo->unreadDataSize > 0)) {
        // What a failing callback left goes out before the next receive, as the one-session
        // loop does: whole messages already received are the caller's even when the peer closed
        // right after sending them, and a datagram's bytes never join another's (a tail of one
        // is dropped).
        int32_t leftRc = 0;
        int32_t msgLen = 0;
        const int32_t state = dispatchBuffered<kTcp, kDecompress>(kOnSelectEventName, pSessionInfo, handler,
                &leftRc, &msgLen);
        if (state < 0) {
            return state;
        }
    }
    const int32_t freeSize = compactWhenShort(pSessionInfo, kCompactThreshold);
    ssize_t n;
    do {
        n = ::recv(pSessionInfo->socketFd, buf.buffer + buf.dataSize, static_cast<size_t>(freeSize), MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);

    if (PEV_UNLIKELY(n <= 0)) {
        const bool isNothing = (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) || (n == 0 && !kTcp);
        if (isNothing && !isShutForReading(pSessionInfo->socketFd)) {
            // Readiness without data (a datagram dropped after poll), or an empty datagram,
            // which closes nothing.
            return 0;
        }
        const SSocketChannelInfo &ch = pSessionInfo->channelInfo;
        const int32_t err = isNothing ? EPIPE : errno;
        if (n == 0 || isNothing) {
            PEV_RECV_LOG(kOnSelectEventName, __SGeneralClient_ReadFailureLevel(SLOG_LEVEL_WARN),
                    "Read message head failure, connection is broken! addr[%s:%d], socketFd[%lld], ret[%d], "
                    "error[%d - %s]",
                    ch.remoteAddr, ch.remotePort, static_cast<long long>(pSessionInfo->socketFd), 0, err,
                    NuvErrno_Strerror(err));
            __SGeneralClient_threadLastError = EPIPE;
            return -EPIPE;
        }
        PEV_RECV_LOG(kOnSelectEventName, __SGeneralClient_ReadFailureLevel(SLOG_LEVEL_ERROR),
                "Read message head failure! addr[%s:%d], socketFd[%lld], ret[%d], error[%d - %s]", ch.remoteAddr,
                ch.remotePort, static_cast<long long>(pSessionInfo->socketFd), -1, err, NuvErrno_Strerror(err));
        __SGeneralClient_threadLastError = err;
        return -1;
    }

    account(pSessionInfo, static_cast<int32_t>(n));
    if (pSessionInfo->unreadDataSize < kHeadSize) {
        return kTcp ? 0 : refuseDatagramTail<kTcp>(kOnSelectEventName, pSessionInfo);
    }
    __SMsg_GetRealTime(&pSessionInfo->lastRecvTime);

    int32_t rc = 0;
    int32_t msgLen = 0;
    const int32_t state = dispatchBuffered<kTcp, kDecompress>(kOnSelectEventName, pSessionInfo, handler, &rc,
            &msgLen);
    if (state == kIncomplete) {
        // Make room for the rest now when it would not fit behind the data.
        if (freeSize - static_cast<int32_t>(n) < msgLen) {
            compact(pSessionInfo);
        }
        return 0;
    }
    if (PEV_UNLIKELY(state < 0)) {
        return state;
    }
    if (kTcp) {
        quickAck(pSessionInfo->socketFd);
    }
    return rc;
}

// Poll events that make a member's slot worth a receive: data, error, hang-up, a bad descriptor.
constexpr short kReadyEvents = POLLIN | POLLERR | POLLHUP | POLLNVAL;

// A member whose socket was closed under the group (destroyed or logged out without being
// deleted): poll reports its stale entry at once and for ever, so skipping it would turn every
// timed wait into a busy loop that names no one; and once the descriptor number is reused, the
// entry watches someone else's descriptor. Its receive fails as one on a closed descriptor.
[[gnu::cold]] inline int32_t closedMemberFailed(SSessionInfo *pSessionInfo) {
    const SSocketChannelInfo &ch = pSessionInfo->channelInfo;
    PEV_RECV_LOG(kOnSelectEventName, __SGeneralClient_ReadFailureLevel(SLOG_LEVEL_ERROR),
            "Read message head failure! addr[%s:%d], socketFd[%lld], ret[%d], error[%d - %s]", ch.remoteAddr,
            ch.remotePort, static_cast<long long>(pSessionInfo->socketFd), -1, EBADF, NuvErrno_Strerror(EBADF));
    __SGeneralClient_threadLastError = EBADF;
    errno = EBADF;
    return -1;
}

// The group poll loop: polls the used slots and runs memberStep(session, revents) on every ready
// member, at most cycleCount polls (0: no limit). memberStep returns 0 or a handler's result, or
// a negative failure that names the member in *ppFailedChannel and ends the wait. logSite names
// the wait in its poll failure line. Each API's group waits are this loop around their own step.
template <typename MemberStep>
int32_t __SGeneralClient_PollChannelGroup(SChannelGroup *pChannelGroup, int32_t timeoutMs, int32_t cycleCount,
        MemberStep &&memberStep, SSessionInfo **ppFailedChannel, const GroupWaitLogSite &logSite = kGroupWaitLogSite) {
    int32_t rc = 0;
    for (;;) {
        const int32_t slotCount = pChannelGroup->__maxFdCnt;
        for (int32_t slot = 0; slot < slotCount; ++slot) {
            SSessionInfo *pSessionInfo = pChannelGroup->channelList[slot];
            if (PEV_UNLIKELY(pSessionInfo && pChannelGroup->pollFds[slot].fd >= 0
                    && pSessionInfo->socketFd != pChannelGroup->pollFds[slot].fd)) {
                if (ppFailedChannel) {
                    *ppFailedChannel = pSessionInfo;
                }
                return closedMemberFailed(pSessionInfo);
            }
        }
        const int ready = poll(pChannelGroup->pollFds, static_cast<nfds_t>(slotCount), timeoutMs < 0 ? -1 : timeoutMs);
        if (ready == 0) {
            if (ppFailedChannel) {
                *ppFailedChannel = nullptr;
            }
            return failWith(ETIMEDOUT);
        }
        if (PEV_UNLIKELY(ready < 0)) {
            const int32_t err = errno > 0 ? errno : 1;
            if (err != EINTR) {
                _SLog_LogImpl(logSite.pSource, logSite.sourceSize, __LINE__, logSite.pFunction, logSite.mask,
                        &__NUV_slogLevels[SLOG_LEVEL_ERROR],
                        "poll() failure! error[%d - %s], channelCount[%d], __maxFdCnt[%d]", err,
                        NuvErrno_Strerror(err), pChannelGroup->channelCount, slotCount);
                if (ppFailedChannel) {
                    *ppFailedChannel = nullptr;
                }
                return failWith(err);
            }
        }
        int32_t handled = 0;
        for (int32_t slot = 0; slot < slotCount && handled < ready; ++slot) {
            SSessionInfo *pSessionInfo = pChannelGroup->channelList[slot];
            const short revents = pChannelGroup->pollFds[slot].revents;
            if (!pSessionInfo || !(revents & kReadyEvents)) {
                continue;
            }
            ++handled;
            rc = PEV_LIKELY(pSessionInfo->socketFd >= 0 && pSessionInfo->socketFd == pChannelGroup->pollFds[slot].fd)
                    ? memberStep(pSessionInfo, revents)
                    : closedMemberFailed(pSessionInfo);
            if (PEV_UNLIKELY(rc < 0)) {
                if (ppFailedChannel) {
                    *ppFailedChannel = pSessionInfo;
                }
                return rc;
            }
        }
        if (cycleCount > 0 && --cycleCount == 0) {
            return rc;
        }
    }
}

// The group receive (see SGeneralClient_WaitOnTcpChannelGroup for its contract).
template <bool kTcp, bool kDecompress, typename Handler>
int32_t __SGeneralClient_WaitOnChannelGroup(SChannelGroup *pChannelGroup, int32_t timeoutMs, int32_t cycleCount,
        Handler &&handler, SSessionInfo **ppFailedChannel, const GroupWaitLogSite &logSite = kGroupWaitLogSite) {
    return __SGeneralClient_PollChannelGroup(pChannelGroup, timeoutMs, cycleCount,
            [&handler](SSessionInfo *pSessionInfo, short) {
                return __SGeneralClient_OnSelectEventImpl<kTcp, kDecompress>(pSessionInfo, handler);
            },
            ppFailedChannel, logSite);
}

// Adapts a C callback and its parameter to a handler.
struct CallbackHandler {
    SOnMsgCallback fn;
    void *pParams;
    int32_t operator()(SSessionInfo *pSessionInfo, SMsgHead *pHead, void *pBody) const {
        return fn(pSessionInfo, pHead, pBody, pParams);
    }
};

}  // namespace pev::net::recv

#endif  // PEV_NET_GENERAL_CLIENT_ENV_GENERAL_CLIENT_ENV_IMPL_HPP
