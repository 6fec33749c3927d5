/* A program of the synchronous market-data API that includes only the headers the README names for it and uses what
 * their comments, the README and the examples have a program use. Compiled, never run. */
#include <string.h>
#include "zeq_api/zeq_api_init.h"
#include "zeq_api/zeq_api_subscribe.h"
#include "zeq_api/zeq_api_recv.h"
#include "zeq_api/zeq_api_query.h"
#include "zeq_api/zeq_api_session_ctrl.h"
#include "zeq_api/zeq_api_settings.h"

static int32_t onMarketData(SSessionInfo *pTcpChannel, SMsgHead *pHead, void *pBody, void *pParams) {
    (void) pTcpChannel;
    /* The size is checked before the body is read as a snapshot, so a shorter message leaves the
       caller's value untouched. */
    if (pHead->msgId == ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT && pHead->msgSize >= (int32_t) sizeof(ZeqL1Snapshot)) {
        /* A snapshot from another exchange stores 0 instead of its time. */
        const ZeqL1Snapshot *pSnapshot = (const ZeqL1Snapshot *) pBody;
        *(int32_t *) pParams = pSnapshot->head.exchId == ZEQ_EXCH_SSE ? pSnapshot->head.updateTime : 0;
    }
    return 0;
}

static int useApi(const char *pCfgFile) {
    static ZeqApiClientEnv env;
    ZeqApiHandshakeValues handshake;
    ZeqApiQryKeys keys;
    ZeqMktDataSnapshot snapshot;
    int32_t updateTime = 0;
    /* Handshake values and query keys are read and set back unchanged, ahead of the initialisation
       that opens the sessions. */
    ZeqApi_GetHandshakeValues(&handshake);
    ZeqApi_SetHandshakeValues(&handshake);
    ZeqApi_GetQryKeys(&keys);
    ZeqApi_SetQryKeys(&keys);
    ZeqApi_SetCustomizedIp("10.0.0.9");
    ZeqApi_SetCustomizedMac("02:00:00:00:00:09");
    ZeqApi_SetCustomizedDriverId("DEMO-DISK-0009");
    ZeqApi_SetThreadUsername("mdUser1");
    /* On failure the function returns before env is used; the result is the thread's last error if
       it has a message, otherwise -1. */
    if (!ZeqApi_InitAll(&env, pCfgFile, NULL, "zeq_client", "tcpServer", "qryServer", NULL, NULL, NULL, NULL)) {
        return ZeqApi_GetErrorMsg(ZeqApi_GetLastError()) != NULL ? __ZeqApi_threadLastError : -1;
    }
    /* A positive client id and two valid channels are required before anything is subscribed or
       queried. */
    if (ZeqApi_GetClientId(&env.tcpChannel) <= 0 || !ZeqApi_IsValidTcpChannel(&env.tcpChannel)
            || !ZeqApi_IsValidQryChannel(&env.qryChannel)) {
        return -1;
    }
    ZeqApi_SubscribeByString(&env.tcpChannel, "600000", ",", ZEQ_EXCH_SSE, ZEQ_MD_PRODUCT_TYPE_STOCK, 0, 0);
    /* The callback writes through the last argument; updateTime keeps its initial 0 if no snapshot
       is handled. */
    ZeqApi_WaitOnMsg(&env.tcpChannel, 100, onMarketData, &updateTime);
    ZeqApi_QueryMktDataSnapshot(&env.qryChannel, ZEQ_EXCH_SSE, ZEQ_MD_PRODUCT_TYPE_STOCK, 600000, &snapshot);
    ZeqApi_Logout(&env.qryChannel, 1);
    ZeqApi_LogoutAll(&env, 1);
    return 0;
}

int main(int argc, char *argv[]) {
    /* Only a call with exactly one argument, the configuration file, uses the API. */
    return argc == 2 ? useApi(argv[1]) : 0;
}
