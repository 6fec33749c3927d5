/*
 * Finds the local IPv4 address of a socket, and the IPv4 and MAC addresses of the host's
 * interfaces. Each interface lookup takes a fresh list from the system and searches it with small
 * predicates; nothing is kept between calls. The numeric functions do the searching, and the text
 * forms check their buffer, call them and format the result. The system lists an interface once
 * per address, with IPv4 and link-layer addresses in separate entries, so getting from an IP to
 * its MAC takes two searches joined by the interface name.
 */
#include "net/nuv_net_if.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "log/nuv_log.h"
#include "net/nuv_net_addr.h"
#include "net/nuv_socket_internal.hpp"
#include "util/result.hpp"

namespace {

using pev::net::errnoText;

constexpr size_t kMacOctets = 6;

// Owns the interface list for one walk, so every return frees it.
class IfAddrList {
public:
    IfAddrList() : ok_(getifaddrs(&pHead_) == 0) {}
    ~IfAddrList() {
        if (pHead_) {
            freeifaddrs(pHead_);
        }
    }
    // A copy would free the same list a second time.
    IfAddrList(const IfAddrList &) = delete;
    IfAddrList &operator=(const IfAddrList &) = delete;

    bool ok() const { return ok_; }

    // The first entry with an address that the predicate accepts, in the system's order.
    template <typename Pred>
    const struct ifaddrs *find(Pred pred) const {
        // The entry returned belongs to this list and is gone once the list is destroyed, so
        // callers read what they need before they return.
        for (const struct ifaddrs *p = pHead_; p; p = p->ifa_next) {
            // An interface may have an entry without an address. The predicates read ifa_addr
            // unchecked and rely on this test coming first.
            if (p->ifa_addr && pred(*p)) {
                return p;
            }
        }
        return nullptr;
    }

private:
    // Must stay declared before ok_. Members are initialized in this order, so the pointer is set
    // to null before getifaddrs fills it; the other way round the list would be lost.
    struct ifaddrs *pHead_ = nullptr;
    bool ok_;
};

// Has to be tested before ipv4Of, hasMac or macOf, which cast the address to the struct of one
// family.
bool isFamily(const struct ifaddrs &entry, int family) {
    return entry.ifa_addr->sa_family == family;
}

// Both flags must be clear; either one alone rules the interface out.
bool isOutward(const struct ifaddrs &entry) {
    return (entry.ifa_flags & (IFF_LOOPBACK | IFF_POINTOPOINT)) == 0;
}

bool isRunning(const struct ifaddrs &entry) {
    return (entry.ifa_flags & IFF_RUNNING) != 0;
}

uint32_t ipv4Of(const struct ifaddrs &entry) {
    return reinterpret_cast<const struct sockaddr_in *>(entry.ifa_addr)->sin_addr.s_addr;
}

// Interfaces without a six-byte hardware address (tunnels, for one) have no MAC to report.
bool hasMac(const struct ifaddrs &entry) {
    // A longer hardware address passes as well, and macOf then takes its first six bytes.
    return reinterpret_cast<const struct sockaddr_ll *>(entry.ifa_addr)->sll_halen >= kMacOctets;
}

// Octet 0 goes into the lowest byte, as SNet_MacUint64ToStr expects: 00:1A:2B:3C:4D:5E gives
// 0x5E4D3C2B1A00.
uint64_t macOf(const struct ifaddrs &entry) {
    const auto *pLink = reinterpret_cast<const struct sockaddr_ll *>(entry.ifa_addr);
    uint64_t mac = 0;
    for (size_t i = 0; i < kMacOctets; ++i) {
        mac |= static_cast<uint64_t>(pLink->sll_addr[i]) << (8 * i);
    }
    return mac;
}

// Takes a callable that fills a packed MAC and returns non-zero on success. When it fails, the
// buffer is not touched.
template <typename Lookup>
char *macText(char *pBuf, int32_t bufSize, Lookup lookup) {
    uint64_t mac = 0;
    if (!lookup(&mac)) {
        return nullptr;
    }
    return SNet_MacUint64ToStr(mac, pBuf, bufSize);
}

bool isTextBuffer(const char *pBuf, int32_t bufSize) {
    if (unlikely(!pBuf || bufSize <= 0)) {
        errno = EINVAL;
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

int32_t SNet_GetLocalIpUint32(int32_t socketFd, uint32_t *pOutIpv4) {
    uint32_t ip = 0;
    // Large enough for an address of each family, so the family can be read before deciding how to
    // treat the bytes.
    struct sockaddr_storage addr;
    socklen_t len = sizeof(addr);
    int32_t ok = 0;
    if (getsockname(socketFd, reinterpret_cast<struct sockaddr *>(&addr), &len) != 0) {
        SLOG_ERROR("Get socket name failed! socketFd[%lld], error[%d - %s]", static_cast<long long>(socketFd),
                errno, errnoText(errno));
    } else if (addr.ss_family != AF_INET) {
        // Unix-domain and IPv6 sockets have no IPv4 address to report; their bytes are not one.
        errno = EAFNOSUPPORT;
    } else {
        // A socket that is not bound yet, or is bound to all interfaces, reports 0.0.0.0. That is
        // still a success, so callers must go by the return value and not by a zero address.
        ip = reinterpret_cast<const struct sockaddr_in *>(&addr)->sin_addr.s_addr;
        ok = 1;
    }
    if (pOutIpv4) {
        *pOutIpv4 = ip;
    }
    return ok;
}

char *SNet_GetLocalIp(int32_t socketFd, char *pBuf, int32_t bufSize) {
    uint32_t ip = 0;
    // The buffer is checked first, so a bad one gives EINVAL without asking the system.
    if (!isTextBuffer(pBuf, bufSize) || !SNet_GetLocalIpUint32(socketFd, &ip)) {
        return nullptr;
    }
    return SNet_Ipv4Uint32ToStr(ip, pBuf, bufSize);
}

int32_t SNet_GetLocalMacUin64(uint32_t ipv4, uint64_t *pOutMac) {
    // Cleared up front, so each failure return below leaves a zero MAC.
    if (pOutMac) {
        *pOutMac = 0;
    }
    IfAddrList list;
    if (!list.ok()) {
        SLOG_ERROR("Get interface addresses list failed! error[%d - %s]", errno, errnoText(errno));
        return 0;
    }
    const struct ifaddrs *pIpEntry = list.find([ipv4](const struct ifaddrs &e) {
        return isFamily(e, AF_INET) && ipv4Of(e) == ipv4;
    });
    if (!pIpEntry || !pIpEntry->ifa_name) {
        SLOG_ERROR("No match interface address found, get local mac failed! ip['0x%08X']", ipv4);
        errno = ENODEV;
        return 0;
    }
    const char *pIfName = pIpEntry->ifa_name;
    const struct ifaddrs *pLink = list.find([pIfName](const struct ifaddrs &e) {
        return isFamily(e, AF_PACKET) && e.ifa_name && strcmp(e.ifa_name, pIfName) == 0;
    });
    // The flags are read from the link entry, not from the IP entry. A point-to-point interface is
    // not ruled out here, unlike in the searches for a first address.
    if (!pLink || !isRunning(*pLink) || (pLink->ifa_flags & IFF_LOOPBACK) != 0 || !hasMac(*pLink)) {
        SLOG_ERROR("No match interface address found, get local mac failed! ip['0x%08X'], ifName['%s']",
                ipv4, pIfName);
        errno = ENODEV;
        return 0;
    }
    if (pOutMac) {
        *pOutMac = macOf(*pLink);
    }
    return 1;
}

char *SNet_GetLocalMac(const char *pIpStr, char *pBuf, int32_t bufSize) {
    uint32_t ip = 0;
    if (!SNet_Ipv4StrToUint32(pIpStr, &ip)) {
        SLOG_ERROR("Illegal ip address! ip['%s']", pIpStr ? pIpStr : "NULL");
        // Set again because the log call stands between the failed conversion and the return.
        errno = EINVAL;
        return nullptr;
    }
    if (!isTextBuffer(pBuf, bufSize)) {
        return nullptr;
    }
    // The lambda binds the address, which leaves the one-argument lookup that macText calls.
    char *pResult = macText(pBuf, bufSize, [ip](uint64_t *pMac) { return SNet_GetLocalMacUin64(ip, pMac); });
    if (!pResult) {
        SLOG_ERROR("Get local mac failed! ip['%s']", pIpStr);
    }
    return pResult;
}

int32_t SNet_GetFirstLocalIpUint32(uint32_t *pOutIpv4, int32_t isRunningOnly) {
    if (pOutIpv4) {
        *pOutIpv4 = 0;
    }
    IfAddrList list;
    if (!list.ok()) {
        SLOG_ERROR("Get interface addresses failed! error[%d - %s]", errno, errnoText(errno));
        return 0;
    }
    // The family test stands first, and with isRunningOnly zero an interface that is not running
    // is accepted too.
    const struct ifaddrs *pEntry = list.find([isRunningOnly](const struct ifaddrs &e) {
        return isFamily(e, AF_INET) && isOutward(e) && (!isRunningOnly || isRunning(e));
    });
    if (!pEntry) {
        SLOG_ERROR("No interface address found, get first local ip failed!");
        errno = ENODEV;
        return 0;
    }
    if (pOutIpv4) {
        *pOutIpv4 = ipv4Of(*pEntry);
    }
    return 1;
}

char *SNet_GetFirstLocalIp(char *pBuf, int32_t bufSize, int32_t isRunningOnly) {
    uint32_t ip = 0;
    if (!isTextBuffer(pBuf, bufSize) || !SNet_GetFirstLocalIpUint32(&ip, isRunningOnly)) {
        return nullptr;
    }
    return SNet_Ipv4Uint32ToStr(ip, pBuf, bufSize);
}

int32_t SNet_GetFirstLocalMacUint64(uint64_t *pOutMac) {
    if (pOutMac) {
        *pOutMac = 0;
    }
    IfAddrList list;
    if (!list.ok()) {
        SLOG_ERROR("Get interface addresses failed! error[%d - %s]", errno, errnoText(errno));
        return 0;
    }
    // Running is required here without a choice. This search is independent of the one for the
    // first IP, so the two results can come from different interfaces.
    const struct ifaddrs *pEntry = list.find([](const struct ifaddrs &e) {
        return isFamily(e, AF_PACKET) && isRunning(e) && isOutward(e) && hasMac(e);
    });
    if (!pEntry) {
        SLOG_ERROR("No mac address found, get first local mac failed!");
        errno = ENODEV;
        return 0;
    }
    if (pOutMac) {
        *pOutMac = macOf(*pEntry);
    }
    return 1;
}

char *SNet_GetFirstLocalMac(char *pBuf, int32_t bufSize) {
    if (!isTextBuffer(pBuf, bufSize)) {
        return nullptr;
    }
    // The numeric function already has the shape macText needs, so it is passed without a lambda.
    return macText(pBuf, bufSize, SNet_GetFirstLocalMacUint64);
}

}  // extern "C"
