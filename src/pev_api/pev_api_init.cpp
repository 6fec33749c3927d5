// API functions log under mask 0.
#define SLOG_THIS_MASK 0
#define SLOG_SOURCE_NAME "pev_api"

#include "pev_api/pev_api_init.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "log/nuv_log.h"
#include "log/nuv_log_instance_build.h"
#include "net/general_client_env/general_client_env_internal.hpp"
#include "net/general_client_env/general_client_logon.h"
#include "pev_api/pev_api_config.hpp"
#include "pev_api/pev_api_log.hpp"
#include "pev_api/pev_api_logon.h"
#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_report.h"
#include "pev_api/pev_api_session_ctrl.h"
#include "pev_api/pev_api_settings.hpp"
#include "util/nuv_app_info.h"
#include "util/nuv_errno.h"
#include "util/nuv_runtime_env.h"
#include "util/result.hpp"

namespace pev {
namespace {

// What tryInitChannel returns for every positive logon result, whatever its value. Callers of the
// PevApi_TryInit functions thus see 0 for done, 11 for not finished and a negative value for
// failure.
constexpr int32_t kPending = 11;
// Longest logger name without its NUL; cfgInitLogger adds one to size the buffer.
constexpr int32_t kLoggerNameChars = 127;

// What differs between the three channels of a client.
struct ChannelKind {
    uint8_t channelType;
    const char *pDefaultAddrKey;
    const char *pInvalidParams;     // with the channel, the remote configuration and its address count
    const char *pNoAddrOptional;     // DEBUG when the address is optional
    const char *pNoAddrRequired;     // ERROR otherwise
    // Printed by failClient through "%s", so unlike the other texts it is not a format and takes
    // no arguments.
    const char *pInitFailure;
    // A format for the channel's address and its socket as long long, in that order.
    const char *pDuplicate;
};

// The texts of the three tables are used directly as log formats. The conversions must keep the
// number, order and types of the arguments that checkChannelParams, initChannelFromFile and
// prepareClient pass, because the compiler cannot check them through the pointer.
const ChannelKind kOrdKind = {PEV_CHANNEL_TYPE_ORDER, PEV_API_CFG_DEFAULT_ORD_ADDR_KEY,
        "Invalid params! pOutOrdChannel[%p], pRemoteCfg[%p], addrCnt[%d]",
        "Does not found order channel address config! cfgFile[%s], cfgSection[%s], addrKey[%s]",
        "Can not found order channel address config! cfgFile[%s], cfgSection[%s], addrKey[%s]",
        "Init order channel failure!",
        "Ord channel has connected, cannot duplicate initialization! ordChannel[%p], socketFd[%lld]"};
const ChannelKind kRptKind = {PEV_CHANNEL_TYPE_REPORT, PEV_API_CFG_DEFAULT_RPT_ADDR_KEY,
        "Invalid params! pOutRptChannel[%p], pRemoteCfg[%p], addrCnt[%d]",
        "Does not found report channel address config! cfgFile[%s], cfgSection[%s], addrKey[%s]",
        "Can not found report channel address config! cfgFile[%s], cfgSection[%s], addrKey[%s]",
        "Init report channel failure!",
        "Rpt channel has connected, cannot duplicate initialization! rptChannel[%p], socketFd[%lld]"};
const ChannelKind kQryKind = {PEV_CHANNEL_TYPE_QUERY, PEV_API_CFG_DEFAULT_QRY_ADDR_KEY,
        "Invalid params! pOutQryChannel[%p], pRemoteCfg[%p], addrCnt[%d]",
        "Does not found query channel address config! cfgFile[%s], cfgSection[%s], addrKey[%s]",
        "Can not found query channel address config! cfgFile[%s], cfgSection[%s], addrKey[%s]",
        "Init query channel failure!",
        "Qry channel has connected, cannot duplicate initialization! qryChannel[%p], socketFd[%lld]"};

// The extras of one channel's logon: the order channel's sequence out-parameter, the report
// channel's subscription.
struct ChannelExtras {
    // NULL when the caller does not want the sequence; finishChannel then skips the range check
    // too.
    int32_t *pOutLastOutMsgSeq = nullptr;
    // NULL means that no report synchronisation is sent after the logon. The struct is borrowed
    // and has to live until finishChannel has run.
    const PevApiSubscribeInfo *pSubscribeInfo = nullptr;
    // Read only together with pSubscribeInfo, so a value set for another kind of channel has no
    // effect.
    int64_t lastRptSeqNum = 0;
};

// Runs before anything is written to the channel, so a refused call leaves the caller's session as
// it was. A configuration without addresses is refused like a NULL pointer, with EINVAL as the
// last error.
bool checkChannelParams(const char *pFunction, const ChannelKind &kind, const SSessionInfo *pChannel,
        const SRemoteCfg *pRemoteCfg) {
    if (unlikely(!pChannel || !pRemoteCfg || pRemoteCfg->addrCnt <= 0)) {
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, kind.pInvalidParams, static_cast<const void *>(pChannel),
                static_cast<const void *>(pRemoteCfg), pRemoteCfg ? pRemoteCfg->addrCnt : 0);
        pevSetLastError(EINVAL);
        return false;
    }
    return true;
}

// After the logon: the order channel's sequence, the report channel's synchronisation. 0 or a
// negative errno value, the channel then destroyed.
int32_t finishChannel(const char *pFunction, SSessionInfo *pChannel, const ChannelExtras &extras) {
    // The session keeps a wider sequence than the 32-bit output. A value of 2147483648, one above
    // INT32_MAX, ends the channel with -ERANGE instead of handing the caller a wrapped number.
    // Without an output pointer the same logon succeeds.
    if (extras.pOutLastOutMsgSeq) {
        if (unlikely(pChannel->lastOutMsgSeq < INT32_MIN || pChannel->lastOutMsgSeq > INT32_MAX)) {
            PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR,
                    "Last out message sequence does not fit the output! lastOutMsgSeq[%lld]",
                    static_cast<long long>(pChannel->lastOutMsgSeq));
            // The channel is destroyed before the last error is set, so nothing the destruction
            // does to the error can hide ERANGE.
            PevApi_Destory(pChannel);
            pevSetLastError(ERANGE);
            return -ERANGE;
        }
        *extras.pOutLastOutMsgSeq = static_cast<int32_t>(pChannel->lastOutMsgSeq);
    }
    if (extras.pSubscribeInfo) {
        // An id of 0 in the subscription stands for the thread's default, so a non-zero id given
        // by the caller wins here. With a default of 5, a subscription of 3 sends 3 and one of 0
        // sends 5.
        const int8_t envId = extras.pSubscribeInfo->subscribeEnvId != 0 ? extras.pSubscribeInfo->subscribeEnvId
                                                                         : pevThreadDefaults().subscribeEnvId;
        if (!PevApi_SendReportSynchronization(pChannel, envId, extras.pSubscribeInfo->subscribeRptTypes,
                    extras.lastRptSeqNum)) {
            // Saved at once, because both the log line and the logout below may change errno.
            const int32_t err = errno;
            PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Send report synchronization failure! server[%s:%d]",
                    pChannel->channelInfo.remoteAddr, pChannel->channelInfo.remotePort);
            PevApi_Logout(pChannel, 1);
            errno = err;
            // The result must be negative for the caller to see a failure, so an errno of 0 still
            // becomes -1.
            return err > 0 ? -err : -1;
        }
    }
    return 0;
}

