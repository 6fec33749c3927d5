/*
 * Opens TCP listeners and outgoing connections over IPv4 and turns host:port text into socket
 * addresses. The shorter listener and connect forms build an address and end in the form numbered
 * 3, which also fills a channel record when given one. Blocking and try-mode connects share one
 * routine: the socket is made non-blocking, the connect is started and SIo_WaitConnectComplete
 * bounds the wait. In try mode an unfinished attempt stays in the caller's channel record, the
 * only state carried between calls, and SNet_TryConnectToTcpContinue is called with that record
 * until it no longer returns 11.
 */
#include "net/nuv_tcp_connect.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "log/nuv_log.h"
#include "net/nuv_net_addr.h"
#include "net/nuv_socket_internal.hpp"
#include "net/nuv_socket_io.h"
#include "util/result.hpp"

namespace {

using namespace pev::net;

constexpr int32_t kDefaultConnTimeoutMs = 10000;
constexpr int32_t kMaxConnTimeoutMs = 60000;
constexpr int32_t kDefaultConnTimeoutSecs = 10;
constexpr int32_t kMaxConnTimeoutSecs = 60;
// EAGAIN is 11 on Linux; being positive, it cannot be mistaken for 0 (connected) or for a negative
// errno (failed).
constexpr int32_t kPending = EAGAIN;

enum class ConnectMode { kBlocking, kTry };

// The resolver's code; on success the first IPv4 result is in the output.
int resolveHost(struct sockaddr_storage *pOut, const char *pHost, bool passive) {
    // With AF_INET only IPv4 results come back, which the callers' sockaddr_in casts rely on.
    struct addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = passive ? AI_PASSIVE : 0;
    struct addrinfo *pResult = nullptr;
    int ret = getaddrinfo(pHost, nullptr, &hints, &pResult);
    if (ret == 0) {
        // No service was given to getaddrinfo, so the port in the copied address is 0 until the
        // caller writes it. The result list has to be freed here, once the first entry is copied.
        memcpy(pOut, pResult->ai_addr, std::min<size_t>(pResult->ai_addrlen, sizeof(*pOut)));
        freeaddrinfo(pResult);
    }
    return ret;
}

bool isAnyHost(const char *pHost) {
    return *pHost == '\0' || strcmp(pHost, "*") == 0;
}

int _SNet_ResolveTcpBindAddr(struct sockaddr_storage *pOut, const char *pHost) {
    if (isAnyHost(pHost)) {
        auto *pIn = reinterpret_cast<struct sockaddr_in *>(pOut);
        pIn->sin_family = AF_INET;
        pIn->sin_addr.s_addr = htonl(INADDR_ANY);
        return 0;
    }
    int ret = resolveHost(pOut, pHost, true);
    if (ret != 0) {
        SLOG_ERROR("getaddrinfo() failure! pAddrStr[%s], ret[%d:%s]", pHost, ret, gai_strerror(ret));
    }
    return ret;
}

int _SNet_ResolveTcpPeerAddr(struct sockaddr_storage *pOut, const char *pHost) {
    // A peer needs a concrete address, so an empty host or * becomes loopback here, where a bind
    // would take every local address.
    int ret = resolveHost(pOut, isAnyHost(pHost) ? "127.0.0.1" : pHost, false);
    if (ret != 0) {
        SLOG_ERROR("getaddrinfo() failure! pAddrStr[%s], ret[%d:%s]", pHost, ret, gai_strerror(ret));
    }
    return ret;
}

// Buffers, no-delay and keep-alive: the part of the option sequence that listeners and
// connects share.
void applyTcpOptions(SockOptSetter &setter, const SSocketOptionCfg &opts) {
    // Buffer sizes have to be in place before connect or listen, because TCP settles its window
    // scaling in the handshake. Results are not looked at here; both callers ask setter.okOrLog
    // right after this function.
    setter.setBuffer("SO_RCVBUF", SO_RCVBUF, opts.soRcvbuf);
    setter.setBuffer("SO_SNDBUF", SO_SNDBUF, opts.soSndbuf);
    if (opts.tcpNodelay > 0) {
        setter.set("TCP_NODELAY", IPPROTO_TCP, TCP_NODELAY, 1);
    }
    // The three timings matter only with SO_KEEPALIVE on. With the default 300/30/9 a silent peer
    // is dropped after about 300 + 9 * 30 = 570 seconds.
    if (opts.keepalive > 0) {
        setter.set("SO_KEEPALIVE", SOL_SOCKET, SO_KEEPALIVE, 1);
        setter.set("TCP_KEEPIDLE", IPPROTO_TCP, TCP_KEEPIDLE, opts.keepIdle);
        setter.set("TCP_KEEPINTVL", IPPROTO_TCP, TCP_KEEPINTVL, opts.keepIntvl);
        setter.set("TCP_KEEPCNT", IPPROTO_TCP, TCP_KEEPCNT, opts.keepCnt);
    }
}

int32_t connectWaitMs(const SSocketOptionCfg &opts) {
    // 0 gives 10000, 2500 stays 2500, and 65535, the largest value the field holds, is cut to
    // 60000.
    return opts.connTimeoutMs == 0 ? kDefaultConnTimeoutMs : std::min<int32_t>(opts.connTimeoutMs, kMaxConnTimeoutMs);
}

int32_t connectTimeoutSecs(const SSocketOptionCfg &opts) {
    if (opts.connTimeoutMs == 0) {
        return kDefaultConnTimeoutSecs;
    }
    // Rounded up, so that a short time-out does not become 0 seconds: 1500 gives (1500 + 999) /
    // 1000 = 2, and 1 gives 1. 65535 would give 66 and is cut to 60.
    return std::min<int32_t>((opts.connTimeoutMs + 999) / 1000, kMaxConnTimeoutSecs);
}

bool isPortInRange(int32_t port, int32_t lowest) {
    return port >= lowest && port <= kMaxPort;
}

// Logs why the local bind of a connecting socket failed; false when it did.
bool bindLocalForClient(int32_t fd, const SSocketOptionCfg &opts, const SSocketAddrInfo &peer) {
    char localIp[kOptionIpTextSize];
    // kSkipped and kBound both let the connect go on. After a false result the caller closes the
    // socket and, in try mode, builds its result from errno, so the failure branches must leave
    // errno set.
    switch (bindLocalSending(fd, opts, htonl(INADDR_ANY), localIp)) {
    case LocalBind::kSkipped:
        return true;
    case LocalBind::kBound:
        SLOG_INFO("Set local interface success (for client)! (remoteIp['%s'], remotePort[%d], localSendingIp['%s'], "
                "localSendingPort[%d])", peer.ipText, peer.port, localIp, opts.localSendingPort);
        return true;
    case LocalBind::kBadPort:
        SLOG_ERROR("Incorrect port! localSendingPort[%d], remoteIp['%s']", opts.localSendingPort, peer.ipText);
        return false;
    case LocalBind::kBadIp:
        SLOG_ERROR("inet_pton() local interface failure! localSendingIp['%s'], remoteIp['%s'], ret[%d], error[%d]",
                localIp, peer.ipText, 0, errno);
        return false;
    case LocalBind::kReuseFailed:
        SLOG_ERROR("setsockopt(SO_REUSEADDR) failure! optionValue[%d], error[%d]", 1, errno);
        return false;
    case LocalBind::kBindFailed:
        SLOG_ERROR("bind() local interface failure! localSendingIp['%s'], localSendingPort[%d], remoteIp['%s'], "
                "error[%d - %d:%s]", localIp, opts.localSendingPort, peer.ipText, -1, errno, errnoText(errno));
        return false;
    }
    return false;
}

// The connect of every TCP open: the socket (blocking mode) or 0 (try mode) when connected,
// 11 with the record pending (try mode only), else -1 (blocking) or minus errno (try).
int32_t _SNet_ConnectToTcp(const struct sockaddr *pSocketAddr, SSocketChannelInfo *pOutChannelInfo,
        const SSocketOptionCfg *pSocketOpts, ConnectMode mode) {
    const bool blocking = mode == ConnectMode::kBlocking;
    // Checked before channelPrepare, so a refused address leaves the record as it was.
    if (unlikely(!isIpv4Addr(pSocketAddr))) {
        SLOG_ERROR("Invalid params! pSocketAddr[%p], family[%d]", static_cast<const void *>(pSocketAddr),
                pSocketAddr ? pSocketAddr->sa_family : -1);
        errno = EINVAL;
        return blocking ? -1 : -EINVAL;
    }
    const SSocketOptionCfg &opts = optionsOrDefaults(pSocketOpts);
    const SSocketAddrInfo peer = distill(pSocketAddr);
    channelPrepare(pOutChannelInfo, SOCKET_PROTOCOL_TCP, peer.port, peer.ip, peer.ipText);

    int32_t fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        SLOG_ERROR("socket failure! error[%d - %d:%s]", fd, errno, errnoText(errno));
        return blocking ? -1 : minusErrno();
    }

