#ifndef PEV_ZEQ_API_ZEQ_API_CONFIG_H
#define PEV_ZEQ_API_ZEQ_API_CONFIG_H

#include <stdint.h>
#include "util/export.h"
#include "config/nuv_configurator.h"
#include "net/general_client_env/remote_cfg.h"
#include "zeq_api/zeq_api_client_env.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZEQ_API_CFG_DEFAULT_SECTION         "zeq_client"
#define ZEQ_API_CFG_DEFAULT_TCP_ADDR_KEY    "tcpServer"
#define ZEQ_API_CFG_DEFAULT_QRY_ADDR_KEY    "qryServer"
#define ZEQ_API_CFG_DEFAULT_UDP_ADDR_KEY    "udpServer.Snap1"

/*
 * Reads the subscription keys of a channel (mktData.*, sse.* and szse.* code lists), each first
 * in "pSection.pAddrKey", then in pSection, into a zeroed buffer. 1, or 0 with last error 22
 * after an ERROR line naming the key.
 */
PEV_API int32_t ZeqApi_ParseSubscribeCfg2(SCfgInfo *pCfgInfo, const char *pSection, const char *pAddrKey,
        ZeqApiSubscribeInfo *pOutSubscribeInfo);
PEV_API int32_t ZeqApi_ParseSubscribeCfg(SCfgInfo *pCfgInfo, const char *pSection,
        ZeqApiSubscribeInfo *pOutSubscribeInfo);

/* The driver id and CPU id keys of the section: 1, or 0 for a value with blanks or invisible characters. */
PEV_API int32_t __ZeqApi_ParseDriverId(SCfgInfo *pCfgInfo, const char *pSection, const char *pAddrKey,
        void *pExtCfgParams);
/* The subscription keys into pExtCfgParams (a ZeqApiSubscribeInfo), then the driver id. */
PEV_API int32_t _ZeqApi_ParseSubscribeCfgAndDriverId(SCfgInfo *pCfgInfo, const char *pSection, const char *pAddrKey,
        void *pExtCfgParams);

/* One channel's remote configuration, driver id and (when pOutSubscribeInfo is given) subscription. */
PEV_API int32_t ZeqApi_ParseConfigFromBuf(SCfgInfo *pCfgInfo, const char *pSection, const char *pAddrKey,
        SRemoteCfg *pOutRemoteCfg, ZeqApiSubscribeInfo *pOutSubscribeInfo, int32_t isAddrRequired);
PEV_API int32_t ZeqApi_ParseConfigFromFile2(const char *pCfgFile, const char *pSection, const char *pAddrKey,
        SRemoteCfg *pOutRemoteCfg, ZeqApiSubscribeInfo *pOutSubscribeInfo, int32_t isAddrRequired);
PEV_API int32_t ZeqApi_ParseConfigFromFile(const char *pCfgFile, const char *pSection, const char *pAddrKey,
        SRemoteCfg *pOutRemoteCfg, ZeqApiSubscribeInfo *pOutSubscribeInfo);

/*
 * The whole client of section zeq_client: tcpServer, qryServer, the four multicast channels
 * (udpServer.L1 or udpServer.Snap1, .L2 or .Snap2, .TickTrade or .Tick1, .TickOrder or .Tick2;
 * when both names of one channel hold addresses, the first name wins), the subscription and
 * the driver id. Addresses are optional. 1, or 0 after an ERROR line.
 */
PEV_API int32_t ZeqApi_ParseAllConfig(const char *pCfgFile, ZeqApiClientCfg *pOutApiCfg);

#ifdef __cplusplus
}
#endif
#endif /* PEV_ZEQ_API_ZEQ_API_CONFIG_H */