// Makes one logon attempt and, once it succeeds, finishes the channel. With a cursor the logon
// runs in its unblockable mode and may return kPending; the caller then calls again with the same
// cursor. Without one the flag passed on is 0. The extras are applied only after a completed
// logon, so the sequence output stays untouched while the attempt is pending or after it failed.
int32_t tryInitChannel(const char *pFunction, const ChannelKind &kind, SSessionInfo *pChannel,
        const SRemoteCfg *pRemoteCfg, const ChannelExtras &extras, SAddrCursor *pCursor) {
    if (!checkChannelParams(pFunction, kind, pChannel, pRemoteCfg)) {
        return -EINVAL;
    }
    // Built anew on every call, so nothing in it survives between two attempts. The user name and
    // password are pointers into pRemoteCfg, which must stay valid during the call.
    PevApiLogonParams params = {};
    params.channelType = kind.channelType;
    params.heartBtInt = pRemoteCfg->heartBtInt;
    params.pCfgUsername = pRemoteCfg->username;
    params.pCfgPassword = pRemoteCfg->password;
    params.cfgClEnvId = pRemoteCfg->clEnvId;
    params.cfgBusinessType = static_cast<int8_t>(pRemoteCfg->businessType);
    params.clEnvId = -1;
    params.businessType = -1;
    pChannel->channelInfo.protocolType = 0;

    // Cleared first so that the check after the logon can tell whether PevApi_LogonWithConnected
    // left an error of its own.
    __PevApi_threadLastError = 0;
    const bool isPeerNodes = pRemoteCfg->clusterType == SCLUSTER_TYPE_PEER_NODES;
    // Only SCLUSTER_TYPE_PEER_NODES selects the peer-node logon; any other cluster type is treated
    // as a replica set. Both functions take the same arguments, which is what lets one call serve
    // them.
    const int32_t ret = (isPeerNodes ? SGeneralClient_TryLogonPeerNodes : SGeneralClient_TryLogonNuvReplicaSet)(
            pChannel, pRemoteCfg->addrList, pRemoteCfg->addrCnt, pCursor, pCursor ? 1 : 0,
            &pRemoteCfg->socketOptions, PevApi_LogonWithConnected, &params);
    if (ret != 0) {
        // The API's own error is the more specific one and is kept. If there is none, as when no
        // connection came about, the error of the general client is taken over. This happens for
        // pending results as well as for failures.
        if (__PevApi_threadLastError == 0) {
            __PevApi_threadLastError = __SGeneralClient_threadLastError;
        }
        // Tested before the error line, so that a caller polling with a cursor does not fill the
        // log.
        if (ret > 0) {
            return kPending;
        }
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR,
                isPeerNodes ? "Logon PEV cluster (PeerNodes) failure! ret[%d], isUnblockAble[%d]"
                            : "Logon PEV cluster (ReplicaSet) failure! ret[%d], isUnblockAble[%d]",
                ret, pCursor ? 1 : 0);
        return ret;
    }
    const int32_t rc = finishChannel(pFunction, pChannel, extras);
    // The last error is reset only when the logon and the extras have both succeeded; otherwise
    // finishChannel's failure would be lost.
    if (rc == 0) {
        pevSetLastError(0);
    }
    return rc;
}

