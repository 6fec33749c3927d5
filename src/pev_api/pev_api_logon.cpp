// API functions log under mask 0.
#define SLOG_THIS_MASK 0
// PEV_API_LOG_AT passes this name together with its sizeof, so it has to stay a string literal; a
// pointer here would make the size that of the pointer.
#define SLOG_SOURCE_NAME "pev_api"

#include "pev_api/pev_api_logon.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "log/nuv_log.h"
#include "net/nuv_net_addr.h"
#include "net/nuv_net_if.h"
#include "pev_api/api_logon_common.hpp"
#include "pev_api/pev_api_channel.h"
#include "pev_api/pev_api_handshake.hpp"
#include "pev_api/pev_api_log.hpp"
#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_session.hpp"
#include "pev_api/pev_api_settings.hpp"
#include "pev_api/pev_errors.h"
#include "util/des.h"
#include "util/result.hpp"

namespace pev {
namespace {

// The handshake routines as their log lines name them.
constexpr char kDoLogon[] = "_PevApi_DoLogon";
constexpr char kDoPreLogon[] = "_PevApi_DoPreLogon";

// Handed to logonRunHandshake by doLogonWithConnected, so both public logon functions use the same
// size.
constexpr int32_t kRecvBufSize = SGENERAL_CLIENT_TCP_RECV_BUF_SIZE;
// Protocol hints of a fresh query channel, and the stored value that asks for none.
constexpr uint8_t kQueryProtocolHints = 128;
constexpr uint8_t kNoProtocolHints = 255;

// Returns a reference, not a value, so the shared logon helpers can store an error through
// kPevLogonSide as well as read it.
int32_t &pevLastError() {
    return __PevApi_threadLastError;
}

const ApiThreadCredentials &pevThreadCredentials() {
    return pevThreadDefaults().credentials;
}

bool pevIsDebugSensitiveData() {
    return pevThreadDefaults().isDebugSensitiveData != 0;
}

const ApiProcessSettings &pevLogonSettings() {
    return pevProcessSettings();
}

// Everything the shared logon helpers need to act for this API: names for log lines, the lowest
// version, and callbacks for errors, thread defaults and settings. The initialiser is positional,
// so its order has to follow ApiLogonSide.
constexpr ApiLogonSide kPevLogonSide = {"pev_api", "_PevApi_DoLogonWithConnected", kDoPreLogon, kDoLogon,
        "_PevApi_ResolveLocalIpAndMac", PEV_API_MIN_APPL_VER_VALUE, pevLastError, pevThreadCredentials,
        pevIsDebugSensitiveData, pevLogonSettings, PevApi_GetErrorMsg};

// The handshake of one channel, once the caller's values were chosen and checked.
struct LogonArgs {
    const char *pUri;
    LogonCredentials creds;
    int8_t clEnvId;
    int32_t channelType;            // checked inside the handshake routine, so kept whole
    int8_t businessType;
    int32_t heartBtInt;
};

// Narrows the assigned block to the three fields the shared helpers take. The driver type and
// internat address are read directly in fillLogonRequest.
LogonAssignedClient assignedFields(const PevApiAssignedClient &block) {
    return {block.clientIp, block.clientMac, block.clientDriverId};
}

// Maps the stored hints to the ones sent. 255 sends 0; 0 means nothing stored yet and sends 128 on
// a query channel but 0 on the others; any other value, say 5, goes out unchanged.
uint32_t protocolHintsToSend(const SSessionInfo *pSessionInfo, int32_t channelType) {
    if (pSessionInfo->protocolHints == kNoProtocolHints) {
        return 0;
    }
    if (pSessionInfo->protocolHints == 0) {
        return channelType == PEV_CHANNEL_TYPE_QUERY ? kQueryProtocolHints : 0;
    }
    return pSessionInfo->protocolHints;
}

constexpr LogonStep kPreLogonStep = {kDoPreLogon, "prelogon", PEV_MSGTYPE_SESS_PRE_LOGON};
constexpr LogonStep kLogonStep = {kDoLogon, "logon", PEV_MSGTYPE_SESS_LOGON};

// First handshake step. On success it leaves sessionId and preLogonClientId in the session data,
// which doLogon needs for the password key, so it has to run first. Returns 1, or 0 on failure.
int32_t doPreLogon(SSessionInfo *pSessionInfo, const LogonArgs &args) {
    PevPreLogonReq req = {};
    logonCopyField(req.username, args.creds.pUsername);
    logonCopyField(req.applVerId, kApiVersionText);
    struct timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    // The XOR is cut to 32 bits before the mask clears the top bit: a low word of 0x80000005
    // becomes 5.
    req.tokenId = static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) ^ static_cast<uint64_t>(now.tv_nsec))
            & 0x7FFFFFFFu;
    req.channelType = static_cast<uint8_t>(args.channelType);
    // Computed from tokenId and the username field, so both have to be filled before this line;
    // changing either afterwards would leave a stale sum. The other three elements keep the zeros
    // of the initialiser.
    req.checkSum[0] = handshakeCheckSum(req.tokenId, req.username, handshakeValues());
    req.minApplVerValue = PEV_API_MIN_APPL_VER_VALUE;

