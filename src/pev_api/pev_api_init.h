#ifndef PEV_PEV_API_PEV_API_INIT_H
#define PEV_PEV_API_PEV_API_INIT_H

#include <stdint.h>
#include "util/export.h"
#include "net/general_client_env/general_client_env.h"
#include "net/general_client_env/remote_cfg.h"
#include "pev_api/pev_api_channel.h"
#include "pev_api/pev_api_client_env.h"
#include "pev_api/pev_api_config.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Start-up of the order side from a configuration. TRUE (1) / FALSE (0) results set the thread's
 * last error and errno (0 on success). Configuration files may hold passwords; they are never
 * logged.
 */

/* Builds the logger from the file's logger section ("log" when NULL or blank). */
PEV_API int32_t PevApi_InitLogger(const char *pCfgFile, const char *pLoggerSection);
/* Gives the calling thread its own log name (file appenders' thread templates). */
PEV_API int32_t PevApi_ResetThreadLoggerName(const char *pThreadLoggerName);

/*
 * Logs one channel on through its remote configuration. 0 logged on, 11 a non-blocking logon is
 * pending (only with a cursor; call again with it), or a negative errno value. The report
 * channel then asks for its reports after lastRptSeqNum when pSubscribeInfo is given; a failed
 * synchronisation leaves the channel logged out. pOutLastOutMsgSeq receives the server's last
 * sequence number sent; a value beyond int32 is refused (-34) rather than cut.
 */
PEV_API int32_t PevApi_TryInitOrdChannel(SSessionInfo *pOutOrdChannel, const SRemoteCfg *pRemoteCfg,
        int32_t *pOutLastOutMsgSeq, SAddrCursor *pCursor);
PEV_API int32_t PevApi_TryInitRptChannel(SSessionInfo *pOutRptChannel, const SRemoteCfg *pRemoteCfg,
        const PevApiSubscribeInfo *pSubscribeInfo, int64_t lastRptSeqNum, SAddrCursor *pCursor);
PEV_API int32_t PevApi_TryInitQryChannel(SSessionInfo *pOutQryChannel, const SRemoteCfg *pRemoteCfg,
        SAddrCursor *pCursor);

/* The same, blocking: TRUE when the channel came up. */
PEV_API int32_t PevApi_InitOrdChannel2(SSessionInfo *pOutOrdChannel, const SRemoteCfg *pRemoteCfg,
        int32_t *pOutLastOutMsgSeq);
PEV_API int32_t PevApi_InitRptChannel2(SSessionInfo *pOutRptChannel, const SRemoteCfg *pRemoteCfg,
        const PevApiSubscribeInfo *pSubscribeInfo, int64_t lastRptSeqNum);
PEV_API int32_t PevApi_InitQryChannel2(SSessionInfo *pOutQryChannel, const SRemoteCfg *pRemoteCfg);

/* One channel from a file; section "pev_client" and key ordServer / rptServer / qryServer by default. */
PEV_API int32_t PevApi_InitOrdChannel(SSessionInfo *pOutOrdChannel, const char *pCfgFile, const char *pCfgSection,
        const char *pAddrKey, int32_t *pOutLastOutMsgSeq);
PEV_API int32_t PevApi_InitRptChannel(SSessionInfo *pOutRptChannel, const char *pCfgFile, const char *pCfgSection,
        const char *pAddrKey, int64_t lastRptSeqNum);
PEV_API int32_t PevApi_InitQryChannel(SSessionInfo *pOutQryChannel, const char *pCfgFile, const char *pCfgSection,
        const char *pAddrKey);

/*
 * A whole client: the channels whose address key is given and configured come up in the order
 * order, report, query; any failure destroys them all. TRUE once the query channel is up, or
 * when at least one channel came up. pLoggerSection NULL or empty starts no logger.
 */
PEV_API int32_t PevApi_InitAll(PevApiClientEnv *pOutCliEnv, const char *pCfgFile, const char *pLoggerSection,
        const char *pCfgSection, const char *pOrdAddrKey, const char *pRptAddrKey, const char *pQryAddrKey,
        int64_t lastRptSeqNum, int32_t *pOutLastOutMsgSeq);
PEV_API int32_t PevApi_InitAllByCfgStruct(PevApiClientEnv *pOutCliEnv, const PevApiClientCfg *pClientCfg,
        int64_t lastRptSeqNum, int32_t *pOutLastOutMsgSeq);
/* Logger section "log", client section "pev_client", the default address keys. */
PEV_API int32_t PevApi_InitAllByConvention(PevApiClientEnv *pOutCliEnv, const char *pCfgFile, int64_t lastRptSeqNum,
        int32_t *pOutLastOutMsgSeq);

#ifdef __cplusplus
}
#endif
#endif /* PEV_PEV_API_PEV_API_INIT_H */
