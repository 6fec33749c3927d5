// Walks a list of server addresses until a socket opens, turns that socket into a session with
// buffers, counters and a validity mark, and later tears it down. The expected order is connect
// walk, base initialisation, codec buffer when needed, then destroy. The channel record inside the
// session carries the socket from one call to the next, while a cursor owned by the caller
// remembers the list position, so a pending connect or a later log-on can go on from there. A
// socket that the walk leaves connected or pending holds one per-thread context count, which
// closing it gives back. Failures are reported through errno and a thread-local last error.
#define SLOG_SOURCE_NAME "general_client_env"
#include "net/general_client_env/general_client_env.h"

#include <signal.h>
#include <time.h>

#include <cerrno>
#include <cstring>

#include "log/nuv_log.h"
#include "net/general_client_env/general_client_env_internal.hpp"
#include "net/nuv_net_if.h"
#include "net/nuv_socket_connect.h"
#include "net/nuv_socket_internal.hpp"
#include "net/nuv_socket_io.h"
#include "net/socket_message/socket_message_helper.h"
#include "util/nuv_errno.h"
#include "util/result.hpp"

extern "C" {
PEV_THREAD_LOCAL int32_t __SGeneralClient_threadLastError = 0;
}

namespace {
// A pointer, not a buffer: the thread-local block of a loaded library stays small.
thread_local const uint8_t *tpOwnStopFlag = nullptr;
}  // namespace

extern "C" {

void __SGeneralClient_SetOwnStopFlag(const uint8_t *pStopFlag) {
    // Only the address is kept, so the flag byte must outlive the loop, or the loop must pass NULL
    // before the byte goes away.
    tpOwnStopFlag = pStopFlag;
}

int32_t __SGeneralClient_ReadFailureLevel(int32_t level) {
    const uint8_t *pStopFlag = tpOwnStopFlag;
    // The comparison and the && bind tighter than the conditional: DEBUG needs both a registered
    // flag and a non-zero byte, otherwise the caller's level comes back unchanged.
    return pStopFlag && __atomic_load_n(pStopFlag, __ATOMIC_ACQUIRE) != 0 ? SLOG_LEVEL_DEBUG : level;
}

}  // extern "C"

