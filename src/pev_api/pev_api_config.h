#ifndef PEV_PEV_API_PEV_API_CONFIG_H
#define PEV_PEV_API_PEV_API_CONFIG_H

#include <stdint.h>
#include "util/export.h"
#include "config/nuv_configurator.h"
#include "net/general_client_env/remote_cfg.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The client section read when none is named. */
#define PEV_API_CFG_DEFAULT_SECTION     "pev_client"
#define PEV_API_CFG_DEFAULT_ORD_ADDR_KEY "ordServer"
#define PEV_API_CFG_DEFAULT_RPT_ADDR_KEY "rptServer"
#define PEV_API_CFG_DEFAULT_QRY_ADDR_KEY "qryServer"

/* The report subscription of a report channel. */
typedef struct PevApiSubscribeInfo {
    int8_t          subscribeEnvId;     /* 0: the calling thread's default */
    uint8_t         __filler[3];
    int32_t         subscribeRptTypes;  /* bit set of report types, as the server defines them */
} PevApiSubscribeInfo;
PEV_STATIC_ASSERT(sizeof(PevApiSubscribeInfo) == 8, "record layout");

/* The configuration of a whole order client; a channel with addrCnt <= 0 is not configured. */
typedef struct PevApiClientCfg {
    SRemoteCfg          ordChannelCfg;
    SRemoteCfg          rptChannelCfg;
    SRemoteCfg          qryChannelCfg;
    PevApiSubscribeInfo subscribeInfo;
} PevApiClientCfg;

/*
 * Parsers of the client section. TRUE (1) or FALSE (0) with the thread's last error and errno.
 * The remote keys of a channel are looked up first in "<section>.<addrKey>", then in the section;
 * isAddrRequired FALSE accepts a channel without addresses (addrCnt 0).
 */
PEV_API int32_t PevApi_ParseConfigFromBuf(SCfgInfo *pCfgInfo, const char *pSection, const char *pAddrKey,
        SRemoteCfg *pOutRemoteCfg, PevApiSubscribeInfo *pOutSubscribeInfo, int32_t isAddrRequired);
PEV_API int32_t PevApi_ParseConfigFromFile2(const char *pCfgFile, const char *pSection, const char *pAddrKey,
        SRemoteCfg *pOutRemoteCfg, PevApiSubscribeInfo *pOutSubscribeInfo, int32_t isAddrRequired);
PEV_API int32_t PevApi_ParseConfigFromFile(const char *pCfgFile, const char *pSection, const char *pAddrKey,
        SRemoteCfg *pOutRemoteCfg, PevApiSubscribeInfo *pOutSubscribeInfo);
/* rpt.subcribeEnvId (-1..127) and rpt.subcribeRptTypes (items ORed together); pAddrKey may be NULL. */
PEV_API int32_t PevApi_ParseSubscribeCfg2(SCfgInfo *pCfgInfo, const char *pSection, const char *pAddrKey,
        PevApiSubscribeInfo *pOutSubscribeInfo);
PEV_API int32_t PevApi_ParseSubscribeCfg(SCfgInfo *pCfgInfo, const char *pSection,
        PevApiSubscribeInfo *pOutSubscribeInfo);
/* ordServer, rptServer and qryServer of pev_client with the driver id and the subscription. */
PEV_API int32_t PevApi_ParseAllConfig(const char *pCfgFile, PevApiClientCfg *pOutApiCfg);
/* driverId (kept, first 23 characters) and cpuId (checked): printable characters without blanks. */
PEV_API int32_t __PevApi_ParseDriverId(SCfgInfo *pCfgInfo, const char *pSection, const char *pAddrKey,
        void *pExtCfgParams);
/* The subscription into the PevApiSubscribeInfo pExtCfgParams, then the driver id. */
PEV_API int32_t _PevApi_ParseSubscribeCfgAndDriverId(SCfgInfo *pCfgInfo, const char *pSection, const char *pAddrKey,
        void *pExtCfgParams);

#ifdef __cplusplus
}
#endif
#endif /* PEV_PEV_API_PEV_API_CONFIG_H */
