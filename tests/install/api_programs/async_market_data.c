/* A program of the asynchronous market-data API that includes only the headers the README names for it and uses what
 * their comments, the README and the examples have a program use. Compiled, never run. */
#include "zeq_api/zeq_async_api.h"

static int32_t onMarketData(SSessionInfo *pSession, SMsgHead *pHead, void *pBody, void *pParams) {
    (void) pSession;
    if (pHead->msgId == ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT) {
        *(int32_t *) pParams = ((const ZeqL1Snapshot *) pBody)->head.updateTime;
    }
    return 0;
}

static int useApi(const char *pCfgFile) {
    static int32_t updateTime;
    ZeqApiHandshakeValues handshake;
    SAsyncContext *pContext;
    SAsyncChannel *pChannel;
    ZeqApi_GetHandshakeValues(&handshake);
    ZeqApi_SetHandshakeValues(&handshake);
    ZeqApi_SetCustomizedIp("10.0.0.9");
    ZeqApi_SetCustomizedMac("02:00:00:00:00:09");
    ZeqApi_SetCustomizedDriverId("DEMO-DISK-0009");
    pContext = ZeqAsyncApi_CreateContext(pCfgFile);
    if (!pContext) {
        return ZeqApi_GetErrorMsg(ZeqApi_GetLastError()) != NULL ? __ZeqApi_threadLastError : -1;
    }
    pChannel = ZeqAsyncApi_AddChannelFromFile(pContext, "md1", pCfgFile, "zeq_client", "tcpServer", onMarketData,
            &updateTime, ZeqAsyncApi_DefaultOnConnect, NULL, NULL, NULL);
    if (pChannel && ZeqAsyncApi_Start(pContext) && ZeqAsyncApi_IsChannelConnected(pChannel)
            && ZeqAsyncApi_GetChannelCount(pContext) == 1 && ZeqAsyncApi_GetIoThreadCfg(pContext) != NULL) {
        ZeqAsyncApi_SubscribeByString(pChannel, "600000", ",", ZEQ_EXCH_SSE, ZEQ_MD_PRODUCT_TYPE_STOCK, 0, 0);
        ZeqAsyncApi_SendHeartbeat(pChannel);
    }
    ZeqAsyncApi_Stop(pContext);
    ZeqAsyncApi_ReleaseContext(pContext);
    return 0;
}

int main(int argc, char *argv[]) {
    return argc == 2 ? useApi(argv[1]) : 0;
}
