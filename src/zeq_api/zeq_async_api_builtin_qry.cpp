// The built-in query channel of a market-data context: its configuration, its opening at the
// start, its reopening by a query that failed on it, its release, and the queries that run on it
// under its mutex with one reconnect-and-retry.
#define SLOG_THIS_MASK 0
#define SLOG_SOURCE_NAME "zeq_async_api"

#include "zeq_api/zeq_async_api.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "log/nuv_log.h"
#include "net/general_endpoint/_nuv_general_endpoint.hpp"
#include "net/nuv_socket_connect.h"
#include "pev_api/pev_api_log.hpp"
#include "zeq_api/zeq_api_channel.h"
#include "zeq_api/zeq_api_config.h"
#include "zeq_api/zeq_api_init.h"
#include "zeq_api/zeq_api_query.h"
#include "zeq_api/zeq_api_session_ctrl.h"
#include "zeq_api/zeq_api_settings.h"
#include "zeq_api/zeq_api_settings.hpp"
#include "zeq_api/zeq_async_api_internal.hpp"

namespace {

using namespace pev::endpoint;
using pev::zeq::async::extOf;

// Waited after a failed query and before the reopening. The mutex stays held meanwhile, so the
// context's other queries wait as well.
constexpr int32_t kRetryPauseMs = 50;
// Waited on top of the first pause when the reopening fails, so a caller that repeats its query in
// a loop is held to one attempt in at least 150 ms (50 + 100).
constexpr int32_t kFailedReopenPauseMs = 100;
// Results beyond this are no errno values: they never name a failure of the channel.
constexpr int32_t kMaxErrnoResult = 1000;

// Serves the log lines only. A null configuration or one without addresses gives an empty text, so
// the callers can log a refused configuration without checking it first.
const char *firstUri(const SRemoteCfg *pCfg) {
    return pCfg && pCfg->addrCnt > 0 ? pCfg->addrList[0].uri : "";
}

// The acquire load lets a thread that sees the flag set also see what the setting thread wrote
// before a release store of it.
bool isQueryable(const ZeqAsyncApiContextExt *pExt) {
    return loadAcquire(pExt->isBuiltinQueryable) != 0;
}

// The context still takes queries: not released, not stopping.
bool isAlive(SAsyncContext *pAsyncContext) {
    // The validity check has to come first, since the stop flag is read only from a context that
    // passed it.
    return isValidContext(pAsyncContext) && !isTerminating(pAsyncContext);
}

// Either sign is enough: the flag covers a channel that is enabled but may not be open, the magic
// number a session that was initialised although the flag is 0. With neither, closing and
// releasing return without touching the mutex or the session.
bool wasEverUsed(const ZeqAsyncApiContextExt *pExt) {
    return isQueryable(pExt) || pExt->qryChannel.magicNumber == PEV_VALIDITY_MARK;
}

// Takes the channel's mutex; *pLocked 0 when taken here, 35 when the caller already holds it.
// A failure logs under pFunction and leaves its error in *pLocked.
bool lockChannel(const char *pFunction, ZeqAsyncApiContextExt *pExt, int32_t *pLocked) {
    *pLocked = __SMutex_pthread_mutex_lock(&pExt->qryChannelMutex.mutex);
    // EDEADLK counts as success: the mutex is of the error-checking type, so a thread that locks
    // it twice gets this code instead of hanging. The nested caller then works under the lock of
    // the outer one.
    if (*pLocked != 0 && *pLocked != EDEADLK) {
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Lock mutex failure! ret[%d], isBusy[%d]", *pLocked,
                *pLocked == EBUSY);
        return false;
    }
    return true;
}

// Takes the value lockChannel left in locked. With EDEADLK nothing is unlocked, because the lock
// belongs to an outer call of the same thread, which still needs it after the nested one returns.
void unlockChannel(const char *pFunction, ZeqAsyncApiContextExt *pExt, int32_t locked) {
    if (locked == 0) {
        const int32_t ret = pthread_mutex_unlock(&pExt->qryChannelMutex.mutex);
        if (ret != 0) {
            PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Unlock mutex failure! ret[%d]", ret);
        }
    }
}

// The descriptor is kept in two places and both must change together. The value is -1 because 0 is
// a valid descriptor, and the tests in closing and releasing take anything from 0 up for an open
// socket.
void markClosed(SSessionInfo &session) {
    session.socketFd = -1;
    session.channelInfo.socketFd = -1;
}

