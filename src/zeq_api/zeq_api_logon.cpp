// API functions log under mask 0.
#define SLOG_THIS_MASK 0
#define SLOG_SOURCE_NAME "zeq_api"

#include "zeq_api/zeq_api_logon.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include "log/nuv_log.h"
#include "net/general_client_env/general_client_logon.h"
#include "net/nuv_net_addr.h"
#include "net/nuv_net_if.h"
#include "pev_api/api_logon_common.hpp"
#include "pev_api/pev_api_log.hpp"
#include "util/des.h"
#include "util/result.hpp"
#include "zeq_api/zeq_api_handshake.hpp"
#include "zeq_api/zeq_api_msg_types.h"
#include "zeq_api/zeq_api_session.hpp"
#include "zeq_api/zeq_api_settings.hpp"

namespace pev {
namespace {

// The handshake routines as their log lines name them.
constexpr char kDoLogonWithConnected[] = "_ZeqApi_DoLogonWithConnected";
constexpr char kDoPreLogon[] = "_ZeqApi_DoPreLogon";
constexpr char kDoLogon[] = "_ZeqApi_DoLogon";

constexpr int32_t kRecvBufSize = SGENERAL_CLIENT_TCP_RECV_BUF_SIZE;

// Returns a reference rather than a copy, so whoever holds this function through kZeqLogonSide can
// write the thread's last error as well as read it.
int32_t &zeqLastError() {
    return __ZeqApi_threadLastError;
}

// A plain function, so its address can stand in the constexpr table below. The lookup runs at the
// time of the call and so sees the defaults of the calling thread.
const ApiThreadCredentials &zeqThreadCredentials() {
    return zeqThreadDefaults().credentials;
}

bool zeqIsDebugSensitiveData() {
    return zeqThreadDefaults().isDebugSensitiveData != 0;
}

// The same settings that fillLogonRequest reads directly, so the shared logon routines and the
// request work from one source.
const ApiProcessSettings &zeqLogonSettings() {
    return zeqProcessSettings();
}

// Binds the shared logon routines to this API. The entries are matched by position, so their order
// must follow ApiLogonSide. Thread and process state is given as functions, not values, because
// the table is a compile-time constant while that state depends on the caller and the moment.
constexpr ApiLogonSide kZeqLogonSide = {"zeq_api", kDoLogonWithConnected, kDoPreLogon, kDoLogon, "_ZeqApi_ResolveLocalIpAndMac",
        ZEQ_API_MIN_APPL_VER_VALUE, zeqLastError, zeqThreadCredentials, zeqIsDebugSensitiveData, zeqLogonSettings,
        ZeqApi_GetErrorMsg};

// Each step pairs the name used in log lines with the message type of its request. logonExchange
// takes the step as a whole, so the two cannot drift apart at the call.
constexpr LogonStep kPreLogonStep = {kDoPreLogon, "prelogon", ZEQ_MSGTYPE_PRE_LOGON};
constexpr LogonStep kLogonStep = {kDoLogon, "logon", ZEQ_MSGTYPE_LOGON};

// The handshake of one channel, once the caller's values were chosen and checked.
struct LogonArgs {
    const char *pUri;
    LogonCredentials creds;
    int32_t channelType;            // checked inside the handshake routine, so kept whole
    int32_t heartBtInt;
};

// The answers as the server may send them: the record and the bytes a newer server adds.
union PreLogonAnswer {
    ZeqPreLogonRsp rsp;
    // Gives the union its size, which doPreLogon passes as the receive capacity. A longer answer
    // from a newer server therefore still fits, while the code reads only the part that rsp
    // covers.
    char bytes[ZEQ_PRE_LOGON_RSP_MAX_SIZE];
};
union LogonAnswer {
    ZeqLogonRsp rsp;
    char bytes[ZEQ_LOGON_RSP_MAX_SIZE];
};

// Hands on only the address, MAC and driver id of the block. Its driverType and internat address
// are dealt with in fillLogonRequest.
LogonAssignedClient assignedFields(const ZeqApiAssignedClient &block) {
    return {block.clientIp, block.clientMac, block.clientDriverId};
}

// A non-negative 31-bit token from the real-time clock.
uint32_t clockToken() {
    struct timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    // Nanoseconds since the epoch, cut to 32 bits and then to 31. With 3 s and 0 ns the count is
    // 3000000000, and clearing the top bit leaves 852516352. The value starts over about every
    // 2.15 s, so a later token may be smaller than an earlier one.
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec))
            & 0x7FFFFFFFu;
}

