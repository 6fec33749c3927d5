// Order and report channels of an order context: registration, lookups and walks, and the four
// steps every channel carries (log-on, the connect and disconnect add-ins, the time-out decision),
// with the ready-made connect callback.
#define SLOG_THIS_MASK 0
// Must stay a string literal: the direct _SLog_LogImpl calls below pass sizeof of it as the
// length, 14 here with the closing null. A char pointer would compile too but pass the size of a
// pointer.
#define SLOG_SOURCE_NAME "pev_async_api"

#include "pev_api/pev_async_api.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "config/nuv_configurator.h"
#include "log/nuv_log.h"
#include "net/general_endpoint/_nuv_general_endpoint.hpp"
#include "net/nuv_socket_internal.hpp"
#include "pev_api/pev_api_channel.h"
#include "pev_api/pev_api_logon.h"
#include "pev_api/pev_api_log.hpp"
#include "pev_api/pev_api_logon_records.h"
#include "pev_api/pev_api_report.h"
#include "pev_api/pev_api_session_data.h"
#include "pev_api/pev_api_settings.hpp"
#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_async_api_internal.hpp"
#include "util/nuv_app_info.h"

namespace {

using pev::async::copyEndpointError;
using pev::async::isCompleteChannel;
using pev::async::subscribeInfoOf;
using pev::endpoint::isBlankText;
using pev::endpoint::isValidContext;
using pev::endpoint::loadAcquire;
using pev::endpoint::textOrNull;

// A modulus, not a block width: isSameServer compares the remainders, so ports 5101 and 5301 match
// (both leave 1) while 5101 and 5102 do not.
constexpr int32_t kPortGroupSize = 100;
// Stands in for a missing subscription in PevAsyncApi_AddChannel. It has static storage, so its
// address stays valid after that call returns.
constexpr PevApiSubscribeInfo kDefaultSubscribeInfo = {};

// int64_t is plain long on some platforms, while the %lld in the log formats needs long long; a
// 64-bit value goes through here before it reaches a format.
long long ll(int64_t value) {
    return static_cast<long long>(value);
}

// Tolerates a null context because it serves the log line written when the context has just failed
// its check.
void *contextRefs(const SAsyncContext *pAsyncContext) {
    return pAsyncContext ? static_cast<void *>(loadAcquire(pAsyncContext->pInternalRefs)) : nullptr;
}

// Takes a positive errno value. The null return lets a function that yields a channel store the
// reason and leave in one statement.
SAsyncChannel *refuse(int32_t err) {
    pev::pevSetLastError(err);
    return nullptr;
}

// Takes a positive errno value, stores it as it is and returns it negated: EINVAL leaves 22 as the
// last error and gives -22 to the event loop's step.
int32_t refuseEvent(int32_t err) {
    pev::pevSetLastError(err);
    return -err;
}

// The line of a channel that misses one of its parts, under the function's name.
void logIllegalChannel(const char *pFunction, const char *pWhat, const SAsyncChannel *pAsyncChannel) {
    // Calls the log function directly instead of a macro so that the line carries the caller's
    // name. The channel may be null here, which is why each part is read only behind a test of the
    // channel pointer.
    _SLog_LogImpl(SLOG_SOURCE_NAME, (int32_t) sizeof(SLOG_SOURCE_NAME), __LINE__, pFunction, SLOG_THIS_MASK,
            &__NUV_slogLevels[SLOG_LEVEL_ERROR], "%s! pAsyncChannel[%p], pSessionInfo[%p], pChannelCfg[%p], "
            "pContext[%p]", pWhat, static_cast<const void *>(pAsyncChannel),
            pAsyncChannel ? static_cast<const void *>(pAsyncChannel->pSessionInfo) : nullptr,
            pAsyncChannel ? static_cast<const void *>(pAsyncChannel->pChannelCfg) : nullptr,
            pAsyncChannel ? static_cast<const void *>(pAsyncChannel->pContext) : nullptr);
}

// The "connected" line both connect steps write, and the report channel's default subscription
// after it. 0 done, 11 when the synchronisation failed, -22 for a channel of another type.
int32_t announceConnected(const char *pFunction, SAsyncChannel *pAsyncChannel, bool isAddin) {
    // Session and configuration are dereferenced unchecked, so a caller has to pass
    // isCompleteChannel first, as both connect steps do.
    const SSessionInfo &session = *pAsyncChannel->pSessionInfo;
    const SAsyncChannelCfg &cfg = *pAsyncChannel->pChannelCfg;
    const SSocketChannelInfo &ch = session.channelInfo;
    const int32_t channelType = cfg.channelType;
    // Tested before anything is logged or sent, so below this point a channel that is not an order
    // channel is a report channel.
    if (channelType != PEV_CHANNEL_TYPE_ORDER && channelType != PEV_CHANNEL_TYPE_REPORT) {
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Invalid channel type! channelTag[%s], channelType[%d / %d]",
                cfg.channelTag, channelType, channelType);
        return refuseEvent(EINVAL);
    }
    // In each pair the first number is the channel's own counter and the one in brackets is the
    // session's. The connect add-in copies one into the other before it gets here, so on that path
    // the pair for the channel's own direction normally agrees.
    PEV_API_LOG_AT(pFunction, SLOG_LEVEL_INFO, "%s server[%s:%d], socketFd[%lld], channelTag[%s], "
            "lastInMsgSeq[%lld (%lld)], lastOutMsgSeq[%lld (%lld)]", channelType == PEV_CHANNEL_TYPE_ORDER
            ? "Order channel connected." : "Report channel connected, subscribe report data by default.",
            ch.remoteAddr, ch.remotePort, ll(session.socketFd), cfg.channelTag,
            ll(__atomic_load_n(&pAsyncChannel->lastInMsgSeq, __ATOMIC_RELAXED)), ll(session.lastInMsgSeq),
            ll(pAsyncChannel->lastOutMsgSeq), ll(session.lastOutMsgSeq));
    // An order channel has nothing to subscribe to; the log line was its whole announcement.
    if (channelType == PEV_CHANNEL_TYPE_ORDER) {
        return 0;
    }
    int32_t isSent = 0;
    // The two connect steps send by different routes. The add-in uses the session-level call with
    // the channel's stored subscription and takes the send lock itself; the ready-made callback
    // hands the channel to the channel-level call and takes no lock here.
    if (isAddin) {
        const PevApiSubscribeInfo *pSubscribe = subscribeInfoOf(pAsyncChannel);
        if (!pSubscribe) {
            PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Illegal extended subscribe info! pAsyncChannel[%p], "
                    "pContext[%p], channelIndex[%d]", static_cast<void *>(pAsyncChannel),
                    static_cast<void *>(pAsyncChannel->pContext), pAsyncChannel->channelIndex);
            // A further result beside those listed above: -EFAULT, when the context holds no
            // subscription for this channel.
            return refuseEvent(EFAULT);
        }
        // The connect step runs while the channel is down for every sender, yet it still takes the
        // lock: a sender that passed its check before the drop may still be writing.
        pev::async::ChannelSendLock lock(pAsyncChannel);
        // If the lock is not obtained, the && stops before the send and isSent becomes 0, which
        // ends in a retry like a failed send. The sequence number passed is the one
        // _PevAsyncApi_AddinOnConnect has just restored from the channel.
        isSent = lock.result() == 0 && PevApi_SendReportSynchronization(pAsyncChannel->pSessionInfo,
                pSubscribe->subscribeEnvId, pSubscribe->subscribeRptTypes, session.lastInMsgSeq);
    } else {
        isSent = PevAsyncApi_SendReportSynchronization(pAsyncChannel, -1, -1, -1);
    }
    if (!isSent) {
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Send report synchronization failure, will retry! "
                "server[%s:%d], socketFd[%lld], channelTag[%s]", ch.remoteAddr, ch.remotePort, ll(session.socketFd),
                cfg.channelTag);
        // Positive, unlike the negated errno values of the refusals, so the caller can tell
        // "connect again" from an error. The last error is not set here.
        return SENDPOINT_CONNECT_RETRY;
    }
    return 0;
}

