/*
 * Opens sockets that send to or receive from one IPv4 multicast group. Text and port are checked
 * by _SNet_GetGroupAddr; the forms that take a ready address then clear the channel record for the
 * group, set the socket's options in a fixed order and hand out the descriptor only when every
 * step worked. A sender picks its interface and optional local address before it connects to the
 * group, while a receiver binds to the group before it joins it.
 */
#include "net/nuv_udp_mcast_connect.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "log/nuv_log.h"
#include "net/nuv_net_addr.h"
#include "net/nuv_socket_internal.hpp"
#include "util/result.hpp"

namespace {

using namespace pev::net;

// Only the 220..239 range is taken for a group: a quick guard against unicast addresses in a
// multicast URI; the system refuses 220..223 later, at the bind or the join.
bool _SNet_GetGroupAddr(const char *pMcastIp, int32_t port, struct sockaddr_in *pOut) {
    // The tests run left to right and stop at the first miss, so a short text is not read past its
    // NUL. A first octet of 22 fails on the third character, as a dot sorts below '0'; 239 passes,
    // 250 does not. This is only a filter: inet_pton below judges the full text.
    if (!pMcastIp || pMcastIp[0] != '2' || (pMcastIp[1] != '2' && pMcastIp[1] != '3') || pMcastIp[2] < '0' ||
            pMcastIp[2] > '9') {
        SLOG_ERROR("Invalid mutlicast address! pMcastIp[%s]", pMcastIp ? pMcastIp : "NULL");
        errno = EINVAL;
        return false;
    }
    memset(pOut, 0, sizeof(*pOut));
    int ret = inet_pton(AF_INET, pMcastIp, &pOut->sin_addr);
    // inet_pton returns 0 for malformed text without setting errno, so it is set by hand.
    if (ret != 1) {
        errno = EINVAL;
        SLOG_ERROR("inet_pton(%s) failure! ret[%d], error[%d]", pMcastIp, ret, errno);
        return false;
    }
    // A 16-bit port field would silently keep only the low bits of a larger number.
    if (port <= 0 || port > kMaxPort) {
        SLOG_ERROR("Incorrect port! pMcastIp[%s], port[%d]", pMcastIp, port);
        errno = EINVAL;
        return false;
    }
    pOut->sin_family = AF_INET;
    pOut->sin_port = htons(static_cast<uint16_t>(port));
    return true;
}

// The group of an open taken apart, and the channel record cleared for it; false for an address
// that is not IPv4.
bool prepareGroup(const struct sockaddr *pSocketAddr, SSocketChannelInfo *pOutChannelInfo, SSocketAddrInfo *pGroup) {
    // The family is checked before distill takes the address apart as IPv4, and a refused address
    // leaves the record untouched.
    if (unlikely(!isIpv4Addr(pSocketAddr))) {
        SLOG_ERROR("Invalid params! pSocketAddr[%p], family[%d]", static_cast<const void *>(pSocketAddr),
                pSocketAddr ? pSocketAddr->sa_family : -1);
        errno = EINVAL;
        return false;
    }
    *pGroup = distill(pSocketAddr);
    channelPrepare(pOutChannelInfo, SOCKET_PROTOCOL_UDP_MCAST, pGroup->port, pGroup->ip, pGroup->ipText);
    return true;
}

// Lets a failure branch close and return in one step; errno must still name the failed call
// afterwards, since -1 alone does not tell the caller the cause.
int32_t failClosing(int32_t fd) {
    closeKeepErrno(fd);
    return -1;
}

// Logs why the local bind of a sending socket failed; false when it did.
bool bindLocalForSender(int32_t fd, const SSocketOptionCfg &opts, uint32_t ifAddr, const char *pIfText,
        const SSocketAddrInfo &group) {
    char localIp[kOptionIpTextSize];
    // The multicast interface address goes along for the local bind; it is 0 when none is
    // configured. Skipped and bound both let the open go on, and the other cases only log, leaving
    // the socket for the caller to close.
    switch (bindLocalSending(fd, opts, ifAddr, localIp)) {
    case LocalBind::kSkipped:
        return true;
    case LocalBind::kBound:
        SLOG_INFO("Set multicast local sending interface success (for send)! (mcastIP['%s'], mcastPort[%d], "
                "mcastInterfaceIp['%s'], localSendingIp['%s'], localSendingPort[%d])", group.ipText, group.port,
                pIfText, localIp, opts.localSendingPort);
        return true;
    case LocalBind::kBadPort:
        SLOG_ERROR("Incorrect port! localSendingPort[%d], mcastIP['%s']", opts.localSendingPort, group.ipText);
        return false;
    case LocalBind::kBadIp:
        SLOG_ERROR("inet_pton() local interface failure! localSendingIp['%s'], mcastIP['%s'], ret[%d], error[%d]",
                localIp, group.ipText, 0, errno);
        return false;
    case LocalBind::kReuseFailed:
        SLOG_ERROR("setsockopt(SO_REUSEADDR) failure! optionValue[%d], error[%d]", 1, errno);
        return false;
    case LocalBind::kBindFailed:
        SLOG_ERROR("bind() local interface failure! localSendingIp['%s'], localSendingPort[%d], mcastIP['%s'], "
                "error[%d - %d:%s]", localIp, opts.localSendingPort, group.ipText, -1, errno, errnoText(errno));
        return false;
    }
    return false;
}

bool setByteOption(int32_t fd, int option, uint8_t value) {
    // The value goes to the system as a single byte, a form that both the multicast TTL and the
    // loop option accept.
    return setsockopt(fd, IPPROTO_IP, option, &value, sizeof(value)) == 0;
}

// The interface comes first, since its address is passed to the local bind; the buffer size and
// the connect come last. No time-out applies, because connecting a datagram socket sends nothing
// and does not wait for a peer.
int32_t _SNet_ConnectToUdpMcast(const struct sockaddr *pSocketAddr, SSocketChannelInfo *pOutChannelInfo,
        const SSocketOptionCfg *pSocketOpts) {
    SSocketAddrInfo group;
    if (!prepareGroup(pSocketAddr, pOutChannelInfo, &group)) {
        return -1;
    }
    const SSocketOptionCfg &opts = optionsOrDefaults(pSocketOpts);

    int32_t fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        SLOG_ERROR("socket failure! error[%d - %d:%s]", fd, errno, errnoText(errno));
        return -1;
    }

