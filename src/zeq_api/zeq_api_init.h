#ifndef PEV_ZEQ_API_ZEQ_API_INIT_H
#define PEV_ZEQ_API_ZEQ_API_INIT_H

#include <stdint.h>
#include "util/export.h"
#include "net/general_client_env/general_client_env.h"
#include "net/general_client_env/remote_cfg.h"
#include "zeq_api/zeq_api_channel.h"
#include "zeq_api/zeq_api_client_env.h"
#include "zeq_api/zeq_api_config.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Start-up of the market-data side from a configuration. TRUE (1) / FALSE (0) results set the
 * thread's last error and errno (0 on success). Configuration files may hold passwords; they are
 * never logged.
 */

/* Builds the logger from the file's logger section ("log" when NULL or blank). */
PEV_API int32_t ZeqApi_InitLogger(const char *pCfgFile, const char *pLoggerSection);
PEV_API int32_t ZeqApi_ResetThreadLoggerName(const char *pThreadLoggerName);

/*
 * Logs a TCP market-data or query channel on through its remote configuration: 0 logged on, 11 a
 * non-blocking logon is pending (only with a cursor; call again with it), or a negative errno
 * value. A TCP channel then sends pSubscribeInfo (unless NULL or the thread turned automatic
 * subscription off) and waits for its answer; a failed subscription logs the channel out.
 */
PEV_API int32_t ZeqApi_TryInitTcpChannel(SSessionInfo *pTcpChannel, const SRemoteCfg *pRemoteCfg,
        const ZeqApiSubscribeInfo *pSubscribeInfo, SAddrCursor *pCursor);
PEV_API int32_t ZeqApi_TryInitQryChannel(SSessionInfo *pQryChannel, const SRemoteCfg *pRemoteCfg,
        SAddrCursor *pCursor);
PEV_API int32_t ZeqApi_InitTcpChannel2(SSessionInfo *pTcpChannel, const SRemoteCfg *pRemoteCfg,
        const ZeqApiSubscribeInfo *pSubscribeInfo);
PEV_API int32_t ZeqApi_InitQryChannel2(SSessionInfo *pQryChannel, const SRemoteCfg *pRemoteCfg);
/* Listens on the first of the configured multicast addresses that opens; last error 2 when none does. */
PEV_API int32_t ZeqApi_InitUdpChannel2(SSessionInfo *pUdpChannel, const SRemoteCfg *pRemoteCfg);

/* One channel from a file: section "zeq_client" and keys "tcpServer", "qryServer",
 * "udpServer.Snap1" when NULL or blank. */
PEV_API int32_t ZeqApi_InitTcpChannel(SSessionInfo *pTcpChannel, const char *pCfgFile, const char *pCfgSection,
        const char *pAddrKey);
PEV_API int32_t ZeqApi_InitQryChannel(SSessionInfo *pQryChannel, const char *pCfgFile, const char *pCfgSection,
        const char *pAddrKey);
PEV_API int32_t ZeqApi_InitUdpChannel(SSessionInfo *pUdpChannel, const char *pCfgFile, const char *pCfgSection,
        const char *pAddrKey);

/*
 * A whole client from a file: the channels whose key is given and configured, in the order TCP,
 * query, snap1, snap2, tick1, tick2; multicast channels join udpChannelGroup. A configured channel
 * that fails destroys every channel and fails the call; otherwise TRUE when any came up.
 */
PEV_API int32_t ZeqApi_InitAll(ZeqApiClientEnv *pOutCliEnv, const char *pCfgFile, const char *pLoggerSection,
        const char *pCfgSection, const char *pTcpAddrKey, const char *pQryAddrKey, const char *pUdpSnap1AddrKey,
        const char *pUdpSnap2AddrKey, const char *pUdpTick1AddrKey, const char *pUdpTick2AddrKey);
PEV_API int32_t ZeqApi_InitAllByCfgStruct(ZeqApiClientEnv *pOutCliEnv, const ZeqApiClientCfg *pClientCfg);
PEV_API int32_t ZeqApi_InitAllByConvention(ZeqApiClientEnv *pOutCliEnv, const char *pCfgFile);

/* Logs the TCP and query channels out and closes the multicast ones (isDestory: destroys all). */
PEV_API void ZeqApi_LogoutAll(ZeqApiClientEnv *pCliEnv, int32_t isDestory);
/* Destroys every channel and the group: the group destruction's result. */
PEV_API int32_t ZeqApi_DestoryAll(ZeqApiClientEnv *pCliEnv);

#ifdef __cplusplus
}
#endif
#endif /* PEV_ZEQ_API_ZEQ_API_INIT_H */