    PevPreLogonRsp rsp = {};
    SMsgHead head = {};
    if (!logonExchange(kPevLogonSide, pSessionInfo, args.pUri, kPreLogonStep, &req, sizeof(req), head, &rsp,
                sizeof(rsp))) {
        return 0;
    }
    if (unlikely(head.status != 0)) {
        // The version texts come off the wire and may lack a terminator, so they are closed before
        // being handed on as strings.
        logonTerminateField(rsp.applVerId);
        logonTerminateField(rsp.minVerId);
        return logonFailRejected(kPevLogonSide, pSessionInfo, args.pUri, args.creds.pUsername, head,
                {rsp.applVerId, rsp.minVerId}, nullptr);
    }

    PevApiSessionData &data = pevSessionData(pSessionInfo);
    data.sessionId = rsp.sessionId;
    // Kept apart from the session's own clientId, which takeLogonAnswer sets only once the logon
    // itself is accepted.
    data.preLogonClientId = rsp.clientId;
    pevSetLastError(0);
    return 1;
}

// Fills the request except for password, clientIp and clientMac, which doLogon adds. Expects a
// zeroed req, since fields with nothing assigned are skipped and must read as empty.
void fillLogonRequest(SSessionInfo *pSessionInfo, const LogonArgs &args, PevLogonReq &req) {
    const ApiProcessSettings &settings = pevProcessSettings();
    const PevApiAssignedClient &assigned = pevAssignedClient(pSessionInfo);

    req.encryptMethod = PEV_LOGON_ENCRYPT_METHOD;
    req.heartBtInt = args.heartBtInt;
    logonCopyField(req.username, args.creds.pUsername);
    logonCopyField(req.applVerId, kApiVersionText);
    logonCopyField(req.senderCompId, settings.senderCompId);
    logonCopyField(req.targetCompId, "PEV");
    req.clEnvId = args.clEnvId;
    req.sourceType = settings.sourceType;
    req.channelType = static_cast<uint8_t>(args.channelType);
    // An assigned driver type of 0 counts as none and is replaced by the default of 3.
    req.deviceType = assigned.driverType ? assigned.driverType : PEV_LOGON_DEFAULT_DEVICE_TYPE;
    req.protocolHints = protocolHintsToSend(pSessionInfo, args.channelType);
    req.lastInMsgSeq = pSessionInfo->lastInMsgSeq;
    req.lastOutMsgSeq = pSessionInfo->lastOutMsgSeq;

    const char *pDriverId = logonDriverId(kPevLogonSide, kDoLogon, assignedFields(assigned));
    if (pDriverId) {
        // The limit of 20 characters is tighter than the 24-byte field.
        logonCopyField(req.clientDriverId, pDriverId, 20);
    }
    // The port is sent only along with an address; without one both fields stay zero, which stands
    // for none.
    if (assigned.internatIp[0]) {
        logonCopyField(req.assignedInternatIp, assigned.internatIp, 15);
        req.assignedInternatPort = assigned.internatPort;
    }
    req.minApplVerValue = PEV_API_MIN_APPL_VER_VALUE;
    req.businessType = args.businessType;
}

// A granted business type the client cannot use is replaced by the first one the server supports.
uint8_t effectiveBusinessType(const SSessionInfo *pSessionInfo, uint8_t granted) {
    if (granted >= PEV_BUSINESS_TYPE_STOCK && granted <= PEV_BUSINESS_TYPE_CREDIT) {
        return granted;
    }
    // Tried in this order, so a server supporting only option and credit yields option. If none is
    // supported, the default is returned.
    for (uint8_t type : {PEV_BUSINESS_TYPE_STOCK, PEV_BUSINESS_TYPE_OPTION, PEV_BUSINESS_TYPE_CREDIT}) {
        if (PevApi_IsBusinessSupported(pSessionInfo, type)) {
            return type;
        }
    }
    return PEV_BUSINESS_TYPE_DEFAULT;
}