    char ifText[kOptionIpTextSize];
    struct in_addr ifAddr = {};
    // The configured text may fill its array without a NUL, so a bounded local copy is parsed and
    // logged.
    if (optionText(ifText, opts.mcastInterfaceIp)) {
        int ret = inet_pton(AF_INET, ifText, &ifAddr);
        if (ret != 1) {
            errno = EINVAL;
            SLOG_ERROR("inet_pton() local interface failure! mcastInterfaceIp['%s'], mcastIP['%s'], ret[%d], "
                    "error[%d]", ifText, group.ipText, ret, errno);
            return failClosing(fd);
        }
        SLOG_INFO("Set multicast local interface success (for send)! (mcastIP['%s'], mcastPort[%d], "
                "mcastInterfaceIp['%s'])", group.ipText, group.port, ifText);
    }
    // Set even when empty: address 0 hands the choice of interface back to the routing table.
    if (setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &ifAddr, sizeof(ifAddr)) != 0) {
        SLOG_ERROR("setsockopt(IP_MULTICAST_IF) failure! mcastInterfaceIp['%s'], error[%d - %d:%s]", ifText, -1,
                errno, errnoText(errno));
        return failClosing(fd);
    }
    if (!bindLocalForSender(fd, opts, ifAddr.s_addr, ifText, group)) {
        return failClosing(fd);
    }
    // Values up to 0 keep the system's default TTL of 1, which stays on the local network. The
    // field is signed 8-bit, so 1..127 reach the cast unchanged.
    if (opts.mcastTtlNum > 0 && !setByteOption(fd, IP_MULTICAST_TTL, static_cast<uint8_t>(opts.mcastTtlNum))) {
        SLOG_ERROR("setsockopt(IP_MULTICAST_TTL) failure! optionValue[%hhu], error[%d]",
                static_cast<uint8_t>(opts.mcastTtlNum), errno);
        return failClosing(fd);
    }
    // Looping back is on by default, so only the off case needs a call; receivers on this host
    // then no longer see this sender's datagrams.
    if (opts.mcastLoopbackDisabled > 0 && !setByteOption(fd, IP_MULTICAST_LOOP, 0)) {
        SLOG_ERROR("setsockopt(IP_MULTICAST_LOOP) failure! optionValue[%hhu], error[%d]", static_cast<uint8_t>(0),
                errno);
        return failClosing(fd);
    }
    SockOptSetter setter(fd);
    setter.setBuffer("SO_SNDBUF", SO_SNDBUF, opts.soSndbuf);
    if (!setter.okOrLog(PEV_NET_LOG_SITE)) {
        return failClosing(fd);
    }
    // On a datagram socket this only records the group as destination, so the caller can use send
    // without an address; success does not show that anyone is listening.
    int ret = connect(fd, pSocketAddr, sizeof(struct sockaddr_in));
    if (ret != 0) {
        SLOG_ERROR("connect() failure! mcastIp[%s], mcastPort[%d], error[%d - %d:%s]", group.ipText, group.port, ret,
                errno, errnoText(errno));
        return failClosing(fd);
    }

    channelOpen(pOutChannelInfo, fd);
    SLOG_DEBUG("Multicast Send socket ready! mcastIp[%s (0x%x)], mcastPort[%d], ttlNum[%u], isLoopbackDisabled[%d], "
            "SO_SNDBUF[%d]", group.ipText, group.ip, group.port,
            static_cast<unsigned>(opts.mcastTtlNum > 0 ? opts.mcastTtlNum : 0), opts.mcastLoopbackDisabled > 0 ? 1 : 0,
            bufferShown(opts.soSndbuf));
    errno = 0;
    return fd;
}

}  // namespace