// Two sessions of one server: the same address text and ports in the same group of a hundred.
bool isSameServer(const SSessionInfo &self, const SSessionInfo &other) {
    const SSocketChannelInfo &a = self.channelInfo;
    const SSocketChannelInfo &b = other.channelInfo;
    // Testing only the second address for emptiness is enough: if it has text and the first is
    // empty, the comparison already fails. Without the test, two sessions that both lack an
    // address could count as one server.
    return b.remoteAddr[0] != '\0' && strncmp(a.remoteAddr, b.remoteAddr, sizeof(a.remoteAddr)) == 0
            && a.remotePort % kPortGroupSize == b.remotePort % kPortGroupSize;
}

// The first channel is the one that is connecting and the second the one found for it. The order
// channel is the observer and the report channel the subject, so isOrderFirst decides which role
// is printed first and which way the arrow points.
void logPairing(bool isOrderFirst, bool isRegistered, const SAsyncChannel &first, const SAsyncChannel &second) {
    const SSessionInfo &a = *first.pSessionInfo;
    const SSessionInfo &b = *second.pSessionInfo;
    // The four formats share one argument list, so each needs the same conversions in the same
    // order: tag, address, port and socket of the first channel, then of the second. A change to
    // one must be made in all four.
    const char *pFormat = isOrderFirst
            ? (isRegistered ? "Register symbiotic session: observer[%s (%s:%d, socketFd[%lld])] --> subject[%s (%s:%d, "
                    "socketFd[%lld])]" : "Register symbiotic session failure! observer[%s (%s:%d, socketFd[%lld])] --> "
                    "subject[%s (%s:%d, socketFd[%lld])]")
            : (isRegistered ? "Register symbiotic session: subject[%s (%s:%d, socketFd[%lld])] <-- observer[%s (%s:%d, "
                    "socketFd[%lld])]" : "Register symbiotic session failure! subject[%s (%s:%d, socketFd[%lld])] <-- "
                    "observer[%s (%s:%d, socketFd[%lld])]");
    // The name is written out because __func__ would give this helper; the log shows the connect
    // step that led here.
    _SLog_LogImpl(SLOG_SOURCE_NAME, (int32_t) sizeof(SLOG_SOURCE_NAME), __LINE__, "_PevAsyncApi_AddinOnConnect",
            SLOG_THIS_MASK, &__NUV_slogLevels[isRegistered ? SLOG_LEVEL_INFO : SLOG_LEVEL_ERROR], pFormat,
            first.pChannelCfg->channelTag, a.channelInfo.remoteAddr, a.channelInfo.remotePort, ll(a.socketFd),
            second.pChannelCfg->channelTag, b.channelInfo.remoteAddr, b.channelInfo.remotePort, ll(b.socketFd));
}

