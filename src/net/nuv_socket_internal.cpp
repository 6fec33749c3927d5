/*
 * Supplies the steps that socket open functions share: default options, text trimming, address
 * parsing, option setting, the optional local bind and the channel record. A record goes through
 * channelPrepare first and channelOpen after success, because the first clears it and the second
 * sets only the fields of an open socket. Several helpers leave the cause of a failure in errno,
 * so callers should read it before making other calls.
 */
#include "net/nuv_socket_internal.hpp"
#include "util/nuv_errno.h"
#include "util/string_convert.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "net/nuv_net_addr.h"
#include "net/nuv_socket_io.h"
#include "util/result.hpp"

namespace pev::net {

// Buffer sizes are in KiB: 1024 becomes 1048576 bytes in bufferBytes. The connect timeout is in
// milliseconds, so 10000 is ten seconds. Designated initializers must keep the order of the
// struct's fields.
const SSocketOptionCfg _defaultSockOpts = {
    .soRcvbuf = 1024,
    .soSndbuf = 1024,
    .tcpNodelay = 1,
    .quickAck = 0,
    .mcastTtlNum = 0,
    .mcastLoopbackDisabled = 0,
    .soBacklog = 128,
    .connTimeoutMs = 10000,
    .keepIdle = 300,
    .keepIntvl = 30,
    .keepalive = 1,
    .keepCnt = 9,
    .__filler = {},
    .localSendingPort = 0,
    .localSendingIp = "",
    .mcastInterfaceIp = "",
};

// The result is either a literal or the environment's own text, so it must not be freed. A value
// with any non-blank character is returned untrimmed.
const char *homeDirectory() {
    const char *pHome = getenv("APP_HOME");
    if (!pHome) {
        return ".";
    }
    for (const char *p = pHome; *p; ++p) {
        if (!isBlank(*p)) {
            return pHome;
        }
    }
    return ".";
}

const char *errnoText(int32_t err) {
    return NuvErrno_Strerror(err);
}

int64_t nowSeconds() {
    return static_cast<int64_t>(time(nullptr));
}

size_t copyTrimmed(char *pDst, size_t dstSize, const char *pSrc) {
    // Without this check dstSize - 1 would wrap around to a huge length.
    if (dstSize == 0) {
        return 0;
    }
    while (isBlank(*pSrc)) {
        ++pSrc;
    }
    // With dstSize 5, "ab  cd" is first cut to "ab  " and then trimmed to "ab", so the result is
    // 2.
    size_t len = strnlen(pSrc, dstSize - 1);
    while (len > 0 && isBlank(pSrc[len - 1])) {
        --len;
    }
    memcpy(pDst, pSrc, len);
    pDst[len] = '\0';
    return len;
}

// A result of dstSize or more means that copyTrimmed would cut the text.
size_t trimmedLength(const char *pSrc) {
    while (isBlank(*pSrc)) {
        ++pSrc;
    }
    size_t len = strlen(pSrc);
    while (len > 0 && isBlank(pSrc[len - 1])) {
        --len;
    }
    return len;
}

bool resolveArgsValid(const LogSite &site, struct sockaddr_storage *pOutSocketAddr, const char *pAddressStr) {
    if (unlikely(!pOutSocketAddr || !pAddressStr || !*pAddressStr)) {
        PEV_NET_LOG_AT(site, SLOG_LEVEL_ERROR, "Invalid params! pOutSocketAddr[%p], pAddressStr[%s]",
                static_cast<void *>(pOutSocketAddr), pAddressStr ? pAddressStr : "NULL");
        errno = EINVAL;
        return false;
    }
    memset(pOutSocketAddr, 0, sizeof(*pOutSocketAddr));
    return true;
}

int32_t parseHostPort(const LogSite &site, const char *pLabel, const char *pAddressStr, char (&host)[kAddrTextSize],
        int32_t *pPort) {
    char address[kAddrTextSize];
    copyTrimmed(address, sizeof(address), pAddressStr);
    const char *pColon = strrchr(address, ':');
    if (!pColon) {
        PEV_NET_LOG_AT(site, SLOG_LEVEL_ERROR, "Invalid %s addr, Can not found the port! pAddressStr[%s]", pLabel,
                address);
        return pev::fail(EINVAL);
    }
    // A 16-bit port field would silently keep only the low bits of a larger number.
    if (SStr_Strtoi(pColon + 1, pPort) != 0 || *pPort <= 0 || *pPort > kMaxPort) {
        PEV_NET_LOG_AT(site, SLOG_LEVEL_ERROR, "Invalid %s addr, Incorrect port! pAddressStr[%s], pPortStr[%s]",
                pLabel, address, pColon + 1);
        return pev::fail(EINVAL);
    }
    // The address has at most 127 characters including the colon, so the host and its NUL fit.
    size_t hostLen = static_cast<size_t>(pColon - address);
    memcpy(host, address, hostLen);
    host[hostLen] = '\0';
    return 0;
}

int32_t bufferBytes(int32_t kib) {
    constexpr int32_t kDefaultBytes = 1048576;
    if (kib == 0) {
        return kDefaultBytes;
    }
    // The limit is 2097151 KiB, which gives 2147482624 bytes; 2097152 KiB would overflow and
    // yields INT32_MAX.
    return kib > INT32_MAX / 1024 ? INT32_MAX : kib * 1024;
}

void closeKeepErrno(int32_t socketFd) {
    int savedErrno = errno;
    SIo_CloseSocket(socketFd);
    errno = savedErrno;
}

// Meaningful only for an AF_INET address, as the bytes are read as a sockaddr_in.
SSocketAddrInfo distill(const struct sockaddr *pSocketAddr) {
    SSocketAddrInfo info;
    SNet_DistillSocketAddr(&info, reinterpret_cast<const struct sockaddr_in *>(pSocketAddr));
    return info;
}

void channelPrepare(SSocketChannelInfo *pChannel, int8_t protocolType, int32_t port, uint32_t ip,
        const char *pAddrText) {
    if (!pChannel) {
        return;
    }
    memset(pChannel, 0, sizeof(*pChannel));
    // Zero is a valid descriptor, so the cleared record needs an explicit -1.
    pChannel->socketFd = -1;
    pChannel->protocolType = protocolType;
    pChannel->remotePort = port;
    pChannel->remoteIp = ip;
    // At most size - 1 characters are copied, so the cleared array keeps its terminator.
    size_t len = strnlen(pAddrText, sizeof(pChannel->remoteAddr) - 1);
    memcpy(pChannel->remoteAddr, pAddrText, len);
}

void channelOpen(SSocketChannelInfo *pChannel, int32_t socketFd) {
    if (!pChannel) {
        return;
    }
    pChannel->connectStartTime = nowSeconds();
    pChannel->socketFd = socketFd;
    pChannel->isTryConnecting = 0;
}

// errno is read here rather than saved by set(), so call this straight after the option sequence.
bool SockOptSetter::okOrLog(const LogSite &site) const {
    if (ok()) {
        return true;
    }
    PEV_NET_LOG_AT(site, SLOG_LEVEL_ERROR, "setsockopt(%s) failure! optionValue[%d], error[%d]", pFailedName_,
            failedValue_, errno);
    return false;
}

void SockOptSetter::set(const char *pName, int level, int option, int value) {
    if (!ok()) {
        return;
    }
    if (setsockopt(socketFd_, level, option, &value, sizeof(value)) != 0) {
        pFailedName_ = pName;
        failedValue_ = value;
    }
}

LocalBind bindLocalSending(int32_t socketFd, const SSocketOptionCfg &opts, uint32_t defaultIp,
        char (&ipText)[kOptionIpTextSize]) {
    // Done before any return, so the caller can print ipText whatever the outcome.
    bool hasIp = optionText(ipText, opts.localSendingIp);
    if (!hasIp && opts.localSendingPort <= 0) {
        return LocalBind::kSkipped;
    }
    // The 16-bit cast below would turn 65536 into 0, a port chosen by the system.
    if (opts.localSendingPort > kMaxPort) {
        errno = EINVAL;
        return LocalBind::kBadPort;
    }
    struct sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(opts.localSendingPort > 0 ? opts.localSendingPort : 0));
    local.sin_addr.s_addr = defaultIp;
    if (hasIp && inet_pton(AF_INET, ipText, &local.sin_addr) != 1) {
        errno = EINVAL;
        return LocalBind::kBadIp;
    }
    // SO_REUSEADDR only helps when set before bind; it lets a fixed sending port be bound again
    // while an old TCP connection is in TIME_WAIT.
    int one = 1;
    if (setsockopt(socketFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) != 0) {
        return LocalBind::kReuseFailed;
    }
    if (bind(socketFd, reinterpret_cast<const struct sockaddr *>(&local), sizeof(local)) != 0) {
        return LocalBind::kBindFailed;
    }
    return LocalBind::kBound;
}

}  // namespace pev::net
