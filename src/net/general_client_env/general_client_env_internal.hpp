// Session-layer pieces the kit's own modules share beyond the public interface.
#ifndef PEV_NET_GENERAL_CLIENT_ENV_GENERAL_CLIENT_ENV_INTERNAL_HPP
#define PEV_NET_GENERAL_CLIENT_ENV_GENERAL_CLIENT_ENV_INTERNAL_HPP

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "log/nuv_log.h"
#include "net/general_client_env/general_client_env.h"

// A line that names the exported function it belongs to, written from one of its helpers.
#define PEV_SESSION_LOG(pFunction, levelValue, ...)                                         \
    _SLog_LogImpl(SLOG_SOURCE_NAME, (int32_t) sizeof(SLOG_SOURCE_NAME), __LINE__, (pFunction),   \
            SLOG_THIS_MASK, &__NUV_slogLevels[(levelValue)], __VA_ARGS__)

namespace pev::net::session {

// The network contexts the calling thread holds: one per socket it opened, or began to open,
// through the address-list connect.
int32_t threadContextCount();

// Sets errno and the session layer's last error.
inline void setLastError(int32_t err) {
    __SGeneralClient_threadLastError = err;
    errno = err;
}

// The negated error, with errno and the last error set.
inline int32_t failWith(int32_t err) {
    setLastError(err);
    return -err;
}

// FALSE with errno and the last error set.
inline int32_t failFalse(int32_t err) {
    setLastError(err);
    return 0;
}

// An initialised record: it carries the validity mark.
inline bool isMarked(const SSessionInfo *pSessionInfo) {
    return pSessionInfo->magicNumber == PEV_VALIDITY_MARK;
}

// A descriptor that a connect stamped into the record. A zeroed record holds 0 without ever having
// opened anything, so descriptor 0 counts only with the stamp: nothing is written to, read from or
// closed on a descriptor the record never opened (descriptor 0 is usually someone's standard input).
inline bool isOpenedSocket(const SSocketChannelInfo &channel) {
    return channel.socketFd > 0 || (channel.socketFd == 0 && channel.connectStartTime > 0);
}

// The session's own copy of its socket, when that is a socket its connect opened.
inline bool hasOpenedSocket(const SSessionInfo *pSessionInfo) {
    return pSessionInfo->socketFd > 0
            || (pSessionInfo->socketFd == 0 && pSessionInfo->channelInfo.socketFd == 0
                    && isOpenedSocket(pSessionInfo->channelInfo));
}

// An initialised session whose socket is still the one its connect opened.
inline bool isConnectedSession(const SSessionInfo *pSessionInfo) {
    return pSessionInfo && pSessionInfo->socketFd >= 0 && pSessionInfo->socketFd == pSessionInfo->channelInfo.socketFd
            && isMarked(pSessionInfo) && isOpenedSocket(pSessionInfo->channelInfo);
}

// The URI of an entry as a terminated text, even when a hand-filled array has no NUL.
struct UriText {
    char text[SGENERAL_CLIENT_URI_SIZE + 1];
    explicit UriText(const SAddrInfo &addr) {
        memcpy(text, addr.uri, sizeof(addr.uri));
        text[sizeof(addr.uri)] = '\0';
    }
};

}  // namespace pev::net::session

#endif  // PEV_NET_GENERAL_CLIENT_ENV_GENERAL_CLIENT_ENV_INTERNAL_HPP