// The form without a cursor, which turns the result into 1 or 0. Only a result of 0 counts as
// success, so kPending would be reported as a failure too.
int32_t initChannel2(const char *pFunction, const ChannelKind &kind, SSessionInfo *pChannel,
        const SRemoteCfg *pRemoteCfg, const ChannelExtras &extras) {
    if (!checkChannelParams(pFunction, kind, pChannel, pRemoteCfg)) {
        return 0;
    }
    return tryInitChannel(pFunction, kind, pChannel, pRemoteCfg, extras, nullptr) == 0 ? 1 : 0;
}

// One channel from a file. *pIsAddrOptional: in, whether a missing address is fine; out, reset
// when the address was missing.
int32_t initChannelFromFile(const char *pFunction, const ChannelKind &kind, SSessionInfo *pChannel,
        const char *pCfgFile, const char *pCfgSection, const char *pAddrKey, ChannelExtras extras,
        bool *pIsAddrOptional) {
    // Blank names fall back to the defaults here, before parsing, so that the parser and the log
    // lines below use the same section and key.
    const char *pSection = cfgIsBlank(pCfgSection) ? PEV_API_CFG_DEFAULT_SECTION : pCfgSection;
    const char *pKey = cfgIsBlank(pAddrKey) ? kind.pDefaultAddrKey : pAddrKey;
    SRemoteCfg remoteCfg;
    PevApiSubscribeInfo subscribeInfo = {};
    const bool isReport = kind.channelType == PEV_CHANNEL_TYPE_REPORT;
    // A successful parse may still leave addrCnt at 0; whether that is acceptable is decided
    // further down. Only the report channel reads a subscription, so the other two get the parser
    // that just reads the driver id and needs no extra output.
    if (!SGeneralClient_ParseCfgFile2(pCfgFile, pSection, pKey, &remoteCfg, 0,
                isReport ? _PevApi_ParseSubscribeCfgAndDriverId : __PevApi_ParseDriverId,
                isReport ? &subscribeInfo : nullptr)) {
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Parse config file failure! cfgFile[%s]",
                pCfgFile ? pCfgFile : "NULL");
        pevSetLastError(errno);
        return 0;
    }
    if (remoteCfg.addrCnt > 0) {
        if (isReport) {
            // Here the thread's default beats the file, the reverse of what finishChannel does
            // with a subscription passed in by a caller. With 3 in the file and a thread default
            // of 5 the channel subscribes with 5; a default of 0 leaves the 3 alone.
            if (pevThreadDefaults().subscribeEnvId != 0) {
                subscribeInfo.subscribeEnvId = pevThreadDefaults().subscribeEnvId;
            }
            // Points to a local variable, which is sound because initChannel2 finishes the channel
            // before this function returns. The extras are a copy, so the caller's are not
            // changed.
            extras.pSubscribeInfo = &subscribeInfo;
        }
        return initChannel2(pFunction, kind, pChannel, &remoteCfg, extras);
    }
    // A missing address is reported as success with the flag reset, so the caller must look at
    // both: 1 with the flag still true means a connected channel. A NULL pointer makes the address
    // mandatory.
    if (pIsAddrOptional && *pIsAddrOptional) {
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_DEBUG, kind.pNoAddrOptional, pCfgFile, pSection, pKey);
        *pIsAddrOptional = false;
        return 1;
    }
    PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, kind.pNoAddrRequired, pCfgFile, pSection, pKey);
    pevSetLastError(EINVAL);
    return 0;
}