extern "C" {

// isBind has no effect, because sender and receiver both use the group's own address. Unlike the
// TCP form, nothing is resolved: a host name, an empty host and * are all refused by the group
// check.
int32_t SNet_ResolveUdpUriAddr(struct sockaddr_storage *pOutSocketAddr, const char *pAddressStr, int32_t isBind) {
    (void) isBind;
    if (!resolveArgsValid(PEV_NET_LOG_SITE, pOutSocketAddr, pAddressStr)) {
        return -EINVAL;
    }
    char host[kAddrTextSize];
    int32_t port = 0;
    if (parseHostPort(PEV_NET_LOG_SITE, "UDP", pAddressStr, host, &port) != 0) {
        return -EINVAL;
    }
    if (!_SNet_GetGroupAddr(host, port, reinterpret_cast<struct sockaddr_in *>(pOutSocketAddr))) {
        SLOG_ERROR("SMcast_GetGroupAddr() failure! pAddrStr[%s], port[%d]", host, port);
        // The port is checked after the address bytes are written, so a refused port would leave a
        // half-filled area; it is cleared as a whole.
        memset(pOutSocketAddr, 0, sizeof(*pOutSocketAddr));
        return pev::fail(EINVAL);
    }
    errno = 0;
    return 0;
}

int32_t SNet_CreateUdpMcastListener3(const struct sockaddr *pSocketAddr, SSocketChannelInfo *pOutChannelInfo,
        const SSocketOptionCfg *pSocketOpts) {
    SSocketAddrInfo group;
    if (!prepareGroup(pSocketAddr, pOutChannelInfo, &group)) {
        return -1;
    }
    const SSocketOptionCfg &opts = optionsOrDefaults(pSocketOpts);

    int32_t fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        SLOG_ERROR("socket failure! error[%d]", errno);
        return -1;
    }
    SockOptSetter setter(fd);
    // Set before bind, so that several receivers on one host can take the same group and port.
    setter.set("SO_REUSEADDR", SOL_SOCKET, SO_REUSEADDR, 1);
    setter.setBuffer("SO_RCVBUF", SO_RCVBUF, opts.soRcvbuf);
    if (!setter.okOrLog(PEV_NET_LOG_SITE)) {
        return failClosing(fd);
    }
    // Bound to the group itself, so that datagrams of other groups on the same port stay out.
    int ret = bind(fd, pSocketAddr, sizeof(struct sockaddr_in));
    if (ret != 0) {
        SLOG_ERROR("bind() failure! mcastIp[%s], mcastPort[%d], error[%d - %d:%s]", group.ipText, group.port, ret,
                errno, errnoText(errno));
        return failClosing(fd);
    }

    // Joining is a step of its own: bind only filters by destination, and the membership makes the
    // host take in the group's traffic. Address 0 leaves the interface to the system unless a text
    // is configured.
    struct ip_mreq membership = {};
    membership.imr_multiaddr.s_addr = group.ip;
    membership.imr_interface.s_addr = htonl(INADDR_ANY);
    char ifText[kOptionIpTextSize];
    if (optionText(ifText, opts.mcastInterfaceIp)) {
        ret = inet_pton(AF_INET, ifText, &membership.imr_interface);
        if (ret != 1) {
            errno = EINVAL;
            SLOG_ERROR("inet_pton() imr_interface failure! mcastInterfaceIp['%s'], mcastIp[%s], ret[%d], error[%d]",
                    ifText, group.ipText, ret, errno);
            return failClosing(fd);
        }
        SLOG_INFO("Set multicast imr interface success (for recv)! (mcastIP['%s'], port[%d], mcastInterfaceIp['%s'])",
                group.ipText, group.port, ifText);
    }
    // No matching leave is needed, as the system drops the membership when the socket is closed.
    if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof(membership)) != 0) {
        SLOG_ERROR("Join multicast group failure! mcastIp[%s], mcastPort[%d], error[%d]", group.ipText, group.port,
                errno);
        return failClosing(fd);
    }

    channelOpen(pOutChannelInfo, fd);
    SLOG_DEBUG("Multicast Recv socket ready! mcastIp[%s (0x%x)], mcastPort[%d], socketFd[%lld], SO_RCVBUF[%d]",
            group.ipText, group.ip, group.port, static_cast<long long>(fd), bufferShown(opts.soRcvbuf));
    errno = 0;
    return fd;
}

