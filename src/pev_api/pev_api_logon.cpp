// API functions log under mask 0.
#define SLOG_THIS_MASK 0
#define SLOG_SOURCE_NAME "pev_api"

#include "pev_api/pev_api_logon.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "log/nuv_log.h"
#include "log/nuv_log_time.hpp"
#include "pev_api/pev_api_log.hpp"
#include "net/nuv_net_addr.h"
#include "net/nuv_net_if.h"
#include "net/nuv_socket_connect.h"
#include "net/nuv_socket_io.h"
#include "net/socket_message/socket_message_helper.h"
#include "pev_api/pev_api_channel.h"
#include "pev_api/pev_api_handshake.hpp"
#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_session.hpp"
#include "pev_api/pev_api_settings.hpp"
#include "pev_api/pev_errors.h"
#include "util/char_class.hpp"
#include "util/des.h"
#include "util/md5.h"
#include "util/result.hpp"

namespace pev {
namespace {

// The handshake routines as their log lines name them.
constexpr char kDoLogonWithConnected[] = "_PevApi_DoLogonWithConnected";
constexpr char kDoPreLogon[] = "_PevApi_DoPreLogon";
constexpr char kDoLogon[] = "_PevApi_DoLogon";
constexpr char kResolveLocalIpAndMac[] = "_PevApi_ResolveLocalIpAndMac";

// Every wait of the handshake, for writability or for the answer.
constexpr int32_t kHandshakeTimeoutMs = 15000;
constexpr int32_t kRecvBufSize = SGENERAL_CLIENT_TCP_RECV_BUF_SIZE;
// The password schemes the logon can send.
constexpr uint8_t kPasswordPlain = 0;
constexpr uint8_t kPasswordMd5 = 1;
// Protocol hints of a fresh query channel, and the stored value that asks for none.
constexpr uint8_t kQueryProtocolHints = 128;
constexpr uint8_t kNoProtocolHints = 255;
// Rejection codes the logon maps to their own errno values.
constexpr int32_t kErrVersionRejected = 1005;
constexpr int32_t kErrWrongPassword = 1014;

// The handshake of one channel, once the caller's values were chosen and checked.
struct LogonArgs {
    const char *pUri;
    const char *pUsername;
    const char *pPassword;
    uint8_t encryptType;
    int8_t clEnvId;
    int32_t channelType;            // checked inside the handshake routine, so kept whole
    int8_t businessType;
    int32_t heartBtInt;
};

// errno of a rejected step, by the server's error number; anything unlisted gives EFAULT.
struct RejectionErrno {
    int32_t errNumber;
    int32_t preLogonErrno;
    int32_t logonErrno;
};
constexpr RejectionErrno kRejectionErrnos[] = {
    {1009, EACCES, EACCES},     // invalid user name
    {kErrWrongPassword, EFAULT, EACCES},
    {1016, EMLINK, EMLINK},     // too many connections
    {1002, ESRCH, ESRCH},       // the host is not the leader: the cluster logon moves on
};

int32_t rejectionErrno(int32_t errNumber, bool isLogon) {
    for (const RejectionErrno &row : kRejectionErrnos) {
        if (row.errNumber == errNumber) {
            return isLogon ? row.logonErrno : row.preLogonErrno;
        }
    }
    return EFAULT;
}

bool hasVisibleText(const char *pText) {
    return pText && !isOnlyBlanks(pText);
}

bool isNonEmpty(const char *pText) {
    return pText && pText[0] != '\0';
}

bool isPrintableWord(const char *pText) {
    for (; *pText; ++pText) {
        if (*pText < '!' || *pText > '~') {
            return false;
        }
    }
    return true;
}

// Copies at most maxChars characters (and never more than the field holds) with a NUL.
template <size_t N>
void copyField(char (&dst)[N], const char *pSrc, size_t maxChars = N - 1) {
    const size_t len = strnlen(pSrc, maxChars < N - 1 ? maxChars : N - 1);
    memcpy(dst, pSrc, len);
    dst[len] = '\0';
}

// A text of the peer's answer may lack its NUL.
template <size_t N>
void terminateField(char (&field)[N]) {
    field[N - 1] = '\0';
}

long long fdOf(const SSessionInfo *pSessionInfo) {
    return pSessionInfo->channelInfo.socketFd;
}

// Thread last error and errno of a failed step; an errno left at 0 becomes EPERM so that a
// failure never reads as success.
int32_t failStep(int32_t err) {
    pevSetLastError(err > 0 ? err : EPERM);
    return 0;
}

int32_t waitWritable(int32_t socketFd) {
    struct pollfd pfd = {socketFd, POLLOUT, 0};
    for (;;) {
        const int rc = poll(&pfd, 1, kHandshakeTimeoutMs);
        if (rc > 0) {
            return 0;
        }
        if (rc == 0) {
            return ETIMEDOUT;
        }
        if (errno != EINTR) {
            return errno;
        }
    }
}

// Writes head and body with one vectored write, repeated over partial writes: 0, or the
// negated errno (also left in errno).
int32_t sendHandshakeMessage(SSessionInfo *pSessionInfo, uint8_t msgId, const void *pBody, int32_t bodySize) {
    SMsgHead head = {0, msgId, 0, 0, bodySize};
    struct iovec iov[2] = {{&head, sizeof(head)}, {const_cast<void *>(pBody), static_cast<size_t>(bodySize)}};
    struct msghdr msg = {};
    msg.msg_iov = iov;
    msg.msg_iovlen = 2;
    size_t left = sizeof(head) + static_cast<size_t>(bodySize);

    while (left > 0) {
        // sendmsg instead of writev: a peer that has gone must not raise SIGPIPE in the caller.
        const ssize_t n = sendmsg(pSessionInfo->channelInfo.socketFd, &msg, MSG_NOSIGNAL);
        if (n > 0) {
            left -= static_cast<size_t>(n);
            size_t done = static_cast<size_t>(n);
            while (msg.msg_iovlen > 0 && done >= msg.msg_iov->iov_len) {
                done -= msg.msg_iov->iov_len;
                ++msg.msg_iov;
                --msg.msg_iovlen;
            }
            if (msg.msg_iovlen > 0) {
                msg.msg_iov->iov_base = static_cast<char *>(msg.msg_iov->iov_base) + done;
                msg.msg_iov->iov_len -= done;
            }
            continue;
        }
        int32_t err = EPIPE;
        if (n < 0) {
            err = errno;
            if (err == EINTR) {
                continue;
            }
            if (err == EAGAIN || err == EWOULDBLOCK) {
                err = waitWritable(pSessionInfo->channelInfo.socketFd);
                if (err == 0) {
                    continue;
                }
            }
        }
        errno = err;
        return -err;
    }
    __SMsg_GetRealTime(&pSessionInfo->lastSendTime);
    pSessionInfo->totalOutMsgCount++;
    return 0;
}

// Receives the answer of one step: 0, or the receive's result with errno set to its reason.
int32_t recvHandshakeAnswer(SSessionInfo *pSessionInfo, uint8_t msgId, SMsgHead &head, void *pBody, int32_t maxSize) {
    const int32_t rc = SMsg_WaitRecvAllMessage(pSessionInfo, kHandshakeTimeoutMs, &head, pBody, maxSize, msgId);
    if (rc != 0) {
        errno = rc > 0 ? rc : -rc;
    }
    return rc;
}

void formatNowUtc8(char (&buf)[64]) {
    struct timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    const log::CivilTime ct = log::toUtc8(now.tv_sec);
    snprintf(buf, sizeof(buf), "%d%02d%02d-%02d:%02d:%02d.%03d", ct.year, ct.month, ct.day, ct.hour, ct.minute,
            ct.second, static_cast<int32_t>(now.tv_nsec / 1000000));
}

void sleepMs(int32_t ms) {
    const struct timespec pause = {0, static_cast<long>(ms) * 1000000L};
    nanosleep(&pause, nullptr);
}

// The server's version texts of a rejected step, as the two answers place them.
struct ServerVersion {
    const char *pApplVerId;
    const char *pMinVerId;
};

// A step the server refused: logs it, waits a little so that a caller retrying in a loop does not
// hammer the server, and leaves the error number as last error and its errno in errno.
int32_t failRejected(const SSessionInfo *pSessionInfo, const LogonArgs &args, const SMsgHead &head,
        const ServerVersion &server, const char *pLocalIp) {
    const int32_t errNumber = PEV_ERROR_NUMBER(head.status, head.detailStatus);
    const bool isLogon = pLocalIp != nullptr;
    const char *pFunction = isLogon ? kDoLogon : kDoPreLogon;
    int32_t err = EFAULT;
    if (errNumber == kErrVersionRejected) {
        if (isLogon) {
            PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR,
                    "Api version rejected by server! url[%s], localIp[%s], socketFd[%lld], username[%s], "
                    "errCode[%02hhu%02hhu], applVerId(C/S)[%s / %s], minApplVerValue(C/S)[%d / %s]",
                    args.pUri, pLocalIp, fdOf(pSessionInfo), args.pUsername, head.status, head.detailStatus,
                    kApiVersionText, server.pApplVerId, PEV_API_MIN_APPL_VER_VALUE, server.pMinVerId);
        } else {
            PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR,
                    "Api version rejected by server! url[%s], socketFd[%lld], username[%s], "
                    "errCode[%02hhu%02hhu], applVerId(C/S)[%s / %s], minApplVerValue(C/S)[%d / %s]",
                    args.pUri, fdOf(pSessionInfo), args.pUsername, head.status, head.detailStatus,
                    kApiVersionText, server.pApplVerId, PEV_API_MIN_APPL_VER_VALUE, server.pMinVerId);
        }
    } else {
        err = rejectionErrno(errNumber, isLogon);
        const char *pErrMsg = PevApi_GetErrorMsg(errNumber);
        if (isLogon) {
            PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR,
                    "Logon request rejected by server! url[%s], localIp[%s], socketFd[%lld], username[%s], "
                    "errCode[%02hhu%02hhu], errMsg[%s]", args.pUri, pLocalIp, fdOf(pSessionInfo), args.pUsername,
                    head.status, head.detailStatus, pErrMsg);
            if (errNumber == kErrWrongPassword && pevThreadDefaults().isDebugSensitiveData) {
                PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR,
                        "Logon password error! url[%s], socketFd[%lld], username[%s]", args.pUri,
                        fdOf(pSessionInfo), args.pUsername);
            }
        } else {
            PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR,
                    "Prelogon request rejected by server! url[%s], socketFd[%lld], username[%s], "
                    "errCode[%02hhu%02hhu], errMsg[%s]", args.pUri, fdOf(pSessionInfo), args.pUsername,
                    head.status, head.detailStatus, pErrMsg);
        }
    }
    sleepMs(100);
    __PevApi_threadLastError = errNumber;
    errno = err;
    return 0;
}