bool isConnected(const SSessionInfo &channel) {
    return net::session::isConnectedSession(&channel);
}

// The error texts the start-up's log lines need; false after logging.
bool initErrnoList(const char *pFunction) {
    if (!NuvErrno_InitErrorList()) {
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Init errno list failure! errno[%d]", errno);
        pevSetLastError(ENOMEM);
        return false;
    }
    return true;
}

// The errno list and the refusal of a client still connected; false after logging.
bool prepareClient(const char *pFunction, PevApiClientEnv *pCliEnv) {
    if (!initErrnoList(pFunction)) {
        return false;
    }
    // Pairs each channel with its texts by reference, so the loop checks the client's own sessions
    // and not copies of them.
    const struct {
        const ChannelKind &kind;
        SSessionInfo &channel;
    } kChannels[] = {{kOrdKind, pCliEnv->ordChannel}, {kRptKind, pCliEnv->rptChannel}, {kQryKind, pCliEnv->qryChannel}};
    for (const auto &c : kChannels) {
        if (isConnected(c.channel)) {
            PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, c.kind.pDuplicate, static_cast<void *>(&c.channel),
                    static_cast<long long>(c.channel.socketFd));
            pevSetLastError(EINVAL);
            return false;
        }
    }
    return true;
}

// The common end of a failed channel step: every channel destroyed, errno kept.
int32_t failClient(const char *pFunction, const ChannelKind &kind, PevApiClientEnv *pCliEnv) {
    PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "%s", kind.pInitFailure);
    const int32_t err = errno;
    PevApi_DestoryAll(pCliEnv);
    // An errno of 0 or less carries no cause, so whatever the destruction left is kept then.
    if (err > 0) {
        errno = err;
    }
    return 0;
}

// Compares the address texts only: a different port gives no warning, while two spellings of one
// host do. The difference never changes the result of the start-up. pWhat is a format that takes
// both addresses, the channel's first.
void warnOtherServer(const char *pFunction, const char *pWhat, const SSessionInfo &channel,
        const SSessionInfo &ordChannel) {
    if (strcmp(channel.channelInfo.remoteAddr, ordChannel.channelInfo.remoteAddr) != 0) {
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_WARN, pWhat, channel.channelInfo.remoteAddr,
                ordChannel.channelInfo.remoteAddr);
    }
}

constexpr char kRptOtherServer[] = ">>> Report server[%s] is different with order server[%s]!";
constexpr char kQryOtherServer[] = ">>> Query server[%s] is different with order server[%s]!";

