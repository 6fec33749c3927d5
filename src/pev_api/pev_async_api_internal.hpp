// What the asynchronous order API's sources share.
#ifndef PEV_PEV_API_PEV_ASYNC_API_INTERNAL_HPP
#define PEV_PEV_API_PEV_ASYNC_API_INTERNAL_HPP

#include "pev_api/pev_async_api.h"

namespace pev::async {

// The endpoint's last error becomes the order API's (and errno when positive).
void copyEndpointError();
// The order API's part of the context, or NULL for an invalid context.
PevAsyncApiContextExt *extOf(SAsyncContext *pAsyncContext);
// The stop's step: every entry's query socket closed under the entry's mutex; the sessions stay.
void closeBuiltinQryChannels(PevAsyncApiContextExt *pExt);
// The release's step, after the threads ended: every entry's query session destroyed.
void destroyBuiltinQryChannels(PevAsyncApiContextExt *pExt);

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

// The channel's subscription (its extended configuration), or NULL.
inline PevApiSubscribeInfo *subscribeInfoOf(SAsyncChannel *pAsyncChannel) {
    return static_cast<PevApiSubscribeInfo *>(SEndpoint_GetChannelExtCfg(pAsyncChannel));
}

}  // namespace pev::async

#endif  // PEV_PEV_API_PEV_ASYNC_API_INTERNAL_HPP
