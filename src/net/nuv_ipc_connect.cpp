/*
 * Opens Unix-domain stream sockets, listening or connected, from a path or from a ready socket
 * address. The path forms build an address and hand it to the address form, which does the work:
 * check the path, remove a stale socket file, prepare the channel record, create the socket, set
 * its buffers, bind, then listen or connect. The channel record is opened only after the last of
 * these steps succeeded. A failure after socket creation leaves through failClosing, so the
 * descriptor is closed before -1 is returned.
 */
#include "net/nuv_ipc_connect.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "log/nuv_log.h"
#include "net/nuv_socket_internal.hpp"
#include "util/result.hpp"

namespace {

using namespace pev::net;

// One byte of the field is kept for the terminator, so the 108-byte sun_path of Linux gives 107.
constexpr size_t kMaxPathLen = sizeof(sockaddr_un::sun_path) - 1;

// Counts the bytes before sun_path plus the path without its terminator: on Linux "/tmp/a" gives 2
// + 6 = 8. The kernel ends the path at that length itself.
socklen_t addrLength(size_t pathLen) {
    return static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + pathLen);
}

// The path of a Unix-domain address, or NULL (logged, errno set) when the address is not one
// or its path is empty or unterminated within the field.
const char *socketPath(const struct sockaddr *pSocketAddr) {
    if (unlikely(!pSocketAddr || pSocketAddr->sa_family != AF_UNIX)) {
        SLOG_ERROR("Invalid params! pSocketAddr[%p], family[%d]", static_cast<const void *>(pSocketAddr),
                pSocketAddr ? pSocketAddr->sa_family : -1);
        // Set after the log call, so that nothing done while logging can replace the value the
        // caller reads.
        errno = EINVAL;
        return nullptr;
    }
    const char *pPath = reinterpret_cast<const struct sockaddr_un *>(pSocketAddr)->sun_path;
    // The scan stops at the field size. An unterminated field therefore counts 108, which is over
    // the limit, and is refused instead of being read past its end. An abstract address starts
    // with a zero byte, counts 0 and is refused too.
    size_t len = strnlen(pPath, kMaxPathLen + 1);
    if (unlikely(len == 0 || len > kMaxPathLen)) {
        SLOG_ERROR("Invalid unix-domain socket path! length[%zu], maxLength[%zu]", len, kMaxPathLen);
        errno = len == 0 ? EINVAL : ENAMETOOLONG;
        return nullptr;
    }
    return pPath;
}

// A socket file left by an earlier run would block the bind; anything else at the path belongs
// to someone else and stays, so the bind then fails instead of destroying it.
void removeStaleSocket(const char *pPath) {
    struct stat st;
    // lstat does not follow a symbolic link, so a link that points to a socket is kept. A failed
    // unlink is not reported here; the bind that follows then fails and reports it.
    if (lstat(pPath, &st) == 0 && S_ISSOCK(st.st_mode)) {
        unlink(pPath);
    }
}

// Failures are not checked here; the caller asks setter.okOrLog afterwards, once for both buffers.
void applyBuffers(SockOptSetter &setter, const SSocketOptionCfg &opts) {
    setter.setBuffer("SO_RCVBUF", SO_RCVBUF, opts.soRcvbuf);
    setter.setBuffer("SO_SNDBUF", SO_SNDBUF, opts.soSndbuf);
}

// The text forms take the path as it is (no trimming), but only when it fits.
bool pathAddress(const char *pPath, struct sockaddr_un *pOut) {
    if (unlikely(!pPath || !*pPath)) {
        SLOG_ERROR("Invalid params! pPath[%s]", pPath ? pPath : "NULL");
        errno = EINVAL;
        return false;
    }
    size_t len = strlen(pPath);
    if (unlikely(len > kMaxPathLen)) {
        SLOG_ERROR("Too long unix-domain socket path! pPath[%s], length[%zu], maxLength[%zu]", pPath, len,
                kMaxPathLen);
        errno = ENAMETOOLONG;
        return false;
    }
    // Clearing the whole struct also supplies the terminator, since only the len path bytes are
    // copied and len is at most 107. socketPath depends on that terminator.
    memset(pOut, 0, sizeof(*pOut));
    pOut->sun_family = AF_UNIX;
    memcpy(pOut->sun_path, pPath, len);
    return true;
}

