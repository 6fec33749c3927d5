// The multicast receive steps and the group waits of the market-data API, inline so that a
// message loop compiles its handler (any callable (SSessionInfo *, SMsgHead *, void *body) ->
// int32_t) into the walk of the datagram. The exported functions are these steps around a plain
// callback with 100 passes; the asynchronous loops run them with more.
//
// A multicast session reads every datagram to the start of its receive buffer, so the datagram's
// head stays at recvBuf.buffer while its messages are handed out, also across calls.
#ifndef PEV_ZEQ_API_ZEQ_API_RECV_IMPL_HPP
#define PEV_ZEQ_API_ZEQ_API_RECV_IMPL_HPP

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>

#include "log/nuv_log.h"
#include "net/general_client_env/_general_client_env.hpp"
#include "net/socket_message/socket_message_helper.h"
#include "util/nuv_errno.h"
#include "zeq_api/zeq_api_session_records.h"
#include "zeq_api/zeq_api_settings.h"

namespace pev::zeq::recv {

inline constexpr char kSourceName[] = "_zeq_api";
inline constexpr char kWaitOnUdpMsgName[] = "__ZeqApi_WaitOnUdpMsg";
inline constexpr char kOnUdpSelectEventName[] = "__ZeqApi_OnUdpSelectEvent";
inline constexpr int32_t kPktHeadSize = static_cast<int32_t>(sizeof(ZeqUdpPktHead));
inline constexpr int32_t kMsgHeadSize = SMSG_HEAD_SIZE;
// What the synchronous steps do per call; the asynchronous loops do more.
inline constexpr int32_t kSyncPasses = 100;

#define ZEQ_RECV_LOG(pFunction, levelValue, ...)                                                        \
    _SLog_LogImpl(::pev::zeq::recv::kSourceName, (int32_t) sizeof(::pev::zeq::recv::kSourceName), __LINE__, \
            (pFunction), SLOG_MASK_CONSOLE, &__NUV_slogLevels[(levelValue)], __VA_ARGS__)

// Both last errors and errno for an errno value; the negated value.
inline int32_t failBoth(int32_t err) noexcept {
    __SGeneralClient_threadLastError = err;
    __ZeqApi_threadLastError = err;
    errno = err;
    return -err;
}

// The market-data last error follows the session layer's when that is an errno value; a negative
// value there is a callback's own result, which stays the caller's.
inline int32_t takeSessionResult(int32_t ret) noexcept {
    if (ret < 0 && __SGeneralClient_threadLastError > 0) {
        __ZeqApi_threadLastError = __SGeneralClient_threadLastError;
    }
    return ret;
}

inline const ZeqUdpPktHead &pktHead(const SSessionInfo *pSessionInfo) noexcept {
    return *reinterpret_cast<const ZeqUdpPktHead *>(pSessionInfo->recvBuf.buffer);
}

// A receiving socket shut down under the step reads EAGAIN for ever while poll keeps reporting
// it: that is a broken channel, not a quiet one.
inline bool isHungUp(int32_t socketFd) noexcept {
    struct pollfd pfd = {socketFd, POLLIN | SMSG_POLLRDHUP, 0};
    return poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | SMSG_POLLRDHUP | POLLNVAL)) != 0;
}

[[gnu::cold]] inline int32_t brokenChannel(const char *pFunction, SSessionInfo *pSessionInfo, int32_t ret,
        int32_t err) noexcept {
    const SSocketChannelInfo &ch = pSessionInfo->channelInfo;
    ZEQ_RECV_LOG(pFunction, __SGeneralClient_ReadFailureLevel(SLOG_LEVEL_WARN),
            "Recv ZEQ-UDP message failure, connection is broken! addr[%s:%d], socketFd[%lld], ret[%d], "
            "error[%d - %s]",
            ch.remoteAddr, ch.remotePort, static_cast<long long>(pSessionInfo->socketFd), ret, err,
            NuvErrno_Strerror(err));
    return failBoth(EPIPE);
}

[[gnu::cold]] inline int32_t recvFailed(const char *pFunction, SSessionInfo *pSessionInfo, int32_t err) noexcept {
    if (err == ETIMEDOUT) {
        return failBoth(ETIMEDOUT);
    }
    const SSocketChannelInfo &ch = pSessionInfo->channelInfo;
    ZEQ_RECV_LOG(pFunction, __SGeneralClient_ReadFailureLevel(SLOG_LEVEL_ERROR),
            "Recv ZEQ-UDP message failure! addr[%s:%d], socketFd[%lld], ret[%d], error[%d - %s]", ch.remoteAddr,
            ch.remotePort, static_cast<long long>(pSessionInfo->socketFd), -1, err, NuvErrno_Strerror(err));
    if (err <= 0) {
        __SGeneralClient_threadLastError = err;
        return -1;
    }
    return failBoth(err);
}

