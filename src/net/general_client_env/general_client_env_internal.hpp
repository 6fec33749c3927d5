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
    _SLog_LogImpl(SLOG_FILE_NAME, (int32_t) sizeof(SLOG_FILE_NAME), __LINE__, (pFunction),   \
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