    // Common exit once the socket exists. Closing must not change errno, because try mode computes
    // its result from it afterwards. The record's socketFd is written only when the connect
    // succeeds or stays pending, so it needs no reset.
    auto failed = [&]() {
        if (pOutChannelInfo) {
            pOutChannelInfo->isTryConnecting = 0;
        }
        closeKeepErrno(fd);
        return blocking ? -1 : minusErrno();
    };

    // The local address has to be bound before connect, which would otherwise pick one itself.
    if (!bindLocalForClient(fd, opts, peer)) {
        return failed();
    }
    SockOptSetter setter(fd);
    applyTcpOptions(setter, opts);
    if (!setter.okOrLog(PEV_NET_LOG_SITE)) {
        return failed();
    }
    // Blocking mode needs this too: on a blocking socket connect itself would wait, and the
    // configured time-out could not bound it.
    if (SIo_SetNonblock(fd) != 0) {
        SLOG_ERROR("SIo_SetNonblock failure! error[%d]", errno);
        return failed();
    }

    int ret = connect(fd, pSocketAddr, sizeof(struct sockaddr_in));
    // EINPROGRESS is the normal answer of a non-blocking connect that goes on in the background. A
    // result of 0 means it finished at once, and the wait below is skipped.
    if (ret != 0 && errno != EINPROGRESS && errno != EAGAIN) {
        SLOG_ERROR("connect() failure! remoteIp[%s], remotePort[%d], error[%d - %d:%s]", peer.ipText, peer.port, ret,
                errno, errnoText(errno));
        return failed();
    }
    if (ret != 0) {
        if (pOutChannelInfo) {
            pOutChannelInfo->connectStartTime = nowSeconds();
        }
        int32_t waitMs = blocking ? connectWaitMs(opts) : 0;
        int32_t waited = SIo_WaitConnectComplete(fd, waitMs);
        // Here the socket is neither closed nor made blocking again: the record now owns it. The
        // pointer needs no check, because SNet_TryConnectToTcp, the only caller in try mode,
        // refuses NULL.
        if (waited == -ETIMEDOUT && !blocking) {
            pOutChannelInfo->socketFd = fd;
            pOutChannelInfo->isTryConnecting = 1;
            errno = EAGAIN;
            return kPending;
        }
        if (waited == -ETIMEDOUT) {
            SLOG_ERROR("connection timeout! remoteIp[%s], remotePort[%d], ret[%d], connTimeoutMs[%d]", peer.ipText,
                    peer.port, waited, waitMs);
            return failed();
        }
        if (waited < 0) {
            SLOG_ERROR("connection refused! remoteIp[%s], remotePort[%d], ret[%d], error[%d - %s]", peer.ipText,
                    peer.port, waited, errno, errnoText(errno));
            return failed();
        }
    }