bool isUsableIpv4(uint32_t ipv4) {
    const auto firstOctet = static_cast<uint8_t>(ipv4);     // network order: first octet lowest
    return firstOctet != 0 && firstOctet != 127 && firstOctet != 255;
}

bool parseUsableIpv4(const char *pIpStr, uint32_t &outIpv4) {
    return SNet_Ipv4StrToUint32(pIpStr, &outIpv4) && isUsableIpv4(outIpv4);
}

bool localUsableIpv4(const SSessionInfo *pSessionInfo, uint32_t &outIpv4) {
    return SNet_GetLocalIpUint32(pSessionInfo->channelInfo.socketFd, &outIpv4) && isUsableIpv4(outIpv4);
}

bool isUsableMac(uint64_t mac) {
    return mac >= 1 && mac <= 0xFFFFFFFFFFFEull;
}

// The client's IP: the channel's assigned one, the socket's local address, or the customised one.
// *pIpv4 receives the number the MAC is looked up by (0 when the IP came from the assigned block).
bool resolveLocalIp(const SSessionInfo *pSessionInfo, const PevApiAssignedClient &assigned,
        char (&outIp)[PEV_CLIENT_IP_SIZE], uint32_t &outIpv4, bool &isAssigned) {
    const ApiProcessSettings &settings = pevProcessSettings();
    uint32_t ipv4 = 0;
    isAssigned = false;
    if (assigned.clientIp[0]) {
        if (parseUsableIpv4(assigned.clientIp, ipv4)) {
            copyField(outIp, assigned.clientIp, 15);
            PEV_API_LOG_AT(kResolveLocalIpAndMac, SLOG_LEVEL_DEBUG, "Use session assigned client ip [%s]", outIp);
            isAssigned = true;
            return true;
        }
        PEV_API_LOG_AT(kResolveLocalIpAndMac, SLOG_LEVEL_WARN,
                "Illegal session assigned client ip [%s], try local ip instead!", assigned.clientIp);
    }
    if (localUsableIpv4(pSessionInfo, ipv4)) {
        SNet_Ipv4Uint32ToStr(ipv4, outIp, sizeof(outIp));
        PEV_API_LOG_AT(kResolveLocalIpAndMac, SLOG_LEVEL_DEBUG, "Use local ip [%s]", outIp);
        outIpv4 = ipv4;
        return true;
    }
    PEV_API_LOG_AT(kResolveLocalIpAndMac, SLOG_LEVEL_WARN, "Get local ip failed, try customized ip instead!");
    if (settings.customizedClientIp[0] && parseUsableIpv4(settings.customizedClientIp, ipv4)) {
        copyField(outIp, settings.customizedClientIp, 15);
        PEV_API_LOG_AT(kResolveLocalIpAndMac, SLOG_LEVEL_DEBUG, "Use customized ip [%s]", outIp);
        outIpv4 = ipv4;
        return true;
    }
    PEV_API_LOG_AT(kResolveLocalIpAndMac, SLOG_LEVEL_WARN, "Illegal customized ip [%s]!", settings.customizedClientIp);
    return false;
}

