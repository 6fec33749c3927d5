// API functions log under mask 0.
#define SLOG_THIS_MASK 0
#define SLOG_SOURCE_NAME "zeq_api"

#include "zeq_api/zeq_api_init.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "log/nuv_log.h"
#include "net/general_client_env/general_client_env_internal.hpp"
#include "net/general_client_env/general_client_logon.h"
#include "pev_api/pev_api_config.hpp"
#include "pev_api/pev_api_log.hpp"
#include "util/nuv_errno.h"
#include "util/result.hpp"
#include "zeq_api/zeq_api_logon.h"
#include "zeq_api/zeq_api_msg_types.h"
#include "zeq_api/zeq_api_recv.h"
#include "zeq_api/zeq_api_session_ctrl.h"
#include "zeq_api/zeq_api_settings.hpp"
#include "zeq_api/zeq_api_subscribe.h"

namespace pev {
namespace {

// tryInitChannel folds any positive logon result into this one value, so its callers tell the
// outcomes apart by sign: 0 is up, positive is not finished, negative has failed.
constexpr int32_t kPending = 11;
// 5 ms, slept by ZeqApi_LogoutAll after it closes a multicast socket and before it clears the
// descriptor fields.
constexpr useconds_t kAfterCloseUs = 5000;

// Gives the shared configuration helpers a way to reach this API's own error variable; they get
// the function through kZeqInitSide and not a fixed address.
int32_t &zeqInitLastError() {
    return __ZeqApi_threadLastError;
}

constexpr CfgSide kZeqInitSide = {"zeq_api", zeqInitLastError, "Load config file failure! cfgFile[%s], ret[%d]"};

// What differs between the channels of a client.
struct ChannelKind {
    uint8_t channelType;
    // Stands in when the caller of a file-based init passes a blank address key.
    const char *pDefaultAddrKey;
    const char *pInvalidParams;     // with the channel, the remote configuration and its address count
    const char *pNoAddrOptional;    // DEBUG when the address is optional
    const char *pNoAddrRequired;    // ERROR otherwise
    // Takes the channel pointer and the descriptor as long long. Null for the multicast kind: one
    // kind serves four channels there, so each row of kClientChannels brings its own text.
    const char *pDuplicate;
};

// The texts of all three kinds are formats for shared log calls, so their placeholders must keep
// the same order and types: two pointers and an int for the parameters, three strings for a
// missing address.
const ChannelKind kTcpKind = {ZEQ_CHANNEL_TYPE_TCP, ZEQ_API_CFG_DEFAULT_TCP_ADDR_KEY,
        "Invalid params! pTcpChannel[%p], pRemoteCfg[%p], addrCnt[%d]",
        "Does not found tcp address config! cfgFile[%s], cfgSection[%s], addrKey[%s]",
        "Can not found tcp address config! cfgFile[%s], cfgSection[%s], addrKey[%s]",
        "Tcp channel has connected, cannot duplicate initialization! tcpChannel[%p], socketFd[%lld]"};
const ChannelKind kQryKind = {ZEQ_CHANNEL_TYPE_QUERY, ZEQ_API_CFG_DEFAULT_QRY_ADDR_KEY,
        "Invalid params! pQryChannel[%p], pRemoteCfg[%p], addrCnt[%d]",
        "Does not found query address config! cfgFile[%s], cfgSection[%s], addrKey[%s]",
        "Can not found query address config! cfgFile[%s], cfgSection[%s], addrKey[%s]",
        "Qry channel has connected, cannot duplicate initialization! qryChannel[%p], socketFd[%lld]"};
const ChannelKind kUdpKind = {ZEQ_CHANNEL_TYPE_UDP, ZEQ_API_CFG_DEFAULT_UDP_ADDR_KEY,
        "Invalid params! pUdpChannel[%p], pRemoteCfg[%p], addrCnt[%d]",
        "Does not found udp address config! cfgFile[%s], cfgSection[%s], addrKey[%s]",
        "Can not found udp address config! cfgFile[%s], cfgSection[%s], addrKey[%s]", nullptr};

// The common gate before a channel is touched: a null pointer or a configuration without addresses
// sets EINVAL and gives false. pFunction is the public function's name, so the log line shows what
// the user called.
bool checkChannelParams(const char *pFunction, const ChannelKind &kind, const SSessionInfo *pChannel,
        const SRemoteCfg *pRemoteCfg) {
    if (unlikely(!pChannel || !pRemoteCfg || pRemoteCfg->addrCnt <= 0)) {
        // The count is logged as 0 when there is no configuration to read it from.
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, kind.pInvalidParams, static_cast<const void *>(pChannel),
                static_cast<const void *>(pRemoteCfg), pRemoteCfg ? pRemoteCfg->addrCnt : 0);
        zeqSetLastError(EINVAL);
        return false;
    }
    return true;
}

// The initial subscription after a TCP logon: 0, or a negative errno value with the channel
// logged out.
int32_t subscribeOnLogon(const char *pFunction, SSessionInfo *pChannel, const ZeqApiSubscribeInfo *pSubscribeInfo) {
    const uint8_t isAuto = zeqThreadDefaults().isAutoSubscribeOnLogon;
    // Both cases count as success: the channel stays logged on without a subscription, and the
    // caller can subscribe later.
    if (!pSubscribeInfo || !isAuto) {
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_DEBUG,
                "Disable and skip initial market data subscribe! pSubscribeInfo[%p], isAutoSubscribeOnLogon[%hhu]",
                static_cast<const void *>(pSubscribeInfo), isAuto);
        return 0;
    }
    const ZeqMktDataRequestReq &req = pSubscribeInfo->head;
    // An empty subscription is just noted. The request still goes out below, with all flags 0 and
    // no entries.
    if (req.sseStockFlag == 0 && req.sseIndexFlag == 0 && req.sseOptionFlag == 0 && req.szseStockFlag == 0
            && req.szseIndexFlag == 0 && req.szseOptionFlag == 0 && req.subSecurityCnt <= 0) {
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_DEBUG, "The initial market data subscription info is empty!");
    }
    if (ZeqApi_SyncSubscribeOnLogon(pChannel, &req, pSubscribeInfo->entries)) {
        return 0;
    }
    // Saved before the log call and the logout, as either may overwrite errno; it is put back
    // after them for the caller.
    const int32_t err = errno;
    PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Subscribe market data failure! server[%s:%d]",
            pChannel->channelInfo.remoteAddr, pChannel->channelInfo.remotePort);
    // The second argument asks for destruction as well, so a failed subscription leaves no
    // half-usable channel behind.
    ZeqApi_Logout(pChannel, 1);
    errno = err;
    // The result has to be negative, because 0 would read as success and a positive value as
    // pending. An errno of 110 gives -110; an errno of 0 gives -1.
    return err > 0 ? -err : -1;
}

