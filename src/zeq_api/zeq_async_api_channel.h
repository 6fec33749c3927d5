#ifndef PEV_ZEQ_API_ZEQ_ASYNC_API_CHANNEL_H
#define PEV_ZEQ_API_ZEQ_ASYNC_API_CHANNEL_H

#include <stdint.h>
#include "util/export.h"
#include "net/general_client_env/general_client_env.h"
#include "net/general_client_env/general_client_recv.h"
#include "net/general_client_env/remote_cfg.h"
#include "net/general_endpoint/nuv_general_endpoint.h"
#include "zeq_api/zeq_api_query_records.h"
#include "zeq_api/zeq_api_subscribe_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The most entries a channel's subscription configuration holds (a ZeqApiSubscribeInfo). */
#define ZEQ_ASYNC_API_MAX_SUBSCRIBE_CFG_COUNT   ZEQ_MAX_SUBSCRIBE_ENTRY_COUNT

/*
 * Registers a market-data channel before the start: TCP market data (11), or multicast (12) for
 * udp / udp-mcast addresses, which then connect as peer nodes. All channels of a context share
 * one type. pSubscribeCfg (NULL: all securities of both exchanges, replacing, all data types; at
 * most 4,000 entries) is sent at every TCP log-on, or applied to a filterable multicast channel's
 * local list at every set-up, unless the caller gives its own fnOnConnect (which may call
 * ZeqAsyncApi_DefaultOnConnect). Both records are copied. The channel, or NULL with the last error.
 */
PEV_API SAsyncChannel *ZeqAsyncApi_AddChannel(SAsyncContext *pAsyncContext, const char *pChannelTag,
        const SRemoteCfg *pRemoteCfg, const ZeqApiSubscribeInfo *pSubscribeCfg, SOnMsgCallback fnOnMsg,
        void *pOnMsgParams, SAsyncOnChannelEventFunc fnOnConnect, void *pOnConnectParams,
        SAsyncOnChannelEventFunc fnOnDisconnect, void *pOnDisconnectParams);
/* The same with the addresses and subscription keys of a section's address key. */
PEV_API SAsyncChannel *ZeqAsyncApi_AddChannelFromFile(SAsyncContext *pAsyncContext, const char *pChannelTag,
        const char *pCfgFile, const char *pCfgSection, const char *pAddrKey, SOnMsgCallback fnOnMsg,
        void *pOnMsgParams, SAsyncOnChannelEventFunc fnOnConnect, void *pOnConnectParams,
        SAsyncOnChannelEventFunc fnOnDisconnect, void *pOnDisconnectParams);

/* Lookups: index < 0 the first channel, INT32_MAX the last. NULL with the last error. */
PEV_API SAsyncChannel *ZeqAsyncApi_GetChannel(SAsyncContext *pAsyncContext, int32_t index);
PEV_API SAsyncChannel *ZeqAsyncApi_GetChannelByTag(SAsyncContext *pAsyncContext, const char *pChannelTag);
/* fn for every channel in index order: the channel count, fn's first negative result, or -22. */
PEV_API int32_t ZeqAsyncApi_ForeachChannel(SAsyncContext *pAsyncContext, SAsyncForeachChannelFunc fn, void *pParams);
PEV_API int32_t ZeqAsyncApi_ForeachChannel2(SAsyncContext *pAsyncContext, SAsyncForeachChannelFunc2 fn,
        void *pParams1, void *pParams2);
PEV_API int32_t ZeqAsyncApi_ForeachChannel3(SAsyncContext *pAsyncContext, SAsyncForeachChannelFunc3 fn,
        void *pParams1, void *pParams2, void *pParams3);
/* TRUE when the channel is ready (connected and past its connect callbacks). */
PEV_API int32_t ZeqAsyncApi_IsChannelConnected(SAsyncChannel *pAsyncChannel);
PEV_API SAsyncChannelCfg *ZeqAsyncApi_GetChannelCfg(SAsyncChannel *pAsyncChannel);
PEV_API ZeqApiSubscribeInfo *ZeqAsyncApi_GetChannelSubscribeCfg(SAsyncChannel *pAsyncChannel);

/* On a ready TCP channel, in the caller's thread. TRUE / FALSE (EPIPE not ready, EPERM multicast). */
PEV_API int32_t ZeqAsyncApi_SendHeartbeat(SAsyncChannel *pAsyncChannel);
PEV_API int32_t ZeqAsyncApi_SendTestReq(SAsyncChannel *pAsyncChannel, const char *pTestReqId, int32_t testReqIdSize);

/*
 * The default subscription of a connected channel (its subscription configuration), for a
 * caller's own fnOnConnect: 0 done, 11 retry later (the connection is dropped), negative failure.
 */
PEV_API int32_t ZeqAsyncApi_DefaultOnConnect(SAsyncChannel *pAsyncChannel, void *pParams);

/* The endpoint's hooks of every channel: the default subscription and the statistics line. */
PEV_API int32_t _ZeqAsyncApi_AddinOnConnect(SAsyncChannel *pAsyncChannel, void *pParams);
PEV_API int32_t _ZeqAsyncApi_AddinOnDisconnect(SAsyncChannel *pAsyncChannel, void *pParams);

/*
 * Subscriptions of a channel, in the caller's thread: a TCP channel sends them to the server
 * (connected or in its connect callback); a multicast channel changes its local list, which only
 * a context made with isUdpFilterable allows (else EPERM). TRUE / FALSE.
 */
PEV_API int32_t ZeqAsyncApi_SubscribeMarketData(SAsyncChannel *pAsyncChannel,
        const ZeqMktDataRequestReq *pMktDataRequestReq, const ZeqMktDataRequestEntry *pEntries);
PEV_API int32_t ZeqAsyncApi_SubscribeByString(SAsyncChannel *pAsyncChannel, const char *pSecurityListStr,
        const char *pDelim, int32_t exchangeId, int32_t mdProductType, int32_t subMode, int32_t dataTypes);
PEV_API int32_t ZeqAsyncApi_SubscribeByStringAndPrefixes(SAsyncChannel *pAsyncChannel,
        const char *pSecurityListStr, const char *pDelim, const char *pSseCodePrefixes, const char *pSzseCodePrefixes,
        int32_t mdProductType, int32_t subMode, int32_t dataTypes);
/*
 * Subscribes every security a stock-static-information list query finds, on pQryChannel or (NULL)
 * the context's built-in query channel. The number found (0: none, nothing sent), or a negative
 * errno value (-22 without a query channel, -1 a multicast channel of an unfilterable context,
 * -32 a TCP channel that is down).
 */
PEV_API int32_t ZeqAsyncApi_SubscribeByQuery(SAsyncChannel *pAsyncChannel, int32_t subMode, int32_t dataTypes,
        SSessionInfo *pQryChannel, const ZeqQryStockStaticInfoListFilter *pQryFilter);

#ifdef __cplusplus
}
#endif
#endif /* PEV_ZEQ_API_ZEQ_ASYNC_API_CHANNEL_H */