// First of the two exchanges. On acceptance it leaves the session id and client id in the session
// data, which doLogon needs to derive the password key. A result of 0 stops runHandshake before
// the password is sent in any form.
int32_t doPreLogon(SSessionInfo *pSessionInfo, const LogonArgs &args) {
    ZeqPreLogonReq req = {};
    logonCopyField(req.username, args.creds.pUsername);
    logonCopyField(req.applVerId, kApiVersionText);
    req.tokenId = clockToken();
    req.channelType = static_cast<uint8_t>(args.channelType);
    // Needs the token and the user name to be in the request already. It reads the name from the
    // request field, so the sum covers the name exactly as it is sent. Only element 0 is set here;
    // the others keep the zero from the initialiser.
    req.checkSum[0] = zeqHandshakeCheckSum(req.tokenId, req.username, zeqHandshakeValues());
    req.minApplVerValue = ZEQ_API_MIN_APPL_VER_VALUE;

    PreLogonAnswer answer = {};
    SMsgHead head = {};
    // False means that no usable answer came. A refusal by the server counts as an answered
    // exchange and shows up below as a non-zero head.status.
    if (!logonExchange(kZeqLogonSide, pSessionInfo, args.pUri, kPreLogonStep, &req, sizeof(req), head, answer.bytes,
                sizeof(answer.bytes))) {
        return 0;
    }
    ZeqPreLogonRsp &rsp = answer.rsp;
    if (unlikely(head.status != 0)) {
        // These texts come from the wire and may fill their arrays without a closing NUL, so they
        // are ended here before the rejection is reported with them as strings.
        logonTerminateField(rsp.applVerId);
        logonTerminateField(rsp.minVerId);
        return logonFailRejected(kZeqLogonSide, pSessionInfo, args.pUri, args.creds.pUsername, head,
                {rsp.applVerId, rsp.minVerId}, nullptr);
    }

    // Stored only after the status check, so a rejected pre-logon leaves no ids behind from its
    // answer.
    ZeqApiSessionData &data = zeqSessionData(pSessionInfo);
    data.sessionId = rsp.sessionId;
    data.preLogonClientId = rsp.clientId;
    zeqSetLastError(0);
    return 1;
}

// Expects a zeroed request, because the optional fields are simply left alone when there is
// nothing to send. The password, client address and MAC are not set here; doLogon adds them
// afterwards.
void fillLogonRequest(SSessionInfo *pSessionInfo, const LogonArgs &args, const ZeqApiAssignedClient &assigned,
        ZeqLogonReq &req) {
    const ApiProcessSettings &settings = zeqProcessSettings();
    req.encryptMethod = ZEQ_LOGON_ENCRYPT_METHOD;
    req.heartBtInt = args.heartBtInt;
    logonCopyField(req.username, args.creds.pUsername);
    logonCopyField(req.applVerId, kApiVersionText);
    logonCopyField(req.senderCompId, settings.senderCompId);
    logonCopyField(req.targetCompId, ZEQ_API_TARGET_COMP_ID);
    req.sourceType = settings.sourceType;
    req.channelType = static_cast<uint8_t>(args.channelType);
    // A driver type of 0 counts as not set and gives the default device type.
    req.deviceType = assigned.driverType ? assigned.driverType : ZEQ_LOGON_DEFAULT_DEVICE_TYPE;
    (void) pSessionInfo;

    const char *pDriverId = logonDriverId(kZeqLogonSide, kDoLogon, assignedFields(assigned));
    if (pDriverId) {
        logonCopyField(req.clientDriverId, pDriverId, 20);
    }
    // The port travels only together with an address. A block with a port but an empty address
    // sends neither.
    if (assigned.internatIp[0]) {
        logonCopyField(req.assignedInternatIp, assigned.internatIp, 15);
        req.assignedInternatPort = assigned.internatPort;
    }
    req.minApplVerValue = ZEQ_API_MIN_APPL_VER_VALUE;
}