bool resolveLocalMac(const SSessionInfo *pSessionInfo, const PevApiAssignedClient &assigned, const char *pIp,
        uint32_t ipv4, bool isIpAssigned, char (&outMac)[PEV_CLIENT_MAC_SIZE]) {
    const ApiProcessSettings &settings = pevProcessSettings();
    if (assigned.clientMac[0]) {
        if (SNet_IsValidIdentifiedMac(assigned.clientMac)) {
            copyField(outMac, assigned.clientMac, 19);
            PEV_API_LOG_AT(kResolveLocalIpAndMac, SLOG_LEVEL_DEBUG, "Use session assigned client mac [%s]", outMac);
            return true;
        }
        PEV_API_LOG_AT(kResolveLocalIpAndMac, SLOG_LEVEL_WARN,
                "Illegal session assigned client mac [%s], try mac from ip [%s] instead!", assigned.clientMac, pIp);
    }
    if (isIpAssigned && !localUsableIpv4(pSessionInfo, ipv4)) {
        PEV_API_LOG_AT(kResolveLocalIpAndMac, SLOG_LEVEL_DEBUG, "Get local ip failed, try customized ip instead!");
        if (!parseUsableIpv4(settings.customizedClientIp, ipv4)) {
            PEV_API_LOG_AT(kResolveLocalIpAndMac, SLOG_LEVEL_DEBUG,
                    "Illegal customized ip [%s]!", settings.customizedClientIp);
            ipv4 = 0;
        }
    }

    uint64_t mac = 0;
    if (SNet_GetLocalMacUin64(ipv4, &mac) && isUsableMac(mac)) {
        SNet_MacUint64ToStr(mac, outMac, sizeof(outMac));
        PEV_API_LOG_AT(kResolveLocalIpAndMac, SLOG_LEVEL_DEBUG, "Use local mac [%s]", outMac);
        return true;
    }
    PEV_API_LOG_AT(kResolveLocalIpAndMac, SLOG_LEVEL_WARN,
            "Get mac from ip [%s] failed, try customized mac instead!", pIp);
    if (SNet_IsValidIdentifiedMac(settings.customizedClientMac)) {
        copyField(outMac, settings.customizedClientMac, 19);
        PEV_API_LOG_AT(kResolveLocalIpAndMac, SLOG_LEVEL_DEBUG, "Use customized mac [%s]", outMac);
        return true;
    }
    PEV_API_LOG_AT(kResolveLocalIpAndMac, SLOG_LEVEL_WARN,
            "Illegal customized mac [%s], try get first local mac!", settings.customizedClientMac);
    mac = 0;
    if (SNet_GetFirstLocalMacUint64(&mac) && isUsableMac(mac)) {
        SNet_MacUint64ToStr(mac, outMac, sizeof(outMac));
        PEV_API_LOG_AT(kResolveLocalIpAndMac, SLOG_LEVEL_DEBUG, "Use local mac [%s]", outMac);
        return true;
    }
    PEV_API_LOG_AT(kResolveLocalIpAndMac, SLOG_LEVEL_WARN, "Get first local mac failed!");
    return false;
}

