#ifndef PEV_ZEQ_API_ZEQ_API_CLIENT_ENV_H
#define PEV_ZEQ_API_ZEQ_API_CLIENT_ENV_H

#include "util/export.h"
#include "net/general_client_env/general_client_env.h"
#include "net/general_client_env/general_client_group.h"
#include "net/general_client_env/remote_cfg.h"
#include "zeq_api/zeq_api_subscribe_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The configuration of one market-data client: a channel without addresses is not set up. */
typedef struct ZeqApiClientCfg {
    SRemoteCfg          tcpChannelCfg;
    SRemoteCfg          qryChannelCfg;
    SRemoteCfg          udpSnap1ChannelCfg;
    SRemoteCfg          udpSnap2ChannelCfg;
    SRemoteCfg          udpTick1ChannelCfg;
    SRemoteCfg          udpTick2ChannelCfg;
    ZeqApiSubscribeInfo subscribeInfo;      /* the TCP channel's initial subscription */
} ZeqApiClientCfg;

/*
 * The channels of one market-data client. Each is either destroyed (socket -1) or up; the
 * multicast channels that came up are members of udpChannelGroup. The caller provides the record
 * zeroed or with every channel destroyed.
 */
typedef struct ZeqApiClientEnv {
    SSessionInfo        tcpChannel;
    SSessionInfo        qryChannel;
    SSessionInfo        udpSnap1Channel;
    SSessionInfo        udpSnap2Channel;
    SSessionInfo        udpTick1Channel;
    SSessionInfo        udpTick2Channel;
    SChannelGroup       udpChannelGroup;
} ZeqApiClientEnv;

#ifdef __cplusplus
}
#endif
#endif /* PEV_ZEQ_API_ZEQ_API_CLIENT_ENV_H */