// Runs only after the server accepted, and copies the negotiated state into the session. The
// client id comes from the pre-logon, not from this answer. The server's version text must already
// be terminated, since it is formatted with %s below.
void takeLogonAnswer(SSessionInfo *pSessionInfo, const LogonArgs &args, const ZeqLogonRsp &rsp) {
    ZeqApiSessionData &data = zeqSessionData(pSessionInfo);
    pSessionInfo->channelType = static_cast<uint8_t>(args.channelType);
    pSessionInfo->clientId = data.preLogonClientId;
    pSessionInfo->clEnvId = rsp.clEnvId;
    pSessionInfo->protocolHints = static_cast<uint8_t>(rsp.protocolHints);
    // The interval in the server's answer replaces the one the caller asked for, so the two may
    // differ.
    pSessionInfo->heartBtInt = rsp.heartBtInt;
    pSessionInfo->remoteSetNum = rsp.setNum;
    pSessionInfo->remoteHostNum = rsp.hostNum;
    pSessionInfo->remoteIsLeader = rsp.isLeader;
    pSessionInfo->leaderHostNum = rsp.leaderHostNum;
    data.clientType = rsp.clientType;
    data.clientStatus = rsp.clientStatus;
    // The session keeps the user name here, not the sender id from the process settings that went
    // into the request.
    logonCopyField(pSessionInfo->senderCompId, args.creds.pUsername);
    // A long server version is cut to the slot, as the slot's readers expect.
    if (snprintf(pSessionInfo->targetCompId, sizeof(pSessionInfo->targetCompId), "%s_%s", ZEQ_API_TARGET_COMP_ID,
                rsp.applVerId) < 0) {
        // snprintf reports truncation with a length of at least the buffer size, not with a
        // negative value. A cut text is therefore kept, and only a formatting error empties the
        // slot.
        pSessionInfo->targetCompId[0] = '\0';
    }
}

// Second exchange, valid only after doPreLogon succeeded on the same session. It returns 1 with
// the session filled, or 0 on failure. The caller's passwordField is only read.
int32_t doLogon(SSessionInfo *pSessionInfo, const LogonArgs &args, const char (&passwordField)[ZEQ_PASSWORD_SIZE]) {
    const ZeqApiAssignedClient &assigned = zeqAssignedClient(pSessionInfo);
    ZeqLogonReq req = {};
    fillLogonRequest(pSessionInfo, args, assigned, req);

    const ZeqApiSessionData &data = zeqSessionData(pSessionInfo);
    char key[kHandshakeKeyTextSize];
    // The key depends on the ids the server gave in the pre-logon answer, so it cannot be built
    // any earlier.
    zeqHandshakePasswordKey(key, data.sessionId, data.preLogonClientId, zeqHandshakeValues());
    // Encryption works in place, so it is done on the copy in the request. The length is that of
    // the request field, which must not be larger than passwordField.
    memcpy(req.password, passwordField, sizeof(req.password));
    SDes_EncryptBytes(req.password, sizeof(req.password), key);
    // Unlike a plain memset before the end of a scope, explicit_bzero is not optimised away.
    explicit_bzero(key, sizeof(key));

    // Writes straight into the request's address and MAC fields, so it has to come before the
    // exchange.
    if (!logonResolveLocalIpAndMac(kZeqLogonSide, pSessionInfo, assignedFields(assigned), req.clientIp,
                req.clientMac)) {
        PEV_API_LOG_AT(kDoLogon, SLOG_LEVEL_ERROR, "Get local ip and mac failed! url[%s]", args.pUri);
        return logonFailStep(kZeqLogonSide, EINVAL);
    }

    LogonAnswer answer = {};
    SMsgHead head = {};
    // The result is kept in a variable so that the password field is wiped on both outcomes before
    // the code branches.
    const bool isAnswered = logonExchange(kZeqLogonSide, pSessionInfo, args.pUri, kLogonStep, &req, sizeof(req), head,
            answer.bytes, sizeof(answer.bytes));
    explicit_bzero(req.password, sizeof(req.password));
    if (!isAnswered) {
        return 0;
    }
    ZeqLogonRsp &rsp = answer.rsp;
    char localIp[ZEQ_CLIENT_IP_SIZE] = "";
    SNet_GetLocalIp(pSessionInfo->channelInfo.socketFd, localIp, sizeof(localIp));
    // Done ahead of the status check because both the rejection and the success line print these
    // texts.
    logonTerminateField(rsp.applVerId);
    logonTerminateField(rsp.minVerId);
    if (unlikely(head.status != 0)) {
        return logonFailRejected(kZeqLogonSide, pSessionInfo, args.pUri, args.creds.pUsername, head,
                {rsp.applVerId, rsp.minVerId}, localIp);
    }

    takeLogonAnswer(pSessionInfo, args, rsp);
    char timeText[kLogonTimeTextSize];
    logonNowText(timeText);
    // The arguments follow the format by position. In protocolHints(I/O) the first value is the
    // request's and the second the server's; heartBtInt is the one the server answered.
    PEV_API_LOG_AT(kDoLogon, SLOG_LEVEL_INFO,
            "@@@ Logon success! url[%s], localIp[%s], socketFd[%lld], time[%s], username[%s], sessionId[%llu], "
            "clientId[%d], channelType[%d], heartBtInt[%d], remoteSetNum[%hhu], remoteHostNum[%hhu], "
            "remoteIsLeader[%hhu], leaderHostNum[%hhu], protocolHints(I/O)[%u / %hhu], lastInMsgSeq[%llu], "
            "lastOutMsgSeq[%llu], deviceType[%d], clientIp[%s], clientMac[%s], clientDriverId[%s], "
            "targetCompId[%s], applVerId(C/S)[%s / %s], ZeqApi.applVerValue[%d]",
            args.pUri, localIp, static_cast<long long>(pSessionInfo->channelInfo.socketFd), timeText,
            args.creds.pUsername, static_cast<unsigned long long>(data.sessionId), pSessionInfo->clientId,
            pSessionInfo->channelType, pSessionInfo->heartBtInt, pSessionInfo->remoteSetNum,
            pSessionInfo->remoteHostNum, pSessionInfo->remoteIsLeader, pSessionInfo->leaderHostNum, req.protocolHints,
            pSessionInfo->protocolHints, static_cast<unsigned long long>(rsp.lastInMsgSeq),
            static_cast<unsigned long long>(rsp.lastOutMsgSeq), req.deviceType, req.clientIp, req.clientMac,
            req.clientDriverId, pSessionInfo->targetCompId, kApiVersionText, rsp.applVerId, ZEQ_API_APPL_VER_VALUE);
    // Every successful logon keeps its thread at least 10 ms longer.
    logonSleepMs(10);
    zeqSetLastError(0);
    return 1;
}

