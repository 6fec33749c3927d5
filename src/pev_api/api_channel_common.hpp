// Reads of a channel both APIs share.
#ifndef PEV_PEV_API_API_CHANNEL_COMMON_HPP
#define PEV_PEV_API_API_CHANNEL_COMMON_HPP

#include "net/general_client_env/general_client_env.h"
#include "net/general_client_env/general_client_env_internal.hpp"
#include "util/export.h"

namespace pev {

// A session that holds a connection made by a logon or a multicast join: initialised, its own
// copy of the socket the connected one, and that one opened by a connect. A zeroed record never
// qualifies, so nothing is ever written to the descriptor 0 it happens to hold.
inline bool channelIsConnected(const SSessionInfo *pSessionInfo) noexcept {
    return net::session::isConnectedSession(pSessionInfo);
}

inline bool channelIsValid(const SSessionInfo *pSessionInfo, uint8_t channelType) noexcept {
    return channelIsConnected(pSessionInfo) && pSessionInfo->channelType == channelType;
}

// A read of a logged-on channel; a NULL channel reads as zero rather than crashing the caller.
template <typename T, typename F>
inline T channelRead(const SSessionInfo *pSessionInfo, F read) noexcept {
    return pSessionInfo ? static_cast<T>(read(*pSessionInfo)) : T{};
}

}  // namespace pev

#endif  // PEV_PEV_API_API_CHANNEL_COMMON_HPP