bool resolveLocalIpAndMac(SSessionInfo *pSessionInfo, PevLogonReq &req) {
    const PevApiAssignedClient &assigned = pevAssignedClient(pSessionInfo);
    uint32_t ipv4 = 0;
    bool isIpAssigned = false;
    return resolveLocalIp(pSessionInfo, assigned, req.clientIp, ipv4, isIpAssigned)
            && resolveLocalMac(pSessionInfo, assigned, req.clientIp, ipv4, isIpAssigned, req.clientMac);
}

// The password field before enciphering: the MD5 text of a plain password, or an MD5 text as
// given. Done before the handshake starts, so that a password the logon cannot send never costs
// the server a session.
bool buildPasswordField(const LogonArgs &args, char (&outField)[PEV_PASSWORD_SIZE]) {
    memset(outField, 0, sizeof(outField));
    if (args.encryptType == kPasswordPlain) {
        char md5Text[SMD5_TEXT_SIZE];
        SMd5_MdString(md5Text, args.pPassword, static_cast<int32_t>(strlen(args.pPassword)));
        copyField(outField, md5Text);
        explicit_bzero(md5Text, sizeof(md5Text));
        return true;
    }
    if (args.encryptType == kPasswordMd5) {
        copyField(outField, args.pPassword, PEV_PASSWORD_SIZE - 1);
        return true;
    }
    PEV_API_LOG_AT(kDoLogon, SLOG_LEVEL_ERROR,
            "Invalid password encrypt type, supports only the md5 or plain! encryptType[%d]", args.encryptType);
    return false;
}

uint32_t protocolHintsToSend(const SSessionInfo *pSessionInfo, int32_t channelType) {
    if (pSessionInfo->protocolHints == kNoProtocolHints) {
        return 0;
    }
    if (pSessionInfo->protocolHints == 0) {
        return channelType == PEV_CHANNEL_TYPE_QUERY ? kQueryProtocolHints : 0;
    }
    return pSessionInfo->protocolHints;
}

// One step of the handshake as its log lines name it.
struct HandshakeStep {
    const char *pFunction;
    const char *pName;
    uint8_t msgId;
};
constexpr HandshakeStep kPreLogonStep = {kDoPreLogon, "prelogon", PEV_MSGTYPE_SESS_PRE_LOGON};
constexpr HandshakeStep kLogonStep = {kDoLogon, "logon", PEV_MSGTYPE_SESS_LOGON};

// Sends a step's request and receives its answer (at most rspSize bytes); false (logged, last
// error and errno set) when either fails. A rejection is the caller's to read in the head.
bool exchangeHandshake(SSessionInfo *pSessionInfo, const LogonArgs &args, const HandshakeStep &step,
        const void *pReq, int32_t reqSize, SMsgHead &head, void *pRsp, int32_t rspSize) {
    int32_t rc = sendHandshakeMessage(pSessionInfo, step.msgId, pReq, reqSize);
    const char *pWhat = "Send %s request failure! url[%s], socketFd[%lld], ret[%d], error[%d - %s]";
    if (rc == 0) {
        rc = recvHandshakeAnswer(pSessionInfo, step.msgId, head, pRsp, rspSize);
        pWhat = "Recv %s response failure! url[%s], socketFd[%lld], ret[%d], error[%d - %s]";
    }
    if (likely(rc == 0)) {
        return true;
    }
    const int32_t err = errno;
    PEV_API_LOG_AT(step.pFunction, SLOG_LEVEL_ERROR, pWhat, step.pName, args.pUri, fdOf(pSessionInfo), rc, err,
            NuvErrno_Strerror(err));
    failStep(err);
    return false;
}