// Multicast channels never log on.
bool isLogonChannelType(int32_t channelType) {
    return channelType == ZEQ_CHANNEL_TYPE_TCP || channelType == ZEQ_CHANNEL_TYPE_QUERY;
}

// Has the signature that LogonHandshake asks for; pArgs is the LogonArgs that doLogonWithConnected
// passed in. The && keeps the logon from being sent after a failed pre-logon.
bool runHandshake(SSessionInfo *pSessionInfo, const void *pArgs, const char (&passwordField)[ZEQ_PASSWORD_SIZE]) {
    const LogonArgs &args = *static_cast<const LogonArgs *>(pArgs);
    return doPreLogon(pSessionInfo, args) && doLogon(pSessionInfo, args, passwordField);
}

constexpr LogonHandshake kZeqHandshake = {zeqResetApiArea, isLogonChannelType, runHandshake};

int32_t doLogonWithConnected(SSessionInfo *pSessionInfo, SSocketChannelInfo *pConnectedChannel,
        const LogonArgs &args) {
    return logonRunHandshake(kZeqLogonSide, kZeqHandshake, pSessionInfo, pConnectedChannel, args.pUri, kRecvBufSize,
            args.channelType, args.creds, &args);
}

// A value outside 0..255 must not wrap onto a valid channel type.
uint8_t channelTypeByte(int32_t channelType) {
    // For example, 267 is 256 + 11 and a bare cast would turn it into 11, the TCP type. It becomes
    // 0 instead, which isLogonChannelType refuses.
    return channelType >= 0 && channelType <= UINT8_MAX ? static_cast<uint8_t>(channelType) : 0;
}

// Common body of the two list logons, which differ only in fnClusterLogon. The parameters go along
// to ZeqApi_LogonWithConnected for the node being tried. The configured user name and password
// stay null here, so those two sources give nothing.
int32_t logonZeqCluster(const char *pFunction, LogonClusterFunc fnClusterLogon, SSessionInfo *pOutSessionInfo,
        int32_t channelType, const char *pUriList, const char *pUsername, const char *pPassword, int32_t heartBtInt,
        const SSocketOptionCfg *pSocketOptions) {
    ZeqApiLogonParams params = {};
    params.pUsername = pUsername;
    params.pPassword = pPassword;
    params.heartBtInt = heartBtInt;
    params.channelType = channelTypeByte(channelType);
    return logonCluster(kZeqLogonSide, pFunction, fnClusterLogon, pOutSessionInfo, pUriList, pSocketOptions,
            ZeqApi_LogonWithConnected, &params);
}

}  // namespace
}  // namespace pev