    // Non-blocking mode served only the bounded wait; callers are promised a blocking socket, so a
    // failure here drops a connection that is already up.
    if (SIo_SetBlock(fd) != 0) {
        SLOG_ERROR("SIo_SetBlock failure! error[%d]", errno);
        return failed();
    }
    channelOpen(pOutChannelInfo, fd);
    errno = 0;
    return blocking ? fd : 0;
}

// Ends a pending attempt that failed or timed out: the record no longer holds the socket.
void abandonAttempt(SSocketChannelInfo *pChannelInfo) {
    // The record lets go of the descriptor before it is closed, as the system may hand out the
    // same number again. errno has to survive, because the failure paths compute minusErrno()
    // after this call.
    int32_t fd = pChannelInfo->socketFd;
    pChannelInfo->isTryConnecting = 0;
    pChannelInfo->socketFd = -1;
    closeKeepErrno(fd);
}

}  // namespace

extern "C" {

int32_t SNet_ResolveTcpUriAddr(struct sockaddr_storage *pOutSocketAddr, const char *pAddressStr, int32_t isBind) {
    if (!resolveArgsValid(PEV_NET_LOG_SITE, pOutSocketAddr, pAddressStr)) {
        return -EINVAL;
    }
    char host[kAddrTextSize];
    int32_t port = 0;
    if (parseHostPort(PEV_NET_LOG_SITE, "TCP", pAddressStr, host, &port) != 0) {
        return -EINVAL;
    }

    int ret = isBind ? _SNet_ResolveTcpBindAddr(pOutSocketAddr, host) : _SNet_ResolveTcpPeerAddr(pOutSocketAddr, host);
    if (ret != 0) {
        if (isBind) {
            SLOG_ERROR("_SNet_ResolveTcpBindAddr() failure! pAddressStr[%s], pAddrStr[%s]", pAddressStr, host);
        } else {
            SLOG_ERROR("_SNet_ResolveTcpPeerAddr() failure! pAddressStr[%s], pAddrStr[%s]", pAddressStr, host);
        }
        // Resolver codes are a number space of their own, so they are mapped to errno values:
        // EAI_MEMORY to ENOMEM, any other to EINVAL, a failed name lookup included.
        return pev::fail(ret == EAI_MEMORY ? ENOMEM : EINVAL);
    }
    // Written after the host, because copying a resolver result overwrites the whole address, port
    // included.
    reinterpret_cast<struct sockaddr_in *>(pOutSocketAddr)->sin_port = htons(static_cast<uint16_t>(port));
    errno = 0;
    return 0;
}

int32_t SNet_CreateTcpListener3(const struct sockaddr *pSocketAddr, SSocketChannelInfo *pOutChannelInfo,
        const SSocketOptionCfg *pSocketOpts) {
    if (unlikely(!isIpv4Addr(pSocketAddr))) {
        SLOG_ERROR("Invalid params! pSocketAddr[%p], family[%d]", static_cast<const void *>(pSocketAddr),
                pSocketAddr ? pSocketAddr->sa_family : -1);
        errno = EINVAL;
        return -1;
    }
    const SSocketOptionCfg &opts = optionsOrDefaults(pSocketOpts);
    const SSocketAddrInfo local = distill(pSocketAddr);
    channelPrepare(pOutChannelInfo, SOCKET_PROTOCOL_TCP, local.port, local.ip, local.ipText);

    int32_t fd = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (fd < 0) {
        SLOG_ERROR("socket failure! error[%d - %d:%s]", fd, errno, errnoText(errno));
        return -1;
    }
    SockOptSetter setter(fd);
    // Must precede bind: it lets a restarted server take the port again while old connections
    // still sit in TIME_WAIT.
    setter.set("SO_REUSEADDR", SOL_SOCKET, SO_REUSEADDR, 1);
    applyTcpOptions(setter, opts);
    if (!setter.okOrLog(PEV_NET_LOG_SITE)) {
        closeKeepErrno(fd);
        return -1;
    }
    int ret = bind(fd, pSocketAddr, sizeof(struct sockaddr_in));
    if (ret != 0) {
        SLOG_ERROR("bind failure! listenIp['%s'], listenPort[%d], error[%d - %d:%s]", local.ipText, local.port, ret,
                errno, errnoText(errno));
        closeKeepErrno(fd);
        return -1;
    }
    int32_t backlog = opts.soBacklog ? opts.soBacklog : kDefaultBacklog;
    ret = listen(fd, backlog);
    if (ret != 0) {
        SLOG_ERROR("listen failure! listenIp['%s'], listenPort[%d], error[%d - %d:%s]", local.ipText, local.port, ret,
                errno, errnoText(errno));
        closeKeepErrno(fd);
        return -1;
    }

    channelOpen(pOutChannelInfo, fd);
    SLOG_DEBUG("Listen socket ready! listenIp['%s' (0x%x)], listenPort[%d], listenedSocket[%lld], SO_BACKLOG[%d], "
            "SO_RCVBUF[%d], SO_SNDBUF[%d], TCP_NODELAY[%d], SO_REUSEADDR[%d]", local.ipText, local.ip, local.port,
            static_cast<long long>(fd), backlog, bufferShown(opts.soRcvbuf), bufferShown(opts.soSndbuf),
            opts.tcpNodelay > 0 ? opts.tcpNodelay : 0, 1);
    errno = 0;
    return fd;
}

int32_t SNet_CreateTcpListener2(int32_t port, const SSocketOptionCfg *pSocketOpts) {
    // Without the check the 16-bit cast would change the port silently: 65616 would become 80.
    if (unlikely(!isPortInRange(port, 0))) {
        SLOG_ERROR("Incorrect port! listenPort[%d]", port);
        errno = EINVAL;
        return -1;
    }
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    return SNet_CreateTcpListener3(reinterpret_cast<const struct sockaddr *>(&addr), nullptr, pSocketOpts);
}

int32_t SNet_CreateTcpListener(int32_t port) {
    return SNet_CreateTcpListener2(port, nullptr);
}

int32_t SNet_ConnectToTcp3(const struct sockaddr *pSocketAddr, SSocketChannelInfo *pOutChannelInfo,
        const SSocketOptionCfg *pSocketOpts) {
    return _SNet_ConnectToTcp(pSocketAddr, pOutChannelInfo, pSocketOpts, ConnectMode::kBlocking);
}

int32_t SNet_ConnectToTcp2(const char *pRemoteIp, int32_t remotePort, const SSocketOptionCfg *pSocketOpts) {
    if (unlikely(!isPortInRange(remotePort, 1))) {
        SLOG_ERROR("Incorrect port! remoteIp[%s], remotePort[%d]", pRemoteIp ? pRemoteIp : "NULL", remotePort);
        errno = EINVAL;
        return -1;
    }
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(remotePort));
    // A NULL text counts as 0, the result inet_pton gives for malformed text, and takes the same
    // error path. inet_pton sets no errno for 0, hence EINVAL by hand.
    int ret = pRemoteIp ? inet_pton(AF_INET, pRemoteIp, &addr.sin_addr) : 0;
    if (ret != 1) {
        errno = EINVAL;
        SLOG_ERROR("inet_pton(%s) failure! ret[%d], error[%d]", pRemoteIp ? pRemoteIp : "NULL", ret, errno);
        return -1;
    }
    return SNet_ConnectToTcp3(reinterpret_cast<const struct sockaddr *>(&addr), nullptr, pSocketOpts);
}