int32_t doPreLogon(SSessionInfo *pSessionInfo, const LogonArgs &args) {
    PevPreLogonReq req = {};
    copyField(req.username, args.pUsername);
    copyField(req.applVerId, kApiVersionText);
    struct timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    req.tokenId = static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) ^ static_cast<uint64_t>(now.tv_nsec))
            & 0x7FFFFFFFu;
    req.channelType = static_cast<uint8_t>(args.channelType);
    req.checkSum[0] = handshakeCheckSum(req.tokenId, req.username, handshakeValues());
    req.minApplVerValue = PEV_API_MIN_APPL_VER_VALUE;

    PevPreLogonRsp rsp = {};
    SMsgHead head = {};
    if (!exchangeHandshake(pSessionInfo, args, kPreLogonStep, &req, sizeof(req), head, &rsp, sizeof(rsp))) {
        return 0;
    }
    if (unlikely(head.status != 0)) {
        terminateField(rsp.applVerId);
        terminateField(rsp.minVerId);
        return failRejected(pSessionInfo, args, head, {rsp.applVerId, rsp.minVerId}, nullptr);
    }

    PevApiSessionData &data = pevSessionData(pSessionInfo);
    data.sessionId = rsp.sessionId;
    data.preLogonClientId = rsp.clientId;
    pevSetLastError(0);
    return 1;
}

void fillLogonRequest(SSessionInfo *pSessionInfo, const LogonArgs &args, PevLogonReq &req) {
    const ApiProcessSettings &settings = pevProcessSettings();
    const PevApiAssignedClient &assigned = pevAssignedClient(pSessionInfo);

    req.encryptMethod = PEV_LOGON_ENCRYPT_METHOD;
    req.heartBtInt = args.heartBtInt;
    copyField(req.username, args.pUsername);
    copyField(req.applVerId, kApiVersionText);
    copyField(req.senderCompId, settings.senderCompId);
    copyField(req.targetCompId, "PEV");
    req.clEnvId = args.clEnvId;
    req.sourceType = settings.sourceType;
    req.channelType = static_cast<uint8_t>(args.channelType);
    req.deviceType = assigned.driverType ? assigned.driverType : PEV_LOGON_DEFAULT_DEVICE_TYPE;
    req.protocolHints = protocolHintsToSend(pSessionInfo, args.channelType);
    req.lastInMsgSeq = pSessionInfo->lastInMsgSeq;
    req.lastOutMsgSeq = pSessionInfo->lastOutMsgSeq;

    const char *pDriverId = hasVisibleText(assigned.clientDriverId) ? assigned.clientDriverId
                                                                     : settingsLogonDriverId(settings);
    if (hasVisibleText(pDriverId)) {
        copyField(req.clientDriverId, pDriverId, 20);
    } else {
        PEV_API_LOG_AT(kDoLogon, SLOG_LEVEL_WARN, "The local driver id (HDD) have not been set!");
    }
    if (assigned.internatIp[0]) {
        copyField(req.assignedInternatIp, assigned.internatIp, 15);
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
    for (uint8_t type : {PEV_BUSINESS_TYPE_STOCK, PEV_BUSINESS_TYPE_OPTION, PEV_BUSINESS_TYPE_CREDIT}) {
        if (PevApi_IsBusinessSupported(pSessionInfo, type)) {
            return type;
        }
    }
    return PEV_BUSINESS_TYPE_DEFAULT;
}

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
    pSessionInfo->businessType = effectiveBusinessType(pSessionInfo, static_cast<uint8_t>(rsp.businessType));
    pSessionInfo->clientId = data.preLogonClientId;
    pSessionInfo->channelType = static_cast<uint8_t>(args.channelType);

    copyField(pSessionInfo->senderCompId, args.pUsername);
    // A long server version is cut to the slot, as the slot's readers expect.
    if (snprintf(pSessionInfo->targetCompId, sizeof(pSessionInfo->targetCompId), "%s_%s", "PEV", rsp.applVerId) < 0) {
        pSessionInfo->targetCompId[0] = '\0';
    }
    pSessionInfo->lastInMsgSeq = rsp.lastOutMsgSeq;
    pSessionInfo->lastOutMsgSeq = rsp.lastInMsgSeq;
    pSessionInfo->totalInMsgCount = 1;
    pSessionInfo->totalOutMsgCount = 1;
}