using pev::LogonArgs;

extern "C" {

int32_t ZeqApi_LogonWithConnected(SSessionInfo *pOutSessionInfo, SSocketChannelInfo *pConnectedChannel,
        const SAddrInfo *pAddrInfo, const SSocketOptionCfg *pSocketOptions, void *pParams) {
    (void) pSocketOptions;
    const pev::ApiLogonSide &side = pev::kZeqLogonSide;
    if (unlikely(!pev::logonCheckConnectedArgs(side, __func__, pOutSessionInfo, pConnectedChannel, pAddrInfo,
                pParams))) {
        return 0;
    }

    const auto &params = *static_cast<const ZeqApiLogonParams *>(pParams);
    LogonArgs args = {};
    args.pUri = pAddrInfo->uri;
    const pev::LogonCredentialSources sources = {params.pUsername, params.pPassword, pAddrInfo->username,
            pAddrInfo->password, params.pCfgUsername, params.pCfgPassword};
    if (!pev::logonChooseCredentials(side, __func__, sources, args.creds)) {
        // The session is not set up yet at this point, so the failure is handled on the connected
        // channel and not on the session.
        return pev::logonFailUnsetUp(side, pConnectedChannel, EINVAL);
    }
    args.channelType = params.channelType;
    args.heartBtInt = params.heartBtInt;
    return pev::doLogonWithConnected(pOutSessionInfo, pConnectedChannel, args);
}

int32_t ZeqApi_Logon(SSessionInfo *pOutSessionInfo, int32_t channelType, const char *pUri, const char *pUsername,
        const char *pPassword, int32_t heartBtInt, const SSocketOptionCfg *pSocketOptions) {
    const pev::ApiLogonSide &side = pev::kZeqLogonSide;
    if (unlikely(!pev::logonCheckUriArgs(side, __func__, pOutSessionInfo, pUri))) {
        return 0;
    }
    LogonArgs args = {};
    args.pUri = pUri;
    // Chosen before connecting, so unusable credentials fail without opening a connection. The
    // four null sources leave only the explicit arguments and the thread's defaults.
    if (!pev::logonChooseCredentials(side, __func__, {pUsername, pPassword, nullptr, nullptr, nullptr, nullptr},
                args.creds)) {
        return pev::logonFailStep(side, EINVAL);
    }
    args.channelType = channelType;
    args.heartBtInt = heartBtInt;

    if (unlikely(!pev::logonConnectUri(side, __func__, pOutSessionInfo, pUri, pSocketOptions))) {
        return 0;
    }
    // Here the connected channel is the session's own channelInfo, whereas the callback above gets
    // it as a separate argument.
    return pev::doLogonWithConnected(pOutSessionInfo, &pOutSessionInfo->channelInfo, args);
}

int32_t ZeqApi_LogonReplicaSet(SSessionInfo *pOutSessionInfo, int32_t channelType, const char *pUriList,
        const char *pUsername, const char *pPassword, int32_t heartBtInt, const SSocketOptionCfg *pSocketOptions) {
    return pev::logonZeqCluster(__func__, SGeneralClient_TryLogonNuvReplicaSet, pOutSessionInfo, channelType,
            pUriList, pUsername, pPassword, heartBtInt, pSocketOptions);
}

int32_t ZeqApi_LogonPeerNodes(SSessionInfo *pOutSessionInfo, int32_t channelType, const char *pUriList,
        const char *pUsername, const char *pPassword, int32_t heartBtInt, const SSocketOptionCfg *pSocketOptions) {
    return pev::logonZeqCluster(__func__, SGeneralClient_TryLogonPeerNodes, pOutSessionInfo, channelType, pUriList,
            pUsername, pPassword, heartBtInt, pSocketOptions);
}

int32_t ZeqApi_ParseAddrListString(const char *pUriList, SAddrInfo *pOutAddrList, int32_t addrListLength) {
    const int32_t ret = pev::logonParseAddrList(pev::kZeqLogonSide, pUriList, pOutAddrList, addrListLength);
    if (ret < 0) {
        // The parser's negative result becomes a positive errno: -22 sets errno to 22 and returns
        // 0.
        errno = -ret;
        return 0;
    }
    errno = 0;
    return ret;
}

int32_t __ZeqApi_IsApiVersionMatched__1001512001(void) {
    return 1;
}

}  // extern "C"
