// What the two asynchronous APIs' channel functions share: the checks of a channel handle, its
// connection state, the send lock every write holds, and where a failure line says it stands.
#ifndef PEV_PEV_API_API_ASYNC_CHANNEL_COMMON_HPP
#define PEV_PEV_API_API_ASYNC_CHANNEL_COMMON_HPP

#include <pthread.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/general_endpoint/nuv_general_endpoint.h"
#include "net/nuv_socket_connect.h"

namespace pev::async {

// A channel with its session, configuration and context, as every hook and send needs it.
inline bool isCompleteChannel(const SAsyncChannel *pAsyncChannel) {
    return pAsyncChannel && pAsyncChannel->pSessionInfo && pAsyncChannel->pChannelCfg && pAsyncChannel->pContext;
}

inline uint8_t channelStateOf(const SAsyncChannel *pAsyncChannel) {
    return __atomic_load_n(&pAsyncChannel->isConnected, __ATOMIC_ACQUIRE);
}

// The channel's send lock for the length of a scope. Every write to a channel's socket holds it,
// so that pieces of partial writes never interleave and the endpoint never closes the descriptor
// under a writer (it shuts the socket down first, which wakes a writer waiting on a full socket).
class ChannelSendLock {
public:
    explicit ChannelSendLock(SAsyncChannel *pAsyncChannel)
            : pAsyncChannel_(pAsyncChannel), ret_(SEndpoint_LockChannelSend(pAsyncChannel)) {}
    ~ChannelSendLock() {
        if (ret_ == 0) {
            SEndpoint_UnlockChannelSend(pAsyncChannel_);
        }
    }
    ChannelSendLock(const ChannelSendLock &) = delete;
    ChannelSendLock &operator=(const ChannelSendLock &) = delete;
    // 0 when held, else the negative errno of the lock.
    int32_t result() const { return ret_; }

private:
    SAsyncChannel *pAsyncChannel_;
    int32_t ret_;
};

// Where a failure line says the channel stands. While the channel is down the communication thread
// rewrites its session as it reconnects, so the line then names the configured server and the
// socket the endpoint last published.
struct ChannelPlace {
    char addr[SGENERAL_CLIENT_URI_SIZE] = "";
    int32_t port = 0;
    long long socketFd = -1;
};

inline ChannelPlace placeOf(SAsyncChannel *pAsyncChannel, uint8_t state) {
    ChannelPlace place;
    if (state != SENDPOINT_CHANNEL_DOWN) {
        const SSessionInfo &session = *pAsyncChannel->pSessionInfo;
        snprintf(place.addr, sizeof(place.addr), "%s", session.channelInfo.remoteAddr);
        place.port = session.channelInfo.remotePort;
        place.socketFd = session.socketFd;
        return place;
    }
    const SRemoteCfg &remote = pAsyncChannel->pChannelCfg->remoteCfg;
    if (remote.addrCnt > 0 && SNet_ParseUri(remote.addrList[0].uri, place.addr, sizeof(place.addr))) {
        char *pColon = strrchr(place.addr, ':');
        if (pColon) {
            *pColon = '\0';
            place.port = atoi(pColon + 1);
        }
    }
    pthread_mutex_lock(&pAsyncChannel->__fdLock);
    place.socketFd = pAsyncChannel->__socketFd;
    pthread_mutex_unlock(&pAsyncChannel->__fdLock);
    return place;
}

}  // namespace pev::async

#endif  // PEV_PEV_API_API_ASYNC_CHANNEL_COMMON_HPP