// Moves an accepted answer into the session. Called only after the status check, so a rejected
// logon does not overwrite these values.
void takeLogonAnswer(SSessionInfo *pSessionInfo, const LogonArgs &args, const PevLogonRsp &rsp) {
    PevApiSessionData &data = pevSessionData(pSessionInfo);
    pSessionInfo->heartBtInt = rsp.heartBtInt;
    pSessionInfo->remoteSetNum = rsp.setNum;
    pSessionInfo->remoteHostNum = rsp.hostNum;
    pSessionInfo->remoteIsLeader = rsp.isLeader;
    pSessionInfo->leaderHostNum = rsp.leaderHostNum;
    pSessionInfo->clEnvId = rsp.clEnvId;
    pSessionInfo->protocolHints = static_cast<uint8_t>(rsp.protocolHints);
    data.clientType = rsp.clientType;
    data.clientStatus = rsp.clientStatus;
    data.servSupportBusinessScope = static_cast<uint8_t>(rsp.servSupportBusinessScope);
    data.queryServerPort = static_cast<uint16_t>(rsp.queryServerPort);
    // Has to follow the store of servSupportBusinessScope: the fallback asks
    // PevApi_IsBusinessSupported, which is given only the session and a type.
    pSessionInfo->businessType = effectiveBusinessType(pSessionInfo, static_cast<uint8_t>(rsp.businessType));
    pSessionInfo->clientId = data.preLogonClientId;
    // The answer carries no channel type, so the requested one is recorded.
    pSessionInfo->channelType = static_cast<uint8_t>(args.channelType);

    logonCopyField(pSessionInfo->senderCompId, args.creds.pUsername);
    // A long server version is cut to the slot, as the slot's readers expect.
    if (snprintf(pSessionInfo->targetCompId, sizeof(pSessionInfo->targetCompId), "%s_%s", "PEV", rsp.applVerId) < 0) {
        pSessionInfo->targetCompId[0] = '\0';
    }
    // The directions cross over, because the server's output is the client's input. If the server
    // sent up to 40 and received up to 25, lastInMsgSeq becomes 40 and lastOutMsgSeq 25.
    pSessionInfo->lastInMsgSeq = rsp.lastOutMsgSeq;
    pSessionInfo->lastOutMsgSeq = rsp.lastInMsgSeq;
    pSessionInfo->totalInMsgCount = 1;
    pSessionInfo->totalOutMsgCount = 1;
}