int32_t doLogon(SSessionInfo *pSessionInfo, const LogonArgs &args, const char (&passwordField)[PEV_PASSWORD_SIZE]) {
    PevLogonReq req = {};
    fillLogonRequest(pSessionInfo, args, req);

    const PevApiSessionData &data = pevSessionData(pSessionInfo);
    char key[kHandshakeKeyTextSize];
    handshakePasswordKey(key, data.sessionId, data.preLogonClientId, handshakeValues());
    memcpy(req.password, passwordField, sizeof(req.password));
    SDes_EncryptBytes(req.password, sizeof(req.password), key);
    explicit_bzero(key, sizeof(key));

    if (!resolveLocalIpAndMac(pSessionInfo, req)) {
        PEV_API_LOG_AT(kDoLogon, SLOG_LEVEL_ERROR, "Get local ip and mac failed! url[%s]", args.pUri);
        return failStep(EINVAL);
    }

    PevLogonRsp rsp = {};
    SMsgHead head = {};
    if (!exchangeHandshake(pSessionInfo, args, kLogonStep, &req, sizeof(req), head, &rsp, sizeof(rsp))) {
        return 0;
    }
    char localIp[PEV_CLIENT_IP_SIZE] = "";
    SNet_GetLocalIp(pSessionInfo->channelInfo.socketFd, localIp, sizeof(localIp));
    terminateField(rsp.applVerId);
    terminateField(rsp.minVerId);
    if (unlikely(head.status != 0)) {
        return failRejected(pSessionInfo, args, head, {rsp.applVerId, rsp.minVerId}, localIp);
    }

    takeLogonAnswer(pSessionInfo, args, rsp);
    char timeText[64];
    formatNowUtc8(timeText);
    PEV_API_LOG_AT(kDoLogon, SLOG_LEVEL_INFO,
            "@@@ Logon success! url[%s], localIp[%s], socketFd[%lld], time[%s], username[%s], sessionId[%llu], "
            "clientId[%d], clientType[%d], clientStatus[%d], clEnvId[%d], businessType[%d], channelType[%d], "
            "servSupportBusinessScope[%u], queryServerPort[%d], heartBtInt[%d], remoteSetNum[%hhu], "
            "remoteHostNum[%hhu], remoteIsLeader[%hhu], leaderHostNum[%hhu], protocolHints(I/O)[%u / %hhu], "
            "lastInMsgSeq[%llu], lastOutMsgSeq[%llu], deviceType[%d], clientIp[%s], clientMac[%s], "
            "clientDriverId[%s], targetCompId[%s], applVerId(C/S)[%s / %s], PevApi.applVerValue[%d]",
            args.pUri, localIp, fdOf(pSessionInfo), timeText, args.pUsername,
            static_cast<unsigned long long>(data.sessionId), pSessionInfo->clientId, data.clientType,
            data.clientStatus, pSessionInfo->clEnvId, pSessionInfo->businessType, pSessionInfo->channelType,
            static_cast<unsigned>(data.servSupportBusinessScope), data.queryServerPort, pSessionInfo->heartBtInt,
            pSessionInfo->remoteSetNum, pSessionInfo->remoteHostNum, pSessionInfo->remoteIsLeader,
            pSessionInfo->leaderHostNum, req.protocolHints, pSessionInfo->protocolHints,
            static_cast<unsigned long long>(pSessionInfo->lastInMsgSeq),
            static_cast<unsigned long long>(pSessionInfo->lastOutMsgSeq), req.deviceType, req.clientIp,
            req.clientMac, req.clientDriverId, pSessionInfo->targetCompId, kApiVersionText, rsp.applVerId,
            PEV_API_APPL_VER_VALUE);
    sleepMs(10);
    pevSetLastError(0);
    return 1;
}

// Closes a connected socket that never became a session; last error and errno as given.
int32_t failUnsetUp(SSocketChannelInfo *pConnectedChannel, int32_t err) {
    SGeneralClient_CloseSocketChannel(pConnectedChannel);
    return failStep(err);
}