// Lets a failed step close the socket and return in one statement while errno still tells why that
// step failed.
int32_t failClosing(int32_t fd) {
    closeKeepErrno(fd);
    return -1;
}

}  // namespace

extern "C" {

// Unlike the listen and connect functions, this one reports a failure as a negative error number
// in its return value, not as -1.
int32_t SNet_ResolveIpcUriAddr(struct sockaddr_storage *pOutSocketAddr, const char *pAddressStr, int32_t isBind) {
    (void) isBind;
    if (!resolveArgsValid(PEV_NET_LOG_SITE, pOutSocketAddr, pAddressStr)) {
        return -EINVAL;
    }
    // A cut path would name another file, which the listener might then replace.
    size_t len = trimmedLength(pAddressStr);
    // The limit applies to the trimmed length, so blanks around a path of 107 characters do not
    // make it too long.
    if (unlikely(len > kMaxPathLen)) {
        SLOG_ERROR("Too long unix-domain socket path! pAddressStr[%s], length[%zu], maxLength[%zu]", pAddressStr, len,
                kMaxPathLen);
        return pev::fail(ENAMETOOLONG);
    }
    auto *pUn = reinterpret_cast<struct sockaddr_un *>(pOutSocketAddr);
    pUn->sun_family = AF_UNIX;
    copyTrimmed(pUn->sun_path, sizeof(pUn->sun_path), pAddressStr);
    return 0;
}

// pOutChannelInfo and pSocketOpts may both be NULL, as the shorter forms pass them; NULL options
// mean the defaults.
int32_t SNet_CreateIpcListener3(const struct sockaddr *pSocketAddr, SSocketChannelInfo *pOutChannelInfo,
        const SSocketOptionCfg *pSocketOpts) {
    const char *pPath = socketPath(pSocketAddr);
    if (!pPath) {
        return -1;
    }
    const SSocketOptionCfg &opts = optionsOrDefaults(pSocketOpts);
    // Has to come before the bind, which fails with EADDRINUSE as long as a file exists at the
    // path, even when no process listens on it.
    removeStaleSocket(pPath);
    channelPrepare(pOutChannelInfo, SOCKET_PROTOCOL_IPC, 0, 0, pPath);

    int32_t fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) {
        SLOG_ERROR("create domain socket failure! name[%s], error[%d]", pPath, errno);
        return -1;
    }
    SockOptSetter setter(fd);
    applyBuffers(setter, opts);
    if (!setter.okOrLog(PEV_NET_LOG_SITE)) {
        return failClosing(fd);
    }
    if (bind(fd, pSocketAddr, addrLength(strlen(pPath))) != 0) {
        SLOG_ERROR("bind() domain socket failure! name[%s], error[%d]", pPath, errno);
        return failClosing(fd);
    }
    // Zero counts as unset and takes the default; another value goes to listen unchanged.
    int32_t backlog = opts.soBacklog ? opts.soBacklog : kDefaultBacklog;
    if (listen(fd, backlog) != 0) {
        SLOG_ERROR("listen() failure! name[%s], error[%d]", pPath, errno);
        return failClosing(fd);
    }

    channelOpen(pOutChannelInfo, fd);
    SLOG_DEBUG("Listen unix-domain socket ready! serverName[%s], listenedSocket[%lld], SO_BACKLOG[%d], SO_RCVBUF[%d], "
            "SO_SNDBUF[%d], TCP_NODELAY[%d]", pPath, static_cast<long long>(fd), backlog, bufferShown(opts.soRcvbuf),
            bufferShown(opts.soSndbuf), opts.tcpNodelay > 0 ? opts.tcpNodelay : 0);
    // Earlier steps can leave errno set although all went well: lstat gives ENOENT when there was
    // no stale file.
    errno = 0;
    return fd;
}

