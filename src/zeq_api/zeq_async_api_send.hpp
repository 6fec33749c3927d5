// What the market-data channel functions share: the checks of a channel handle and the send lock
// that every write on a TCP channel holds from its state check to its last byte.
#ifndef PEV_ZEQ_API_ZEQ_ASYNC_API_SEND_HPP
#define PEV_ZEQ_API_ZEQ_ASYNC_API_SEND_HPP

#include <cstdint>

#include "zeq_api/zeq_async_api.h"

namespace pev::zeq::async {

// True when the channel has its session, configuration and context; otherwise the ERROR line
// ("<pWhat>! pAsyncChannel[..], pSessionInfo[..], pChannelCfg[..], pContext[..]") under
// pFunction's name and last error 22.
bool checkChannel(const char *pFunction, const char *pWhat, const SAsyncChannel *pAsyncChannel);

// The channel's send lock for one write: writes of callers, heartbeats and the communication
// thread's subscription at connect never interleave, and the endpoint does not close the socket
// under a write.
class SendLock {
public:
    explicit SendLock(SAsyncChannel *pAsyncChannel) noexcept;
    ~SendLock();
    SendLock(const SendLock &) = delete;
    SendLock &operator=(const SendLock &) = delete;
    // 0, or the negative errno of a lock that could not be taken (last error set).
    int32_t result() const noexcept { return result_; }

private:
    SAsyncChannel *pAsyncChannel_;
    int32_t result_;
};

// ZeqApi_SubscribeMarketData under the send lock, for a channel whose state is at least minState.
// TRUE / FALSE (EPIPE below the state).
int32_t subscribeTcpLocked(const char *pFunction, SAsyncChannel *pAsyncChannel, uint8_t minState,
        const ZeqMktDataRequestReq *pMktDataRequestReq, const ZeqMktDataRequestEntry *pEntries);

}  // namespace pev::zeq::async

#endif  // PEV_ZEQ_API_ZEQ_ASYNC_API_SEND_HPP
