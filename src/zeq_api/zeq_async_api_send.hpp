// What the market-data channel functions share: the checks of a channel handle and the TCP
// subscription that holds the send lock (pev::async::ChannelSendLock) from its state check to its
// last byte.
#ifndef PEV_ZEQ_API_ZEQ_ASYNC_API_SEND_HPP
#define PEV_ZEQ_API_ZEQ_ASYNC_API_SEND_HPP

#include <cstdint>

#include "pev_api/api_async_channel_common.hpp"
#include "zeq_api/zeq_async_api.h"

namespace pev::zeq::async {

// True when the channel has its session, configuration and context; otherwise the ERROR line
// ("<pWhat>! pAsyncChannel[..], pSessionInfo[..], pChannelCfg[..], pContext[..]") under
// pFunction's name and last error 22.
bool checkChannel(const char *pFunction, const char *pWhat, const SAsyncChannel *pAsyncChannel);

// ZeqApi_SubscribeMarketData under the send lock, for a channel whose state is at least minState.
// TRUE / FALSE (EPIPE below the state).
int32_t subscribeTcpLocked(const char *pFunction, SAsyncChannel *pAsyncChannel, uint8_t minState,
        const ZeqMktDataRequestReq *pMktDataRequestReq, const ZeqMktDataRequestEntry *pEntries);

}  // namespace pev::zeq::async

#endif  // PEV_ZEQ_API_ZEQ_ASYNC_API_SEND_HPP
