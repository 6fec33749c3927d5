// Session-layer pieces the kit's own modules share beyond the public interface.
#ifndef PEV_NET_GENERAL_CLIENT_ENV_GENERAL_CLIENT_ENV_INTERNAL_HPP
#define PEV_NET_GENERAL_CLIENT_ENV_GENERAL_CLIENT_ENV_INTERNAL_HPP

#include <cerrno>
#include <cstdint>

#include "net/general_client_env/general_client_env.h"

namespace pev::net::session {

// The network contexts the calling thread holds: one per socket it opened, or began to open,
// through the address-list connect.
int32_t threadContextCount();

// Sets errno and the session layer's last error.
inline void setLastError(int32_t err) {
    __SGeneralClient_threadLastError = err;
    errno = err;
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

}  // namespace pev::net::session

#endif  // PEV_NET_GENERAL_CLIENT_ENV_GENERAL_CLIENT_ENV_INTERNAL_HPP