// One logon for the TCP or query channel, followed on TCP by the initial subscription. Returns 0
// when the channel is up, kPending when the attempt has not finished, or a negative value on
// failure. A cursor turns on the mode that may return unfinished; without one the flag passed on
// is 0.
int32_t tryInitChannel(const char *pFunction, const ChannelKind &kind, SSessionInfo *pChannel,
        const SRemoteCfg *pRemoteCfg, const ZeqApiSubscribeInfo *pSubscribeInfo, SAddrCursor *pCursor) {
    if (!checkChannelParams(pFunction, kind, pChannel, pRemoteCfg)) {
        return -EINVAL;
    }
    // Zeroed first, so fields not set here reach the logon callback as 0. The name and password
    // are pointers into pRemoteCfg, which must therefore stay alive during the call.
    ZeqApiLogonParams params = {};
    params.pCfgUsername = pRemoteCfg->username;
    params.pCfgPassword = pRemoteCfg->password;
    params.heartBtInt = pRemoteCfg->heartBtInt;
    params.channelType = kind.channelType;
    pChannel->channelInfo.protocolType = 0;

    // Cleared so that a nonzero value after the logon can be told to come from this API's own
    // callback and not from an earlier call.
    __ZeqApi_threadLastError = 0;
    const bool isPeerNodes = pRemoteCfg->clusterType == SCLUSTER_TYPE_PEER_NODES;
    // Both functions share one signature, so the cluster type just picks which one runs; every
    // type other than PEER_NODES goes the replica-set way.
    const int32_t ret = (isPeerNodes ? SGeneralClient_TryLogonPeerNodes : SGeneralClient_TryLogonNuvReplicaSet)(
            pChannel, pRemoteCfg->addrList, pRemoteCfg->addrCnt, pCursor, pCursor ? 1 : 0,
            &pRemoteCfg->socketOptions, ZeqApi_LogonWithConnected, &params);
    if (ret != 0) {
        // The callback's error is the more precise one and is kept. The general client's error
        // fills in when the callback left none, for instance when no connection was made.
        if (__ZeqApi_threadLastError == 0) {
            __ZeqApi_threadLastError = __SGeneralClient_threadLastError;
        }
        // Unfinished is no failure, so it is not logged as an error. A result of 3, say, becomes
        // 11.
        if (ret > 0) {
            return kPending;
        }
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR,
                isPeerNodes ? "Logon ZEQ cluster (PeerNodes) failure! ret[%d], isUnblockAble[%d]"
                            : "Logon ZEQ cluster (ReplicaSet) failure! ret[%d], isUnblockAble[%d]",
                ret, pCursor ? 1 : 0);
        return ret;
    }
    // The query channel has no initial subscription; its pSubscribeInfo is ignored and the logon
    // alone decides.
    const int32_t rc = kind.channelType == ZEQ_CHANNEL_TYPE_TCP ? subscribeOnLogon(pFunction, pChannel, pSubscribeInfo)
                                                                : 0;
    // Addresses tried before the successful one may have left an error; it must not outlive a
    // success.
    if (rc == 0) {
        zeqSetLastError(0);
    }
    return rc;
}