int32_t doLogonWithConnected(SSessionInfo *pSessionInfo, SSocketChannelInfo *pConnectedChannel,
        const LogonArgs &args) {
    if (unlikely(!pConnectedChannel || pConnectedChannel->socketFd < 0)) {
        PEV_API_LOG_AT(kDoLogonWithConnected, SLOG_LEVEL_ERROR,
                "Invalid params! pConnectedChannel[%p], socketFd[%lld]", static_cast<void *>(pConnectedChannel),
                pConnectedChannel ? static_cast<long long>(pConnectedChannel->socketFd) : -1LL);
        return failUnsetUp(pConnectedChannel, EINVAL);
    }
    if (unlikely(SIo_SetNonblock(pConnectedChannel->socketFd) < 0)) {
        const int32_t err = errno;
        PEV_API_LOG_AT(kDoLogonWithConnected, SLOG_LEVEL_ERROR,
                "Set socket to nonblocking failure! socketFd[%lld], url[%s], error[%d - %s]",
                static_cast<long long>(pConnectedChannel->socketFd), args.pUri, err, NuvErrno_Strerror(err));
        return failUnsetUp(pConnectedChannel, err);
    }
    if (unlikely(!SGeneralClient_InitBaseSessionData2(pSessionInfo, pConnectedChannel, kRecvBufSize, 0, 0))) {
        const int32_t err = errno;
        PEV_API_LOG_AT(kDoLogonWithConnected, SLOG_LEVEL_ERROR, "Init session data failure! url[%s]", args.pUri);
        return failUnsetUp(pConnectedChannel, err);
    }

    memset(&pevSessionData(pSessionInfo), 0, PEV_API_SESSION_LOGON_BLOCK_SIZE);
    pevAssignedClient(pSessionInfo);
    if (!PevApi_IsRetainExtDataAble()) {
        memset(pSessionInfo->extData, 0, sizeof(pSessionInfo->extData));
    }

    int32_t isDone = 0;
    char passwordField[PEV_PASSWORD_SIZE];
    if (unlikely(args.channelType < PEV_CHANNEL_TYPE_ORDER || args.channelType > PEV_CHANNEL_TYPE_QUERY)) {
        PEV_API_LOG_AT(kDoLogonWithConnected, SLOG_LEVEL_ERROR,
                "Invalid channel type! channelType[%d]", args.channelType);
        pevSetLastError(EINVAL);
    } else if (!buildPasswordField(args, passwordField)) {
        pevSetLastError(EINVAL);
    } else {
        isDone = doPreLogon(pSessionInfo, args) && doLogon(pSessionInfo, args, passwordField);
    }
    explicit_bzero(passwordField, sizeof(passwordField));
    if (isDone) {
        return 1;
    }
    const int32_t err = errno;
    SGeneralClient_Destory(pSessionInfo);
    if (err > 0) {
        errno = err;
    }
    return 0;
}

// Where a logon may find its user name and password besides the thread's defaults.
struct CredentialSources {
    const char *pUsername;          // explicit
    const char *pPassword;
    const char *pAddrUsername;      // the address entry's (cluster logon only)
    const char *pAddrPassword;
    const char *pCfgUsername;       // the channel's configured ones (cluster logon only)
    const char *pCfgPassword;
};

// Picks and checks the user name and password; false (logged) for unusable ones.
bool chooseCredentials(const char *pFunction, const CredentialSources &src, LogonArgs &args) {
    const ApiThreadCredentials &thread = pevThreadDefaults().credentials;

    const char *pUsername = isNonEmpty(src.pUsername) ? src.pUsername
            : isNonEmpty(thread.username)            ? thread.username
            : isNonEmpty(src.pAddrUsername)          ? src.pAddrUsername
                                                     : src.pCfgUsername;
    if (!hasVisibleText(pUsername)) {
        if (!hasVisibleText(thread.username)) {
            PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Invalid username (%s)!", pUsername ? pUsername : "NULL");
            return false;
        }
        pUsername = thread.username;
    }

    const char *pPassword = nullptr;
    uint8_t encryptType = kPasswordPlain;
    const char *pChosen = isNonEmpty(src.pPassword) ? src.pPassword
            : isNonEmpty(thread.password)          ? thread.password
            : isNonEmpty(src.pAddrPassword)        ? src.pAddrPassword
                                                   : src.pCfgPassword;
    if (!hasVisibleText(pChosen) || pChosen == thread.password) {
        if (!hasVisibleText(thread.password)) {
            PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Invalid password!");
            return false;
        }
        // The thread's password was split when it was set.
        pPassword = thread.password;
        encryptType = thread.passwordEncryptType;
    } else {
        pPassword = SGeneralClient_GetPrefixedPassword(pChosen, &encryptType);
    }

    if (!isPrintableWord(pUsername)) {
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Invalid username (%s)!", pUsername);
        return false;
    }
    if (!pPassword || !isPrintableWord(pPassword)) {
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Invalid password, contain space or invisible characters!");
        return false;
    }
    args.pUsername = pUsername;
    args.pPassword = pPassword;
    args.encryptType = encryptType;
    return true;
}

bool isUsableSession(const SSessionInfo *pSessionInfo) {
    return pSessionInfo && static_cast<uint8_t>(pSessionInfo->channelInfo.protocolType) <= SOCKET_PROTOCOL_UDP_MCAST;
}

void logInvalidSession(const char *pFunction, const SSessionInfo *pSessionInfo) {
    PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR,
            "Invalid params! pOutSessionInfo[%p], protocolType[%hhu]", static_cast<const void *>(pSessionInfo),
            pSessionInfo ? static_cast<uint8_t>(pSessionInfo->channelInfo.protocolType) : static_cast<uint8_t>(0));
}

}  // namespace
}  // namespace pev

using pev::LogonArgs;