// Returns a reference so that the shared helpers can set the error of the calling thread. The side
// holds this function and not the variable, since its address is a constant that suits a constexpr
// object.
int32_t &pevInitLastError() {
    return __PevApi_threadLastError;
}

constexpr CfgSide kPevInitSide = {"pev_api", pevInitLastError, "Load config file failure! cfgFile[%s]"};

}  // namespace

// Resolves the file, then builds the logger under the system's name, or under "api" when that is
// blank. On success the side's last error is left as it was; each failure sets it after logging.
bool cfgInitLogger(const CfgSide &side, const char *pFunction, const char *pCfgFile, const char *pLoggerSection) {
    if (unlikely(cfgIsBlank(pCfgFile))) {
        CFG_SIDE_LOG(side, pFunction, SLOG_LEVEL_ERROR, "Invalid params! pCfgFile[%s]", pCfgFile ? pCfgFile : "NULL");
        settingsSetLastError(side.lastError(), EINVAL);
        return false;
    }
    const char *pSection = cfgIsBlank(pLoggerSection) ? "log" : pLoggerSection;
    char loggerName[kLoggerNameChars + 1] = "api";
    const char *pSystemName = SEnv_GetSystemName();
    if (!cfgIsBlank(pSystemName)) {
        // Cuts an overlong system name instead of failing: of 200 characters the first 127 are
        // kept, followed by the NUL.
        snprintf(loggerName, sizeof(loggerName), "%s", pSystemName);
    }
    char path[SENV_MAX_PATH_SIZE];
    if (!SEnv_GetCfgFilePath(path, pCfgFile)) {
        CFG_SIDE_LOG(side, pFunction, SLOG_LEVEL_ERROR, "Can not found config file! cfgFile[%s], APP_HOME[%s]",
                pCfgFile, SEnv_GetHome());
        settingsSetLastError(side.lastError(), EINVAL);
        return false;
    }
    if (!SLog_InitLogger(path, pSection, loggerName)) {
        // Taken before the log line, which may itself change errno.
        const int32_t err = errno;
        CFG_SIDE_LOG(side, pFunction, SLOG_LEVEL_ERROR,
                "Init logger failure! cfgFile[%s], loggerSection[%s], loggerName[%s], APP_HOME[%s]", path, pSection,
                loggerName, SEnv_GetHome());
        settingsSetLastError(side.lastError(), err);
        return false;
    }
    return true;
}

// In contrast to cfgInitLogger, success here also clears the side's last error.
bool cfgResetThreadLoggerName(const CfgSide &side, const char *pThreadLoggerName) {
    if (!SLog_RebuildThreadInstance2(pThreadLoggerName)) {
        settingsSetLastError(side.lastError(), errno);
        return false;
    }
    settingsSetLastError(side.lastError(), 0);
    return true;
}

}  // namespace pev