// Multicast has no logon: the first address that connects wins and gives 1. With three addresses
// of which the first fails, the second is taken and the third is not tried.
int32_t initUdpChannel2(const char *pFunction, SSessionInfo *pChannel, const SRemoteCfg *pRemoteCfg) {
    if (!checkChannelParams(pFunction, kUdpKind, pChannel, pRemoteCfg)) {
        return 0;
    }
    // Just a warning. The further addresses still serve as fallbacks in the loop below.
    if (pRemoteCfg->addrCnt > 1) {
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_WARN, "It is meaningless to config more then one multicast address! "
                "addrCnt[%d]", pRemoteCfg->addrCnt);
    }
    // The second bound keeps a count above SGENERAL_CLIENT_MAX_ADDR_COUNT from driving the index
    // beyond that limit.
    for (int32_t i = 0; i < pRemoteCfg->addrCnt && i < SGENERAL_CLIENT_MAX_ADDR_COUNT; ++i) {
        const net::session::UriText uri(pRemoteCfg->addrList[i]);
        // There is no logon here to take the interval from its parameters, so it is set on the
        // session directly, before the connect.
        pChannel->heartBtInt = pRemoteCfg->heartBtInt;
        if (ZeqApi_ConnectToUdpMcast(pChannel, uri.text, &pRemoteCfg->socketOptions)) {
            return 1;
        }
    }
    // Reached when no address connected. ENOENT replaces the error of the last attempt, so the
    // cause of each failure has to be looked up elsewhere.
    zeqSetLastError(ENOENT);
    return 0;
}

// Turns the result of tryInitChannel, where 0 is success, into the 1 or 0 of the public init
// functions. Without a cursor there is no way to resume, so a pending result also counts as 0.
int32_t initChannel2(const char *pFunction, const ChannelKind &kind, SSessionInfo *pChannel,
        const SRemoteCfg *pRemoteCfg, const ZeqApiSubscribeInfo *pSubscribeInfo) {
    if (kind.channelType == ZEQ_CHANNEL_TYPE_UDP) {
        return initUdpChannel2(pFunction, pChannel, pRemoteCfg);
    }
    if (!checkChannelParams(pFunction, kind, pChannel, pRemoteCfg)) {
        return 0;
    }
    return tryInitChannel(pFunction, kind, pChannel, pRemoteCfg, pSubscribeInfo, nullptr) == 0 ? 1 : 0;
}

