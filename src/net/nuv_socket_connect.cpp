/*
 * Opens sockets from URI texts by finding the protocol's row in a constant table and calling
 * through its function pointers. An open parses the URI into a row and an address text, has the
 * row's resolver turn that text into a socket address, and then calls the row's listener, connect
 * or try-connect function. The listener and connect calls reduce failures to -1, while the
 * try-connect pair returns negative error codes, or EAGAIN while the connect is pending. Resuming
 * a connect needs the channel record that the first call filled.
 */
#include "net/nuv_socket_connect.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "log/nuv_log.h"
#include "net/nuv_ipc_connect.h"
#include "net/nuv_socket_internal.hpp"
#include "net/nuv_tcp_connect.h"
#include "net/nuv_udp_mcast_connect.h"
#include "util/charmap.h"
#include "util/result.hpp"

namespace {

using namespace pev::net;

// Counts the terminator, so a protocol name has at most 31 characters.
constexpr size_t kProtocolNameSize = sizeof(SSocketProtocolInfo::protocolName);

// Row order matters: tcp stays first because tcpRow() takes index 0, and the END row stays last
// because it stops the searches. Two rows share SOCKET_PROTOCOL_UDP, and a lookup by code returns
// the earlier one. A nullptr marks an operation the protocol does not offer.
const SSocketProtocolInfo __socketProtocolTypes[] = {
    {SOCKET_PROTOCOL_TCP, "tcp", "TCP", SNet_ResolveTcpUriAddr, SNet_CreateTcpListener3, SNet_ConnectToTcp3,
            SNet_TryConnectToTcp, SNet_TryConnectToTcpContinue, nullptr},
    {SOCKET_PROTOCOL_IPC, "ipc", "UnixDomainSocket", SNet_ResolveIpcUriAddr, SNet_CreateIpcListener3,
            SNet_ConnectToIpc3, nullptr, nullptr, nullptr},
    {SOCKET_PROTOCOL_UDP, "udp", "UDP-Unicast", SNet_ResolveUdpUriAddr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {SOCKET_PROTOCOL_UDP, "udp-ucast", "UDP-Unicast", SNet_ResolveUdpUriAddr, nullptr, nullptr, nullptr, nullptr,
            nullptr},
    {SOCKET_PROTOCOL_UDP_MCAST, "udp-mcast", "UDP-Multicast", SNet_ResolveUdpUriAddr, SNet_CreateUdpMcastListener3,
            SNet_ConnectToUdpMcast3, nullptr, nullptr, nullptr},
    {SOCKET_PROTOCOL_PGM, "pgm", "PGM", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {SOCKET_PROTOCOL_EPGM, "epgm", "ePGM", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {SOCKET_PROTOCOL_END, "", "", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

const SSocketProtocolInfo &tcpRow() {
    return __socketProtocolTypes[0];
}

const char *uriText(const char *pUri) {
    return pUri ? pUri : "NULL";
}

// SNet_ParseUri refuses rows that fail this test, which is why the open functions call these three
// pointers without checking them. The udp rows fail for lack of a listener and a connect, the pgm
// and epgm rows for lack of all three.
bool isImplemented(const SSocketProtocolInfo &row) {
    return row.fnResolveAddr && row.fnCreateListener && row.fnConnect;
}

// Case-insensitive equality of at most n characters, the terminator included.
bool namesEqual(const char *pA, const char *pB, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        // The cast matters where char is signed: a byte above 127 would otherwise give a negative
        // index.
        uint8_t a = _charmap[static_cast<uint8_t>(pA[i])];
        if (a != _charmap[static_cast<uint8_t>(pB[i])]) {
            return false;
        }
        // Both texts end here; going on would read past their terminators.
        if (a == '\0') {
            return true;
        }
    }
    return true;
}

const char *skipBlanks(const char *p) {
    while (isBlank(*p)) {
        ++p;
    }
    return p;
}

// A URI parsed and its address part resolved: on failure pRow is NULL (the URI was refused) or
// resolveResult holds the resolver's negative result.
struct ResolvedUri {
    const SSocketProtocolInfo *pRow = nullptr;
    char address[kAddrTextSize] = {};
    struct sockaddr_storage socketAddr = {};
    int32_t resolveResult = 0;

    const struct sockaddr *addr() const { return reinterpret_cast<const struct sockaddr *>(&socketAddr); }
};

// Callers tell the two failures apart by pRow: NULL means the parse was refused, otherwise
// resolveResult holds the resolver's error. The address text stays in the result so that it can be
// logged.
bool resolveUri(const char *pUri, int32_t isBind, ResolvedUri *pOut) {
    pOut->pRow = SNet_ParseUri(pUri, pOut->address, sizeof(pOut->address));
    if (!pOut->pRow) {
        return false;
    }
    pOut->resolveResult = pOut->pRow->fnResolveAddr(&pOut->socketAddr, pOut->address, isBind);
    return pOut->resolveResult >= 0;
}

// Called only after an open succeeded or a connect is pending, so a failure leaves the caller's
// variable as it was.
void storeRow(const SSocketProtocolInfo **ppOutProtocolInfo, const SSocketProtocolInfo *pRow) {
    if (ppOutProtocolInfo) {
        *ppOutProtocolInfo = pRow;
    }
}

// What differs between opening a listener and a connection from a URI.
struct UriOpen {
    int32_t isBind;
    // Pointer to member that selects a table column, letting openUri serve both listeners and
    // connections.
    SSocketOpenFunc SSocketProtocolInfo::*pOperation;
    const char *pOperationName;     // names the operation in the summary of a failed open
    bool isResolveResultLogged;
};
constexpr UriOpen kListen = {1, &SSocketProtocolInfo::fnCreateListener, "CreateListenerFunc", true};
constexpr UriOpen kConnect = {0, &SSocketProtocolInfo::fnConnect, "GetConnectFunc", false};

// Common path of SNet_CreateUriListener3 and SNet_ConnectToUri3. The site comes from the public
// function, so its name appears in the log lines instead of this helper's.
int32_t openUri(const LogSite &site, const UriOpen &kind, const char *pUri,
        const SSocketProtocolInfo **ppOutProtocolInfo, SSocketChannelInfo *pOutChannelInfo,
        const SSocketOptionCfg *pSocketOpts) {
    ResolvedUri target;
    if (!resolveUri(pUri, kind.isBind, &target)) {
        if (!target.pRow) {
            PEV_NET_LOG_AT(site, SLOG_LEVEL_DEBUG, "SNet_ParseUri() failure! uri[%s]", uriText(pUri));
        } else if (kind.isResolveResultLogged) {
            PEV_NET_LOG_AT(site, SLOG_LEVEL_DEBUG, "ResolveAddrFunc() failure! uri[%s], addressBuf[%s], ret[%d]", pUri,
                    target.address, target.resolveResult);
        } else {
            PEV_NET_LOG_AT(site, SLOG_LEVEL_DEBUG, "ResolveAddrFunc() failure! uri[%s], addressBuf[%s]", pUri,
                    target.address);
        }
        return -1;
    }
    int32_t fd = (target.pRow->*kind.pOperation)(target.addr(), pOutChannelInfo, pSocketOpts);
    if (fd < 0) {
        PEV_NET_LOG_AT(site, SLOG_LEVEL_DEBUG, "%s() failure! uri[%s]", kind.pOperationName, pUri);
        return -1;
    }
    storeRow(ppOutProtocolInfo, target.pRow);
    // Steps that succeeded may still have left an errno behind; clearing it makes a successful
    // open end with errno 0.
    errno = 0;
    return fd;
}

}  // namespace

extern "C" {

// The tcp row is returned without a search, and the END code is refused because its row is only a
// marker. The loop can therefore begin at the second row.
const SSocketProtocolInfo *SNet_GetProtocolInfo(int32_t protocolType) {
    if (protocolType == SOCKET_PROTOCOL_TCP) {
        return &tcpRow();
    }
    if (protocolType == SOCKET_PROTOCOL_END) {
        return nullptr;
    }
    for (const SSocketProtocolInfo *p = &__socketProtocolTypes[1]; p->protocolType != SOCKET_PROTOCOL_END; ++p) {
        if (p->protocolType == protocolType) {
            return p;
        }
    }
    return nullptr;
}

// An empty name finds nothing: the loop stops before the END row, the only one whose name is
// empty.
const SSocketProtocolInfo *SNet_GetProtocolInfoByName(const char *pProtocolName) {
    if (!pProtocolName) {
        return nullptr;
    }
    for (const SSocketProtocolInfo *p = __socketProtocolTypes; p->protocolType != SOCKET_PROTOCOL_END; ++p) {
        if (namesEqual(pProtocolName, p->protocolName, kProtocolNameSize)) {
            return p;
        }
    }
    return nullptr;
}

const SSocketProtocolInfo *SNet_ParseUri(const char *pUri, char *pOutAddrBuf, int32_t bufSize) {
    if (unlikely(!pUri || !*pUri)) {
        SLOG_ERROR("Invalid params! uri[%s]", uriText(pUri));
        errno = EINVAL;
        return nullptr;
    }
    const char *pName = skipBlanks(pUri);
    const char *pSeparator = strstr(pName, "://");
    // The 3 is the length of "://".
    const char *pAddress = pSeparator ? skipBlanks(pSeparator + 3) : pName;
    if (pOutAddrBuf && bufSize > 0) {
        copyTrimmed(pOutAddrBuf, static_cast<size_t>(bufSize), pAddress);
    }
    if (!pSeparator) {
        errno = 0;
        return &tcpRow();
    }

    const int nameLen = static_cast<int>(pSeparator - pName);
    char name[kProtocolNameSize] = {};
    const SSocketProtocolInfo *pRow = nullptr;
    // A name of 32 or more characters would overflow the buffer and could match no row, so the
    // lookup is skipped. The zero-filled buffer supplies the terminator for shorter names.
    if (static_cast<size_t>(nameLen) < kProtocolNameSize) {
        memcpy(name, pName, static_cast<size_t>(nameLen));
        pRow = SNet_GetProtocolInfoByName(name);
    }
    if (!pRow) {
        // Printed from the URI with an explicit length, because name stays empty when the text was
        // too long to copy.
        SLOG_ERROR("Invalid protocol name! uri[%s], protocolName[%.*s]", pUri, nameLen, pName);
        errno = EINVAL;
        return nullptr;
    }
    if (!isImplemented(*pRow)) {
        SLOG_ERROR("Unimplemented protocol! uri[%s], protocolName[%.*s]", pUri, nameLen, pName);
        errno = EINVAL;
        return nullptr;
    }
    errno = 0;
    return pRow;
}

int32_t SNet_CreateUriListener3(const char *pUri, const SSocketProtocolInfo **ppOutProtocolInfo,
        SSocketChannelInfo *pOutChannelInfo, const SSocketOptionCfg *pSocketOpts) {
    // The macro has to be expanded here: it captures __func__ and __LINE__, which inside openUri
    // would name the helper.
    return openUri(PEV_NET_LOG_SITE, kListen, pUri, ppOutProtocolInfo, pOutChannelInfo, pSocketOpts);
}

int32_t SNet_CreateUriListener2(const char *pUri, const SSocketOptionCfg *pSocketOpts) {
    return SNet_CreateUriListener3(pUri, nullptr, nullptr, pSocketOpts);
}

int32_t SNet_CreateUriListener(const char *pUri) {
    return SNet_CreateUriListener2(pUri, &_defaultSockOpts);
}

int32_t SNet_ConnectToUri3(const char *pUri, const SSocketProtocolInfo **ppOutProtocolInfo,
        SSocketChannelInfo *pOutChannelInfo, const SSocketOptionCfg *pSocketOpts) {
    return openUri(PEV_NET_LOG_SITE, kConnect, pUri, ppOutProtocolInfo, pOutChannelInfo, pSocketOpts);
}

int32_t SNet_ConnectToUri2(const char *pUri, const SSocketOptionCfg *pSocketOpts) {
    return SNet_ConnectToUri3(pUri, nullptr, nullptr, pSocketOpts);
}

int32_t SNet_ConnectToUri(const char *pUri) {
    return SNet_ConnectToUri2(pUri, &_defaultSockOpts);
}

// Returns 0 when connected, EAGAIN when pending and a negative error otherwise. Unlike openUri it
// passes on the resolver's own error code instead of -1.
int32_t SNet_TryConnectToUri(const char *pUri, const SSocketProtocolInfo **ppOutProtocolInfo,
        SSocketChannelInfo *pOutChannelInfo, const SSocketOptionCfg *pSocketOpts) {
    // Without a record the socket of a protocol that opens at once would be lost.
    if (unlikely(!pOutChannelInfo)) {
        SLOG_ERROR("Invalid params! uri[%s], pOutChannelInfo[%p]", uriText(pUri), static_cast<void *>(pOutChannelInfo));
        return pev::fail(EINVAL);
    }
    ResolvedUri target;
    if (!resolveUri(pUri, 0, &target)) {
        if (!target.pRow) {
            SLOG_DEBUG("SNet_ParseUri() failure! uri[%s]", uriText(pUri));
            return minusErrno();
        }
        SLOG_DEBUG("ResolveAddrFunc() failure! uri[%s], addressBuf[%s]", pUri, target.address);
        return target.resolveResult;
    }

    // Only the tcp row has this pointer; the other protocols that can be opened fall through to
    // their ordinary connect and are finished when it returns.
    if (target.pRow->fnTryConnect) {
        int32_t ret = target.pRow->fnTryConnect(target.addr(), pOutChannelInfo, pSocketOpts);
        if (ret < 0) {
            SLOG_DEBUG("TryConnectFunc() failure! ret[%d], uri[%s]", ret, pUri);
            return ret;
        }
        storeRow(ppOutProtocolInfo, target.pRow);
        // Any positive result is reported as EAGAIN, so callers have a single pending code to
        // test. The row is stored in this case too.
        return ret == 0 ? 0 : EAGAIN;
    }
    // The returned descriptor is only tested for failure; the caller takes the socket from the
    // channel record.
    if (target.pRow->fnConnect(target.addr(), pOutChannelInfo, pSocketOpts) < 0) {
        SLOG_DEBUG("GetConnectFunc() failure! uri[%s]", pUri);
        return minusErrno();
    }
    storeRow(ppOutProtocolInfo, target.pRow);
    return 0;
}

// Here the URI serves only to find the protocol's row again: the address is not resolved a second
// time, and the pending connect is carried by pChannelInfo. Pass the record that
// SNet_TryConnectToUri filled.
int32_t SNet_TryConnectToUriContinue(const char *pUri, SSocketChannelInfo *pChannelInfo, int32_t waitMs,
        const SSocketOptionCfg *pSocketOpts) {
    char address[kAddrTextSize];
    const SSocketProtocolInfo *pRow = SNet_ParseUri(pUri, address, sizeof(address));
    if (!pRow) {
        SLOG_DEBUG("SNet_ParseUri() failure! uri[%s]", uriText(pUri));
        return minusErrno();
    }
    // An ipc or udp-mcast URI parses well but ends here, since those connects have nothing to
    // resume.
    if (!pRow->fnTryConnectContinue) {
        SLOG_ERROR("The protocol do not support try-continue! uri[%s], protocolName[%s]", pUri, pRow->protocolName);
        return pev::fail(EOPNOTSUPP);
    }
    int32_t ret = pRow->fnTryConnectContinue(pChannelInfo, waitMs, pSocketOpts);
    if (ret < 0) {
        SLOG_DEBUG("TryConnectContinueFunc() failure! ret[%d], uri[%s]", ret, pUri);
        return ret;
    }
    // Same mapping as in SNet_TryConnectToUri, so a caller can loop while the result is EAGAIN.
    return ret == 0 ? 0 : EAGAIN;
}

}  // extern "C"
