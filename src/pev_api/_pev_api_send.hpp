// The order API's senders, inline so that the asynchronous order API compiles the same code into
// its own send functions (with the parameter checks on). The synchronous fast path instantiates
// them with the checks off: the server validates every request anyway, and a rejected order
// costs less than a branch-heavy check on every send.
//
// Log lines of this file carry the console mask, as the foundation's do, whoever includes it.
#ifndef PEV_PEV_API__PEV_API_SEND_HPP
#define PEV_PEV_API__PEV_API_SEND_HPP

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "log/nuv_log.h"
#include "net/general_client_env/general_client_env.h"
#include "net/general_client_env/general_client_env_internal.hpp"
#include "net/socket_message/socket_message.h"
#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_ord_records.h"
#include "pev_api/pev_api_session_data.h"
#include "pev_api/pev_api_settings.hpp"
#include "pev_api/pev_ord_type_map.hpp"
#include "util/result.hpp"

// Lines of the senders belong to the order API's inline template ("_pev_api"), whichever source
// compiles them in, and name the sender they run for.
#define __PEV_SEND_LOG_AT(pFunction, levelValue, ...)                                                \
    _SLog_LogImpl("_pev_api", (int32_t) sizeof("_pev_api"), __LINE__, (pFunction), SLOG_MASK_CONSOLE, \
            &__NUV_slogLevels[(levelValue)], __VA_ARGS__)
#define __PEV_SEND_LOG(levelValue, ...) __PEV_SEND_LOG_AT(__func__, levelValue, __VA_ARGS__)