// One channel from a file. *pIsAddrOptional: in, whether a missing address is fine; out, reset
// when the address was missing.
int32_t initChannelFromFile(const char *pFunction, const ChannelKind &kind, SSessionInfo *pChannel,
        const char *pCfgFile, const char *pCfgSection, const char *pAddrKey, bool *pIsAddrOptional) {
    // With section and key both blank, the TCP channel reads "tcpServer" in "zeq_client".
    const char *pSection = cfgIsBlank(pCfgSection) ? ZEQ_API_CFG_DEFAULT_SECTION : pCfgSection;
    const char *pKey = cfgIsBlank(pAddrKey) ? kind.pDefaultAddrKey : pAddrKey;
    SRemoteCfg remoteCfg;
    const bool isTcp = kind.channelType == ZEQ_CHANNEL_TYPE_TCP;
    // The subscription list is too big for the stack and lives only for this call.
    std::unique_ptr<ZeqApiSubscribeInfo> pSubscribeInfo;
    // Only the TCP channel subscribes at logon, so the other kinds skip the allocation and pass a
    // null pointer on.
    if (isTcp) {
        // The parentheses zero the structure. The nothrow form turns a lack of memory into ENOMEM,
        // since an exception must not cross the extern "C" functions that call this.
        pSubscribeInfo.reset(new (std::nothrow) ZeqApiSubscribeInfo());
        if (!pSubscribeInfo) {
            PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Malloc memory failure! size[%d]",
                    static_cast<int32_t>(sizeof(ZeqApiSubscribeInfo)));
            zeqSetLastError(ENOMEM);
            return 0;
        }
    }
    // The parser for the keys beyond the addresses. The TCP one fills the subscription behind the
    // last argument of the parse call and then reads the driver id, the query one reads the driver
    // id alone, and multicast needs neither.
    const SParseExtCfgCallback fnParse = isTcp ? _ZeqApi_ParseSubscribeCfgAndDriverId
            : kind.channelType == ZEQ_CHANNEL_TYPE_QUERY ? __ZeqApi_ParseDriverId
                                                          : nullptr;
    // A file that parses but holds no address is not a failure at this point; the address count
    // below decides what it means.
    if (!SGeneralClient_ParseCfgFile2(pCfgFile, pSection, pKey, &remoteCfg, 0, fnParse,
                pSubscribeInfo.get())) {
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Parse config file failure! cfgFile[%s]",
                pCfgFile ? pCfgFile : "NULL");
        zeqSetLastError(errno);
        return 0;
    }
    if (remoteCfg.addrCnt > 0) {
        return initChannel2(pFunction, kind, pChannel, &remoteCfg, pSubscribeInfo.get());
    }
    // A null pointer means the address is required. That is how the single-channel functions call
    // this, while ZeqApi_InitAll passes its flag.
    if (pIsAddrOptional && *pIsAddrOptional) {
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_DEBUG, kind.pNoAddrOptional, pCfgFile, pSection, pKey);
        *pIsAddrOptional = false;
        return 1;
    }
    PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, kind.pNoAddrRequired, pCfgFile, pSection, pKey);
    zeqSetLastError(EINVAL);
    return 0;
}

// The channels of a client in set-up order, with what their lines call them.
struct ClientChannel {
    // A pointer to member, so the one table serves any client environment passed in.
    SSessionInfo ZeqApiClientEnv::*channel;
    const ChannelKind &kind;
    const char *pDuplicate;
    const char *pInitFailure;
};

// The row order is a contract: the address arrays of ZeqApi_InitAll and ZeqApi_InitAllByCfgStruct
// and the index constants below use the same positions. TCP must stay before query, because
// finishClientChannel compares the query server with the TCP address already in place.
const ClientChannel kClientChannels[] = {
    {&ZeqApiClientEnv::tcpChannel, kTcpKind, kTcpKind.pDuplicate, "Init tcp channel failure!"},
    {&ZeqApiClientEnv::qryChannel, kQryKind, kQryKind.pDuplicate, "Init query channel failure!"},
    {&ZeqApiClientEnv::udpSnap1Channel, kUdpKind,
            "Udp-snap1 channel has connected, cannot duplicate initialization! udpSnap1Channel[%p], socketFd[%lld]",
            "Init udp-Snap1 channel failure!"},
    {&ZeqApiClientEnv::udpSnap2Channel, kUdpKind,
            "Udp-snap2 channel has connected, cannot duplicate initialization! udpSnap2Channel[%p], socketFd[%lld]",
            "Init udp-Snap2 channel failure!"},
    {&ZeqApiClientEnv::udpTick1Channel, kUdpKind,
            "Udp-tick1 channel has connected, cannot duplicate initialization! udpTick1Channel[%p], socketFd[%lld]",
            "Init udp-Tick1 channel failure!"},
    {&ZeqApiClientEnv::udpTick2Channel, kUdpKind,
            "Udp-tick2 channel has connected, cannot duplicate initialization! udpTick2Channel[%p], socketFd[%lld]",
            "Init udp-Tick2 channel failure!"},
};
constexpr int kTcpIndex = 0;
constexpr int kQryIndex = 1;
// The last row. A row added to the table also needs this constant, the loop bounds of 6 and both
// address arrays changed.
constexpr int kTick2Index = 5;