// The query channel's socket options where the file left them unset: the parser starts from a
// zeroed record, so a 0 is taken for "not configured".
void applyQuerySocketDefaults(SSocketOptionCfg &opts) {
    // Generic in both arguments, so that it fits fields of different integer types. A soRcvbuf of
    // 0 becomes 1024 while 4096 stays; a tcpNodelay written as 0 in the file also becomes 1, since
    // it can't be told from a missing one.
    auto orDefault = [](auto &field, auto value) {
        if (field == 0) {
            field = value;
        }
    };
    orDefault(opts.soRcvbuf, 1024);
    orDefault(opts.soSndbuf, 1024);
    orDefault(opts.tcpNodelay, 1);
    orDefault(opts.soBacklog, 128);
    orDefault(opts.connTimeoutMs, 10000);
    orDefault(opts.keepalive, 1);
    orDefault(opts.keepIdle, 300);
    orDefault(opts.keepIntvl, 30);
    orDefault(opts.keepCnt, 9);
}

// Closes and reopens the channel; called by a query with the mutex held.
int32_t reinitBuiltinQryChannel(SAsyncContext *pAsyncContext) {
    constexpr char kFunction[] = "_ZeqAsyncApi_ReinitBuiltinQryChannel";
    ZeqAsyncApiContextExt *pExt = extOf(pAsyncContext);
    // Checked again although runQuery did so already: the query and the pause take time, and a
    // stop may have begun since. Reopening then would leave a fresh socket behind on a context
    // that is shutting down.
    if (!pExt || !isQueryable(pExt) || !isAlive(pAsyncContext)) {
        return 0;
    }
    // The old socket goes first and its numbers are wiped at once. If the opening below fails, the
    // session then holds -1 and not a closed number that the process may have given to another
    // file.
    SGeneralClient_CloseSocketChannel(&pExt->qryChannel.channelInfo);
    markClosed(pExt->qryChannel);
    // Uses the configuration stored at this moment, so one set after the last opening takes effect
    // here. Reading it is covered by the mutex the query holds.
    if (ZeqApi_InitQryChannel2(&pExt->qryChannel, &pExt->qryChannelCfg)) {
        PEV_API_LOG_AT(kFunction, SLOG_LEVEL_INFO, "@@@ Reinit builtin query channel success. queryServer[%s:%d], "
                "clientName[%s]", pExt->qryChannel.channelInfo.remoteAddr, pExt->qryChannel.channelInfo.remotePort,
                pExt->qryChannel.senderCompId);
        return 1;
    }
    PEV_API_LOG_AT(kFunction, SLOG_LEVEL_WARN, "Reinit builtin query channel failure! addrCnt[%d], "
            "addrList.0.uri[%s]", pExt->qryChannelCfg.addrCnt, firstUri(&pExt->qryChannelCfg));
    return 0;
}

// The query members' frame: checks, the mutex, the query, and one reopening and retry when the
// query failed on the channel itself (its result is the negated errno in the last error).
template <typename Query>
int32_t runQuery(const char *pFunction, SAsyncContext *pAsyncContext, Query fnQuery) {
    ZeqAsyncApiContextExt *pExt = extOf(pAsyncContext);
    if (!pExt) {
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Invalid params! pAsyncContext[%p]",
                static_cast<void *>(pAsyncContext));
        // Prefers the endpoint's own error for the rejected context and falls back to EINVAL when
        // there is none. The return value is -EINVAL in both cases, so the finer reason is found
        // only in the last error.
        pev::zeqSetLastError(__SGeneralClient_threadLastError > 0 ? __SGeneralClient_threadLastError : EINVAL);
        return -EINVAL;
    }
    // Tested before the mutex, so a disabled or stopping context is refused at once and doesn't
    // wait behind a running query.
    if (!isQueryable(pExt) || !isAlive(pAsyncContext)) {
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Builtin query channel is disabled! isBuiltinQueryable[%d], "
                "isRunning[%d]", static_cast<int>(isQueryable(pExt)), isAlive(pAsyncContext) ? 1 : 0);
        pev::zeqSetLastError(EPERM);
        return -1;
    }
    int32_t locked = 0;
    if (!lockChannel(pFunction, pExt, &locked)) {
        // Nothing was sent: a 0 here would read as a filled record or an empty list.
        pev::zeqSetLastError(locked > 0 ? locked : EINVAL);
        // The sign is turned so that callers see a failure: a lock error of 22 comes back as -22,
        // with 22 in the last error.
        return locked > 0 ? -locked : -EINVAL;
    }
    int32_t ret = fnQuery(&pExt->qryChannel);
    // All three conditions must hold. A result of -32 with a last error of 32 leads to a
    // reopening; -32 with a last error of 110 doesn't, and neither does -1500, which lies beyond
    // the errno range. Those results go back to the caller unchanged.
    if (ret < 0 && ret >= -kMaxErrnoResult && __ZeqApi_threadLastError == -ret) {
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_DEBUG, "Query failure, try reconnect query channel! ret[%d]", ret);
        sleepMs(kRetryPauseMs);
        if (reinitBuiltinQryChannel(pAsyncContext)) {
            // The whole query runs a second time with the same arguments, so fnQuery must bear
            // being called twice. Its second result is final, whether it failed or not; there is
            // no further round.
            ret = fnQuery(&pExt->qryChannel);
        } else {
            sleepMs(kFailedReopenPauseMs);
        }
    }
    // Only now, after the retry: releasing the mutex between the two attempts would let another
    // thread query on a channel that is being closed and reopened.
    unlockChannel(pFunction, pExt, locked);
    return ret;
}

}  // namespace

