// What the asynchronous order API's sources share.
#ifndef PEV_PEV_API_PEV_ASYNC_API_INTERNAL_HPP
#define PEV_PEV_API_PEV_ASYNC_API_INTERNAL_HPP

#include "pev_api/api_async_channel_common.hpp"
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

// The channel's subscription (its extended configuration), or NULL.
inline PevApiSubscribeInfo *subscribeInfoOf(SAsyncChannel *pAsyncChannel) {
    return static_cast<PevApiSubscribeInfo *>(SEndpoint_GetChannelExtCfg(pAsyncChannel));
}

}  // namespace pev::async

#endif  // PEV_PEV_API_PEV_ASYNC_API_INTERNAL_HPP