namespace pev::send {

// The longest a sender waits for a full socket to take more bytes.
inline constexpr int32_t kSendWaitMs = 15000;
inline constexpr int32_t kOrdReqSize = static_cast<int32_t>(sizeof(PevOrdReq));
inline constexpr int32_t kBatchHeadSize = static_cast<int32_t>(sizeof(PevBatchOrdersHead));
// The part of an order a pointer-list batch copies; the send time behind it is the batch's own.
inline constexpr size_t kOrdReqStampOffset = offsetof(PevOrdReq, __ordReqOrigSendTime);
static_assert(kOrdReqStampOffset == 64 && sizeof(PevTimespec32) == 8, "the stamp closes the order");

inline PevApiSessionData &sendSessionData(SSessionInfo *pSessionInfo) noexcept {
    return *reinterpret_cast<PevApiSessionData *>(pSessionInfo->apiData);
}

// Not NULL, open, its own socket still the connected one, initialised, and of the wanted type.
inline bool sendIsValidChannel(const SSessionInfo *pChannel, uint8_t channelType) noexcept {
    return pev::net::session::isConnectedSession(pChannel) && pChannel->channelType == channelType;
}

inline uint8_t sendChannelType(const SSessionInfo *pChannel) noexcept {
    return pChannel ? pChannel->channelType : 0;
}

inline void sendRealTime(STimespec64 &outTime) noexcept {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    outTime.tv_sec = static_cast<int64_t>(ts.tv_sec);
    outTime.tv_nsec = static_cast<int64_t>(ts.tv_nsec);
}

inline void sendStamp(PevTimespec32 &outStamp, const STimespec64 &now) noexcept {
    outStamp.tv_sec = static_cast<int32_t>(now.tv_sec);
    outStamp.tv_nsec = static_cast<int32_t>(now.tv_nsec);
}

// 0 once the socket takes bytes again (or reports an error the next write shows), ETIMEDOUT, or
// the errno of poll.
inline int32_t sendWaitWritable(int32_t socketFd) noexcept {
    struct pollfd pfd;
    pfd.fd = socketFd;
    pfd.events = POLLOUT;
    pfd.revents = 0;
    for (;;) {
        const int rc = poll(&pfd, 1, kSendWaitMs);
        if (likely(rc > 0)) {
            return 0;
        }
        if (rc == 0) {
            return ETIMEDOUT;
        }
        if (errno != EINTR) {
            return errno > 0 ? errno : EIO;
        }
    }
}

// Writes every byte of the parts with vectored writes, advancing over partial ones; the parts'
// vector is consumed. The write never blocks (MSG_DONTWAIT) so that a full socket is bounded by
// the poll above even on a blocking descriptor, and never raises SIGPIPE. 0, or the positive
// errno: EPIPE when a write takes no byte, ETIMEDOUT when the socket stays full.
inline int32_t sendWriteParts(int32_t socketFd, struct iovec *pParts, int32_t partCount) noexcept {
    struct msghdr msg;
    memset(&msg, 0, sizeof(msg));
    while (partCount > 0 && pParts->iov_len == 0) {
        ++pParts;
        --partCount;
    }
    while (partCount > 0) {
        msg.msg_iov = pParts;
        msg.msg_iovlen = static_cast<size_t>(partCount);
        const ssize_t written = sendmsg(socketFd, &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (likely(written > 0)) {
            size_t left = static_cast<size_t>(written);
            while (partCount > 0 && left >= pParts->iov_len) {
                left -= pParts->iov_len;
                ++pParts;
                --partCount;
            }
            if (partCount > 0) {
                pParts->iov_base = static_cast<char *>(pParts->iov_base) + left;
                pParts->iov_len -= left;
            }
            continue;
        }
        if (written == 0) {
            errno = EPIPE;
            return EPIPE;
        }
        const int err = errno;
        if (err == EINTR) {
            continue;
        }
        if (err == EAGAIN || err == EWOULDBLOCK) {
            const int32_t waitErr = sendWaitWritable(socketFd);
            if (unlikely(waitErr != 0)) {
                errno = waitErr;
                return waitErr;
            }
            continue;
        }
        return err > 0 ? err : EIO;
    }
    return 0;
}

// Head and up to two body parts in one write. A record no connect opened (a zeroed one holds
// descriptor 0) fails as a closed one does, even on the unchecked fast path: its bytes would go
// to whatever descriptor 0 is.
inline int32_t sendMessage(SSessionInfo *pChannel, uint8_t msgId, int32_t msgSize, const void *pPart1,
        int32_t part1Size, const void *pPart2 = nullptr, int32_t part2Size = 0) noexcept {
    if (unlikely(!pev::net::session::hasOpenedSocket(pChannel))) {
        errno = EBADF;
        return EBADF;
    }
    SMsgHead head = {0, msgId, 0, 0, msgSize};
    struct iovec parts[3] = {
        {&head, sizeof(head)},
        {const_cast<void *>(pPart1), static_cast<size_t>(part1Size)},
        {const_cast<void *>(pPart2), static_cast<size_t>(part2Size)},
    };
    return sendWriteParts(pChannel->socketFd, parts, pPart2 ? 3 : 2);
}

// Counts a message sent.
inline void sendCountMessage(SSessionInfo *pChannel) noexcept {
    sendRealTime(pChannel->lastSendTime);
    // Relaxed atomic: the communication thread of an asynchronous context reads the counter for
    // its log lines while a caller's thread sends.
    __atomic_fetch_add(&pChannel->totalOutMsgCount, 1, __ATOMIC_RELAXED);
}

// Counts an order message sent and its latency from the stamp to the end of the write.
inline void sendCountOrder(SSessionInfo *pChannel, const STimespec64 &stamp) noexcept {
    sendCountMessage(pChannel);
    PevApiSessionData &data = sendSessionData(pChannel);
    data.ordSendCount++;
    data.ordSendLatencyTotal += static_cast<double>(pChannel->lastSendTime.tv_sec - stamp.tv_sec) * 1000000.0 +
                                static_cast<double>(pChannel->lastSendTime.tv_nsec - stamp.tv_nsec) / 1000.0;
}

// The result of a failed write: the last error is the errno value, the result its negative.
inline int32_t sendFailed(int32_t err) noexcept {
    pevSetLastError(err);
    return -err;
}

inline int32_t sendRefuse() noexcept {
    pevSetLastError(EINVAL);
    return -EINVAL;
}

// The contents check of an order (the asynchronous single order and every batch order); logs the
// first reason that applies.
inline bool sendCheckOrder(const char *pFunction, int8_t clEnvId, const PevOrdReq &ord) noexcept {
    const bool isBadMkt = ord.mktId < 1 || ord.mktId > 3;
    const bool isBadOrdType = ord.ordType >= kOrdTypeMapOrdTypes;
    const bool isBadBsType = ord.bsType < 1 || ord.bsType > 30;
    const bool isBadInfo = ord.bsType != 30 && (ord.securityId[0] == '\0' || ord.ordQty <= 0);
    const bool isAllowed = ordTypeIsAllowed(ord.mktId, ord.ordType);
    if (likely(!isBadMkt && !isBadOrdType && !isBadBsType && !isBadInfo && isAllowed)) {
        return true;
    }
    if (isBadMkt) {
        __PEV_SEND_LOG_AT(pFunction, SLOG_LEVEL_ERROR,
                "Invalid order market id! clEnvId[%d], clSeqNo[%d], mktId[%hhu]", clEnvId,
                ord.clSeqNo, ord.mktId);
    } else if (isBadOrdType) {
        __PEV_SEND_LOG_AT(pFunction, SLOG_LEVEL_ERROR,
                "Invalid order type! clEnvId[%d], clSeqNo[%d], ordType[%hhu]", clEnvId,
                ord.clSeqNo, ord.ordType);
    } else if (isBadBsType) {
        __PEV_SEND_LOG_AT(pFunction, SLOG_LEVEL_ERROR,
                "Invalid order buy sell type! clEnvId[%d], clSeqNo[%d], bsType[%hhu]",
                clEnvId, ord.clSeqNo, ord.bsType);
    } else if (!isAllowed) {
        __PEV_SEND_LOG_AT(pFunction, SLOG_LEVEL_ERROR,
                "Conflicted order type and market id! clEnvId[%d], clSeqNo[%d], mktId[%hhu], ordType[%hhu]", clEnvId,
                ord.clSeqNo, ord.mktId, ord.ordType);
    } else {
        __PEV_SEND_LOG_AT(pFunction, SLOG_LEVEL_ERROR,
                "Invalid order request info! clEnvId[%d], clSeqNo[%d], securityId['%.*s'], bsType[%hhu], ordQty[%d], "
                "ordPrice[%d]",
                clEnvId, ord.clSeqNo, static_cast<int>(sizeof(ord.securityId)), ord.securityId, ord.bsType,
                ord.ordQty, ord.ordPrice);
    }
    return false;
}

// The error line of a failed order write; a batch names its count and sequence range.
inline void sendLogOrderFailure(const char *pFunction, const SSessionInfo *pChannel, const char *pWhat, int32_t err,
        int32_t clSeqNo, int32_t ordCount = 0, int32_t lastClSeqNo = 0) noexcept {
    const SSocketChannelInfo &ch = pChannel->channelInfo;
    if (ordCount > 0) {
        __PEV_SEND_LOG_AT(pFunction, SLOG_LEVEL_ERROR,
                "%s failure! server[%s:%d], socketFd[%lld], outMsgSeq[%llu], ordCount[%d], clEnvId[%d], "
                "clSeqNo[%d ~ %d], username[%.*s], ret[%d], error[%d - %s]",
                pWhat, ch.remoteAddr, ch.remotePort, static_cast<long long>(pChannel->socketFd),
                static_cast<unsigned long long>(pChannel->totalOutMsgCount), ordCount, pChannel->clEnvId, clSeqNo,
                lastClSeqNo, static_cast<int>(sizeof(pChannel->senderCompId)), pChannel->senderCompId, -err, err,
                strerror(err));
    } else {
        __PEV_SEND_LOG_AT(pFunction, SLOG_LEVEL_ERROR,
                "%s failure! server[%s:%d], socketFd[%lld], outMsgSeq[%llu], clEnvId[%d], clSeqNo[%d], "
                "username[%.*s], ret[%d], error[%d - %s]",
                pWhat, ch.remoteAddr, ch.remotePort, static_cast<long long>(pChannel->socketFd),
                static_cast<unsigned long long>(pChannel->totalOutMsgCount), pChannel->clEnvId, clSeqNo,
                static_cast<int>(sizeof(pChannel->senderCompId)), pChannel->senderCompId, -err, err, strerror(err));
    }
}

// Writes one batch: head, batch head and the orders, counted as one order message.
inline int32_t sendBatchWrite(const char *pFunction, SSessionInfo *pOrdChannel, const PevOrdReq *pOrds,
        int32_t ordCount, const STimespec64 &stamp) noexcept {
    const PevBatchOrdersHead batchHead = {ordCount, 0};
    const int32_t err = sendMessage(pOrdChannel, PEV_MSGTYPE_ORD_BATCH_ORDERS, kBatchHeadSize + kOrdReqSize * ordCount,
            &batchHead, kBatchHeadSize, pOrds, kOrdReqSize * ordCount);
    if (likely(err == 0)) {
        sendCountOrder(pOrdChannel, stamp);
        return 0;
    }
    sendLogOrderFailure(pFunction, pOrdChannel, "Send order", err, pOrds[0].clSeqNo, ordCount,
            pOrds[ordCount - 1].clSeqNo);
    return sendFailed(err);
}

inline bool sendIsBatchCount(int32_t ordCount) noexcept {
    return ordCount >= PEV_BATCH_ORDERS_MIN_COUNT && ordCount <= PEV_BATCH_ORDERS_MAX_COUNT;
}

}  // namespace pev::send

// A new order (0x01). The send time is stamped right before the write; with the checks on, a bad
// channel, a NULL request or bad contents send nothing and give -22.
template <bool kIsCheckParams>
inline int32_t __PevApi_SendOrderReq(SSessionInfo *pOrdChannel, PevOrdReq *pOrdReq) noexcept {
    using namespace pev::send;
    if constexpr (kIsCheckParams) {
        if (unlikely(!sendIsValidChannel(pOrdChannel, PEV_CHANNEL_TYPE_ORDER) || !pOrdReq)) {
            __PEV_SEND_LOG(SLOG_LEVEL_ERROR, "Invalid params! pOrdChannel[%p], channelType[%hhu], pOrdReq[%p]",
                    static_cast<void *>(pOrdChannel), sendChannelType(pOrdChannel), static_cast<void *>(pOrdReq));
            return sendRefuse();
        }
    }
    STimespec64 stamp;
    sendRealTime(stamp);
    sendStamp(pOrdReq->__ordReqOrigSendTime, stamp);
    if constexpr (kIsCheckParams) {
        if (unlikely(!sendCheckOrder(__func__, pOrdChannel->clEnvId, *pOrdReq))) {
            return sendRefuse();
        }
    }
    const int32_t err = sendMessage(pOrdChannel, PEV_MSGTYPE_ORD_NEW_ORDER, kOrdReqSize, pOrdReq, kOrdReqSize);
    if (likely(err == 0)) {
        sendCountOrder(pOrdChannel, stamp);
        return 0;
    }
    sendLogOrderFailure(__func__, pOrdChannel, "Send order", err, pOrdReq->clSeqNo);
    return sendFailed(err);
}

// An order cancel (0x02), as the order.
template <bool kIsCheckParams>
inline int32_t __PevApi_SendOrderCancelReq(SSessionInfo *pOrdChannel, PevOrdCancelReq *pCancelReq) noexcept {
    using namespace pev::send;
    if constexpr (kIsCheckParams) {
        if (unlikely(!sendIsValidChannel(pOrdChannel, PEV_CHANNEL_TYPE_ORDER) || !pCancelReq)) {
            __PEV_SEND_LOG(SLOG_LEVEL_ERROR, "Invalid params! pOrdChannel[%p], channelType[%hhu], pCancelReq[%p]",
                    static_cast<void *>(pOrdChannel), sendChannelType(pOrdChannel), static_cast<void *>(pCancelReq));
            return sendRefuse();
        }
    }
    STimespec64 stamp;
    sendRealTime(stamp);
    sendStamp(pCancelReq->__ordReqOrigSendTime, stamp);
    if constexpr (kIsCheckParams) {
        if (unlikely(pCancelReq->mktId < 1 || pCancelReq->mktId > 3)) {
            __PEV_SEND_LOG(SLOG_LEVEL_ERROR, "Invalid cancel request market id! clEnvId[%d], clSeqNo[%d], mktId[%hhu]",
                    pOrdChannel->clEnvId, pCancelReq->clSeqNo, pCancelReq->mktId);
            return sendRefuse();
        }
    }
    const int32_t err = sendMessage(pOrdChannel, PEV_MSGTYPE_ORD_CANCEL_REQUEST, kOrdReqSize, pCancelReq, kOrdReqSize);
    if (likely(err == 0)) {
        sendCountOrder(pOrdChannel, stamp);
        return 0;
    }
    sendLogOrderFailure(__func__, pOrdChannel, "Send order cancel request", err, pCancelReq->clSeqNo);
    return sendFailed(err);
}

// A batch (0x03) of 1 to 500 orders in an array, every one checked and stamped in place; the
// first bad order stops the batch with nothing sent.
inline int32_t __PevApi_SendBatchOrdersReq2(SSessionInfo *pOrdChannel, PevOrdReq *pOrdReqArray,
        int32_t ordCount) noexcept {
    using namespace pev::send;
    if (unlikely(!sendIsValidChannel(pOrdChannel, PEV_CHANNEL_TYPE_ORDER) || !sendIsBatchCount(ordCount) ||
                 !pOrdReqArray)) {
        __PEV_SEND_LOG(SLOG_LEVEL_ERROR,
                "Invalid params! pOrdChannel[%p], channelType[%hhu], pOrdReqArray[%p], ordCount[%d]",
                static_cast<void *>(pOrdChannel), sendChannelType(pOrdChannel), static_cast<void *>(pOrdReqArray),
                ordCount);
        return sendRefuse();
    }
    STimespec64 stamp;
    sendRealTime(stamp);
    for (int32_t i = 0; i < ordCount; ++i) {
        sendStamp(pOrdReqArray[i].__ordReqOrigSendTime, stamp);
        if (unlikely(!sendCheckOrder(__func__, pOrdChannel->clEnvId, pOrdReqArray[i]))) {
            return sendRefuse();
        }
    }
    return sendBatchWrite(__func__, pOrdChannel, pOrdReqArray, ordCount, stamp);
}

// The batch of a pointer list: the orders are gathered into a buffer of the call and stamped
// there, so the caller's records stay as they were.
inline int32_t __PevApi_SendBatchOrdersReq(SSessionInfo *pOrdChannel, PevOrdReq *ppOrdPtrList[],
        int32_t ordCount) noexcept {
    using namespace pev::send;
    if (unlikely(!sendIsValidChannel(pOrdChannel, PEV_CHANNEL_TYPE_ORDER) || !sendIsBatchCount(ordCount) ||
                 !ppOrdPtrList)) {
        __PEV_SEND_LOG(SLOG_LEVEL_ERROR,
                "Invalid params! pOrdChannel[%p], channelType[%hhu], ppOrdPtrList[%p], ordCount[%d]",
                static_cast<void *>(pOrdChannel), sendChannelType(pOrdChannel), static_cast<void *>(ppOrdPtrList),
                ordCount);
        return sendRefuse();
    }
    // Every byte of the orders sent is written below, so the buffer needs no clearing.
    PevOrdReq batch[PEV_BATCH_ORDERS_MAX_COUNT];
    STimespec64 stamp;
    sendRealTime(stamp);
    for (int32_t i = 0; i < ordCount; ++i) {
        if (unlikely(!ppOrdPtrList[i])) {
            __PEV_SEND_LOG(SLOG_LEVEL_ERROR, "Invalid params! ppOrdPtrList[%d] is NULL, ppOrdPtrList[%p], ordCount[%d]",
                    i, static_cast<void *>(ppOrdPtrList), ordCount);
            return sendRefuse();
        }
        memcpy(&batch[i], ppOrdPtrList[i], kOrdReqStampOffset);
        sendStamp(batch[i].__ordReqOrigSendTime, stamp);
        if (unlikely(!sendCheckOrder(__func__, pOrdChannel->clEnvId, batch[i]))) {
            return sendRefuse();
        }
    }
    return sendBatchWrite(__func__, pOrdChannel, batch, ordCount, stamp);
}

#endif  // PEV_PEV_API__PEV_API_SEND_HPP