int32_t SNet_ConnectToTcp(const char *pRemoteIp, int32_t remotePort) {
    return SNet_ConnectToTcp2(pRemoteIp, remotePort, nullptr);
}

int32_t SNet_TryConnectToTcp(const struct sockaddr *pSocketAddr, SSocketChannelInfo *pOutChannelInfo,
        const SSocketOptionCfg *pSocketOpts) {
    // The record is the only way back for the socket, so without one a connected or pending socket
    // would be lost.
    if (unlikely(!pOutChannelInfo)) {
        SLOG_ERROR("Invalid params! pOutChannelInfo[%p]", static_cast<void *>(pOutChannelInfo));
        return pev::fail(EINVAL);
    }
    return _SNet_ConnectToTcp(pSocketAddr, pOutChannelInfo, pSocketOpts, ConnectMode::kTry);
}

int32_t SNet_TryConnectToTcpContinue(SSocketChannelInfo *pChannelInfo, int32_t waitMs,
        const SSocketOptionCfg *pSocketOpts) {
    if (unlikely(!pChannelInfo || pChannelInfo->socketFd < 0)) {
        SLOG_ERROR("Invalid params! pChannelInfo[%p], socketFd[%lld]", static_cast<void *>(pChannelInfo),
                pChannelInfo ? static_cast<long long>(pChannelInfo->socketFd) : -1LL);
        return pev::fail(EINVAL);
    }
    // A record whose attempt has already succeeded is refused here, so this must not be called
    // again after a result of 0.
    if (unlikely(!pChannelInfo->isTryConnecting)) {
        SLOG_ERROR("Invalid params, not found try-connecting flag! pChannelInfo[%p], socketFd[%lld]",
                static_cast<void *>(pChannelInfo), static_cast<long long>(pChannelInfo->socketFd));
        return pev::fail(EINVAL);
    }

    // -1 becomes 10000, 0 stays 0 and 90000 becomes 60000; this bounds one call, not the attempt.
    int32_t wait = waitMs < 0 ? kDefaultConnTimeoutMs : std::min(waitMs, kMaxConnTimeoutMs);
    int32_t ret = SIo_WaitConnectComplete(pChannelInfo->socketFd, wait);
    if (ret == -ETIMEDOUT) {
        // The time-out counts from the start of the attempt, however often the caller looks.
        int32_t timeoutSecs = connectTimeoutSecs(optionsOrDefaults(pSocketOpts));
        // Whole seconds and a strict comparison: an attempt begun at second 100 with a 1500 ms
        // time-out (2 seconds rounded up) is given up at 103, not at 102. A record without a start
        // time does not expire here.
        if (pChannelInfo->connectStartTime > 0 && nowSeconds() > pChannelInfo->connectStartTime + timeoutSecs) {
            SLOG_ERROR("connection timeout! remoteIp[%s], remotePort[%d], ret[%d], connTimeoutSecs[%d]",
                    pChannelInfo->remoteAddr, pChannelInfo->remotePort, ret, timeoutSecs);
            abandonAttempt(pChannelInfo);
            return ret;
        }
        errno = EAGAIN;
        return kPending;
    }
    if (ret < 0) {
        SLOG_ERROR("connection refused! remoteIp[%s], remotePort[%d], ret[%d], error[%d - %s]",
                pChannelInfo->remoteAddr, pChannelInfo->remotePort, ret, errno, errnoText(errno));
        abandonAttempt(pChannelInfo);
        return minusErrno();
    }
    if (SIo_SetBlock(pChannelInfo->socketFd) != 0) {
        SLOG_ERROR("SIo_SetBlock failure! error[%d]", errno);
        abandonAttempt(pChannelInfo);
        return minusErrno();
    }
    // Only the flag changes; the record goes on holding the connected socket.
    pChannelInfo->isTryConnecting = 0;
    errno = 0;
    return 0;
}

}  // extern "C"
