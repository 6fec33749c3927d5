// API functions log under mask 0.
#define SLOG_THIS_MASK 0

#include "pev_api/api_logon_common.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "log/nuv_log.h"
#include "log/nuv_log_time.hpp"
#include "net/nuv_net_addr.h"
#include "net/nuv_net_if.h"
#include "net/nuv_socket_connect.h"
#include "net/nuv_socket_io.h"
#include "net/socket_message/socket_message_helper.h"
#include "pev_api/api_channel_common.hpp"
#include "util/md5.h"
#include "util/result.hpp"

// A line of a shared step under the API's source name and the routine it runs for.
#define LOGON_LOG(side, pFunction, levelValue, ...)                                                     \
    _SLog_LogImpl((side).pSourceName, static_cast<int32_t>(strlen((side).pSourceName) + 1), __LINE__,   \
            (pFunction), SLOG_THIS_MASK, &__NUV_slogLevels[(levelValue)], __VA_ARGS__)

namespace pev {
namespace {

// Rejection codes with errno values of their own.
constexpr int32_t kErrNotLeader = 1002;
// Version rejection has no row in the errno table, because logonFailRejected handles it on a
// branch of its own that logs both sides' versions and keeps EFAULT.
constexpr int32_t kErrVersionRejected = 1005;
constexpr int32_t kErrBadUsername = 1009;
constexpr int32_t kErrWrongPassword = 1014;
constexpr int32_t kErrTooManyConnections = 1016;

// errno of a rejected step, by the server's error number; anything unlisted gives EFAULT. The
// cluster logon reads them: ESRCH moves on to the leader.
struct RejectionErrno {
    // The number as logonFailRejected builds it, status * 100 + detailStatus: status 10 with
    // detail 14 is 1014.
    int32_t errNumber;
    int32_t preLogonErrno;
    int32_t logonErrno;
};
// A wrong password is the one row where the two steps differ: EACCES on the logon, EFAULT on the
// pre-logon.
constexpr RejectionErrno kRejectionErrnos[] = {
    {kErrBadUsername, EACCES, EACCES},
    {kErrWrongPassword, EFAULT, EACCES},
    {kErrTooManyConnections, EMLINK, EMLINK},
    {kErrNotLeader, ESRCH, ESRCH},
};

int32_t rejectionErrno(int32_t errNumber, bool isLogon) {
    for (const RejectionErrno &row : kRejectionErrnos) {
        if (row.errNumber == errNumber) {
            return isLogon ? row.logonErrno : row.preLogonErrno;
        }
    }
    return EFAULT;
}

// Tells a source that was given from one that is NULL or empty. Blanks count as given here, so
// logonChooseCredentials tests for visible text separately.
bool isNonEmpty(const char *pText) {
    return pText && pText[0] != '\0';
}

// Accepts bytes from '!' to '~' only, so a space, a tab, a control character or a non-ASCII byte
// fails whether char is signed or not. The caller must rule out NULL, and an empty text passes.
bool isPrintableWord(const char *pText) {
    for (; *pText; ++pText) {
        if (*pText < '!' || *pText > '~') {
            return false;
        }
    }
    return true;
}

// Widened to long long to match the %lld in the log formats.
long long fdOf(const SSessionInfo *pSessionInfo) {
    return pSessionInfo->channelInfo.socketFd;
}

// Returns 0 or a positive errno. The timeout covers one poll, so a signal starts the wait afresh
// and a send that blocks several times may take longer in total.
int32_t waitWritable(int32_t socketFd) {
    struct pollfd pfd = {socketFd, POLLOUT, 0};
    for (;;) {
        const int rc = poll(&pfd, 1, kLogonHandshakeTimeoutMs);
        // An error or hang-up on the socket also makes poll return a positive count. It is left to
        // the next sendmsg, which fails with the actual reason.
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
    // The body size goes in the last field of the head, so it must be the exact number of bytes
    // that follow.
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
            // Steps over the entries that went out whole, then trims the one cut in the middle.
            // Were the head 8 bytes and the body 100, a write of 50 would use up the head, leave
            // done at 42 and restart the body at offset 42 with 58 bytes to go. An empty body is
            // dropped as soon as the head is out, since 0 >= 0 holds.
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
        // Stands for a write that returned 0 although bytes were left. Without it such a result
        // would loop for ever or count as success.
        int32_t err = EPIPE;
        if (n < 0) {
            err = errno;
            if (err == EINTR) {
                continue;
            }
            if (err == EAGAIN || err == EWOULDBLOCK) {
                // The socket is nonblocking after logonPrepareSession, so a full send buffer is
                // normal here and is waited out. A timeout or poll error replaces the EAGAIN and
                // becomes the reason for the failure.
                err = waitWritable(pSessionInfo->channelInfo.socketFd);
                if (err == 0) {
                    continue;
                }
            }
        }
        errno = err;
        return -err;
    }
    // Send time and message count move only once head and body are out completely; a failed or
    // partial send leaves both as they were.
    __SMsg_GetRealTime(&pSessionInfo->lastSendTime);
    pSessionInfo->totalOutMsgCount++;
    return 0;
}

// Receives the answer of one step: 0, or the receive's result with errno set to its reason.
int32_t recvHandshakeAnswer(SSessionInfo *pSessionInfo, uint8_t msgId, SMsgHead &head, void *pBody, int32_t maxSize) {
    const int32_t rc = SMsg_WaitRecvAllMessage(pSessionInfo, kLogonHandshakeTimeoutMs, &head, pBody, maxSize, msgId);
    if (rc != 0) {
        // The result may carry the reason with either sign, so errno takes its magnitude: -110 and
        // 110 both give 110. logonExchange relies on errno being set for each nonzero result.
        errno = rc > 0 ? rc : -rc;
    }
    return rc;
}

bool isUsableIpv4(uint32_t ipv4) {
    const auto firstOctet = static_cast<uint8_t>(ipv4);     // network order: first octet lowest
    return firstOctet != 0 && firstOctet != 127 && firstOctet != 255;
}

// On false, outIpv4 may still hold the parsed but refused address, so a caller must not go on
// using it without a reset.
bool parseUsableIpv4(const char *pIpStr, uint32_t &outIpv4) {
    return SNet_Ipv4StrToUint32(pIpStr, &outIpv4) && isUsableIpv4(outIpv4);
}

// The address the connected socket is bound to locally, so the IP reported is the one of the
// interface that reaches this server. As with parseUsableIpv4, a refused address may remain in
// outIpv4.
bool localUsableIpv4(const SSessionInfo *pSessionInfo, uint32_t &outIpv4) {
    return SNet_GetLocalIpUint32(pSessionInfo->channelInfo.socketFd, &outIpv4) && isUsableIpv4(outIpv4);
}

// Leaves out 0 and the broadcast address FF:FF:FF:FF:FF:FF, as well as anything wider than 48
// bits.
bool isUsableMac(uint64_t mac) {
    return mac >= 1 && mac <= 0xFFFFFFFFFFFEull;
}

// The client's IP: the channel's assigned one, the socket's local address, or the customised one.
// outIpv4 receives the number the MAC is looked up by (0 when the IP came from the assigned block).
bool resolveLocalIp(const ApiLogonSide &side, const SSessionInfo *pSessionInfo, const LogonAssignedClient &assigned,
        char (&outIp)[16], uint32_t &outIpv4, bool &isAssigned) {
    const ApiProcessSettings &settings = side.processSettings();
    const char *pFunction = side.pResolveLocalIpAndMac;
    uint32_t ipv4 = 0;
    isAssigned = false;
    // An assigned address that is set but unusable is not fatal; it is logged and the search goes
    // on with the socket's address.
    if (assigned.pClientIp[0]) {
        if (parseUsableIpv4(assigned.pClientIp, ipv4)) {
            logonCopyField(outIp, assigned.pClientIp, 15);
            LOGON_LOG(side, pFunction, SLOG_LEVEL_DEBUG, "Use session assigned client ip [%s]", outIp);
            // outIpv4 is deliberately not written on this path: the assigned address need not
            // belong to an interface of this host, so resolveLocalMac finds another one for its
            // lookup.
            isAssigned = true;
            return true;
        }
        LOGON_LOG(side, pFunction, SLOG_LEVEL_WARN,
                "Illegal session assigned client ip [%s], try local ip instead!", assigned.pClientIp);
    }
    if (localUsableIpv4(pSessionInfo, ipv4)) {
        SNet_Ipv4Uint32ToStr(ipv4, outIp, sizeof(outIp));
        LOGON_LOG(side, pFunction, SLOG_LEVEL_DEBUG, "Use local ip [%s]", outIp);
        outIpv4 = ipv4;
        return true;
    }
    LOGON_LOG(side, pFunction, SLOG_LEVEL_WARN, "Get local ip failed, try customized ip instead!");
    if (settings.customizedClientIp[0] && parseUsableIpv4(settings.customizedClientIp, ipv4)) {
        logonCopyField(outIp, settings.customizedClientIp, 15);
        LOGON_LOG(side, pFunction, SLOG_LEVEL_DEBUG, "Use customized ip [%s]", outIp);
        outIpv4 = ipv4;
        return true;
    }
    LOGON_LOG(side, pFunction, SLOG_LEVEL_WARN, "Illegal customized ip [%s]!", settings.customizedClientIp);
    return false;
}

// Tries the assigned MAC, the MAC of the interface that holds the IP, the customised MAC and last
// the first local MAC, and stops at the first usable one. The text pIp serves only the log lines;
// the lookup goes by ipv4.
bool resolveLocalMac(const ApiLogonSide &side, const SSessionInfo *pSessionInfo, const LogonAssignedClient &assigned,
        const char *pIp, uint32_t ipv4, bool isIpAssigned, char (&outMac)[20]) {
    const ApiProcessSettings &settings = side.processSettings();
    const char *pFunction = side.pResolveLocalIpAndMac;
    if (assigned.pClientMac[0]) {
        if (SNet_IsValidIdentifiedMac(assigned.pClientMac)) {
            logonCopyField(outMac, assigned.pClientMac, 19);
            LOGON_LOG(side, pFunction, SLOG_LEVEL_DEBUG, "Use session assigned client mac [%s]", outMac);
            return true;
        }
        LOGON_LOG(side, pFunction, SLOG_LEVEL_WARN,
                "Illegal session assigned client mac [%s], try mac from ip [%s] instead!", assigned.pClientMac, pIp);
    }
    // With an assigned IP, ipv4 arrives as 0 and is looked up here from the socket, then from the
    // customised address. Otherwise resolveLocalIp has already supplied the number and the short
    // circuit leaves it alone.
    if (isIpAssigned && !localUsableIpv4(pSessionInfo, ipv4)) {
        LOGON_LOG(side, pFunction, SLOG_LEVEL_DEBUG, "Get local ip failed, try customized ip instead!");
        if (!parseUsableIpv4(settings.customizedClientIp, ipv4)) {
            LOGON_LOG(side, pFunction, SLOG_LEVEL_DEBUG, "Illegal customized ip [%s]!", settings.customizedClientIp);
            ipv4 = 0;
        }
    }

    uint64_t mac = 0;
    // A lookup can succeed and still yield an all-zero MAC, as a loopback interface has, so the
    // value is checked too.
    if (SNet_GetLocalMacUin64(ipv4, &mac) && isUsableMac(mac)) {
        SNet_MacUint64ToStr(mac, outMac, sizeof(outMac));
        LOGON_LOG(side, pFunction, SLOG_LEVEL_DEBUG, "Use local mac [%s]", outMac);
        return true;
    }
    LOGON_LOG(side, pFunction, SLOG_LEVEL_WARN, "Get mac from ip [%s] failed, try customized mac instead!", pIp);
    if (SNet_IsValidIdentifiedMac(settings.customizedClientMac)) {
        logonCopyField(outMac, settings.customizedClientMac, 19);
        LOGON_LOG(side, pFunction, SLOG_LEVEL_DEBUG, "Use customized mac [%s]", outMac);
        return true;
    }
    LOGON_LOG(side, pFunction, SLOG_LEVEL_WARN,
            "Illegal customized mac [%s], try get first local mac!", settings.customizedClientMac);
    // Cleared so that nothing left by the lookup by address can pass for the first local MAC.
    mac = 0;
    if (SNet_GetFirstLocalMacUint64(&mac) && isUsableMac(mac)) {
        SNet_MacUint64ToStr(mac, outMac, sizeof(outMac));
        LOGON_LOG(side, pFunction, SLOG_LEVEL_DEBUG, "Use local mac [%s]", outMac);
        return true;
    }
    LOGON_LOG(side, pFunction, SLOG_LEVEL_WARN, "Get first local mac failed!");
    return false;
}

}  // namespace

// Returns 0, the failure value of the logon functions, so a caller can record the error and return
// in one statement. An err of 0 or below, as when a failed call left errno unset, becomes EPERM so
// that a failure never looks like success.
int32_t logonFailStep(const ApiLogonSide &side, int32_t err) noexcept {
    logonSetLastError(side, err > 0 ? err : EPERM);
    return 0;
}

// For failures before the session has taken over the socket; from then on the session is destroyed
// instead, as logonRunHandshake does. The error is recorded after the close, so the close cannot
// replace it, and err must be read from errno before the call.
int32_t logonFailUnsetUp(const ApiLogonSide &side, SSocketChannelInfo *pConnectedChannel, int32_t err) noexcept {
    SGeneralClient_CloseSocketChannel(pConnectedChannel);
    return logonFailStep(side, err);
}

void logonNowText(char (&outText)[kLogonTimeTextSize]) noexcept {
    struct timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    const log::CivilTime ct = log::toUtc8(now.tv_sec);
    // Milliseconds are cut off, not rounded: 45678901 ns prints as .045, and 999999999 ns as .999
    // without spilling into the next second.
    snprintf(outText, sizeof(outText), "%d%02d%02d-%02d:%02d:%02d.%03d", ct.year, ct.month, ct.day, ct.hour,
            ct.minute, ct.second, static_cast<int32_t>(now.tv_nsec / 1000000));
}

void logonSleepMs(int32_t ms) noexcept {
    // nanosleep refuses a nanosecond part of a full second or more, hence the split: 1500 ms
    // becomes 1 s and 500000000 ns. The time remaining is not asked for, so a signal ends the
    // pause early.
    const struct timespec pause = {ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    nanosleep(&pause, nullptr);
}

// Logs a refusal but records no error; logonCheckConnectedArgs and logonCheckUriArgs set EINVAL
// themselves, because only they know whether a socket has to be closed as well. The cast to an
// unsigned byte sends a negative protocol type such as -1 to 255, so one comparison covers both
// ends of the range.
bool logonCheckSession(const ApiLogonSide &side, const char *pFunction, const SSessionInfo *pSessionInfo) noexcept {
    if (likely(pSessionInfo &&
               static_cast<uint8_t>(pSessionInfo->channelInfo.protocolType) <= SOCKET_PROTOCOL_UDP_MCAST)) {
        return true;
    }
    LOGON_LOG(side, pFunction, SLOG_LEVEL_ERROR,
            "Invalid params! pOutSessionInfo[%p], protocolType[%hhu]", static_cast<const void *>(pSessionInfo),
            pSessionInfo ? static_cast<uint8_t>(pSessionInfo->channelInfo.protocolType) : static_cast<uint8_t>(0));
    return false;
}

// True means refused, with the error already recorded, so the caller only has to return. The
// session is left untouched: closing or resetting it here would cut a working connection.
bool logonRefuseLiveSession(const ApiLogonSide &side, const char *pFunction, const SSessionInfo *pSessionInfo) noexcept {
    if (!channelIsConnected(pSessionInfo)) {
        return false;
    }
    const SSocketChannelInfo &ch = pSessionInfo->channelInfo;
    LOGON_LOG(side, pFunction, SLOG_LEVEL_ERROR,
            "Channel has logged on, cannot duplicate logon! pOutSessionInfo[%p], channelType[%hhu], server[%s:%d], "
            "socketFd[%lld]",
            static_cast<const void *>(pSessionInfo), pSessionInfo->channelType, ch.remoteAddr, ch.remotePort,
            static_cast<long long>(pSessionInfo->socketFd));
    logonSetLastError(side, EINVAL);
    return true;
}

// On false the error is recorded and the connected socket is closed, unless it is the live
// session's own. The caller therefore has nothing to clean up and must not use the channel again.
bool logonCheckConnectedArgs(const ApiLogonSide &side, const char *pFunction, const SSessionInfo *pOutSessionInfo,
        SSocketChannelInfo *pConnectedChannel, const SAddrInfo *pAddrInfo, const void *pParams) noexcept {
    if (unlikely(!logonCheckSession(side, pFunction, pOutSessionInfo))) {
        logonFailUnsetUp(side, pConnectedChannel, EINVAL);
        return false;
    }
    // This has to come before the checks that close pConnectedChannel, because the channel may be
    // the one inside a live session and closing it would end that session.
    if (unlikely(logonRefuseLiveSession(side, pFunction, pOutSessionInfo))) {
        // The live session's own socket stays; a socket connected beside it goes, as on any refusal.
        if (pConnectedChannel != &pOutSessionInfo->channelInfo) {
            SGeneralClient_CloseSocketChannel(pConnectedChannel);
        }
        return false;
    }
    if (unlikely(!pConnectedChannel || pConnectedChannel->socketFd < 0)) {
        LOGON_LOG(side, pFunction, SLOG_LEVEL_ERROR, "Invalid params! pConnectedChannel[%p], socketFd[%lld]",
                static_cast<void *>(pConnectedChannel),
                pConnectedChannel ? static_cast<long long>(pConnectedChannel->socketFd) : -1LL);
        logonFailUnsetUp(side, pConnectedChannel, EINVAL);
        return false;
    }
    if (unlikely(!pAddrInfo || !pParams)) {
        LOGON_LOG(side, pFunction, SLOG_LEVEL_ERROR, "Invalid params! pAddrInfo[%p], pParams[%p]",
                static_cast<const void *>(pAddrInfo), pParams);
        logonFailUnsetUp(side, pConnectedChannel, EINVAL);
        return false;
    }
    // The address text is read only after pAddrInfo is known not to be NULL; later steps use it in
    // their log lines.
    if (unlikely(!logonHasVisibleText(pAddrInfo->uri))) {
        LOGON_LOG(side, pFunction, SLOG_LEVEL_ERROR, "Invalid params! pUri[%s]", pAddrInfo->uri);
        logonFailUnsetUp(side, pConnectedChannel, EINVAL);
        return false;
    }
    return true;
}

// The counterpart of logonCheckConnectedArgs for a logon that has yet to connect. There is no
// socket to close, so failures go through logonFailStep alone.
bool logonCheckUriArgs(const ApiLogonSide &side, const char *pFunction, const SSessionInfo *pOutSessionInfo,
        const char *pUri) noexcept {
    if (unlikely(!logonCheckSession(side, pFunction, pOutSessionInfo))) {
        logonFailStep(side, EINVAL);
        return false;
    }
    if (unlikely(logonRefuseLiveSession(side, pFunction, pOutSessionInfo))) {
        return false;
    }
    if (unlikely(!logonHasVisibleText(pUri))) {
        LOGON_LOG(side, pFunction, SLOG_LEVEL_ERROR, "Invalid params! pUri[%s]", pUri ? pUri : "NULL");
        logonFailStep(side, EINVAL);
        return false;
    }
    return true;
}

// On success the client context stays initialised and the socket sits in the session's own
// channelInfo, ready for the handshake. On failure neither is kept, and the cause of the failure
// is recorded.
bool logonConnectUri(const ApiLogonSide &side, const char *pFunction, SSessionInfo *pOutSessionInfo, const char *pUri,
        const SSocketOptionCfg *pSocketOptions) noexcept {
    if (unlikely(!SGeneralClient_InitializeContext())) {
        // Taken before the log call, which may change errno. The same order is kept wherever a
        // system error is reported below.
        const int32_t err = errno;
        LOGON_LOG(side, pFunction, SLOG_LEVEL_ERROR, "Init context failure! url[%s]", pUri);
        logonFailStep(side, err);
        return false;
    }
    if (unlikely(SNet_ConnectToUri3(pUri, nullptr, &pOutSessionInfo->channelInfo, pSocketOptions) < 0)) {
        const int32_t err = errno;
        LOGON_LOG(side, pFunction, SLOG_LEVEL_ERROR, "Connect to server failure! url[%s], error[%d - %s]", pUri, err,
                NuvErrno_Strerror(err));
        // Gives back the context initialised above; otherwise each failed connect would leave one
        // initialisation unmatched.
        SGeneralClient_ReleaseContext();
        logonFailStep(side, err);
        return false;
    }
    return true;
}

// Picks user name and password separately, each from the first non-empty source: the argument, the
// thread's setting, the address entry, the configuration. A pick without visible text falls back
// to the thread's value only, not to the next source. outCreds is written only on success and
// holds pointers, not copies, so the sources must outlive its use.
bool logonChooseCredentials(const ApiLogonSide &side, const char *pFunction, const LogonCredentialSources &src,
        LogonCredentials &outCreds) noexcept {
    const ApiThreadCredentials &thread = side.threadCredentials();

    const char *pUsername = isNonEmpty(src.pUsername) ? src.pUsername
            : isNonEmpty(thread.username)            ? thread.username
            : isNonEmpty(src.pAddrUsername)          ? src.pAddrUsername
                                                     : src.pCfgUsername;
    if (!logonHasVisibleText(pUsername)) {
        if (!logonHasVisibleText(thread.username)) {
            LOGON_LOG(side, pFunction, SLOG_LEVEL_ERROR, "Invalid username (%s)!", pUsername ? pUsername : "NULL");
            return false;
        }
        pUsername = thread.username;
    }

    const char *pPassword = nullptr;
    uint8_t encryptType = kLogonPasswordPlain;
    const char *pChosen = isNonEmpty(src.pPassword) ? src.pPassword
            : isNonEmpty(thread.password)          ? thread.password
            : isNonEmpty(src.pAddrPassword)        ? src.pAddrPassword
                                                   : src.pCfgPassword;
    // The comparison is of addresses, not text: it asks whether the thread's password was the one
    // picked. An equal password from another source still goes through the prefix split below.
    if (!logonHasVisibleText(pChosen) || pChosen == thread.password) {
        if (!logonHasVisibleText(thread.password)) {
            LOGON_LOG(side, pFunction, SLOG_LEVEL_ERROR, "Invalid password!");
            return false;
        }
        // The thread's password was split from its scheme when it was set.
        pPassword = thread.password;
        encryptType = thread.passwordEncryptType;
    } else {
        // The other sources may carry the encryption scheme as a prefix of the password; this call
        // separates the two and sets encryptType.
        pPassword = SGeneralClient_GetPrefixedPassword(pChosen, &encryptType);
    }

    if (!isPrintableWord(pUsername)) {
        LOGON_LOG(side, pFunction, SLOG_LEVEL_ERROR, "Invalid username (%s)!", pUsername);
        return false;
    }
    if (!pPassword || !isPrintableWord(pPassword)) {
        // The password itself is kept out of the log line, unlike the user name.
        LOGON_LOG(side, pFunction, SLOG_LEVEL_ERROR, "Invalid password, contain space or invisible characters!");
        return false;
    }
    outCreds.pUsername = pUsername;
    outCreds.pPassword = pPassword;
    outCreds.encryptType = encryptType;
    return true;
}

// A plain password is sent as its MD5 text, one that is already MD5 is copied unchanged, and other
// schemes are refused. The field is zeroed first, so no stack content goes out behind the text. A
// refusal is only logged here; logonRunHandshake records EINVAL for it.
bool logonBuildPasswordField(const ApiLogonSide &side, const LogonCredentials &creds,
        char (&outField)[kLogonPasswordFieldSize]) noexcept {
    memset(outField, 0, sizeof(outField));
    if (creds.encryptType == kLogonPasswordPlain) {
        char md5Text[SMD5_TEXT_SIZE];
        SMd5_MdString(md5Text, creds.pPassword, static_cast<int32_t>(strlen(creds.pPassword)));
        logonCopyField(outField, md5Text);
        // The digest is what the server accepts as the password, so the local copy is wiped too;
        // explicit_bzero is used because a plain memset of a dying buffer may be optimised away.
        explicit_bzero(md5Text, sizeof(md5Text));
        return true;
    }
    if (creds.encryptType == kLogonPasswordMd5) {
        logonCopyField(outField, creds.pPassword);
        return true;
    }
    LOGON_LOG(side, side.pDoLogon, SLOG_LEVEL_ERROR,
            "Invalid password encrypt type, supports only the md5 or plain! encryptType[%d]", creds.encryptType);
    return false;
}

// Ownership of the socket changes hands here. Each failure closes pConnectedChannel and records
// the error, so the caller just returns; after success the session has to be released with
// SGeneralClient_Destory.
bool logonPrepareSession(const ApiLogonSide &side, SSessionInfo *pSessionInfo, SSocketChannelInfo *pConnectedChannel,
        const char *pUri, int32_t recvBufSize) noexcept {
    const char *pFunction = side.pDoLogonWithConnected;
    if (unlikely(!pConnectedChannel || pConnectedChannel->socketFd < 0)) {
        LOGON_LOG(side, pFunction, SLOG_LEVEL_ERROR, "Invalid params! pConnectedChannel[%p], socketFd[%lld]",
                static_cast<void *>(pConnectedChannel),
                pConnectedChannel ? static_cast<long long>(pConnectedChannel->socketFd) : -1LL);
        logonFailUnsetUp(side, pConnectedChannel, EINVAL);
        return false;
    }
    if (unlikely(SIo_SetNonblock(pConnectedChannel->socketFd) < 0)) {
        const int32_t err = errno;
        LOGON_LOG(side, pFunction, SLOG_LEVEL_ERROR,
                "Set socket to nonblocking failure! socketFd[%lld], url[%s], error[%d - %s]",
                static_cast<long long>(pConnectedChannel->socketFd), pUri, err, NuvErrno_Strerror(err));
        logonFailUnsetUp(side, pConnectedChannel, err);
        return false;
    }
    if (unlikely(!SGeneralClient_InitBaseSessionData2(pSessionInfo, pConnectedChannel, recvBufSize, 0, 0))) {
        const int32_t err = errno;
        LOGON_LOG(side, pFunction, SLOG_LEVEL_ERROR, "Init session data failure! url[%s]", pUri);
        logonFailUnsetUp(side, pConnectedChannel, err);
        return false;
    }
    // The caller's extension data is cleared for a new logon unless the process settings ask to
    // keep it, for instance across a reconnect with the same session record.
    if (!side.processSettings().isRetainExtDataAble) {
        memset(pSessionInfo->extData, 0, sizeof(pSessionInfo->extData));
    }
    return true;
}

// Returns 1 with the session logged on, or 0 with the session destroyed and errno giving the
// reason. The steps between preparing and destroying must leave their reason in errno, because it
// is read once, after the password is wiped.
int32_t logonRunHandshake(const ApiLogonSide &side, const LogonHandshake &handshake, SSessionInfo *pSessionInfo,
        SSocketChannelInfo *pConnectedChannel, const char *pUri, int32_t recvBufSize, int32_t channelType,
        const LogonCredentials &creds, const void *pArgs) noexcept {
    // The socket is already closed and the error recorded at this point, and the session was not
    // set up, so it must not be destroyed as well.
    if (!logonPrepareSession(side, pSessionInfo, pConnectedChannel, pUri, recvBufSize)) {
        return 0;
    }
    handshake.resetApiArea(pSessionInfo);

    bool isDone = false;
    char passwordField[kLogonPasswordFieldSize];
    if (unlikely(!handshake.isLogonChannelType(channelType))) {
        LOGON_LOG(side, side.pDoLogonWithConnected, SLOG_LEVEL_ERROR, "Invalid channel type! channelType[%d]",
                channelType);
        logonSetLastError(side, EINVAL);
    } else if (!logonBuildPasswordField(side, creds, passwordField)) {
        logonSetLastError(side, EINVAL);
    } else {
        isDone = handshake.run(pSessionInfo, pArgs, passwordField);
    }
    // Runs on success and on failure alike, before any return, so that the password field does not
    // stay on the stack.
    explicit_bzero(passwordField, sizeof(passwordField));
    if (isDone) {
        return 1;
    }
    const int32_t err = errno;
    // Tearing the session down may change errno, so the reason saved above is put back afterwards;
    // the cluster logon decides by it whether to go on to another server.
    SGeneralClient_Destory(pSessionInfo);
    if (err > 0) {
        errno = err;
    }
    return 0;
}

// One request and its answer. The message id is used for both directions, and on failure the error
// is recorded but the session stays as it is, for logonRunHandshake to destroy.
bool logonExchange(const ApiLogonSide &side, SSessionInfo *pSessionInfo, const char *pUri, const LogonStep &step,
        const void *pReq, int32_t reqSize, SMsgHead &outHead, void *pRsp, int32_t rspMaxSize) noexcept {
    int32_t rc = sendHandshakeMessage(pSessionInfo, step.msgId, pReq, reqSize);
    // The text is switched once the send has succeeded, so it names the direction that failed.
    // Both formats must take the same arguments in the same order, since one log call serves them.
    const char *pWhat = "Send %s request failure! url[%s], socketFd[%lld], ret[%d], error[%d - %s]";
    if (rc == 0) {
        rc = recvHandshakeAnswer(pSessionInfo, step.msgId, outHead, pRsp, rspMaxSize);
        pWhat = "Recv %s response failure! url[%s], socketFd[%lld], ret[%d], error[%d - %s]";
    }
    if (likely(rc == 0)) {
        return true;
    }
    const int32_t err = errno;
    LOGON_LOG(side, step.pFunction, SLOG_LEVEL_ERROR, pWhat, step.pName, pUri, fdOf(pSessionInfo), rc, err,
            NuvErrno_Strerror(err));
    logonFailStep(side, err);
    return false;
}

// Serves both steps: a NULL pLocalIp marks the pre-logon, which has no resolved client IP yet. It
// returns 0, the failure value, and leaves the server's number in the side's last error and a
// system errno in errno.
int32_t logonFailRejected(const ApiLogonSide &side, const SSessionInfo *pSessionInfo, const char *pUri,
        const char *pUsername, const SMsgHead &head, const LogonServerVersion &server, const char *pLocalIp) noexcept {
    // Joins the two status bytes in the same form as the logged errCode: status 10 and detail 2
    // give 1002, logged as 1002, which maps to ESRCH.
    const int32_t errNumber = head.status * 100 + head.detailStatus;
    const bool isLogon = pLocalIp != nullptr;
    const char *pFunction = isLogon ? side.pDoLogon : side.pDoPreLogon;
    int32_t err = EFAULT;
    if (errNumber == kErrVersionRejected) {
        if (isLogon) {
            LOGON_LOG(side, pFunction, SLOG_LEVEL_ERROR,
                    "Api version rejected by server! url[%s], localIp[%s], socketFd[%lld], username[%s], "
                    "errCode[%02hhu%02hhu], applVerId(C/S)[%s / %s], minApplVerValue(C/S)[%d / %s]",
                    pUri, pLocalIp, fdOf(pSessionInfo), pUsername, head.status, head.detailStatus,
                    kApiVersionText, server.pApplVerId, side.minApplVerValue, server.pMinVerId);
        } else {
            LOGON_LOG(side, pFunction, SLOG_LEVEL_ERROR,
                    "Api version rejected by server! url[%s], socketFd[%lld], username[%s], "
                    "errCode[%02hhu%02hhu], applVerId(C/S)[%s / %s], minApplVerValue(C/S)[%d / %s]",
                    pUri, fdOf(pSessionInfo), pUsername, head.status, head.detailStatus,
                    kApiVersionText, server.pApplVerId, side.minApplVerValue, server.pMinVerId);
        }
    } else {
        err = rejectionErrno(errNumber, isLogon);
        const char *pErrMsg = side.errorMsg(errNumber);
        if (isLogon) {
            LOGON_LOG(side, pFunction, SLOG_LEVEL_ERROR,
                    "Logon request rejected by server! url[%s], localIp[%s], socketFd[%lld], username[%s], "
                    "errCode[%02hhu%02hhu], errMsg[%s]", pUri, pLocalIp, fdOf(pSessionInfo), pUsername,
                    head.status, head.detailStatus, pErrMsg);
            if (errNumber == kErrWrongPassword && side.isDebugSensitiveData()) {
                LOGON_LOG(side, pFunction, SLOG_LEVEL_ERROR, "Logon password error! url[%s], socketFd[%lld], username[%s]",
                        pUri, fdOf(pSessionInfo), pUsername);
            }
        } else {
            LOGON_LOG(side, pFunction, SLOG_LEVEL_ERROR,
                    "Prelogon request rejected by server! url[%s], socketFd[%lld], username[%s], "
                    "errCode[%02hhu%02hhu], errMsg[%s]", pUri, fdOf(pSessionInfo), pUsername,
                    head.status, head.detailStatus, pErrMsg);
        }
    }
    // A short pause before the caller can try again, so that a retry loop does not hit a refusing
    // server without a break.
    logonSleepMs(100);
    // The two values differ on purpose, so logonSetLastError is not used. errno is set last
    // because the log calls and the sleep before it may change it.
    side.lastError() = errNumber;
    errno = err;
    return 0;
}

bool logonResolveLocalIpAndMac(const ApiLogonSide &side, const SSessionInfo *pSessionInfo,
        const LogonAssignedClient &assigned, char (&outIp)[16], char (&outMac)[20]) noexcept {
    // Stays 0 when the IP came from the assigned block; the flag tells resolveLocalMac to find an
    // address itself. The IP is resolved first because the MAC lookup depends on it, and a failure
    // there skips the MAC.
    uint32_t ipv4 = 0;
    bool isIpAssigned = false;
    return resolveLocalIp(side, pSessionInfo, assigned, outIp, ipv4, isIpAssigned)
            && resolveLocalMac(side, pSessionInfo, assigned, outIp, ipv4, isIpAssigned, outMac);
}

// The channel's assigned id goes before the process-wide one. NULL means neither has visible text;
// only a warning is logged and no error is recorded, so the caller decides whether to go on. The
// result points into one of the two sources and is not a copy.
const char *logonDriverId(const ApiLogonSide &side, const char *pFunction, const LogonAssignedClient &assigned) noexcept {
    const char *pDriverId = logonHasVisibleText(assigned.pClientDriverId) ? assigned.pClientDriverId
                                                                          : settingsLogonDriverId(side.processSettings());
    if (logonHasVisibleText(pDriverId)) {
        return pDriverId;
    }
    LOGON_LOG(side, pFunction, SLOG_LEVEL_WARN, "The local driver id (HDD) have not been set!");
    return nullptr;
}

int32_t logonParseAddrList(const ApiLogonSide &side, const char *pUriList, SAddrInfo *pOutAddrList,
        int32_t addrListLength) noexcept {
    const int32_t ret = SGeneralClient_ParseAddrListString(pUriList, pOutAddrList, addrListLength);
    // A negative result carries the error, so -22 is recorded as 22. An empty list returns 0 and
    // clears the error, which is why logonCluster sets EINVAL for it separately.
    side.lastError() = ret < 0 ? -ret : 0;
    return ret;
}

int32_t logonCluster(const ApiLogonSide &side, const char *pFunction, LogonClusterFunc fnClusterLogon,
        SSessionInfo *pOutSessionInfo, const char *pUriList, const SSocketOptionCfg *pSocketOptions,
        SLogonWithConnectedCallback fnLogonStep, void *pParams) noexcept {
    if (unlikely(!pOutSessionInfo || !pUriList)) {
        LOGON_LOG(side, pFunction, SLOG_LEVEL_ERROR, "Invalid params! pOutSessionInfo[%p], pUriList[%s]",
                static_cast<void *>(pOutSessionInfo), pUriList ? pUriList : "NULL");
        logonSetLastError(side, EINVAL);
        return 0;
    }
    if (unlikely(logonRefuseLiveSession(side, pFunction, pOutSessionInfo))) {
        return 0;
    }
    SAddrInfo addrList[SGENERAL_CLIENT_MAX_ADDR_COUNT] = {};
    const int32_t addrCnt = logonParseAddrList(side, pUriList, addrList, SGENERAL_CLIENT_MAX_ADDR_COUNT);
    if (unlikely(addrCnt <= 0)) {
        LOGON_LOG(side, pFunction, SLOG_LEVEL_ERROR, "Invalid uri list string! ret[%d], uriList[%s]", addrCnt, pUriList);
        // An empty list is no address to log on to, not a success.
        if (addrCnt == 0) {
            logonSetLastError(side, EINVAL);
        }
        return 0;
    }

    // The record may come in with any value here, and logonCheckSession refuses a protocol type
    // out of range.
    pOutSessionInfo->channelInfo.protocolType = SOCKET_PROTOCOL_TCP;
    // Cleared so that a nonzero value after the call can only come from this attempt; the test
    // below depends on it.
    side.lastError() = 0;
    // The cluster function reports success as 0, while this one returns 1 for success and 0 for
    // failure. The address list lives on this stack frame, so it is valid only during the call.
    if (fnClusterLogon(pOutSessionInfo, addrList, addrCnt, nullptr, 0, pSocketOptions, fnLogonStep, pParams) == 0) {
        return 1;
    }
    // No logon step recorded a reason, for example because no connection came about, so the error
    // of the general client layer is passed on. A server's rejection number set by
    // logonFailRejected is kept.
    if (side.lastError() == 0) {
        side.lastError() = __SGeneralClient_threadLastError;
    }
    return 0;
}

}  // namespace pev