// Second handshake step: builds the request, enciphers the password, exchanges messages and takes
// over the answer. The caller's passwordField is const and stays unchanged; only the copy in req
// is enciphered.
int32_t doLogon(SSessionInfo *pSessionInfo, const LogonArgs &args, const char (&passwordField)[PEV_PASSWORD_SIZE]) {
    PevLogonReq req = {};
    fillLogonRequest(pSessionInfo, args, req);

    const PevApiSessionData &data = pevSessionData(pSessionInfo);
    char key[kHandshakeKeyTextSize];
    // The key depends on the session and client ids of this connection's pre-logon, so the
    // password has to be enciphered anew for each handshake.
    handshakePasswordKey(key, data.sessionId, data.preLogonClientId, handshakeValues());
    memcpy(req.password, passwordField, sizeof(req.password));
    SDes_EncryptBytes(req.password, sizeof(req.password), key);
    // explicit_bzero rather than memset, because a compiler may drop a memset on a buffer that is
    // not read again.
    explicit_bzero(key, sizeof(key));

    if (!logonResolveLocalIpAndMac(kPevLogonSide, pSessionInfo, assignedFields(pevAssignedClient(pSessionInfo)),
                req.clientIp, req.clientMac)) {
        PEV_API_LOG_AT(kDoLogon, SLOG_LEVEL_ERROR, "Get local ip and mac failed! url[%s]", args.pUri);
        return logonFailStep(kPevLogonSide, EINVAL);
    }

    PevLogonRsp rsp = {};
    SMsgHead head = {};
    if (!logonExchange(kPevLogonSide, pSessionInfo, args.pUri, kLogonStep, &req, sizeof(req), head, &rsp,
                sizeof(rsp))) {
        return 0;
    }
    // Used only for the log lines and the rejection report; the address sent to the server is
    // req.clientIp, resolved above.
    char localIp[PEV_CLIENT_IP_SIZE] = "";
    SNet_GetLocalIp(pSessionInfo->channelInfo.socketFd, localIp, sizeof(localIp));
    // Done before the status check because both outcomes use the text: a rejection reports the
    // versions, and takeLogonAnswer formats applVerId with %s.
    logonTerminateField(rsp.applVerId);
    logonTerminateField(rsp.minVerId);
    if (unlikely(head.status != 0)) {
        return logonFailRejected(kPevLogonSide, pSessionInfo, args.pUri, args.creds.pUsername, head,
                {rsp.applVerId, rsp.minVerId}, localIp);
    }

    // Has to precede the log line below, which prints the granted values from the session rather
    // than from rsp.
    takeLogonAnswer(pSessionInfo, args, rsp);
    char timeText[kLogonTimeTextSize];
    logonNowText(timeText);
    PEV_API_LOG_AT(kDoLogon, SLOG_LEVEL_INFO,
            "@@@ Logon success! url[%s], localIp[%s], socketFd[%lld], time[%s], username[%s], sessionId[%llu], "
            "clientId[%d], clientType[%d], clientStatus[%d], clEnvId[%d], businessType[%d], channelType[%d], "
            "servSupportBusinessScope[%u], queryServerPort[%d], heartBtInt[%d], remoteSetNum[%hhu], "
            "remoteHostNum[%hhu], remoteIsLeader[%hhu], leaderHostNum[%hhu], protocolHints(I/O)[%u / %hhu], "
            "lastInMsgSeq[%llu], lastOutMsgSeq[%llu], deviceType[%d], clientIp[%s], clientMac[%s], "
            "clientDriverId[%s], targetCompId[%s], applVerId(C/S)[%s / %s], PevApi.applVerValue[%d]",
            args.pUri, localIp, static_cast<long long>(pSessionInfo->channelInfo.socketFd), timeText,
            args.creds.pUsername, static_cast<unsigned long long>(data.sessionId), pSessionInfo->clientId,
            data.clientType, data.clientStatus, pSessionInfo->clEnvId, pSessionInfo->businessType,
            pSessionInfo->channelType, static_cast<unsigned>(data.servSupportBusinessScope), data.queryServerPort,
            pSessionInfo->heartBtInt, pSessionInfo->remoteSetNum, pSessionInfo->remoteHostNum,
            pSessionInfo->remoteIsLeader, pSessionInfo->leaderHostNum, req.protocolHints, pSessionInfo->protocolHints,
            static_cast<unsigned long long>(pSessionInfo->lastInMsgSeq),
            static_cast<unsigned long long>(pSessionInfo->lastOutMsgSeq), req.deviceType, req.clientIp,
            req.clientMac, req.clientDriverId, pSessionInfo->targetCompId, kApiVersionText, rsp.applVerId,
            PEV_API_APPL_VER_VALUE);
    logonSleepMs(10);
    // Cleared last, so that an error left by an earlier call does not survive into a successful
    // result.
    pevSetLastError(0);
    return 1;
}

void resetApiArea(SSessionInfo *pSessionInfo) {
    memset(&pevSessionData(pSessionInfo), 0, PEV_API_SESSION_LOGON_BLOCK_SIZE);
    pevAssignedClient(pSessionInfo);
}

// Takes the full int32 so that the test comes before any narrowing: cut to 8 bits, 257 would turn
// into 1 before being checked.
bool isLogonChannelType(int32_t channelType) {
    return channelType >= PEV_CHANNEL_TYPE_ORDER && channelType <= PEV_CHANNEL_TYPE_QUERY;
}

// Callback of the shared routine. pArgs has to be the LogonArgs that doLogonWithConnected passed.
// The && skips the logon when the pre-logon fails.
bool runHandshake(SSessionInfo *pSessionInfo, const void *pArgs, const char (&passwordField)[PEV_PASSWORD_SIZE]) {
    const LogonArgs &args = *static_cast<const LogonArgs *>(pArgs);
    return doPreLogon(pSessionInfo, args) && doLogon(pSessionInfo, args, passwordField);
}

constexpr LogonHandshake kPevHandshake = {resetApiArea, isLogonChannelType, runHandshake};

int32_t doLogonWithConnected(SSessionInfo *pSessionInfo, SSocketChannelInfo *pConnectedChannel,
        const LogonArgs &args) {
    return logonRunHandshake(kPevLogonSide, kPevHandshake, pSessionInfo, pConnectedChannel, args.pUri, kRecvBufSize,
            args.channelType, args.creds, &args);
}

}  // namespace
}  // namespace pev

using pev::LogonArgs;