// Pairs an order channel with its server's report channel, once for the life of the context. The
// connect steps of one context run one at a time, so the other channels' pairing is read and
// written without a lock.
void pairWithServer(SAsyncChannel *pAsyncChannel) {
    SAsyncContext *pAsyncContext = pAsyncChannel->pContext;
    const int32_t channelType = pAsyncChannel->pChannelCfg->channelType;
    // A reconnecting order channel keeps the pairing it has. A report channel has no such exit,
    // since further order channels of its server may still be waiting for it.
    if (channelType == PEV_CHANNEL_TYPE_ORDER && pAsyncChannel->pPairedChannel) {
        return;
    }
    const int32_t otherType = channelType == PEV_CHANNEL_TYPE_ORDER ? PEV_CHANNEL_TYPE_REPORT : PEV_CHANNEL_TYPE_ORDER;
    // The count is asked for the context as a whole while the lookup below is by type, so an index
    // may give no channel; the loop skips those instead of stopping.
    const int32_t count = SEndpoint_GetChannelCount(pAsyncContext);
    for (int32_t i = 0; i < count; ++i) {
        SAsyncChannel *pOther = SEndpoint_GetChannel(pAsyncContext, otherType, i);
        // Order channels that already have a partner are passed over, so a report channel that
        // connects takes the first unpaired one. With two unpaired order channels on its server,
        // one is paired now and the other when either it or the report channel connects again.
        if (!pOther || !pOther->pSessionInfo || (otherType == PEV_CHANNEL_TYPE_ORDER && pOther->pPairedChannel)
                || !isSameServer(*pAsyncChannel->pSessionInfo, *pOther->pSessionInfo)) {
            continue;
        }
        // From here on the roles are fixed whichever side connected: registration takes the report
        // channel as subject and the order session as observer.
        SAsyncChannel *pOrd = channelType == PEV_CHANNEL_TYPE_ORDER ? pAsyncChannel : pOther;
        SAsyncChannel *pRpt = channelType == PEV_CHANNEL_TYPE_ORDER ? pOther : pAsyncChannel;
        const bool isRegistered = PevAsyncApi_RegisterSymbioticSession(pRpt, pOrd->pSessionInfo) != 0;
        logPairing(channelType == PEV_CHANNEL_TYPE_ORDER, isRegistered, *pAsyncChannel, *pOther);
        pOrd->pPairedChannel = pRpt;
        return;
    }
}

}  // namespace