namespace {

using pev::net::session::failFalse;
using pev::net::session::failWith;
using pev::net::session::isMarked;
using pev::net::session::setLastError;
using pev::net::session::UriText;

thread_local int32_t _threadWSAStartupHierarchy = 0;

// Positive on purpose of the result scheme: 0 means connected and failures are negated errno
// values, so a pending connect cannot be confused with either.
constexpr int32_t kPending = 11;
constexpr int32_t kMinHeartBtInt = 5;
constexpr int32_t kMaxHeartBtInt = 3600;
constexpr int32_t kDefaultHeartBtInt = 30;

// Closes the socket and gives back the context counted when it was opened, as one step. A record
// that opened nothing, such as a zeroed one holding descriptor 0 without a connect stamp, only has
// its descriptor set to -1, so repeated calls neither close nor release twice.
void closeChannelSocket(SSocketChannelInfo &channel, bool shutdownFirst) {
    if (pev::net::session::isOpenedSocket(channel)) {
        if (shutdownFirst) {
            // Wake a thread blocked on the socket before the descriptor goes away.
            SIo_ShutdownSocket(channel.socketFd);
            // The shortest possible sleep lets the woken thread run and leave its call before the
            // descriptor number is freed and can be reused by another open.
            const struct timespec pause = {0, 1};
            nanosleep(&pause, nullptr);
        }
        SIo_CloseSocket(channel.socketFd);
        SGeneralClient_ReleaseContext();
    }
    channel.socketFd = -1;
}

bool holdsBuffer(const SDataBuffer &buf) {
    return buf.buffer != nullptr || buf.bufSize > 0;
}

// A record with buffers but without the mark was never initialised: its pointers are garbage.
// Lines of these helpers name the exported function they run for (the caller by default).
bool refuseUnmarked(const SSessionInfo *pSessionInfo, bool withRecvBuf,
        const char *pFunction = __builtin_FUNCTION()) {
    // The receive buffer is printed below in either case, but counts towards the refusal only when
    // withRecvBuf is set.
    const bool hasBuffers = holdsBuffer(pSessionInfo->codecBuf) || (withRecvBuf && holdsBuffer(pSessionInfo->recvBuf));
    if (likely(!hasBuffers || isMarked(pSessionInfo))) {
        return false;
    }
    PEV_SESSION_LOG(pFunction, SLOG_LEVEL_ERROR,
            "Session data is not properly initialized? recvBuf[%p, %d], codecBuf[%p, %d]",
            static_cast<void *>(pSessionInfo->recvBuf.buffer), pSessionInfo->recvBuf.bufSize,
            static_cast<void *>(pSessionInfo->codecBuf.buffer), pSessionInfo->codecBuf.bufSize);
    setLastError(EINVAL);
    return true;
}

// Keeps a buffer that is large enough, else allocates anew; then empties and zeroes it.
bool prepareBuffer(SSessionInfo *pSessionInfo, SDataBuffer &buf, int32_t wantedSize,
        const char *pFunction = __builtin_FUNCTION()) {
    // A kept buffer never shrinks: one of 8388608 bytes asked for 4194304 stays as it is, and the
    // whole 8388608 bytes are zeroed below.
    if (!(buf.buffer && buf.bufSize > 0 && buf.bufSize >= wantedSize) && !SDataBuf_Realloc(&buf, wantedSize)) {
        // Taken before the log call, which may itself change errno.
        const int32_t err = errno;
        PEV_SESSION_LOG(pFunction, SLOG_LEVEL_ERROR,
                "Realloc data buffer failure! server[%s:%d]", pSessionInfo->channelInfo.remoteAddr,
                pSessionInfo->channelInfo.remotePort);
        setLastError(err);
        return false;
    }
    buf.dataSize = 0;
    memset(buf.buffer, 0, static_cast<size_t>(buf.bufSize));
    return true;
}

// Maps the requested seconds into the accepted range: 0 or a negative value gives 30, 3 gives 5,
// 60 stays 60 and 7200 gives 3600.
int32_t clampHeartBtInt(int32_t heartBtInt) {
    if (heartBtInt <= 0) {
        return kDefaultHeartBtInt;
    }
    if (heartBtInt < kMinHeartBtInt) {
        return kMinHeartBtInt;
    }
    return heartBtInt > kMaxHeartBtInt ? kMaxHeartBtInt : heartBtInt;
}

bool isSessionOpen(const SSessionInfo *pSessionInfo) {
    return pev::net::session::isConnectedSession(pSessionInfo);
}

// A socket an abandoned walk left in the channel record (pending, or connected but never
// initialised) would leak when the next walk overwrites the record: close it first.
void dropAbandonedSocket(SSessionInfo *pSessionInfo) {
    // The connect stamp is required because a zeroed record holds descriptor 0 without owning it.
    // An open session is left alone, since its socket is in use and not abandoned.
    if (pSessionInfo->channelInfo.socketFd >= 0 && pSessionInfo->channelInfo.connectStartTime > 0
            && !isSessionOpen(pSessionInfo)) {
        closeChannelSocket(pSessionInfo->channelInfo, false);
    }
}

// Index is 0-based while host numbers start at 1. With target 2, an entry numbered 2 matches
// wherever it stands, and an unnumbered entry matches only at index 1; an entry carrying another
// number is skipped even at that position.
bool isCandidate(const SAddrInfo &addr, int32_t index, uint8_t targetHostNum) {
    if (targetHostNum == 0 || addr.hostNum == targetHostNum) {
        return true;
    }
    return addr.hostNum == 0 && index + 1 == targetHostNum;
}

// Where a walk starts: the index and whether it continues a pending connect; or a result.
struct WalkStart {
    int32_t index;
    bool isContinue;
    int32_t result;     // 0 to walk, else the call's result
};

// Decides between continuing the pending address, moving on to the next one and refusing the
// cursor. The caller must pass the same array as before: the check compares the entry's address,
// so a copy of the list with equal contents is refused with -EINVAL.
WalkStart resumeCursor(SSessionInfo *pSessionInfo, const SAddrInfo *pAddrList, int32_t addrCnt, SAddrCursor *pCursor,
        int32_t isUnblockAble, const char *pFunction = __builtin_FUNCTION()) {
    const int32_t idx = pCursor->lastConnectIdx;
    const bool inRange = idx >= 0 && idx < addrCnt;
    // The pointer is formed only for an index inside the list; a bad index is then refused by the
    // condition below and never used to read an entry.
    const SAddrInfo *pExpected = inRange ? &pAddrList[idx] : nullptr;
    if (unlikely(!inRange || pCursor->addrCnt != addrCnt || pCursor->pLastAddrInfo != pExpected)) {
        PEV_SESSION_LOG(pFunction, SLOG_LEVEL_ERROR,
                "Invalid params, cursor data conflict! addrCnt[%d / %d], lastConnectIdx[%d], "
                "lastConnectResult[%d / %d], pLastAddrInfo[%p / %p]",
                pCursor->addrCnt, addrCnt, idx, pCursor->lastConnectResult, kPending,
                static_cast<const void *>(pCursor->pLastAddrInfo), static_cast<const void *>(pExpected));
        return {0, false, failWith(EINVAL)};
    }
    if (isUnblockAble && pCursor->lastConnectResult == kPending) {
        const int32_t channelFd = pSessionInfo->channelInfo.socketFd;
        // The pending connect lives in the channel record, not in the cursor. If the two name
        // different sockets, the session was used for something else in between and continuing
        // would act on the wrong one.
        if (unlikely(pCursor->socketFd != channelFd || pCursor->socketFd < 0)) {
            PEV_SESSION_LOG(pFunction, SLOG_LEVEL_ERROR,
                    "Invalid params, socketFd conflict! addrCnt[%d], lastConnectIdx[%d], lastConnectResult[%d], "
                    "socketFd[%lld / %lld]",
                    addrCnt, idx, pCursor->lastConnectResult, static_cast<long long>(pCursor->socketFd),
                    static_cast<long long>(channelFd));
            return {0, false, failWith(EINVAL)};
        }
        // Same index again: the connect to this address has not finished, so the walk must not
        // step past it.
        return {idx, true, 0};
    }
    if (idx + 1 >= addrCnt) {
        pCursor->isEnd = 1;
        // Clearing the pointer makes the cursor fresh. With 3 entries and index 2 tried last, this
        // call returns -ERANGE, and a further call with the same cursor starts over at index 0.
        pCursor->pLastAddrInfo = nullptr;
        return {0, false, failWith(ERANGE)};
    }
    // A pending connect the caller does not continue is given up.
    dropAbandonedSocket(pSessionInfo);
    return {idx + 1, false, 0};
}

WalkStart startFresh(SSessionInfo *pSessionInfo, int32_t addrCnt, SAddrCursor *pCursor,
        const char *pFunction = __builtin_FUNCTION()) {
    // Overwriting the channel record of an open session would lose its live socket, so the session
    // has to be destroyed before a new walk.
    if (unlikely(isSessionOpen(pSessionInfo))) {
        PEV_SESSION_LOG(pFunction, SLOG_LEVEL_ERROR,
                "Has connected, cannot duplicate initialization! pOutSessionInfo[%p], socketFd[%lld]",
                static_cast<void *>(pSessionInfo), static_cast<long long>(pSessionInfo->socketFd));
        return {0, false, failWith(EINVAL)};
    }
    // Must run before the descriptors are set to -1 below, or the old socket could no longer be
    // found and closed.
    dropAbandonedSocket(pSessionInfo);
    SGeneralClient_ResetAddrCursor(pCursor);
    // Set after the reset, which puts addrCnt back to 0. The pointer is still NULL, so the cursor
    // counts as resumable only once an address has been tried.
    pCursor->addrCnt = addrCnt;
    pSessionInfo->channelInfo.socketFd = -1;
    pSessionInfo->socketFd = -1;
    return {0, false, 0};
}

// Turns a descriptor-style result into the 0 or negative form the walk uses. Descriptor 7, and
// also descriptor 0, becomes 0, so a valid descriptor is not mistaken for a pending result.
int32_t socketResult(int32_t socketFd) {
    return socketFd >= 0 ? 0 : pev::net::minusErrno();
}

}  // namespace