// The errno list, the refusal of a client still connected, and an empty channel group; false
// after logging.
bool prepareClient(const char *pFunction, ZeqApiClientEnv *pCliEnv) {
    if (!NuvErrno_InitErrorList()) {
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Init errno list failure! errno[%d]", errno);
        zeqSetLastError(ENOMEM);
        return false;
    }
    // All channels are looked at before anything is changed, so a refusal leaves a running client
    // as it was. The channels are read here before this code writes to them, so the caller must
    // pass an initialised environment.
    for (const ClientChannel &c : kClientChannels) {
        const SSessionInfo &channel = pCliEnv->*c.channel;
        if (net::session::isConnectedSession(&channel)) {
            PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, c.pDuplicate, static_cast<const void *>(&channel),
                    static_cast<long long>(channel.socketFd));
            zeqSetLastError(EINVAL);
            return false;
        }
    }
    // Comes after the refusal above, as emptying the group of a client still connected would cut
    // its multicast channels off from it.
    if (!ZeqApi_InitChannelGroup(&pCliEnv->udpChannelGroup)) {
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Init udp channel group failure!");
        return false;
    }
    return true;
}

// The common end of a failed channel step: every channel destroyed, errno kept.
int32_t failClient(const char *pFunction, const char *pWhat, ZeqApiClientEnv *pCliEnv) {
    PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "%s", pWhat);
    const int32_t err = errno;
    // Also takes down the channels that came up in earlier steps, so a failed start leaves no
    // partial client.
    ZeqApi_DestoryAll(pCliEnv);
    // Destroying the channels may change errno; the value of the failed step is put back unless
    // there was none.
    if (err > 0) {
        errno = err;
    }
    // Fixed at 0, so an init function can return this call's result directly.
    return 0;
}

// What a channel that came up needs: the query server's comparison, a multicast channel's group.
// False after the common failure end.
bool finishClientChannel(const char *pFunction, int index, ZeqApiClientEnv *pCliEnv) {
    SSessionInfo &channel = pCliEnv->*kClientChannels[index].channel;
    if (index == kQryIndex) {
        // Different servers are allowed and merely logged; the channel stays up.
        if (strcmp(channel.channelInfo.remoteAddr, pCliEnv->tcpChannel.channelInfo.remoteAddr) != 0) {
            PEV_API_LOG_AT(pFunction, SLOG_LEVEL_WARN, ">>> Query server[%s] is different with tcp server[%s]!",
                    channel.channelInfo.remoteAddr, pCliEnv->tcpChannel.channelInfo.remoteAddr);
        }
    } else if (index > kQryIndex && !ZeqApi_AddToChannelGroup(&pCliEnv->udpChannelGroup, &channel)) {
        // Everything is destroyed here already, so a caller that gets false just returns 0 and
        // must not run failClient again.
        failClient(pFunction, "Add to channel group failure!", pCliEnv);
        return false;
    }
    return true;
}

}  // namespace
}  // namespace pev