int32_t SNet_CreateIpcListener2(const char *pPath, const SSocketOptionCfg *pSocketOpts) {
    struct sockaddr_un addr;
    if (!pathAddress(pPath, &addr)) {
        return -1;
    }
    return SNet_CreateIpcListener3(reinterpret_cast<const struct sockaddr *>(&addr), nullptr, pSocketOpts);
}

int32_t SNet_CreateIpcListener(const char *pPath) {
    return SNet_CreateIpcListener2(pPath, nullptr);
}

int32_t SNet_ConnectToIpc3(const struct sockaddr *pSocketAddr, SSocketChannelInfo *pOutChannelInfo,
        const SSocketOptionCfg *pSocketOpts) {
    const char *pServer = socketPath(pSocketAddr);
    if (!pServer) {
        return -1;
    }
    const SSocketOptionCfg &opts = optionsOrDefaults(pSocketOpts);

    struct sockaddr_un client = {};
    client.sun_family = AF_UNIX;
    const char *pHome = homeDirectory();
    // The name depends on the process alone: pid 42 gives UNCLIENT_00042, and pid 123456 keeps its
    // six digits. With five digits the part after the home directory takes 20 characters, which
    // leaves 87 for the home path.
    int len = snprintf(client.sun_path, sizeof(client.sun_path), "%s/data/UNCLIENT_%05d", pHome,
            static_cast<int>(getpid()));
    // snprintf returns the length the full text would have had, so a value above 107 means the
    // name was cut. A cut name could be that of another file.
    if (unlikely(len < 0 || static_cast<size_t>(len) > kMaxPathLen)) {
        SLOG_ERROR("Too long client domain socket path! home[%s], server[%s], maxLength[%zu]", pHome, pServer,
                kMaxPathLen);
        errno = ENAMETOOLONG;
        return -1;
    }
    // An earlier connect of this process used the same name. Unlinking its file does not disturb
    // that connection, as the open socket lives on without it.
    removeStaleSocket(client.sun_path);
    channelPrepare(pOutChannelInfo, SOCKET_PROTOCOL_IPC, 0, 0, pServer);

    int32_t fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) {
        SLOG_ERROR("create client domain socket failure! name[%s], server[%s], error[%d]", client.sun_path, pServer,
                errno);
        return -1;
    }
    SockOptSetter setter(fd);
    applyBuffers(setter, opts);
    if (!setter.okOrLog(PEV_NET_LOG_SITE)) {
        return failClosing(fd);
    }
    if (bind(fd, reinterpret_cast<const struct sockaddr *>(&client), addrLength(static_cast<size_t>(len))) != 0) {
        SLOG_ERROR("bind() client domain socket failure! (Invalid path?) name[%s], server[%s], error[%d]",
                client.sun_path, pServer, errno);
        return failClosing(fd);
    }
    // Comes after the bind so that the server sees the client's path as the peer address; an
    // unbound client would have no name.
    if (connect(fd, pSocketAddr, addrLength(strlen(pServer))) != 0) {
        SLOG_ERROR("connect() failure! server[%s], error[%d]", pServer, errno);
        return failClosing(fd);
    }

    channelOpen(pOutChannelInfo, fd);
    errno = 0;
    return fd;
}

int32_t SNet_ConnectToIpc2(const char *pPath, const SSocketOptionCfg *pSocketOpts) {
    struct sockaddr_un addr;
    if (!pathAddress(pPath, &addr)) {
        return -1;
    }
    return SNet_ConnectToIpc3(reinterpret_cast<const struct sockaddr *>(&addr), nullptr, pSocketOpts);
}

int32_t SNet_ConnectToIpc(const char *pPath) {
    return SNet_ConnectToIpc2(pPath, nullptr);
}

}  // extern "C"