namespace pev::net::session {
int32_t threadContextCount() {
    return _threadWSAStartupHierarchy;
}
}  // namespace pev::net::session

extern "C" {

// Ignoring SIGPIPE makes a write to a closed peer fail with EPIPE instead of ending the process.
// The setting is process-wide and replaces a handler the application installed, while the count
// belongs to the calling thread.
int32_t SGeneralClient_InitializeContext(void) {
    struct sigaction action = {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
    ++_threadWSAStartupHierarchy;
    setLastError(0);
    return 1;
}

void SGeneralClient_ReleaseContext(void) {
    // The count stops at zero, so closing a socket on a thread that holds no context leaves that
    // thread's count unchanged.
    if (_threadWSAStartupHierarchy > 0) {
        --_threadWSAStartupHierarchy;
    }
}

int32_t SGeneralClient_InitBaseSessionData2(SSessionInfo *pSessionInfo, const SSocketChannelInfo *pConnectedChannel,
        int32_t recvBufSize, int32_t isResetApiData, int32_t isResetExtData) {
    if (unlikely(!pSessionInfo || !pConnectedChannel)) {
        SLOG_ERROR("Invalid params! pSessionInfo[%p], pConnectedChannel[%p]", static_cast<void *>(pSessionInfo),
                static_cast<const void *>(pConnectedChannel));
        return failFalse(EINVAL);
    }
    if (unlikely(refuseUnmarked(pSessionInfo, true))) {
        return 0;
    }

    // After a walk the caller may pass the session's own channel record; the copy is skipped then,
    // as memcpy must not be given overlapping areas.
    if (pConnectedChannel != &pSessionInfo->channelInfo) {
        memcpy(&pSessionInfo->channelInfo, pConnectedChannel, sizeof(SSocketChannelInfo));
    }
    pSessionInfo->socketFd = pSessionInfo->channelInfo.socketFd;
    // The wanted interval is read from the record itself, so the caller sets heartBtInt before
    // this call; an untouched zero becomes 30.
    pSessionInfo->heartBtInt = clampHeartBtInt(pSessionInfo->heartBtInt);
    pSessionInfo->totalOutMsgCount = 0;
    pSessionInfo->totalInMsgCount = 0;
    pSessionInfo->firstInMsgSeq = 0;
    pSessionInfo->lastInMsgSeq = 0;
    __SMsg_GetRealTime(&pSessionInfo->lastRecvTime);
    pSessionInfo->lastSendTime = pSessionInfo->lastRecvTime;

    if (!prepareBuffer(pSessionInfo, pSessionInfo->recvBuf, recvBufSize)) {
        return 0;
    }
    // Follows prepareBuffer because a reallocation can move the buffer, which would leave an
    // earlier pointer dangling.
    pSessionInfo->dataStartPoint = pSessionInfo->recvBuf.buffer;
    pSessionInfo->unreadDataSize = 0;
    pSessionInfo->totalInMsgSize = 0;
    pSessionInfo->totalCompressed = 0;
    pSessionInfo->totalDecompress = 0;

    // Set only after the receive buffer is in place, so a first initialisation that fails to
    // allocate leaves the record unmarked and not usable as a session.
    pSessionInfo->magicNumber = PEV_VALIDITY_MARK;
    pSessionInfo->clientId = 0;
    pSessionInfo->channelType = 0;
    pSessionInfo->clEnvId = 0;
    pSessionInfo->isInChannelGroup = 0;
    if (isResetApiData) {
        memset(pSessionInfo->apiData, 0, sizeof(pSessionInfo->apiData));
    }
    if (isResetExtData) {
        memset(pSessionInfo->extData, 0, sizeof(pSessionInfo->extData));
    }
    setLastError(0);
    return 1;
}

int32_t SGeneralClient_InitBaseSessionData(SSessionInfo *pSessionInfo, const SSocketChannelInfo *pConnectedChannel,
        int32_t recvBufSize) {
    // Clears both extension areas, the caller's extData included; use the longer variant to keep
    // either across a new initialisation.
    return SGeneralClient_InitBaseSessionData2(pSessionInfo, pConnectedChannel, recvBufSize, 1, 1);
}

// Call this after the base initialisation. On a zeroed record it would succeed and leave a buffer
// without the mark, and the base initialisation would then refuse that record with EINVAL.
int32_t SGeneralClient_InitSessionCodecBuffer(SSessionInfo *pSessionInfo, int32_t codecBufSize) {
    if (unlikely(!pSessionInfo)) {
        SLOG_ERROR("Invalid params! pSessionInfo[%p]", static_cast<void *>(pSessionInfo));
        return failFalse(EINVAL);
    }
    if (unlikely(refuseUnmarked(pSessionInfo, false))) {
        return 0;
    }
    if (!prepareBuffer(pSessionInfo, pSessionInfo->codecBuf, codecBufSize)) {
        return 0;
    }
    setLastError(0);
    return 1;
}

int32_t SGeneralClient_TryConnectToAddrList(SSessionInfo *pOutSessionInfo, const SAddrInfo *pAddrList, int32_t addrCnt,
        SAddrCursor *pAddrCursor, int32_t isUnblockAble, uint8_t targetHostNum,
        const SSocketOptionCfg *pSocketOptions) {
    if (unlikely(!pOutSessionInfo)) {
        SLOG_ERROR("Invalid params! pOutSessionInfo[%p]", static_cast<void *>(pOutSessionInfo));
        return failWith(EINVAL);
    }
    if (unlikely(!pAddrList || addrCnt <= 0)) {
        SLOG_ERROR("Invalid params! pAddrList[%p], addrCnt[%d]", static_cast<const void *>(pAddrList), addrCnt);
        return failWith(EINVAL);
    }
    if (unlikely(!pAddrCursor)) {
        SLOG_ERROR("Invalid params! pAddrCursor[%p], isUnblockAble[%d]", static_cast<void *>(pAddrCursor),
                isUnblockAble);
        return failWith(EINVAL);
    }

    // Both conditions are needed: a fresh walk stores addrCnt before the first try, and a finished
    // walk clears only the pointer.
    const bool isResumed = pAddrCursor->addrCnt > 0 && pAddrCursor->pLastAddrInfo != nullptr;
    const WalkStart start = isResumed
            ? resumeCursor(pOutSessionInfo, pAddrList, addrCnt, pAddrCursor, isUnblockAble)
            : startFresh(pOutSessionInfo, addrCnt, pAddrCursor);
    if (start.result != 0) {
        return start.result;
    }

    SSocketChannelInfo &channel = pOutSessionInfo->channelInfo;
    bool isContinue = start.isContinue;
    bool tookContext = false;
    bool anyCandidate = false;
    // The first candidate of this call whose URI parses fixes the protocol, and with it the way
    // later candidates are opened.
    int32_t walkProtocol = SOCKET_PROTOCOL_END;
    for (int32_t idx = start.index; idx < addrCnt; ++idx) {
        const SAddrInfo &addr = pAddrList[idx];
        if (!isCandidate(addr, idx, targetHostNum)) {
            continue;
        }
        anyCandidate = true;
        const UriText uri(addr);
        char addrText[SGENERAL_CLIENT_URI_SIZE];
        const SSocketProtocolInfo *pParsed = SNet_ParseUri(uri.text, addrText, sizeof(addrText));
        if (!pParsed) {
            SLOG_ERROR("SNet_ParseUri() failure! uri[%s]", uri.text);
            setLastError(errno > 0 ? errno : EINVAL);
            // An unparsable entry is skipped, not fatal. The pending state belonged to this
            // address, so the next one has to be opened anew.
            isContinue = false;
            continue;
        }
        if (walkProtocol == SOCKET_PROTOCOL_END) {
            walkProtocol = pParsed->protocolType;
        }

        int32_t ret;
        const SSocketProtocolInfo *pOpened = nullptr;
        if (isContinue) {
            ret = SNet_TryConnectToUriContinue(uri.text, &channel, 0, pSocketOptions);
        } else {
            // One context serves all tries of this call: a failed try hands it on to the next
            // address. It stays counted when a socket is connected or pending, and is given back
            // after the loop when none is.
            if (!tookContext) {
                if (unlikely(!SGeneralClient_InitializeContext())) {
                    SLOG_ERROR("Init context failure! uri[%s]", uri.text);
                    setLastError(errno);
                    return -14;
                }
                tookContext = true;
            }
            // Multicast has no connection to wait for, so it opens a joined listener whatever
            // isUnblockAble says.
            if (walkProtocol == SOCKET_PROTOCOL_UDP_MCAST) {
                ret = socketResult(SNet_CreateUriListener3(uri.text, &pOpened, &channel, pSocketOptions));
            } else if (isUnblockAble) {
                ret = SNet_TryConnectToUri(uri.text, nullptr, &channel, pSocketOptions);
            } else {
                ret = socketResult(SNet_ConnectToUri3(uri.text, &pOpened, &channel, pSocketOptions));
            }
            // pOpened is filled only by the listener and the blocking connect; a non-blocking try
            // leaves it null and skips this check. A list whose first candidate is TCP and whose
            // next one opens as another protocol ends the walk with -EINVAL.
            if (ret == 0 && pOpened && pOpened->protocolType != walkProtocol) {
                SLOG_ERROR("Protocol type conflicted! uri[%s], prevProtocolType[%d]", uri.text, walkProtocol);
                SIo_CloseSocket(channel.socketFd);
                channel.socketFd = -1;
                SGeneralClient_ReleaseContext();
                return failWith(EINVAL);
            }
        }

        // The position is recorded before the result is examined, so success, pending and failure
        // all leave a cursor that a later call can resume. isEnd follows the list position, not
        // whether later entries match targetHostNum.
        pOutSessionInfo->lastConnectIdx = static_cast<uint8_t>(idx);
        pAddrCursor->lastConnectIdx = idx;
        pAddrCursor->lastConnectResult = ret;
        pAddrCursor->lastHostNum = addr.hostNum;
        pAddrCursor->isEnd = idx == addrCnt - 1 ? 1 : 0;
        pAddrCursor->pLastAddrInfo = &addr;
        pAddrCursor->socketFd = channel.socketFd;

        if (ret == 0) {
            char localIp[32] = "";
            if (walkProtocol == SOCKET_PROTOCOL_TCP) {
                SNet_GetLocalIp(channel.socketFd, localIp, sizeof(localIp));
            }
            SLOG_DEBUG("connect success! uri[%s], localIp[%s], socketFd[%lld], protocolType[%d], isUnblockAble[%d], "
                    "isContinue[%d], lastConnectIdx[%d], lastHostNum[%hhu]",
                    uri.text, localIp, static_cast<long long>(channel.socketFd), walkProtocol, isUnblockAble,
                    isContinue ? 1 : 0, idx, addr.hostNum);
            setLastError(0);
            return 0;
        }
        if (ret > 0) {
            // Only the thread's last error is set here; the context stays counted for the pending
            // socket.
            __SGeneralClient_threadLastError = kPending;
            return kPending;
        }

        // Read before logging can change errno. When errno is not set, the result supplies the
        // code: -111 gives 111.
        const int32_t err = errno > 0 ? errno : -ret;
        SLOG_ERROR("Connect to server failure! ret[%d], uri[%s], isUnblockAble[%d], isContinue[%d], "
                "lastConnectIdx[%d], lastHostNum[%hhu], addrCnt[%d], error[%d - %s]",
                ret, uri.text, isUnblockAble, isContinue ? 1 : 0, idx, addr.hostNum, addrCnt, err,
                NuvErrno_Strerror(err));
        setLastError(err);
        // The continued connect was counted by an earlier call, so tookContext does not cover it
        // and its context is given back here. A further address then takes a new one.
        if (isContinue && channel.connectStartTime > 0) {
            SGeneralClient_ReleaseContext();
        }
        isContinue = false;
    }

    pAddrCursor->isEnd = 1;
    pAddrCursor->pLastAddrInfo = nullptr;
    // Saved so that the cause of the last failed try can be put back into errno at the end. The
    // result is -ENOENT either way: after a refused connection the caller gets -2, with
    // ECONNREFUSED in errno.
    const int32_t lastErr = __SGeneralClient_threadLastError;
    if (tookContext) {
        SGeneralClient_ReleaseContext();
    }
    if (!anyCandidate) {
        SLOG_ERROR("Can not found targetHostNum('%02hhu') in address list! addrCnt[%d], origIdx[%d]", targetHostNum,
                addrCnt, start.index);
        setLastError(ENOENT);
    } else {
        setLastError(lastErr);
    }
    return -ENOENT;
}

void SGeneralClient_ResetAddrCursor(SAddrCursor *pAddrCursor) {
    if (!pAddrCursor) {
        return;
    }
    pAddrCursor->addrCnt = 0;
    pAddrCursor->lastConnectIdx = 0;
    pAddrCursor->lastConnectResult = 0;
    pAddrCursor->lastHostNum = 0;
    pAddrCursor->isEnd = 0;
    pAddrCursor->socketFd = -1;
    pAddrCursor->pLastAddrInfo = nullptr;
}

// Can be repeated: a second call finds descriptor -1 and, once freed, null buffers. With
// isFreeBuffers 0 the memory stays with the marked record, and the next initialisation reuses it
// when it is large enough.
void SGeneralClient_Destory2(SSessionInfo *pSessionInfo, int32_t isFreeBuffers) {
    if (!pSessionInfo) {
        return;
    }
    closeChannelSocket(pSessionInfo->channelInfo, true);
    pSessionInfo->socketFd = -1;

    SDataBuffer *const buffers[] = {&pSessionInfo->codecBuf, &pSessionInfo->recvBuf};
    for (SDataBuffer *pBuf : buffers) {
        if (isFreeBuffers) {
            free(pBuf->buffer);
            *pBuf = SDataBuffer{};
        } else {
            pBuf->dataSize = 0;
            if (!pBuf->buffer) {
                // A size without memory would make the record count as holding a buffer.
                pBuf->bufSize = 0;
            }
        }
    }
    // Comes after the loop, so the pointer is either the start of the kept buffer or null, never
    // freed memory.
    pSessionInfo->dataStartPoint = pSessionInfo->recvBuf.buffer;
    pSessionInfo->unreadDataSize = 0;
}

void SGeneralClient_Destory(SSessionInfo *pSessionInfo) {
    SGeneralClient_Destory2(pSessionInfo, 1);
}

void SGeneralClient_CloseSocketChannel(SSocketChannelInfo *pChannelInfo) {
    if (!pChannelInfo || pChannelInfo->socketFd < 0) {
        return;
    }
    // No shutdown precedes the close. The channel's descriptor becomes -1 while the session's copy
    // keeps the old number; the two then differ, so isConnectedSession reports the session as not
    // connected.
    closeChannelSocket(*pChannelInfo, false);
}

}  // extern "C"