extern "C" {

int32_t PevApi_LogonWithConnected(SSessionInfo *pOutSessionInfo, SSocketChannelInfo *pConnectedChannel,
        const SAddrInfo *pAddrInfo, const SSocketOptionCfg *pSocketOptions, void *pParams) {
    (void) pSocketOptions;
    if (unlikely(!pev::isUsableSession(pOutSessionInfo))) {
        pev::logInvalidSession(__func__, pOutSessionInfo);
        return pev::failUnsetUp(pConnectedChannel, EINVAL);
    }
    if (unlikely(pev::refuseLiveSession(__func__, pOutSessionInfo))) {
        // The live session's own socket stays; a socket connected beside it goes, as on any refusal.
        if (pConnectedChannel != &pOutSessionInfo->channelInfo) {
            SGeneralClient_CloseSocketChannel(pConnectedChannel);
        }
        return 0;
    }
    if (unlikely(!pConnectedChannel || pConnectedChannel->socketFd < 0)) {
        SLOG_ERROR("Invalid params! pConnectedChannel[%p], socketFd[%lld]", static_cast<void *>(pConnectedChannel),
                pConnectedChannel ? static_cast<long long>(pConnectedChannel->socketFd) : -1LL);
        return pev::failUnsetUp(pConnectedChannel, EINVAL);
    }
    if (unlikely(!pAddrInfo || !pParams)) {
        SLOG_ERROR("Invalid params! pAddrInfo[%p], pParams[%p]", static_cast<const void *>(pAddrInfo), pParams);
        return pev::failUnsetUp(pConnectedChannel, EINVAL);
    }
    if (unlikely(!pev::hasVisibleText(pAddrInfo->uri))) {
        SLOG_ERROR("Invalid params! pUri[%s]", pAddrInfo->uri);
        return pev::failUnsetUp(pConnectedChannel, EINVAL);
    }

    const auto &params = *static_cast<const PevApiLogonParams *>(pParams);
    const pev::PevThreadDefaults &thread = pev::pevThreadDefaults();
    LogonArgs args = {};
    args.pUri = pAddrInfo->uri;
    const pev::CredentialSources sources = {params.pUsername, params.pPassword, pAddrInfo->username,
            pAddrInfo->password, params.pCfgUsername, params.pCfgPassword};
    if (!pev::chooseCredentials(__func__, sources, args)) {
        return pev::failUnsetUp(pConnectedChannel, EINVAL);
    }
    args.clEnvId = params.clEnvId >= 0 ? params.clEnvId : thread.clEnvId >= 0 ? thread.clEnvId : params.cfgClEnvId;
    args.businessType = params.businessType >= 0 ? params.businessType
            : thread.businessType >= 0           ? thread.businessType
            : params.cfgBusinessType >= 0        ? params.cfgBusinessType
                                                 : static_cast<int8_t>(PEV_BUSINESS_TYPE_DEFAULT);
    args.channelType = params.channelType;
    args.heartBtInt = params.heartBtInt;
    return pev::doLogonWithConnected(pOutSessionInfo, pConnectedChannel, args);
}

int32_t PevApi_Logon(SSessionInfo *pOutSessionInfo, int32_t channelType, const char *pUri,
        const char *pUsername, const char *pPassword, int8_t clEnvId, int32_t heartBtInt,
        const SSocketOptionCfg *pSocketOptions) {
    if (unlikely(!pev::isUsableSession(pOutSessionInfo))) {
        pev::logInvalidSession(__func__, pOutSessionInfo);
        return pev::failStep(EINVAL);
    }
    if (unlikely(pev::refuseLiveSession(__func__, pOutSessionInfo))) {
        return 0;
    }
    if (unlikely(!pev::hasVisibleText(pUri))) {
        SLOG_ERROR("Invalid params! pUri[%s]", pUri ? pUri : "NULL");
        return pev::failStep(EINVAL);
    }
    LogonArgs args = {};
    args.pUri = pUri;
    if (!pev::chooseCredentials(__func__, {pUsername, pPassword, nullptr, nullptr, nullptr, nullptr}, args)) {
        return pev::failStep(EINVAL);
    }
    if (clEnvId < 0) {
        clEnvId = pev::pevThreadDefaults().clEnvId;
        if (clEnvId < 0) {
            SLOG_ERROR("Invalid clEnvId (%hhd)!", clEnvId);
            return pev::failStep(EINVAL);
        }
    }
    args.clEnvId = clEnvId;
    args.businessType = PEV_BUSINESS_TYPE_DEFAULT;
    args.channelType = channelType;
    args.heartBtInt = heartBtInt;

    if (unlikely(!SGeneralClient_InitializeContext())) {
        const int32_t err = errno;
        SLOG_ERROR("Init context failure! url[%s]", pUri);
        return pev::failStep(err);
    }
    if (unlikely(SNet_ConnectToUri3(pUri, nullptr, &pOutSessionInfo->channelInfo, pSocketOptions) < 0)) {
        const int32_t err = errno;
        SLOG_ERROR("Connect to server failure! url[%s], error[%d - %s]", pUri, err, NuvErrno_Strerror(err));
        SGeneralClient_ReleaseContext();
        return pev::failStep(err);
    }
    return pev::doLogonWithConnected(pOutSessionInfo, &pOutSessionInfo->channelInfo, args);
}

int32_t __PevApi_IsApiVersionMatched__1001512001(void) {
    return 1;
}

}  // extern "C"