extern "C" {

// Checks the arguments, then registers the channel with this API's own steps beside the caller's
// callbacks. The connect and disconnect callbacks may be null; without a connect callback, the
// connect add-in announces and subscribes by itself.
SAsyncChannel *PevAsyncApi_AddChannel(SAsyncContext *pAsyncContext, int32_t channelType, const char *pChannelTag,
        const SRemoteCfg *pRemoteCfg, const PevApiSubscribeInfo *pSubscribeCfg, SOnMsgCallback fnOnMsg,
        void *pOnMsgParams, SAsyncOnChannelEventFunc fnOnConnect, void *pOnConnectParams,
        SAsyncOnChannelEventFunc fnOnDisconnect, void *pOnDisconnectParams) {
    if (!isValidContext(pAsyncContext)) {
        SLOG_ERROR("Invalid params! pAsyncContext[%p], pInternalRefs[%p]", static_cast<void *>(pAsyncContext),
                contextRefs(pAsyncContext));
        return refuse(EINVAL);
    }
    if (!pRemoteCfg) {
        SLOG_ERROR("Invalid params, RemoteCfg cannot be NULL! pRemoteCfg[%p]", static_cast<const void *>(pRemoteCfg));
        return refuse(EINVAL);
    }
    // Relies on the order type being the lowest value and the query type the highest. The query
    // type passes this range test on purpose and is turned away below with a message of its own.
    if (channelType < PEV_CHANNEL_TYPE_ORDER || channelType > PEV_CHANNEL_TYPE_QUERY) {
        SLOG_ERROR("Invalid channel type! channelType[%d]", channelType);
        return refuse(EINVAL);
    }
    if (channelType == PEV_CHANNEL_TYPE_QUERY) {
        SLOG_ERROR("Invalid channel type, not support query channel! channelType[%d]", channelType);
        return refuse(EINVAL);
    }
    if (!fnOnMsg) {
        SLOG_ERROR("Invalid params, OnMsg callback function cannot be NULL! fnOnMsg[%p]",
                reinterpret_cast<void *>(fnOnMsg));
        return refuse(EINVAL);
    }
    // The nullptr after each add-in and after the time-out step is its parameter, which those
    // functions ignore. The log-on wrapper is different: it expects the channel as its parameter.
    // The size at the end has to match the type of the subscription passed before it.
    SAsyncChannel *pAsyncChannel = SEndpoint_AddChannel(pAsyncContext, channelType, pChannelTag, pRemoteCfg,
            SCLUSTER_TYPE_REPLICA_SET, fnOnMsg, pOnMsgParams, fnOnConnect, pOnConnectParams, fnOnDisconnect,
            pOnDisconnectParams, _PevAsyncApi_AddinOnConnect, nullptr, _PevAsyncApi_AddinOnDisconnect, nullptr,
            _PevAsyncApi_OnTimeout, nullptr, _PevAsyncApi_LogonWithConnectedWrap,
            pSubscribeCfg ? pSubscribeCfg : &kDefaultSubscribeInfo,
            static_cast<int32_t>(sizeof(PevApiSubscribeInfo)));
    // The endpoint layer keeps its own last error; copying it lets the caller read the reason
    // through the order API.
    if (!pAsyncChannel) {
        copyEndpointError();
    }
    return pAsyncChannel;
}

// Finds the file, loads it, parses the remote and subscription settings out of one section, then
// goes through PevAsyncApi_AddChannel, so a channel from a file meets the same checks as one set
// up in code.
SAsyncChannel *PevAsyncApi_AddChannelFromFile(SAsyncContext *pAsyncContext, int32_t channelType,
        const char *pChannelTag, const char *pCfgFile, const char *pCfgSection, const char *pAddrKey,
        SOnMsgCallback fnOnMsg, void *pOnMsgParams, SAsyncOnChannelEventFunc fnOnConnect, void *pOnConnectParams,
        SAsyncOnChannelEventFunc fnOnDisconnect, void *pOnDisconnectParams) {
    // The context is only tested for null here; its full check follows in PevAsyncApi_AddChannel,
    // after the file has been read.
    if (!pAsyncContext || isBlankText(pCfgFile) || isBlankText(pCfgSection) || isBlankText(pAddrKey)) {
        SLOG_ERROR("Invalid params! pAsyncContext[%p], pCfgFile[%s], pCfgSection[%s], pAddrKey[%s]",
                static_cast<void *>(pAsyncContext), textOrNull(pCfgFile), textOrNull(pCfgSection),
                textOrNull(pAddrKey));
        return refuse(EINVAL);
    }
    char path[256] = {};
    if (!SEnv_GetCfgFilePath(path, pCfgFile)) {
        SLOG_ERROR("Can not found config file! cfgFile[%s], APP_HOME[%s]", pCfgFile, textOrNull(SEnv_GetHome()));
        return refuse(EINVAL);
    }
    // The handle is large; it lives on the heap for the length of the read.
    std::unique_ptr<SCfgInfo, void (*)(SCfgInfo *)> cfg(static_cast<SCfgInfo *>(calloc(1, sizeof(SCfgInfo))),
            [](SCfgInfo *p) { free(p); });
    // The deleter frees only the block itself. What a successful SCfg_Initialize set up is given
    // back by SCfg_Release, so each return after the load has to call it while the handle still
    // exists.
    if (!cfg) {
        return refuse(ENOMEM);
    }
    const int32_t loaded = SCfg_Initialize(cfg.get(), path, static_cast<SCfgSourceType>(2));
    if (loaded != 0) {
        SLOG_ERROR("Load config file failure! cfgFile[%s]", path);
        // The load may report its error with either sign; the last error is stored positive, so -2
        // and 2 both become 2.
        return refuse(loaded < 0 ? -loaded : loaded);
    }
    // The session layer's parse zeroes the record before it reads it, so these defaults only stand
    // for a parse that keeps what it does not read.
    SRemoteCfg remoteCfg = {};
    remoteCfg.socketOptions = pev::net::_defaultSockOpts;
    PevApiSubscribeInfo subscribeInfo = {};
    // No error is set on this path: the last error stays as the parse left it.
    if (!PevApi_ParseConfigFromBuf(cfg.get(), pCfgSection, pAddrKey, &remoteCfg, &subscribeInfo, 1)) {
        SLOG_ERROR("Parse config failure! cfgFile[%s], section[%s], addrKey[%s]", pCfgFile, pCfgSection, pAddrKey);
        SCfg_Release(cfg.get());
        return nullptr;
    }
    SAsyncChannel *pAsyncChannel = PevAsyncApi_AddChannel(pAsyncContext, channelType, pChannelTag, &remoteCfg,
            &subscribeInfo, fnOnMsg, pOnMsgParams, fnOnConnect, pOnConnectParams, fnOnDisconnect,
            pOnDisconnectParams);
    if (!pAsyncChannel) {
        SLOG_ERROR("Add async thread channel config failure! channelType[%d], section[%s], addrKey[%s], "
                "channelTag[%s]", channelType, pCfgSection, pAddrKey, pChannelTag ? pChannelTag : "");
        SCfg_Release(cfg.get());
        return nullptr;
    }
    SLOG_DEBUG("Add channel from config file success. channelTag[%s], cfgFile[%s], section[%s], addrKey[%s]",
            pChannelTag ? pChannelTag : "", pCfgFile, pCfgSection, pAddrKey);
    SCfg_Release(cfg.get());
    // PevAsyncApi_AddChannel does not clear the last error on success, so it is reset here, after
    // the release, and nothing left by an earlier step reaches the caller.
    pev::pevSetLastError(0);
    return pAsyncChannel;
}

// A null result also carries the endpoint's reason into the order API's last error; on success the
// last error is left alone.
SAsyncChannel *PevAsyncApi_GetChannel(SAsyncContext *pAsyncContext, int32_t channelType, int32_t index) {
    SAsyncChannel *pAsyncChannel = SEndpoint_GetChannel(pAsyncContext, channelType, index);
    if (!pAsyncChannel) {
        copyEndpointError();
    }
    return pAsyncChannel;
}

SAsyncChannel *PevAsyncApi_GetChannelByTag(SAsyncContext *pAsyncContext, int32_t channelType,
        const char *pChannelTag) {
    SAsyncChannel *pAsyncChannel = SEndpoint_GetChannelByTag(pAsyncContext, channelType, pChannelTag);
    if (!pAsyncChannel) {
        copyEndpointError();
    }
    return pAsyncChannel;
}

}  // extern "C"