int32_t SNet_CreateUdpMcastListener2(const char *pMcastIp, int32_t listenPort, const SSocketOptionCfg *pSocketOpts) {
    // Needs no initial value, as _SNet_GetGroupAddr clears it before filling and a false result
    // ends the call.
    struct sockaddr_in group;
    if (!_SNet_GetGroupAddr(pMcastIp, listenPort, &group)) {
        SLOG_ERROR("SMcast_GetGroupAddr() failure! mcastIp[%s], listenPort[%d]", pMcastIp ? pMcastIp : "NULL",
                listenPort);
        // A refused group or port returns minus EINVAL, later failures -1, so callers have to test
        // for a negative result.
        return pev::fail(EINVAL);
    }
    return SNet_CreateUdpMcastListener3(reinterpret_cast<const struct sockaddr *>(&group), nullptr, pSocketOpts);
}

int32_t SNet_CreateUdpMcastListener(const char *pMcastIp, int32_t listenPort) {
    return SNet_CreateUdpMcastListener2(pMcastIp, listenPort, nullptr);
}

int32_t SNet_ConnectToUdpMcast3(const struct sockaddr *pSocketAddr, SSocketChannelInfo *pOutChannelInfo,
        const SSocketOptionCfg *pSocketOpts) {
    return _SNet_ConnectToUdpMcast(pSocketAddr, pOutChannelInfo, pSocketOpts);
}

int32_t SNet_ConnectToUdpMcast2(const char *pMcastIp, int32_t mcastPort, const SSocketOptionCfg *pSocketOpts) {
    struct sockaddr_in group;
    if (!_SNet_GetGroupAddr(pMcastIp, mcastPort, &group)) {
        SLOG_ERROR("SMcast_GetGroupAddr() failure! mcastIp[%s], mcastPort[%d]", pMcastIp ? pMcastIp : "NULL",
                mcastPort);
        // Set again, so that errno is EINVAL whatever the log call did to it.
        errno = EINVAL;
        return -1;
    }
    return _SNet_ConnectToUdpMcast(reinterpret_cast<const struct sockaddr *>(&group), nullptr, pSocketOpts);
}

int32_t SNet_ConnectToUdpMcast(const char *pMcastIp, int32_t mcastPort) {
    return SNet_ConnectToUdpMcast2(pMcastIp, mcastPort, nullptr);
}

}  // extern "C"