// Result of one receive: the datagram's size (above 0), kNoDatagram when there was nothing to
// take (readiness without data, or an empty datagram), or a failure.
inline constexpr int32_t kNoDatagram = 0;

// One receive of one datagram into the buffer's start, without waiting. An empty datagram is
// skipped: on a datagram socket anyone on the group can send one, so it tells nothing of the channel.
inline int32_t recvDatagram(const char *pFunction, SSessionInfo *pSessionInfo) noexcept {
    SDataBuffer &buf = pSessionInfo->recvBuf;
    ssize_t n;
    do {
        n = ::recv(pSessionInfo->socketFd, buf.buffer, static_cast<size_t>(buf.bufSize), MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        return static_cast<int32_t>(n);
    }
    if (n == 0) {
        return kNoDatagram;
    }
    const int32_t err = errno;
    if (err == EAGAIN || err == EWOULDBLOCK) {
        return isHungUp(pSessionInfo->socketFd) ? brokenChannel(pFunction, pSessionInfo, -1, err) : kNoDatagram;
    }
    return recvFailed(pFunction, pSessionInfo, err);
}

// Waits up to timeoutMs for the socket to become readable: 0, or -110 / a failure.
inline int32_t waitReadable(const char *pFunction, SSessionInfo *pSessionInfo, int32_t timeoutMs) noexcept {
    struct pollfd pfd = {pSessionInfo->socketFd, POLLIN, 0};
    int ready;
    do {
        ready = poll(&pfd, 1, timeoutMs < 0 ? -1 : timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) {
        return failBoth(ETIMEDOUT);
    }
    return ready < 0 ? recvFailed(pFunction, pSessionInfo, errno) : 0;
}

// Takes a received datagram of n bytes: its counters and the walk position. False for one too
// short for its head, which is dropped: its sequence number would come from an earlier datagram.
inline bool takeDatagram(const char *pFunction, SSessionInfo *pSessionInfo, int32_t n) noexcept {
    SDataBuffer &buf = pSessionInfo->recvBuf;
    if (PEV_UNLIKELY(n < kPktHeadSize)) {
        const SSocketChannelInfo &ch = pSessionInfo->channelInfo;
        ZEQ_RECV_LOG(pFunction, SLOG_LEVEL_WARN,
                "Drop ZEQ-UDP datagram shorter than its head! addr[%s:%d], socketFd[%lld], pktSiz[%d]", ch.remoteAddr,
                ch.remotePort, static_cast<long long>(pSessionInfo->socketFd), n);
        buf.dataSize = 0;
        pSessionInfo->unreadDataSize = 0;
        pSessionInfo->dataStartPoint = buf.buffer;
        return false;
    }
    __SMsg_GetRealTime(&pSessionInfo->lastRecvTime);
    const uint64_t pktSeq = pktHead(pSessionInfo).pktSeq;
    pSessionInfo->lastInMsgSeq = static_cast<int64_t>(pktSeq);
    if (pSessionInfo->totalInMsgCount == 0) {
        pSessionInfo->firstInMsgSeq = static_cast<int64_t>(pktSeq);
    }
    pSessionInfo->totalInMsgCount++;
    pSessionInfo->totalInMsgSize += n;
    buf.dataSize = n;
    pSessionInfo->unreadDataSize = n - kPktHeadSize;
    pSessionInfo->dataStartPoint = buf.buffer + kPktHeadSize;
    return true;
}

// A message that would reach past its datagram (or claims a negative size) ends the datagram: its
// rest cannot be framed, and the next datagram starts clean.
[[gnu::cold]] inline void dropDatagramTail(const char *pFunction, SSessionInfo *pSessionInfo) noexcept {
    const SSocketChannelInfo &ch = pSessionInfo->channelInfo;
    const int32_t unread = pSessionInfo->unreadDataSize;
    const int32_t msgSize = unread >= kMsgHeadSize
            ? reinterpret_cast<const SMsgHead *>(pSessionInfo->dataStartPoint)->msgSize
            : -1;
    ZEQ_RECV_LOG(pFunction, SLOG_LEVEL_ERROR,
            "Invalid message in ZEQ-UDP datagram, the rest is dropped! addr[%s:%d], socketFd[%lld], pktSeq[%llu], "
            "pktSiz[%d], msgSize[%d], unread[%d]",
            ch.remoteAddr, ch.remotePort, static_cast<long long>(pSessionInfo->socketFd),
            static_cast<unsigned long long>(pktHead(pSessionInfo).pktSeq), pSessionInfo->recvBuf.dataSize, msgSize,
            unread);
    pSessionInfo->dataStartPoint += unread;
    pSessionInfo->unreadDataSize = 0;
}

// Hands the datagram's unread messages to the handler. The last handler result (0 when none), or
// the first negative one; the failed message is consumed, so the next walk starts behind it.
template <typename Handler>
inline int32_t walkDatagram(const char *pFunction, SSessionInfo *pSessionInfo, Handler &handler, int32_t rc) {
    while (pSessionInfo->unreadDataSize > 0) {
        SMsgHead *pHead = reinterpret_cast<SMsgHead *>(pSessionInfo->dataStartPoint);
        const int32_t unread = pSessionInfo->unreadDataSize;
        if (PEV_UNLIKELY(unread < kMsgHeadSize || pHead->msgSize < 0 || pHead->msgSize > unread - kMsgHeadSize)) {
            dropDatagramTail(pFunction, pSessionInfo);
            break;
        }
        const int32_t len = kMsgHeadSize + pHead->msgSize;
        pSessionInfo->dataStartPoint += len;
        pSessionInfo->unreadDataSize -= len;
        rc = handler(pSessionInfo, pHead, reinterpret_cast<char *>(pHead) + kMsgHeadSize);
        if (PEV_UNLIKELY(rc < 0)) {
            const ZeqUdpPktHead &pkt = pktHead(pSessionInfo);
            ZEQ_RECV_LOG(pFunction, SLOG_LEVEL_DEBUG,
                    "Callback execute failure! pktSeq[%llu], pktSiz[%d], msgCnt[%d], msgType[%hhu]",
                    static_cast<unsigned long long>(pkt.pktSeq), pkt.pktSiz, pkt.msgCnt, pHead->msgId);
            __SGeneralClient_threadLastError = rc;
            return rc;
        }
    }
    return rc;
}

// A handler that judges a datagram's messages as a whole (the filter of a local subscription
// list) sees the datagram first; the int argument prefers this overload where it compiles.
template <typename Handler>
inline auto showDatagram(Handler &handler, SSessionInfo *pSessionInfo, int)
        -> decltype(handler.beforeDatagram(pSessionInfo), void()) {
    handler.beforeDatagram(pSessionInfo);
}

template <typename Handler>
inline void showDatagram(Handler &, SSessionInfo *, long) {}

// The walk of one datagram's messages, shown first to a handler that asks for it.
template <typename Handler>
inline int32_t walkDatagramGuarded(const char *pFunction, SSessionInfo *pSessionInfo, Handler &handler, int32_t rc) {
    showDatagram(handler, pSessionInfo, 0);
    return walkDatagram(pFunction, pSessionInfo, handler, rc);
}

inline bool hasUdpBuffer(const SSessionInfo *pSessionInfo) noexcept {
    return pSessionInfo && pSessionInfo->recvBuf.buffer && pSessionInfo->recvBuf.bufSize > kPktHeadSize
            && pSessionInfo->socketFd >= 0;
}

}  // namespace pev::zeq::recv

/*
 * The multicast receive step: the messages a stopped call left in the buffer first, then one
 * datagram per pass, waiting up to timeoutMs for each, at most `passes` datagrams (0: no limit).
 * Results as ZeqApi_WaitOnUdpMsg. The session is not checked.
 */
template <typename Handler>
inline int32_t __ZeqApi_WaitOnUdpMsg(SSessionInfo *pSessionInfo, int32_t timeoutMs, int32_t passes,
        Handler &&handler) {
    using namespace pev::zeq::recv;
    int32_t rc = 0;
    if (pSessionInfo->unreadDataSize > 0) {
        rc = walkDatagramGuarded(kWaitOnUdpMsgName, pSessionInfo, handler, rc);
        if (PEV_UNLIKELY(rc < 0)) {
            return rc;
        }
    }
    for (;;) {
        int32_t n = recvDatagram(kWaitOnUdpMsgName, pSessionInfo);
        if (n == kNoDatagram) {
            const int32_t ret = waitReadable(kWaitOnUdpMsgName, pSessionInfo, timeoutMs);
            if (PEV_UNLIKELY(ret < 0)) {
                return ret;
            }
            n = recvDatagram(kWaitOnUdpMsgName, pSessionInfo);
        }
        if (PEV_UNLIKELY(n < 0)) {
            return n;
        }
        // A pass that took nothing still counts, so that empty datagrams cannot hold the call.
        if (n > 0 && takeDatagram(kWaitOnUdpMsgName, pSessionInfo, n)) {
            rc = walkDatagramGuarded(kWaitOnUdpMsgName, pSessionInfo, handler, rc);
            if (PEV_UNLIKELY(rc < 0)) {
                return rc;
            }
        }
        if (passes > 0 && --passes == 0) {
            return rc;
        }
    }
}

/* One datagram of a group member that poll found ready; what is left of its previous datagram
 * is dropped. 0 or the last handler's result, or a negative failure: -32 for a broken channel,
 * -1 for a failed receive (its errno in the last errors), as the group's TCP members report it. */
template <typename Handler>
inline int32_t __ZeqApi_OnUdpSelectEvent(SSessionInfo *pSessionInfo, Handler &handler) {
    using namespace pev::zeq::recv;
    pSessionInfo->unreadDataSize = 0;
    const int32_t n = recvDatagram(kOnUdpSelectEventName, pSessionInfo);
    if (n <= 0) {
        return n < 0 && n != -EPIPE ? -1 : n;
    }
    return takeDatagram(kOnUdpSelectEventName, pSessionInfo, n)
            ? walkDatagramGuarded(kOnUdpSelectEventName, pSessionInfo, handler, 0)
            : 0;
}

namespace pev::zeq::recv {

template <size_t N>
constexpr pev::net::recv::GroupWaitLogSite groupLogSite(const char (&function)[N]) {
    return {kSourceName, sizeof(kSourceName), function, SLOG_MASK_CONSOLE};
}
inline constexpr char kWaitOnTcpGroupName[] = "__ZeqApi_WaitOnTcpChannelGroup";
inline constexpr char kWaitOnTcpGroupCompressibleName[] = "__ZeqApi_WaitOnTcpChannelGroupCompressible";
inline constexpr char kWaitOnUdpGroupName[] = "__ZeqApi_WaitOnUdpChannelGroup";

template <bool kDecompress, typename Handler>
inline int32_t waitOnTcpGroup(SChannelGroup *pChannelGroup, int32_t timeoutMs, int32_t passes, Handler &handler,
        SSessionInfo **ppOutFailed, const pev::net::recv::GroupWaitLogSite &logSite) {
    return takeSessionResult(pev::net::recv::__SGeneralClient_WaitOnChannelGroup<true, kDecompress>(pChannelGroup,
            timeoutMs, passes, handler, ppOutFailed, logSite));
}

}  // namespace pev::zeq::recv

/*
 * The group waits: at most `passes` polls of the group (0: no limit), each member that poll
 * found ready served once per poll. Results, last errors and *ppOutFailed (may be NULL) as
 * ZeqApi_WaitOnTcpChannelGroup. Neither the group nor the handler is checked.
 */
template <typename Handler>
inline int32_t __ZeqApi_WaitOnTcpChannelGroup(SChannelGroup *pChannelGroup, int32_t timeoutMs, int32_t passes,
        Handler &&handler, SSessionInfo **ppOutFailed) {
    using namespace pev::zeq::recv;
    static constexpr pev::net::recv::GroupWaitLogSite kLogSite = groupLogSite(kWaitOnTcpGroupName);
    return waitOnTcpGroup<false>(pChannelGroup, timeoutMs, passes, handler, ppOutFailed, kLogSite);
}

template <typename Handler>
inline int32_t __ZeqApi_WaitOnTcpChannelGroupCompressible(SChannelGroup *pChannelGroup, int32_t timeoutMs,
        int32_t passes, Handler &&handler, SSessionInfo **ppOutFailed) {
    using namespace pev::zeq::recv;
    static constexpr pev::net::recv::GroupWaitLogSite kLogSite = groupLogSite(kWaitOnTcpGroupCompressibleName);
    return waitOnTcpGroup<true>(pChannelGroup, timeoutMs, passes, handler, ppOutFailed, kLogSite);
}

template <typename Handler>
inline int32_t __ZeqApi_WaitOnUdpChannelGroup(SChannelGroup *pChannelGroup, int32_t timeoutMs, int32_t passes,
        Handler &&handler, SSessionInfo **ppOutFailed) {
    using namespace pev::zeq::recv;
    static constexpr pev::net::recv::GroupWaitLogSite kLogSite = groupLogSite(kWaitOnUdpGroupName);
    return takeSessionResult(pev::net::recv::__SGeneralClient_PollChannelGroup(pChannelGroup, timeoutMs, passes,
            [&handler](SSessionInfo *pSessionInfo, short) { return __ZeqApi_OnUdpSelectEvent(pSessionInfo, handler); },
            ppOutFailed, kLogSite));
}

#endif  // PEV_ZEQ_API_ZEQ_API_RECV_IMPL_HPP
