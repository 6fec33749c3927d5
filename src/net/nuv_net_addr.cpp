/*
 * Checks IPv4 and MAC texts, converts them to and from packed numbers, compares networks and fills
 * address records from socket addresses. IPv4 conversions meet in the network-order form, and the
 * host-order functions only swap bytes around it. Conversions from text work in a zeroed local
 * value and store it on failure as well, so a caller's old value does not survive a bad text.
 * Their output pointers may be NULL, which turns them into plain checks.
 */
#include "net/nuv_net_addr.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "util/charmap.h"
#include "util/result.hpp"

namespace {

// Six pairs of digits and five separators: 12 + 5 = 17.
constexpr size_t kMacTextLen = 17;
constexpr int32_t kMacOctets = 6;

// Loopback, "this network" (also as a zero-padded text) and broadcast: never a real client address.
const char *const _DENY_IP_LIST[] = {"127.", "0.", "00.", "000.", "255."};

// Whole texts are compared, separators included, so each address is listed once with ':' and once
// with '-'.
const char *const _DENY_MAC_LIST[] = {
    "00:00:00:00:00:00", "00-00-00-00-00-00", "FF:FF:FF:FF:FF:FF", "FF-FF-FF-FF-FF-FF",
};

// The -1 for a character that is no hex digit also serves SNet_IsValidMac as its digit test.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Fills the octets of a text that passed SNet_IsValidMac.
void parseMacOctets(const char *pMacStr, uint8_t pOut[kMacOctets]) {
    for (int32_t i = 0; i < kMacOctets; ++i) {
        // An octet takes three characters with its separator, so the digits of octet i stand at 3i
        // and 3i + 1. In "00:1A:..." octet 1 reads positions 3 and 4: 1 << 4 | 10 = 26.
        pOut[i] = static_cast<uint8_t>(hexValue(pMacStr[i * 3]) << 4 | hexValue(pMacStr[i * 3 + 1]));
    }
}

// Accepts only the full form of four decimal parts, so "10.1" fails. On failure the output is not
// written; callers that use it preset it to zero.
bool parseIpv4(const char *pIpStr, uint32_t *pOut) {
    struct in_addr addr;
    if (inet_pton(AF_INET, pIpStr, &addr) != 1) {
        return false;
    }
    *pOut = addr.s_addr;
    return true;
}

bool startsWithFolded(const char *pText, const char *pPrefix) {
    for (; *pPrefix; ++pText, ++pPrefix) {
        // The casts keep characters above 127 from becoming negative indexes where char is signed.
        if (_charmap[static_cast<uint8_t>(*pText)] != _charmap[static_cast<uint8_t>(*pPrefix)]) {
            return false;
        }
    }
    return true;
}

char *formatOctets(char *pBuf, int32_t bufSize, const char *pFmt, const uint8_t o[kMacOctets]) {
    // The size must be checked before the cast, which would turn a negative one into a huge
    // length. Without room nothing is written and the pointer is returned as it came.
    if (pBuf && bufSize > 0) {
        snprintf(pBuf, static_cast<size_t>(bufSize), pFmt, o[0], o[1], o[2], o[3], o[4], o[5]);
    }
    return pBuf;
}

char *formatIpv4(char *pBuf, int32_t bufSize, uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    if (pBuf && bufSize > 0) {
        snprintf(pBuf, static_cast<size_t>(bufSize), "%hhu.%hhu.%hhu.%hhu", a, b, c, d);
    }
    return pBuf;
}

constexpr const char *kMacFormat = "%02hhX:%02hhX:%02hhX:%02hhX:%02hhX:%02hhX";

}  // namespace