namespace {

// The walks report in the order API's last error, whatever the endpoint's walk set.
int32_t passWalk(int32_t ret) {
    // Only a negative result counts as a failure. Zero and positive results go back unchanged and
    // leave the last error as it was.
    if (ret < 0) {
        copyEndpointError();
    }
    return ret;
}

}  // namespace

extern "C" {

int32_t PevAsyncApi_ForeachChannel(SAsyncContext *pAsyncContext, int32_t channelType, SAsyncForeachChannelFunc fn,
        void *pParams) {
    return passWalk(__SEndpoint_ForeachChannel(pAsyncContext, channelType, fn, pParams));
}

// C linkage allows no overloads, so the variants carry a number in their names; inside, all of
// them call the overloaded endpoint walk, which is chosen by the number of parameters.
int32_t PevAsyncApi_ForeachChannel2(SAsyncContext *pAsyncContext, int32_t channelType, SAsyncForeachChannelFunc2 fn,
        void *pParams1, void *pParams2) {
    return passWalk(__SEndpoint_ForeachChannel(pAsyncContext, channelType, fn, pParams1, pParams2));
}

int32_t PevAsyncApi_ForeachChannel3(SAsyncContext *pAsyncContext, int32_t channelType, SAsyncForeachChannelFunc3 fn,
        void *pParams1, void *pParams2, void *pParams3) {
    return passWalk(__SEndpoint_ForeachChannel(pAsyncContext, channelType, fn, pParams1, pParams2, pParams3));
}

// Stricter than the test in PevAsyncApi_DefaultOnConnect: a channel that is no longer down but not
// yet ready counts as not connected here, while that callback accepts it.
int32_t PevAsyncApi_IsChannelConnected(SAsyncChannel *pAsyncChannel) {
    return pAsyncChannel && pAsyncChannel->pSessionInfo
            && pev::async::channelStateOf(pAsyncChannel) == SENDPOINT_CHANNEL_READY ? 1 : 0;
}

// The error is set here directly instead of being copied from the endpoint layer, so a null result
// always reads as EINVAL.
SAsyncChannelCfg *PevAsyncApi_GetChannelCfg(SAsyncChannel *pAsyncChannel) {
    SAsyncChannelCfg *pCfg = SEndpoint_GetChannelCfg(pAsyncChannel);
    if (!pCfg) {
        pev::pevSetLastError(EINVAL);
    }
    return pCfg;
}

// Uses the same accessor as the connect add-in, which reads the subscription afresh each time it
// announces a report channel.
PevApiSubscribeInfo *PevAsyncApi_GetChannelSubscribeCfg(SAsyncChannel *pAsyncChannel) {
    PevApiSubscribeInfo *pInfo = subscribeInfoOf(pAsyncChannel);
    if (!pInfo) {
        pev::pevSetLastError(EINVAL);     // no channel, or a context without the area
    }
    return pInfo;
}

// The channel is the subject and the session the observer; pairWithServer passes the report
// channel and the order channel's session. Zero means failure, the reverse of the connect steps,
// where zero means done.
int32_t PevAsyncApi_RegisterSymbioticSession(SAsyncChannel *pAsyncChannel, SSessionInfo *pObserverSession) {
    const int32_t ret = SEndpoint_RegisterSymbioticSession(pAsyncChannel, pObserverSession);
    if (!ret) {
        copyEndpointError();
    }
    return ret;
}

// Builds the log-on parameters from the channel's configuration and runs the log-on over a
// connection that already exists. Zero means failure here, which is why bad arguments return 0
// with EINVAL as the last error and not a negated errno.
int32_t _PevAsyncApi_LogonWithConnectedWrap(SSessionInfo *pOutSessionInfo, SSocketChannelInfo *pConnectedChannel,
        const SAddrInfo *pAddrInfo, const SSocketOptionCfg *pSocketOptions, void *pParams) {
    const auto *pAsyncChannel = static_cast<const SAsyncChannel *>(pParams);
    // The address info and socket options are not tested; they are handed on as received.
    if (!pOutSessionInfo || !pConnectedChannel || !pAsyncChannel || !pAsyncChannel->pChannelCfg) {
        SLOG_ERROR("Invalid params! pOutSessionInfo[%p], pConnectedChannel[%p]", static_cast<void *>(pOutSessionInfo),
                static_cast<void *>(pConnectedChannel));
        pev::pevSetLastError(EINVAL);
        return 0;
    }
    const SAsyncChannelCfg &cfg = *pAsyncChannel->pChannelCfg;
    pOutSessionInfo->protocolHints = 0;
    PevApiLogonParams params = {};
    // User name and password are passed as pointers into the channel's configuration, with no copy
    // made here, so that configuration must stay unchanged until the log-on returns.
    params.pCfgUsername = cfg.remoteCfg.username;
    params.pCfgPassword = cfg.remoteCfg.password;
    params.heartBtInt = cfg.remoteCfg.heartBtInt;
    params.channelType = static_cast<uint8_t>(cfg.channelType);
    params.cfgClEnvId = cfg.remoteCfg.clEnvId;
    params.cfgBusinessType = static_cast<int8_t>(cfg.remoteCfg.businessType);
    // The initialiser would leave these two at 0, so -1 has to be written out. The configured
    // values travel only in the two fields with the cfg prefix.
    params.clEnvId = -1;
    params.businessType = -1;
    return PevApi_LogonWithConnected(pOutSessionInfo, pConnectedChannel, pAddrInfo, pSocketOptions, &params);
}

// Runs in a fixed order: sequence numbers, built-in query channel, announcement, pairing. An early
// return skips the rest, so a channel is paired only after the steps before it have succeeded.
int32_t _PevAsyncApi_AddinOnConnect(SAsyncChannel *pAsyncChannel, void *) {
    if (!isCompleteChannel(pAsyncChannel)) {
        logIllegalChannel(__func__, "Illegal channel data", pAsyncChannel);
        return refuseEvent(EINVAL);
    }
    SSessionInfo *pSession = pAsyncChannel->pSessionInfo;
    const SAsyncChannelCfg &cfg = *pAsyncChannel->pChannelCfg;
    if (cfg.channelType == PEV_CHANNEL_TYPE_ORDER) {
        // The copy runs in opposite directions by type: an order channel takes its outgoing number
        // from the session, a report channel gives its incoming number to the session. If the
        // report channel last received 120, the new session starts from 120 and the
        // synchronisation below asks from there, so this must come before the announcement.
        pAsyncChannel->lastOutMsgSeq = pSession->lastOutMsgSeq;
    } else if (cfg.channelType == PEV_CHANNEL_TYPE_REPORT) {
        // The synchronisation resumes after the last report this channel received.
        pSession->lastInMsgSeq = __atomic_load_n(&pAsyncChannel->lastInMsgSeq, __ATOMIC_RELAXED);
    }
    PevAsyncApiContextExt *pExt = pev::async::extOf(pAsyncChannel->pContext);
    // The add-or-update call is reached only when the context has its extension and the flag is
    // set. If it fails, the connect is retried before anything has been announced or subscribed.
    if (pExt && loadAcquire(pExt->isBuiltinQueryable)
            && !_PevAsyncApi_AddOrUpdateBuiltinQryChannel(pAsyncChannel->pContext, pAsyncChannel)) {
        SLOG_ERROR("Add builtin query channel failure! errno[%d], partnerSession[%s:%d], queryServerPort[%d]", errno,
                pSession->channelInfo.remoteAddr, pSession->channelInfo.remotePort,
                reinterpret_cast<const PevApiSessionData *>(pSession->apiData)->queryServerPort);
        return SENDPOINT_CONNECT_RETRY;
    }
    // With a connect callback in place, the announcement and the subscription are left to it;
    // doing them here as well could subscribe a report channel twice. Pairing below happens in
    // both cases.
    if (!cfg.fnOnConnect) {
        const int32_t ret = announceConnected(__func__, pAsyncChannel, true);
        if (ret != 0) {
            return ret;
        }
    }
    if (cfg.channelType == PEV_CHANNEL_TYPE_ORDER || cfg.channelType == PEV_CHANNEL_TYPE_REPORT) {
        pairWithServer(pAsyncChannel);
    }
    return 0;
}

// Only writes statistics. It changes nothing in the channel or session, and for a complete channel
// it returns 0 whatever was logged.
int32_t _PevAsyncApi_AddinOnDisconnect(SAsyncChannel *pAsyncChannel, void *) {
    if (!isCompleteChannel(pAsyncChannel)) {
        logIllegalChannel(__func__, "Illegal channel data", pAsyncChannel);
        return refuseEvent(EINVAL);
    }
    const SSessionInfo &session = *pAsyncChannel->pSessionInfo;
    const SSocketChannelInfo &ch = session.channelInfo;
    // A negative descriptor means there is no connection whose figures could be reported.
    if (ch.socketFd < 0) {
        return 0;
    }
    if (session.channelType == PEV_CHANNEL_TYPE_ORDER) {
        // The senders count under the send lock; the socket is shut down already, so none waits long.
        PevApiSessionData data;
        {
            pev::async::ChannelSendLock lock(pAsyncChannel);
            // Copies the whole record so that count and total belong together, and so that the
            // lock is released before the slower log call.
            memcpy(&data, session.apiData, sizeof(data));
        }
        // The divisor falls back to 1 when nothing was sent, which avoids a division by zero. A
        // total of 500 over 4 sends prints an average of 125.00.
        SLOG_INFO("Ord sending latency statistics. channelType[%hhu], clEnvId[%hhd], server[%s:%d], socketFd[%lld]\n"
                "    [ord-latency] =>           socket sending: { count: [%7d], avg: [%10.2f] Us }\n",
                session.channelType, session.clEnvId, ch.remoteAddr, ch.remotePort, ll(session.socketFd),
                data.ordSendCount, data.ordSendLatencyTotal / (data.ordSendCount > 0 ? data.ordSendCount : 1));
    } else if (session.channelType == PEV_CHANNEL_TYPE_REPORT) {
        SLOG_INFO("Rpt data statistics. channelType[%hhu], clEnvId[%hhd], server[%s:%d], socketFd[%lld], "
                "totalInMsgCount[%llu], totalInMsgSize[%lld]", session.channelType, session.clEnvId, ch.remoteAddr,
                ch.remotePort, ll(session.socketFd), static_cast<unsigned long long>(session.totalInMsgCount),
                ll(session.totalInMsgSize));
    }
    return 0;
}

// Order channels never time out: a quiet order channel is the normal case between orders.
int32_t _PevAsyncApi_OnTimeout(SAsyncChannel *pAsyncChannel, int64_t now, void *) {
    // An incomplete channel is treated like an order channel: 0, no time-out.
    if (!pAsyncChannel || !pAsyncChannel->pChannelCfg || !pAsyncChannel->pSessionInfo
            || pAsyncChannel->pChannelCfg->channelType != PEV_CHANNEL_TYPE_REPORT) {
        return 0;
    }
    const SSessionInfo &session = *pAsyncChannel->pSessionInfo;
    const int64_t lastRecv = session.lastRecvTime.tv_sec;
    // Allows two full heartbeat intervals of silence, in seconds. With an interval of 30 and the
    // last receipt at 1000, 1060 is still in time and 1061 is not. An interval of zero or less
    // turns the check off. The cast widens before the doubling, so a large interval cannot
    // overflow 32 bits.
    if (session.heartBtInt > 0 && lastRecv + 2 * static_cast<int64_t>(session.heartBtInt) < now) {
        SLOG_DEBUG("Session timeout! server[%s:%d], socketFd[%lld], currentTime[%lld], lastRecvTime[%lld], "
                "lastSendTime[%lld], heartBtInt[%d], recvInterval[%lld], channelType[%hhu]",
                session.channelInfo.remoteAddr, session.channelInfo.remotePort, ll(session.socketFd), ll(now),
                ll(lastRecv), ll(session.lastSendTime.tv_sec), session.heartBtInt, ll(now - lastRecv),
                session.channelType);
        return -ETIMEDOUT;
    }
    return 0;
}

// Meant to be passed as a channel's connect callback. The add-in then leaves the announcement to
// it, and it does the same work through announceConnected.
int32_t PevAsyncApi_DefaultOnConnect(SAsyncChannel *pAsyncChannel, void *) {
    if (!isCompleteChannel(pAsyncChannel)) {
        logIllegalChannel(__func__, "Invalid params", pAsyncChannel);
        return refuseEvent(EINVAL);
    }
    const uint8_t state = pev::async::channelStateOf(pAsyncChannel);
    // Only the down state is refused. Asking for the ready state would be too strict if the
    // callback runs before the channel is opened to senders.
    if (state == SENDPOINT_CHANNEL_DOWN) {
        const SSessionInfo &session = *pAsyncChannel->pSessionInfo;
        SLOG_ERROR("Channel status is not connected! server[%s:%d], socketFd[%lld], channelTag[%s], isConnected[%d]",
                session.channelInfo.remoteAddr, session.channelInfo.remotePort, ll(session.socketFd),
                pAsyncChannel->pChannelCfg->channelTag, state);
        pev::pevSetLastError(EPIPE);
        return SENDPOINT_CONNECT_RETRY;
    }
    // False selects the channel-level send, which takes the channel and not its bare session.
    return announceConnected(__func__, pAsyncChannel, false);
}

}  // extern "C"