extern "C" {

// The logger can be set up on its own, before any channel exists; ZeqApi_InitAll and
// ZeqApi_InitAllByConvention go through here too.
int32_t ZeqApi_InitLogger(const char *pCfgFile, const char *pLoggerSection) {
    return pev::cfgInitLogger(pev::kZeqInitSide, __func__, pCfgFile, pLoggerSection) ? 1 : 0;
}

int32_t ZeqApi_ResetThreadLoggerName(const char *pThreadLoggerName) {
    return pev::cfgResetThreadLoggerName(pev::kZeqInitSide, pThreadLoggerName) ? 1 : 0;
}

// Passes on the raw result: here 0 means success, 11 not finished and a negative value failure,
// unlike the init functions below, where 1 is success and 0 failure.
int32_t ZeqApi_TryInitTcpChannel(SSessionInfo *pTcpChannel, const SRemoteCfg *pRemoteCfg,
        const ZeqApiSubscribeInfo *pSubscribeInfo, SAddrCursor *pCursor) {
    return pev::tryInitChannel(__func__, pev::kTcpKind, pTcpChannel, pRemoteCfg, pSubscribeInfo, pCursor);
}

int32_t ZeqApi_TryInitQryChannel(SSessionInfo *pQryChannel, const SRemoteCfg *pRemoteCfg, SAddrCursor *pCursor) {
    return pev::tryInitChannel(__func__, pev::kQryKind, pQryChannel, pRemoteCfg, nullptr, pCursor);
}

// Runs without a cursor and gives 1 or 0. When the subscription after the logon fails, the channel
// is logged out and the result is 0.
int32_t ZeqApi_InitTcpChannel2(SSessionInfo *pTcpChannel, const SRemoteCfg *pRemoteCfg,
        const ZeqApiSubscribeInfo *pSubscribeInfo) {
    return pev::initChannel2(__func__, pev::kTcpKind, pTcpChannel, pRemoteCfg, pSubscribeInfo);
}

int32_t ZeqApi_InitQryChannel2(SSessionInfo *pQryChannel, const SRemoteCfg *pRemoteCfg) {
    return pev::initChannel2(__func__, pev::kQryKind, pQryChannel, pRemoteCfg, nullptr);
}

int32_t ZeqApi_InitUdpChannel2(SSessionInfo *pUdpChannel, const SRemoteCfg *pRemoteCfg) {
    return pev::initUdpChannel2(__func__, pUdpChannel, pRemoteCfg);
}

// The null flag at the end makes the address mandatory: a file without it fails with EINVAL.
int32_t ZeqApi_InitTcpChannel(SSessionInfo *pTcpChannel, const char *pCfgFile, const char *pCfgSection,
        const char *pAddrKey) {
    return pev::initChannelFromFile(__func__, pev::kTcpKind, pTcpChannel, pCfgFile, pCfgSection, pAddrKey, nullptr);
}

int32_t ZeqApi_InitQryChannel(SSessionInfo *pQryChannel, const char *pCfgFile, const char *pCfgSection,
        const char *pAddrKey) {
    return pev::initChannelFromFile(__func__, pev::kQryKind, pQryChannel, pCfgFile, pCfgSection, pAddrKey, nullptr);
}

int32_t ZeqApi_InitUdpChannel(SSessionInfo *pUdpChannel, const char *pCfgFile, const char *pCfgSection,
        const char *pAddrKey) {
    return pev::initChannelFromFile(__func__, pev::kUdpKind, pUdpChannel, pCfgFile, pCfgSection, pAddrKey, nullptr);
}

// Starts each channel whose key is given, in table order, and re-reads the file for each one. A
// given key without an address in the file is skipped; a channel that has an address but fails to
// come up ends the whole start and destroys the others.
int32_t ZeqApi_InitAll(ZeqApiClientEnv *pOutCliEnv, const char *pCfgFile, const char *pLoggerSection,
        const char *pCfgSection, const char *pTcpAddrKey, const char *pQryAddrKey, const char *pUdpSnap1AddrKey,
        const char *pUdpSnap2AddrKey, const char *pUdpTick1AddrKey, const char *pUdpTick2AddrKey) {
    if (unlikely(!pOutCliEnv || !pCfgFile || !pCfgSection)) {
        SLOG_ERROR("Invalid params! pOutCliEnv[%p], pCfgFile[%s], pCfgSection[%s]", static_cast<void *>(pOutCliEnv),
                pCfgFile ? pCfgFile : "NULL", pCfgSection ? pCfgSection : "NULL");
        pev::zeqSetLastError(EINVAL);
        return 0;
    }
    // A null or empty logger section leaves logging as it is. When a section is given, a failed
    // set-up stops the start before any channel is touched.
    if (pLoggerSection && *pLoggerSection && !ZeqApi_InitLogger(pCfgFile, pLoggerSection)) {
        SLOG_ERROR("Init logger failure!");
        errno = EINVAL;
        return 0;
    }
    if (!pev::prepareClient(__func__, pOutCliEnv)) {
        return 0;
    }
    // Must match the row order of kClientChannels, since one index is used for both.
    const char *const addrKeys[] = {pTcpAddrKey, pQryAddrKey, pUdpSnap1AddrKey, pUdpSnap2AddrKey, pUdpTick1AddrKey,
            pUdpTick2AddrKey};
    bool isAny = false;
    for (int i = 0; i < 6; ++i) {
        const pev::ClientChannel &c = pev::kClientChannels[i];
        SSessionInfo &channel = pOutCliEnv->*c.channel;
        // Works in two directions: going in, it says that a key was given and its address may be
        // missing; coming out, it says whether an address was found. If the key is
        // "udpServer.Snap2" and the file has no such address, the call gives 1 and the flag turns
        // false.
        bool isFound = addrKeys[i] && *addrKeys[i];
        if (isFound && !pev::initChannelFromFile(__func__, c.kind, &channel, pCfgFile, pCfgSection, addrKeys[i],
                               &isFound)) {
            return pev::failClient(__func__, c.pInitFailure, pOutCliEnv);
        }
        // True both for a channel without a key and for one whose address is missing; neither
        // counts as established.
        if (!isFound) {
            ZeqApi_Destory(&channel);
            continue;
        }
        if (!pev::finishClientChannel(__func__, i, pOutCliEnv)) {
            return 0;
        }
        isAny = true;
        if (i == pev::kTick2Index) {
            break;
        }
    }
    // One channel is enough for success, so 1 does not promise that any particular channel is up.
    if (isAny) {
        pev::zeqSetLastError(0);
        return 1;
    }
    SLOG_ERROR("Invalid params, does not establish any connection! pCfgFile[%s], pCfgSection[%s], pTcpAddrKey[%s], "
            "pQryAddrKey[%s], pUdpSnap1AddrKey[%s], pUdpSnap2AddrKey[%s], pUdpTick1AddrKey[%s], pUdpTick2AddrKey[%s]",
            pCfgFile, pCfgSection, pTcpAddrKey ? pTcpAddrKey : "NULL", pQryAddrKey ? pQryAddrKey : "NULL",
            pUdpSnap1AddrKey ? pUdpSnap1AddrKey : "NULL", pUdpSnap2AddrKey ? pUdpSnap2AddrKey : "NULL",
            pUdpTick1AddrKey ? pUdpTick1AddrKey : "NULL", pUdpTick2AddrKey ? pUdpTick2AddrKey : "NULL");
    ZeqApi_DestoryAll(pOutCliEnv);
    pev::zeqSetLastError(EINVAL);
    return 0;
}

// The same sequence as ZeqApi_InitAll, but from a configuration already in memory, so no file is
// read and the logger is left alone.
int32_t ZeqApi_InitAllByCfgStruct(ZeqApiClientEnv *pOutCliEnv, const ZeqApiClientCfg *pClientCfg) {
    if (unlikely(!pOutCliEnv || !pClientCfg)) {
        SLOG_ERROR("Invalid params! pOutCliEnv[%p], pClientCfg[%p]", static_cast<void *>(pOutCliEnv),
                static_cast<const void *>(pClientCfg));
        pev::zeqSetLastError(EINVAL);
        return 0;
    }
    if (!pev::prepareClient(__func__, pOutCliEnv)) {
        return 0;
    }
    const SRemoteCfg *const cfgs[] = {&pClientCfg->tcpChannelCfg, &pClientCfg->qryChannelCfg,
            &pClientCfg->udpSnap1ChannelCfg, &pClientCfg->udpSnap2ChannelCfg, &pClientCfg->udpTick1ChannelCfg,
            &pClientCfg->udpTick2ChannelCfg};
    bool isAny = false;
    for (int i = 0; i < 6; ++i) {
        const pev::ClientChannel &c = pev::kClientChannels[i];
        SSessionInfo &channel = pOutCliEnv->*c.channel;
        // An empty address list marks an unused channel. It has to be skipped here, because
        // initChannel2 would reject it with EINVAL and so fail the whole client.
        if (cfgs[i]->addrCnt <= 0) {
            ZeqApi_Destory(&channel);
            continue;
        }
        // The subscription belongs to the TCP row alone; the others get null.
        if (!pev::initChannel2(__func__, c.kind, &channel, cfgs[i],
                    i == pev::kTcpIndex ? &pClientCfg->subscribeInfo : nullptr)) {
            return pev::failClient(__func__, c.pInitFailure, pOutCliEnv);
        }
        if (!pev::finishClientChannel(__func__, i, pOutCliEnv)) {
            return 0;
        }
        isAny = true;
    }
    // A configuration with no addresses at all parses without an error, so it is refused here.
    if (!isAny) {
        SLOG_ERROR("Does not establish any connection!");
        ZeqApi_DestoryAll(pOutCliEnv);
        pev::zeqSetLastError(EINVAL);
        return 0;
    }
    pev::zeqSetLastError(0);
    return 1;
}

int32_t ZeqApi_InitAllByConvention(ZeqApiClientEnv *pOutCliEnv, const char *pCfgFile) {
    if (unlikely(!pOutCliEnv || !pCfgFile)) {
        SLOG_ERROR("Invalid params! pOutCliEnv[%p], pCfgFile[%s]", static_cast<void *>(pOutCliEnv),
                pCfgFile ? pCfgFile : "NULL");
        pev::zeqSetLastError(EINVAL);
        return 0;
    }
    // The whole configuration is large; it lives only for the start-up.
    auto *pCfg = static_cast<ZeqApiClientCfg *>(calloc(1, sizeof(ZeqApiClientCfg)));
    if (!pCfg) {
        pev::zeqSetLastError(ENOMEM);
        return 0;
    }
    // The result is not checked: unlike in ZeqApi_InitAll, the start goes on even when the log
    // section cannot be used.
    ZeqApi_InitLogger(pCfgFile, "log");
    int32_t ok = 0;
    if (!ZeqApi_ParseAllConfig(pCfgFile, pCfg)) {
        SLOG_ERROR("Parse config file failure! cfgFile[%s]", pCfgFile);
    } else {
        // ok keeps its 0 when parsing failed, so both paths meet at the single free below.
        ok = ZeqApi_InitAllByCfgStruct(pOutCliEnv, pCfg);
    }
    free(pCfg);
    return ok;
}

// Ends the session but can keep the environment for another start: with isDestory 0 the multicast
// sockets are closed and the group emptied, otherwise the channels and the group are destroyed.
void ZeqApi_LogoutAll(ZeqApiClientEnv *pCliEnv, int32_t isDestory) {
    if (unlikely(!pCliEnv)) {
        SLOG_ERROR("Invalid params! pCliEnv[%p]", static_cast<void *>(pCliEnv));
        pev::zeqSetLastError(EINVAL);
        return;
    }
    // TCP and query have a logon to undo; the multicast channels have none and are just closed or
    // destroyed below.
    ZeqApi_Logout(&pCliEnv->tcpChannel, isDestory);
    ZeqApi_Logout(&pCliEnv->qryChannel, isDestory);
    SSessionInfo *const udp[] = {&pCliEnv->udpSnap1Channel, &pCliEnv->udpSnap2Channel, &pCliEnv->udpTick1Channel,
            &pCliEnv->udpTick2Channel};
    if (isDestory) {
        for (SSessionInfo *pChannel : udp) {
            ZeqApi_Destory(pChannel);
        }
        // After the channels, in the same order as in ZeqApi_DestoryAll.
        ZeqApi_DestoryChannelGroup(&pCliEnv->udpChannelGroup);
        return;
    }
    for (SSessionInfo *pChannel : udp) {
        if (pev::net::session::hasOpenedSocket(pChannel)) {
            SGeneralClient_CloseSocketChannel(&pChannel->channelInfo);
            usleep(pev::kAfterCloseUs);
            // The descriptor is held twice, in the session and in its channelInfo. Both are reset,
            // as the system may give the closed number to another socket.
            pChannel->socketFd = -1;
            pChannel->channelInfo.socketFd = -1;
        }
    }
    // The group's channels are closed by now, so it starts empty again, ready for the next init.
    ZeqApi_InitChannelGroup(&pCliEnv->udpChannelGroup);
}

// Also the clean-up of failed starts, so it runs over channels that may not have come up. The
// result is that of destroying the group; the channels' own results are not looked at.
int32_t ZeqApi_DestoryAll(ZeqApiClientEnv *pCliEnv) {
    if (unlikely(!pCliEnv)) {
        SLOG_ERROR("Invalid params! pCliEnv[%p]", static_cast<void *>(pCliEnv));
        pev::zeqSetLastError(EINVAL);
        return 0;
    }
    for (const pev::ClientChannel &c : pev::kClientChannels) {
        ZeqApi_Destory(&(pCliEnv->*c.channel));
    }
    return ZeqApi_DestoryChannelGroup(&pCliEnv->udpChannelGroup);
}

}  // extern "C"