extern "C" {

void SNet_DistillSocketAddr(SSocketAddrInfo *pOutAddrInfo, const struct sockaddr_in *pSocketAddr) {
    if (!pOutAddrInfo || !pSocketAddr) {
        return;
    }
    // Cleared before the family test, so the early return for another family leaves an empty
    // record, not the old one.
    memset(pOutAddrInfo, 0, sizeof(*pOutAddrInfo));
    if (pSocketAddr->sin_family != AF_INET) {
        return;
    }
    pOutAddrInfo->ip = pSocketAddr->sin_addr.s_addr;
    pOutAddrInfo->port = ntohs(pSocketAddr->sin_port);
    SNet_Ipv4Uint32ToStr(pOutAddrInfo->ip, pOutAddrInfo->ipText, sizeof(pOutAddrInfo->ipText));
}

// Both values must be in host order: the mask keeps the top bits, and only there are they the
// first octets.
int32_t SNet_IsIpMatch(uint32_t leIp, uint32_t leNetAddr, int32_t prefixLen) {
    if (leNetAddr == 0) {
        return 0;
    }
    // A shift by 32 would be undefined for a 32-bit value. A prefix of 0 therefore asks for full
    // equality and does not match everything.
    if (prefixLen <= 0 || prefixLen >= 32) {
        return leIp == leNetAddr;
    }
    uint32_t mask = ~0U << (32 - prefixLen);
    return (leIp & mask) == (leNetAddr & mask);
}

int32_t SNet_IsIpStrMatch(const char *pIpStr, const char *pNetAddrStr, int32_t prefixLen) {
    uint32_t ip = 0;
    uint32_t net = 0;
    if (!SNet_Ipv4StrToLeUint32(pIpStr, &ip) || !SNet_Ipv4StrToLeUint32(pNetAddrStr, &net)) {
        return 0;
    }
    return SNet_IsIpMatch(ip, net, prefixLen);
}

int32_t SNet_IsValidMac(const char *pMacStr) {
    // The bounded scan reads at most 18 characters, enough to tell 17 from longer without walking
    // a long text.
    if (!pMacStr || strnlen(pMacStr, kMacTextLen + 1) != kMacTextLen) {
        return 0;
    }
    for (size_t i = 0; i < kMacTextLen; ++i) {
        // Positions 2, 5, 8, 11 and 14 hold separators; each is checked on its own.
        bool separatorPlace = i % 3 == 2;
        char c = pMacStr[i];
        if (separatorPlace ? (c != ':' && c != '-') : hexValue(c) < 0) {
            return 0;
        }
    }
    return 1;
}

int32_t SNet_IsValidIp(const char *pIpStr) {
    uint32_t ip;
    if (!pIpStr) {
        return 0;
    }
    if (!parseIpv4(pIpStr, &ip)) {
        errno = EINVAL;
        return 0;
    }
    return 1;
}

int32_t SNet_IsValidIdentifiedMac(const char *pMacStr) {
    if (!SNet_IsValidMac(pMacStr)) {
        return 0;
    }
    for (const char *pDeny : _DENY_MAC_LIST) {
        // The text is known to have 17 characters here, as many as each entry, so a matching
        // prefix is a matching address.
        if (startsWithFolded(pMacStr, pDeny)) {
            return 0;
        }
    }
    return 1;
}

int32_t SNet_IsValidIdentifiedIp(const char *pIpStr) {
    if (!SNet_IsValidIp(pIpStr)) {
        return 0;
    }
    for (const char *pDeny : _DENY_IP_LIST) {
        if (strncmp(pIpStr, pDeny, strlen(pDeny)) == 0) {
            return 0;
        }
    }
    return 1;
}

char *SNet_MacUint64ToStr(uint64_t mac, char *pBuf, int32_t bufSize) {
    uint8_t octets[kMacOctets];
    for (int32_t i = 0; i < kMacOctets; ++i) {
        // Octet 0 is the lowest byte, so 0x665544332211 becomes "11:22:33:44:55:66". The top two
        // bytes are ignored.
        octets[i] = static_cast<uint8_t>(mac >> (8 * i));
    }
    return formatOctets(pBuf, bufSize, kMacFormat, octets);
}

char *SNet_MacSegsToStr(const uint8_t macSegs[6], char *pBuf, int32_t bufSize) {
    if (!macSegs) {
        return pBuf;
    }
    return formatOctets(pBuf, bufSize, kMacFormat, macSegs);
}

char *SNet_Ipv4Uint32ToStr(uint32_t ipv4, char *pBuf, int32_t bufSize) {
    return formatIpv4(pBuf, bufSize, static_cast<uint8_t>(ipv4), static_cast<uint8_t>(ipv4 >> 8),
            static_cast<uint8_t>(ipv4 >> 16), static_cast<uint8_t>(ipv4 >> 24));
}

char *SNet_Ipv4LeUint32ToStr(uint32_t leIpv4, char *pBuf, int32_t bufSize) {
    return SNet_Ipv4Uint32ToStr(htonl(leIpv4), pBuf, bufSize);
}

// Packs in the layout that SNet_MacUint64ToStr unpacks. A bad text leaves the octets zero, so the
// stored value is 0.
int32_t SNet_MacStrToUint64(const char *pMacStr, uint64_t *pOutMac) {
    uint8_t octets[kMacOctets] = {};
    int32_t ok = SNet_MacStrToSegs(pMacStr, octets);
    if (pOutMac) {
        uint64_t mac = 0;
        for (int32_t i = 0; i < kMacOctets; ++i) {
            mac |= static_cast<uint64_t>(octets[i]) << (8 * i);
        }
        *pOutMac = mac;
    }
    return ok;
}

int32_t SNet_MacStrToSegs(const char *pMacStr, uint8_t pOutSegs[6]) {
    uint8_t octets[kMacOctets] = {};
    int32_t ok = SNet_IsValidMac(pMacStr);
    if (ok) {
        parseMacOctets(pMacStr, octets);
    } else {
        errno = EINVAL;
    }
    if (pOutSegs) {
        memcpy(pOutSegs, octets, sizeof(octets));
    }
    return ok;
}

int32_t SNet_Ipv4StrToUint32(const char *pIpStr, uint32_t *pOutIpv4) {
    uint32_t ip = 0;
    // SNet_IsValidIp handles NULL and sets errno for a bad text; the second parse then fetches the
    // number.
    int32_t ok = SNet_IsValidIp(pIpStr) && parseIpv4(pIpStr, &ip);
    if (pOutIpv4) {
        *pOutIpv4 = ip;
    }
    return ok;
}

int32_t SNet_Ipv4StrToLeUint32(const char *pIpStr, uint32_t *pOutLeIpv4) {
    uint32_t ip = 0;
    int32_t ok = SNet_Ipv4StrToUint32(pIpStr, &ip);
    if (pOutLeIpv4) {
        *pOutLeIpv4 = ntohl(ip);
    }
    return ok;
}

void SNet_ResolvePeerAddr(int32_t socketFd, const struct sockaddr *pPeerAddr, SSocketChannelInfo *pOutChannelInfo) {
    if (!pOutChannelInfo) {
        return;
    }
    pOutChannelInfo->socketFd = socketFd;
    if (!pPeerAddr) {
        return;
    }

    // Cleared before the family is looked at, so a reused record keeps nothing of its former peer.
    pOutChannelInfo->remotePort = 0;
    pOutChannelInfo->remoteIp = 0;
    pOutChannelInfo->remoteAddr[0] = '\0';
    if (pPeerAddr->sa_family == AF_UNIX) {
        // The kernel does not always terminate sun_path, so the copy is bounded by the field too.
        const auto *pUn = reinterpret_cast<const struct sockaddr_un *>(pPeerAddr);
        size_t len = strnlen(pUn->sun_path, sizeof(pUn->sun_path));
        // A path longer than the record's text field is cut to leave a byte for the terminator.
        len = len < sizeof(pOutChannelInfo->remoteAddr) ? len : sizeof(pOutChannelInfo->remoteAddr) - 1;
        memcpy(pOutChannelInfo->remoteAddr, pUn->sun_path, len);
        pOutChannelInfo->remoteAddr[len] = '\0';
        pOutChannelInfo->protocolType = SOCKET_PROTOCOL_IPC;
        return;
    }

    // Set for each family other than AF_UNIX; one that is not IPv4 keeps the cleared port and
    // address.
    pOutChannelInfo->protocolType = SOCKET_PROTOCOL_TCP;
    if (pPeerAddr->sa_family == AF_INET) {
        const auto *pIn = reinterpret_cast<const struct sockaddr_in *>(pPeerAddr);
        pOutChannelInfo->remotePort = ntohs(pIn->sin_port);
        pOutChannelInfo->remoteIp = pIn->sin_addr.s_addr;
        SNet_Ipv4Uint32ToStr(pOutChannelInfo->remoteIp, pOutChannelInfo->remoteAddr,
                sizeof(pOutChannelInfo->remoteAddr));
    }
}

}  // extern "C"