namespace pev::zeq::async {

int32_t initBuiltinQryChannel(ZeqAsyncApiContextExt *pExt) {
    // Must precede any opening or closing, since a zeroed session would otherwise seem to own
    // descriptor 0.
    markClosed(pExt->qryChannel);
    // The error-checking type is what makes a second lock by the same thread return EDEADLK;
    // lockChannel and unlockChannel depend on it.
    return SMutex_Init(&pExt->qryChannelMutex, 0, SMUTEX_TYPE_ERRORCHECK);
}

// Opens the channel from the stored configuration. Returns 0 when the context or the lock fails,
// otherwise the result of the opening, where nonzero is success.
int32_t initBuiltinQryChannelWithLock(SAsyncContext *pAsyncContext) {
    constexpr char kFunction[] = "_ZeqAsyncApi_InitBuiltinQryChannelWithLock";
    ZeqAsyncApiContextExt *pExt = extOf(pAsyncContext);
    int32_t locked = 0;
    if (!pExt || !lockChannel(kFunction, pExt, &locked)) {
        return 0;
    }
    const int32_t ret = ZeqApi_InitQryChannel2(&pExt->qryChannel, &pExt->qryChannelCfg);
    unlockChannel(kFunction, pExt, locked);
    return ret;
}

// Shut down first, so that a query blocked on the socket gives the mutex back; then closed
// under the mutex, so that no query writes to a number the next open reuses.
void closeBuiltinQryChannel(ZeqAsyncApiContextExt *pExt) {
    if (!wasEverUsed(pExt)) {
        return;
    }
    // Read without the mutex on purpose: a query blocked on the socket holds it, and waiting for
    // it here would defeat the shutdown that is to wake that query. The atomic load keeps the read
    // whole while a reopening may be writing the number.
    const int32_t fd = __atomic_load_n(&pExt->qryChannel.channelInfo.socketFd, __ATOMIC_RELAXED);
    if (fd >= 0) {
        shutdown(fd, SHUT_RDWR);
    }
    int32_t locked = 0;
    // If the lock fails, the socket stays shut down but open, and its number remains in the
    // session for releaseBuiltinQryChannel to find.
    if (lockChannel("ZeqAsyncApi_Stop", pExt, &locked)) {
        SGeneralClient_CloseSocketChannel(&pExt->qryChannel.channelInfo);
        markClosed(pExt->qryChannel);
        unlockChannel("ZeqAsyncApi_Stop", pExt, locked);
    }
}

// Takes no mutex, so it may run only when no thread can still be querying on the channel.
void releaseBuiltinQryChannel(ZeqAsyncApiContextExt *pExt) {
    if (!wasEverUsed(pExt)) {
        return;
    }
    // After a close the descriptor is -1, yet the session may still carry its magic number and
    // need tearing down. Either sign therefore leads to the destroy call.
    if (pExt->qryChannel.channelInfo.socketFd >= 0 || pExt->qryChannel.magicNumber == PEV_VALIDITY_MARK) {
        ZeqApi_Destory(&pExt->qryChannel);
    }
    markClosed(pExt->qryChannel);
}

}  // namespace pev::zeq::async