extern "C" {

// Logs on over a connection the caller already made. pParams has to point to a PevApiLogonParams,
// as the cast below cannot verify it.
int32_t PevApi_LogonWithConnected(SSessionInfo *pOutSessionInfo, SSocketChannelInfo *pConnectedChannel,
        const SAddrInfo *pAddrInfo, const SSocketOptionCfg *pSocketOptions, void *pParams) {
    (void) pSocketOptions;
    const pev::ApiLogonSide &side = pev::kPevLogonSide;
    if (unlikely(!pev::logonCheckConnectedArgs(side, __func__, pOutSessionInfo, pConnectedChannel, pAddrInfo,
                pParams))) {
        return 0;
    }

    const auto &params = *static_cast<const PevApiLogonParams *>(pParams);
    const pev::PevThreadDefaults &thread = pev::pevThreadDefaults();
    LogonArgs args = {};
    args.pUri = pAddrInfo->uri;
    // Three username and password pairs, in the order explicit, address, configured;
    // logonChooseCredentials picks from them.
    const pev::LogonCredentialSources sources = {params.pUsername, params.pPassword, pAddrInfo->username,
            pAddrInfo->password, params.pCfgUsername, params.pCfgPassword};
    if (!pev::logonChooseCredentials(side, __func__, sources, args.creds)) {
        // The session does not hold the connection yet, so the failure helper is given the
        // connected channel itself.
        return pev::logonFailUnsetUp(side, pConnectedChannel, EINVAL);
    }
    // The first non-negative value wins: explicit, then the thread's, then the configured one.
    // With -1 explicit and 3 for the thread, 3 is used; 0 counts as set.
    args.clEnvId = params.clEnvId >= 0 ? params.clEnvId : thread.clEnvId >= 0 ? thread.clEnvId : params.cfgClEnvId;
    // Same precedence, with a final default: -1, -1 and a configured 2 give 2, while three
    // negatives give PEV_BUSINESS_TYPE_DEFAULT.
    args.businessType = params.businessType >= 0 ? params.businessType
            : thread.businessType >= 0           ? thread.businessType
            : params.cfgBusinessType >= 0        ? params.cfgBusinessType
                                                 : static_cast<int8_t>(PEV_BUSINESS_TYPE_DEFAULT);
    args.channelType = params.channelType;
    args.heartBtInt = params.heartBtInt;
    return pev::doLogonWithConnected(pOutSessionInfo, pConnectedChannel, args);
}

// Connects by itself, then runs the same handshake as PevApi_LogonWithConnected. Credentials and
// clEnvId are settled before connecting, so a refused argument opens no connection. The business
// type is the default, whatever the thread's setting.
int32_t PevApi_Logon(SSessionInfo *pOutSessionInfo, int32_t channelType, const char *pUri,
        const char *pUsername, const char *pPassword, int8_t clEnvId, int32_t heartBtInt,
        const SSocketOptionCfg *pSocketOptions) {
    const pev::ApiLogonSide &side = pev::kPevLogonSide;
    if (unlikely(!pev::logonCheckUriArgs(side, __func__, pOutSessionInfo, pUri))) {
        return 0;
    }
    LogonArgs args = {};
    args.pUri = pUri;
    if (!pev::logonChooseCredentials(side, __func__, {pUsername, pPassword, nullptr, nullptr, nullptr, nullptr},
                args.creds)) {
        return pev::logonFailStep(side, EINVAL);
    }
    // A negative argument asks for the thread's default; if that is negative too, the logon is
    // refused with EINVAL.
    if (clEnvId < 0) {
        clEnvId = pev::pevThreadDefaults().clEnvId;
        if (clEnvId < 0) {
            SLOG_ERROR("Invalid clEnvId (%hhd)!", clEnvId);
            return pev::logonFailStep(side, EINVAL);
        }
    }
    args.clEnvId = clEnvId;
    args.businessType = PEV_BUSINESS_TYPE_DEFAULT;
    args.channelType = channelType;
    args.heartBtInt = heartBtInt;

    if (unlikely(!pev::logonConnectUri(side, __func__, pOutSessionInfo, pUri, pSocketOptions))) {
        return 0;
    }
    // The connected channel passed here is the session's own channelInfo, so both arguments refer
    // to overlapping storage.
    return pev::doLogonWithConnected(pOutSessionInfo, &pOutSessionInfo->channelInfo, args);
}

// The version check lies in the symbol name, which ends in the value of PEV_API_APPL_VER_VALUE: a
// program referring to it cannot link with a library that lacks this name. The result is always 1.
int32_t __PevApi_IsApiVersionMatched__1001512001(void) {
    return 1;
}

}  // extern "C"