extern "C" {

int32_t PevApi_InitLogger(const char *pCfgFile, const char *pLoggerSection) {
    return pev::cfgInitLogger(pev::kPevInitSide, __func__, pCfgFile, pLoggerSection) ? 1 : 0;
}

int32_t PevApi_ResetThreadLoggerName(const char *pThreadLoggerName) {
    return pev::cfgResetThreadLoggerName(pev::kPevInitSide, pThreadLoggerName) ? 1 : 0;
}

// Returns 0, 11 or a negative value, not the 1 or 0 of the PevApi_Init functions. The sequence is
// written only by the call that returns 0.
int32_t PevApi_TryInitOrdChannel(SSessionInfo *pOutOrdChannel, const SRemoteCfg *pRemoteCfg,
        int32_t *pOutLastOutMsgSeq, SAddrCursor *pCursor) {
    pev::ChannelExtras extras;
    extras.pOutLastOutMsgSeq = pOutLastOutMsgSeq;
    return pev::tryInitChannel(__func__, pev::kOrdKind, pOutOrdChannel, pRemoteCfg, extras, pCursor);
}

// A NULL subscription logs the channel on without sending a synchronisation, and lastRptSeqNum is
// then unused.
int32_t PevApi_TryInitRptChannel(SSessionInfo *pOutRptChannel, const SRemoteCfg *pRemoteCfg,
        const PevApiSubscribeInfo *pSubscribeInfo, int64_t lastRptSeqNum, SAddrCursor *pCursor) {
    pev::ChannelExtras extras;
    extras.pSubscribeInfo = pSubscribeInfo;
    extras.lastRptSeqNum = lastRptSeqNum;
    return pev::tryInitChannel(__func__, pev::kRptKind, pOutRptChannel, pRemoteCfg, extras, pCursor);
}

int32_t PevApi_TryInitQryChannel(SSessionInfo *pOutQryChannel, const SRemoteCfg *pRemoteCfg, SAddrCursor *pCursor) {
    return pev::tryInitChannel(__func__, pev::kQryKind, pOutQryChannel, pRemoteCfg, pev::ChannelExtras(), pCursor);
}

// Returns 1 or 0. pOutLastOutMsgSeq may be NULL when the sequence is not needed.
int32_t PevApi_InitOrdChannel2(SSessionInfo *pOutOrdChannel, const SRemoteCfg *pRemoteCfg,
        int32_t *pOutLastOutMsgSeq) {
    pev::ChannelExtras extras;
    extras.pOutLastOutMsgSeq = pOutLastOutMsgSeq;
    return pev::initChannel2(__func__, pev::kOrdKind, pOutOrdChannel, pRemoteCfg, extras);
}

// The subscription is used as given, and the thread's default fills in only an id of 0.
int32_t PevApi_InitRptChannel2(SSessionInfo *pOutRptChannel, const SRemoteCfg *pRemoteCfg,
        const PevApiSubscribeInfo *pSubscribeInfo, int64_t lastRptSeqNum) {
    pev::ChannelExtras extras;
    extras.pSubscribeInfo = pSubscribeInfo;
    extras.lastRptSeqNum = lastRptSeqNum;
    return pev::initChannel2(__func__, pev::kRptKind, pOutRptChannel, pRemoteCfg, extras);
}

int32_t PevApi_InitQryChannel2(SSessionInfo *pOutQryChannel, const SRemoteCfg *pRemoteCfg) {
    return pev::initChannel2(__func__, pev::kQryKind, pOutQryChannel, pRemoteCfg, pev::ChannelExtras());
}

// The NULL at the end makes the address mandatory: a key without addresses in the file fails with
// EINVAL.
int32_t PevApi_InitOrdChannel(SSessionInfo *pOutOrdChannel, const char *pCfgFile, const char *pCfgSection,
        const char *pAddrKey, int32_t *pOutLastOutMsgSeq) {
    pev::ChannelExtras extras;
    extras.pOutLastOutMsgSeq = pOutLastOutMsgSeq;
    return pev::initChannelFromFile(__func__, pev::kOrdKind, pOutOrdChannel, pCfgFile, pCfgSection, pAddrKey, extras,
            nullptr);
}

// Takes no subscription argument, because initChannelFromFile reads it from the same file.
int32_t PevApi_InitRptChannel(SSessionInfo *pOutRptChannel, const char *pCfgFile, const char *pCfgSection,
        const char *pAddrKey, int64_t lastRptSeqNum) {
    pev::ChannelExtras extras;
    extras.lastRptSeqNum = lastRptSeqNum;
    return pev::initChannelFromFile(__func__, pev::kRptKind, pOutRptChannel, pCfgFile, pCfgSection, pAddrKey, extras,
            nullptr);
}

int32_t PevApi_InitQryChannel(SSessionInfo *pOutQryChannel, const char *pCfgFile, const char *pCfgSection,
        const char *pAddrKey) {
    return pev::initChannelFromFile(__func__, pev::kQryKind, pOutQryChannel, pCfgFile, pCfgSection, pAddrKey,
            pev::ChannelExtras(), nullptr);
}

// Starts the channels whose address key is given, in the order order, report, query. A key that is
// NULL, empty or without addresses in the file skips its channel, while a real failure takes down
// the whole client. An order or report channel that is up is enough for success, and so is a query
// channel alone.
int32_t PevApi_InitAll(PevApiClientEnv *pOutCliEnv, const char *pCfgFile, const char *pLoggerSection,
        const char *pCfgSection, const char *pOrdAddrKey, const char *pRptAddrKey, const char *pQryAddrKey,
        int64_t lastRptSeqNum, int32_t *pOutLastOutMsgSeq) {
    if (unlikely(!pOutCliEnv || !pCfgFile || !pCfgSection)) {
        SLOG_ERROR("Invalid params! pOutCliEnv[%p], pCfgFile[%s], pCfgSection[%s]", static_cast<void *>(pOutCliEnv),
                pCfgFile ? pCfgFile : "NULL", pCfgSection ? pCfgSection : "NULL");
        pev::pevSetLastError(EINVAL);
        return 0;
    }
    if (!pev::initErrnoList(__func__)) {
        return 0;
    }
    // The logger is optional: without a section name the current one stays in use. It is built
    // before the channels so that their lines already go to it.
    if (pLoggerSection && *pLoggerSection && !PevApi_InitLogger(pCfgFile, pLoggerSection)) {
        SLOG_ERROR("Init logger failure!");
        pev::pevSetLastError(EINVAL);
        return 0;
    }
    // Must precede the steps below, which destroy skipped channels and would otherwise end a
    // session still in use.
    if (!pev::prepareClient(__func__, pOutCliEnv)) {
        return 0;
    }

    const struct {
        const pev::ChannelKind &kind;
        SSessionInfo &channel;
        const char *pAddrKey;
    } kSteps[] = {
        {pev::kOrdKind, pOutCliEnv->ordChannel, pOrdAddrKey},
        {pev::kRptKind, pOutCliEnv->rptChannel, pRptAddrKey},
        {pev::kQryKind, pOutCliEnv->qryChannel, pQryAddrKey},
    };
    bool isUp[3] = {};
    for (int i = 0; i < 3; ++i) {
        const auto &step = kSteps[i];
        // Goes in as "a key was given" and may come back false from initChannelFromFile when the
        // file has no address for it. Both cases then share the skip below.
        bool isFound = step.pAddrKey && *step.pAddrKey;
        if (isFound) {
            pev::ChannelExtras extras;
            extras.pOutLastOutMsgSeq = i == 0 ? pOutLastOutMsgSeq : nullptr;
            extras.lastRptSeqNum = lastRptSeqNum;
            if (!pev::initChannelFromFile(__func__, step.kind, &step.channel, pCfgFile, pCfgSection, step.pAddrKey,
                        extras, &isFound)) {
                return pev::failClient(__func__, step.kind, pOutCliEnv);
            }
        }
        if (!isFound) {
            // prepareClient has already refused connected channels, so no live session is closed
            // here.
            SGeneralClient_Destory(&step.channel);
            continue;
        }
        isUp[i] = true;
        if (i == 1) {
            pev::warnOtherServer(__func__, pev::kRptOtherServer, step.channel, pOutCliEnv->ordChannel);
        } else if (i == 2) {
            pev::warnOtherServer(__func__, pev::kQryOtherServer, step.channel, pOutCliEnv->ordChannel);
            pev::pevSetLastError(0);
            // The query step is the last one, so its success settles the result whatever became of
            // the other two.
            return 1;
        }
    }
    if (isUp[0] || isUp[1]) {
        pev::pevSetLastError(0);
        return 1;
    }
    SLOG_ERROR("Invalid params, does not establish any connection! pCfgFile[%s], pCfgSection[%s], pOrdAddrKey[%s], "
            "pRptAddrKey[%s], pQryAddrKey[%s]", pCfgFile, pCfgSection, pOrdAddrKey ? pOrdAddrKey : "NULL",
            pRptAddrKey ? pRptAddrKey : "NULL", pQryAddrKey ? pQryAddrKey : "NULL");
    PevApi_DestoryAll(pOutCliEnv);
    pev::pevSetLastError(EINVAL);
    return 0;
}

// The same start-up from a filled struct: addrCnt greater than 0 decides which channels are
// wanted, and no file is read. The subscription goes along with the report channel only.
int32_t PevApi_InitAllByCfgStruct(PevApiClientEnv *pOutCliEnv, const PevApiClientCfg *pClientCfg,
        int64_t lastRptSeqNum, int32_t *pOutLastOutMsgSeq) {
    if (unlikely(!pOutCliEnv || !pClientCfg)) {
        SLOG_ERROR("Invalid params! pOutCliEnv[%p], pClientCfg[%p]", static_cast<void *>(pOutCliEnv),
                static_cast<const void *>(pClientCfg));
        pev::pevSetLastError(EINVAL);
        return 0;
    }
    if (!pev::prepareClient(__func__, pOutCliEnv)) {
        return 0;
    }
    // Set only after a channel has come up, so a struct without any addresses ends in EINVAL
    // below.
    bool isAny = false;
    if (pClientCfg->ordChannelCfg.addrCnt > 0) {
        if (!PevApi_InitOrdChannel2(&pOutCliEnv->ordChannel, &pClientCfg->ordChannelCfg, pOutLastOutMsgSeq)) {
            return pev::failClient(__func__, pev::kOrdKind, pOutCliEnv);
        }
        isAny = true;
    } else {
        // A channel that is not configured is still destroyed, so that no leftover state of an
        // earlier use remains in the client.
        SGeneralClient_Destory(&pOutCliEnv->ordChannel);
    }
    if (pClientCfg->rptChannelCfg.addrCnt > 0) {
        if (!PevApi_InitRptChannel2(&pOutCliEnv->rptChannel, &pClientCfg->rptChannelCfg, &pClientCfg->subscribeInfo,
                    lastRptSeqNum)) {
            return pev::failClient(__func__, pev::kRptKind, pOutCliEnv);
        }
        pev::warnOtherServer(__func__, pev::kRptOtherServer, pOutCliEnv->rptChannel, pOutCliEnv->ordChannel);
        isAny = true;
    } else {
        SGeneralClient_Destory(&pOutCliEnv->rptChannel);
    }
    if (pClientCfg->qryChannelCfg.addrCnt > 0) {
        if (!PevApi_InitQryChannel2(&pOutCliEnv->qryChannel, &pClientCfg->qryChannelCfg)) {
            return pev::failClient(__func__, pev::kQryKind, pOutCliEnv);
        }
        pev::warnOtherServer(__func__, pev::kQryOtherServer, pOutCliEnv->qryChannel, pOutCliEnv->ordChannel);
        isAny = true;
    } else {
        SGeneralClient_Destory(&pOutCliEnv->qryChannel);
    }
    if (!isAny) {
        SLOG_ERROR("Does not establish any connection!");
        PevApi_DestoryAll(pOutCliEnv);
        pev::pevSetLastError(EINVAL);
        return 0;
    }
    pev::pevSetLastError(0);
    return 1;
}

// Reads everything from the fixed section and keys, then leaves the connecting to
// PevApi_InitAllByCfgStruct, which also refuses a client still connected.
int32_t PevApi_InitAllByConvention(PevApiClientEnv *pOutCliEnv, const char *pCfgFile, int64_t lastRptSeqNum,
        int32_t *pOutLastOutMsgSeq) {
    if (unlikely(!pOutCliEnv || !pCfgFile)) {
        SLOG_ERROR("Invalid params! pOutCliEnv[%p], pCfgFile[%s]", static_cast<void *>(pOutCliEnv),
                pCfgFile ? pCfgFile : "NULL");
        pev::pevSetLastError(EINVAL);
        return 0;
    }
    if (!pev::initErrnoList(__func__)) {
        return 0;
    }
    PevApiClientCfg cfg;
    // Starts every addrCnt at 0, so a channel the parser does not fill counts as not configured.
    memset(&cfg, 0, sizeof(cfg));
    // The result is ignored on purpose of order alone: parsing goes on with the current logger if
    // this fails, whereas PevApi_InitAll gives up when its logger cannot be built.
    PevApi_InitLogger(pCfgFile, "log");
    if (!PevApi_ParseAllConfig(pCfgFile, &cfg)) {
        SLOG_ERROR("Parse config file failure! cfgFile[%s]", pCfgFile);
        return 0;
    }
    // Applied here because finishChannel would let a non-zero id from the file win. This gives the
    // thread's default the same precedence as in initChannelFromFile.
    if (pev::pevThreadDefaults().subscribeEnvId != 0) {
        cfg.subscribeInfo.subscribeEnvId = pev::pevThreadDefaults().subscribeEnvId;
    }
    return PevApi_InitAllByCfgStruct(pOutCliEnv, &cfg, lastRptSeqNum, pOutLastOutMsgSeq);
}

}  // extern "C"