extern "C" {

int32_t ZeqAsyncApi_SetBuiltinQueryChannelCfg(SAsyncContext *pAsyncContext, const SRemoteCfg *pRemoteCfg) {
    ZeqAsyncApiContextExt *pExt = extOf(pAsyncContext);
    if (!pExt) {
        pev::zeq::async::copyEndpointError();
        return 0;
    }
    const SSocketProtocolInfo *pProtocol = nullptr;
    // The null test comes first because the checker is given the pointer, and pProtocol is read
    // only once the checker has filled it. Only TCP passes.
    if (!pRemoteCfg || !SGeneralClient_IsValidRemoteCfg2(pRemoteCfg, &pProtocol) || !pProtocol
            || pProtocol->protocolType != SOCKET_PROTOCOL_TCP) {
        SLOG_ERROR("Invalid query channel config! addrCnt[%d], addrList.0.uri[%s]", pRemoteCfg ? pRemoteCfg->addrCnt : 0,
                firstUri(pRemoteCfg));
        pev::zeqSetLastError(EINVAL);
        return 0;
    }
    // Under the mutex: an opening or reopening in another thread reads the configuration under it.
    int32_t locked = 0;
    if (!lockChannel(__func__, pExt, &locked)) {
        pev::zeqSetLastError(locked > 0 ? locked : EINVAL);
        return 0;
    }
    // The record is copied whole, so the caller may drop its own afterwards. A channel already
    // open keeps its connection; the new values count from the next opening or reopening.
    memcpy(&pExt->qryChannelCfg, pRemoteCfg, sizeof(SRemoteCfg));
    unlockChannel(__func__, pExt, locked);
    return 1;
}

int32_t ZeqAsyncApi_LoadBuiltinQueryChannelCfg(SAsyncContext *pAsyncContext, const char *pCfgFile,
        const char *pCfgSection, const char *pAddrKey) {
    if (isBlankText(pCfgFile)) {
        SLOG_ERROR("Invalid params! pCfgFile[%s]", textOrNull(pCfgFile));
        pev::zeqSetLastError(EINVAL);
        return 0;
    }
    // Blank names fall back to defaults here, but a blank file name is refused above.
    const char *pSection = isBlankText(pCfgSection) ? "zeq_client" : pCfgSection;
    const char *pKey = isBlankText(pAddrKey) ? "qryServer" : pAddrKey;
    SRemoteCfg remoteCfg;
    memset(&remoteCfg, 0, sizeof(remoteCfg));
    if (!SGeneralClient_ParseCfgFile2(pCfgFile, pSection, pKey, &remoteCfg, 0, __ZeqApi_ParseDriverId, nullptr)) {
        SLOG_ERROR("Parse config file failure! cfgFile[%s]", pCfgFile);
        pev::zeqSetLastError(errno);
        return 0;
    }
    // Must come before the setter, which copies the record as it stands.
    applyQuerySocketDefaults(remoteCfg.socketOptions);
    // Parsing can succeed without yielding an address, for example when the key is absent; that is
    // reported as ENOENT below and the stored configuration stays untouched.
    if (remoteCfg.addrCnt > 0) {
        return ZeqAsyncApi_SetBuiltinQueryChannelCfg(pAsyncContext, &remoteCfg);
    }
    SLOG_WARN("Not found query channel address! pCfgFile[%s], pCfgSection[%s], pAddrKey[%s]", pCfgFile, pSection,
            pKey);
    __SGeneralClient_threadLastError = ENOENT;
    errno = ENOENT;
    return 0;
}

// Gives the record inside the context, not a copy. Writes through it bypass both the checks and
// the mutex of the setter, so they belong before the channel is opened or queried.
SRemoteCfg *ZeqAsyncApi_GetBuiltinQueryChannelCfg(SAsyncContext *pAsyncContext) {
    ZeqAsyncApiContextExt *pExt = extOf(pAsyncContext);
    return pExt ? &pExt->qryChannelCfg : nullptr;
}

// The session is handed out without the mutex. Calls made on it directly aren't ordered with the
// queries below, and they get no reopening when the channel fails.
SSessionInfo *ZeqAsyncApi_GetBuiltinQueryChannelRef(SAsyncContext *pAsyncContext) {
    ZeqAsyncApiContextExt *pExt = extOf(pAsyncContext);
    if (!pExt) {
        pev::zeq::async::copyEndpointError();
        return nullptr;
    }
    if (!isQueryable(pExt) || !isAlive(pAsyncContext)) {
        SLOG_ERROR("Builtin query channel is disabled! isBuiltinQueryable[%d], isRunning[%d]",
                static_cast<int>(isQueryable(pExt)), isAlive(pAsyncContext) ? 1 : 0);
        pev::zeqSetLastError(EPERM);
        return nullptr;
    }
    return &pExt->qryChannel;
}

int32_t ZeqAsyncApi_QueryMktDataSnapshot(SAsyncContext *pAsyncContext, uint8_t exchId, uint8_t mdProductType,
        int32_t instrId, ZeqMktDataSnapshot *pRspBuf) {
    // Capturing by reference is enough, because runQuery calls the lambda before it returns. On a
    // retry pRspBuf is passed again.
    return runQuery(__func__, pAsyncContext, [&](SSessionInfo *pQryChannel) {
        return ZeqApi_QueryMktDataSnapshot(pQryChannel, exchId, mdProductType, instrId, pRspBuf);
    });
}

int32_t ZeqAsyncApi_QuerySnapshotList(SAsyncContext *pAsyncContext, const char *pSecurityListStr, const char *pDelim,
        const ZeqQrySnapshotListFilter *pQryFilter, ZeqQryMsgCallback fnQryMsgCallback, void *pCallbackParams) {
    // A callback that starts another built-in query from the same thread gets through, as
    // lockChannel accepts a mutex that thread already holds.
    return runQuery(__func__, pAsyncContext, [&](SSessionInfo *pQryChannel) {
        return ZeqApi_QuerySnapshotList(pQryChannel, pSecurityListStr, pDelim, pQryFilter, fnQryMsgCallback,
                pCallbackParams);
    });
}

int32_t ZeqAsyncApi_QuerySnapshotList2(SAsyncContext *pAsyncContext, const char *ppSecurityArray[],
        int32_t securityCount, const ZeqQrySnapshotListFilter *pQryFilter, ZeqQryMsgCallback fnQryMsgCallback,
        void *pCallbackParams) {
    return runQuery(__func__, pAsyncContext, [&](SSessionInfo *pQryChannel) {
        return ZeqApi_QuerySnapshotList2(pQryChannel, ppSecurityArray, securityCount, pQryFilter, fnQryMsgCallback,
                pCallbackParams);
    });
}

int32_t ZeqAsyncApi_QuerySecurityStatus(SAsyncContext *pAsyncContext, uint8_t exchId, uint8_t mdProductType,
        int32_t instrId, ZeqSecurityStatus *pRspBuf) {
    return runQuery(__func__, pAsyncContext, [&](SSessionInfo *pQryChannel) {
        return ZeqApi_QuerySecurityStatus(pQryChannel, exchId, mdProductType, instrId, pRspBuf);
    });
}

int32_t ZeqAsyncApi_QueryTrdSessionStatus(SAsyncContext *pAsyncContext, uint8_t exchId, uint8_t mdProductType,
        ZeqTrdSessionStatus *pRspBuf) {
    return runQuery(__func__, pAsyncContext, [&](SSessionInfo *pQryChannel) {
        return ZeqApi_QueryTrdSessionStatus(pQryChannel, exchId, mdProductType, pRspBuf);
    });
}

int32_t ZeqAsyncApi_QueryStockStaticInfoList(SAsyncContext *pAsyncContext, const char *pSecurityListStr,
        const char *pDelim, const ZeqQryStockStaticInfoListFilter *pQryFilter, ZeqQryMsgCallback fnQryMsgCallback,
        void *pCallbackParams) {
    return runQuery(__func__, pAsyncContext, [&](SSessionInfo *pQryChannel) {
        return ZeqApi_QueryStockStaticInfoList(pQryChannel, pSecurityListStr, pDelim, pQryFilter, fnQryMsgCallback,
                pCallbackParams);
    });
}

int32_t ZeqAsyncApi_QueryStockStaticInfoList2(SAsyncContext *pAsyncContext, const char *ppSecurityArray[],
        int32_t securityCount, const ZeqQryStockStaticInfoListFilter *pQryFilter, ZeqQryMsgCallback fnQryMsgCallback,
        void *pCallbackParams) {
    return runQuery(__func__, pAsyncContext, [&](SSessionInfo *pQryChannel) {
        return ZeqApi_QueryStockStaticInfoList2(pQryChannel, ppSecurityArray, securityCount, pQryFilter,
                fnQryMsgCallback, pCallbackParams);
    });
}

}  // extern "C"
