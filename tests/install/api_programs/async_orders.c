/* A program of the asynchronous order API that includes only the headers the README names for it and uses what
 * their comments, the README and the examples have a program use. Compiled, never run. */
#include <string.h>
#include "pev_api/pev_async_api.h"

static int32_t onReport(SSessionInfo *pRptChannel, SMsgHead *pHead, void *pBody, void *pParams) {
    /* The body starts with the report head and the details follow directly after it, so pRptHead +
       1 is where the trade or order confirmation begins. */
    const PevRptHead *pRptHead = (const PevRptHead *) pBody;
    (void) pRptChannel;
    *(int64_t *) pParams = pRptHead->rptSeqNum;
    if (pHead->msgId == PEV_MSGTYPE_RPT_TRADE_REPORT) {
        return ((const PevTrdCnfm *) (pRptHead + 1))->trdQty > 0 ? 0 : -1;
    }
    /* Insert and order reports share one layout and need a positive clSeqNo; other types are
       accepted with 0. */
    return pHead->msgId == PEV_MSGTYPE_RPT_ORDER_INSERT || pHead->msgId == PEV_MSGTYPE_RPT_ORDER_REPORT
            ? (((const PevOrdCnfm *) (pRptHead + 1))->clSeqNo > 0 ? 0 : -1) : 0;
}

static int useApi(const char *pCfgFile) {
    /* Static, so the address handed to both channels stays valid after this function returns. */
    static int64_t lastRptSeqNum;
    PevApiHandshakeValues handshake;
    PevApiOrderKeys keys;
    PevOrdReq req;
    SAsyncContext *pContext;
    SAsyncChannel *pOrdChannel, *pRptChannel;
    memset(&req, 0, sizeof(req));
    /* The values read are written back unchanged, so both calls are used without altering a
       setting. All of this comes before the context is created. */
    PevApi_GetHandshakeValues(&handshake);
    PevApi_SetHandshakeValues(&handshake);
    PevApi_GetOrderKeys(&keys);
    PevApi_SetOrderKeys(&keys);
    PevApi_SetCustomizedIpAndMac("10.0.0.8", "02:00:00:00:00:08");
    PevApi_SetCustomizedDriverId("DEMO-DISK-0008");
    pContext = PevAsyncApi_CreateContext(pCfgFile);
    if (!pContext) {
        return PevApi_GetErrorMsg(PevApi_GetLastError()) != NULL ? __PevApi_threadLastError : -1;
    }
    pOrdChannel = PevAsyncApi_AddChannelFromFile(pContext, PEV_CHANNEL_TYPE_ORDER, "ord", pCfgFile, "pev_client",
            "ordServer", onReport, &lastRptSeqNum, NULL, NULL, NULL, NULL);
    pRptChannel = PevAsyncApi_AddChannelFromFile(pContext, PEV_CHANNEL_TYPE_REPORT, "rpt", pCfgFile, "pev_client",
            "rptServer", onReport, &lastRptSeqNum, PevAsyncApi_DefaultOnConnect, NULL, NULL, NULL);
    /* The chain stops at the first failure: the start is tried only with both channels added, and
       an order is sent only over a connected channel. Each outcome still reaches the stop and
       release below. */
    if (pOrdChannel && pRptChannel && PevAsyncApi_Start(pContext)
            && PevAsyncApi_IsChannelConnected(pOrdChannel)) {
        PevAsyncApi_SendOrderReq(pOrdChannel, &req);
        PevAsyncApi_GetTradingDay(pOrdChannel);
    }
    PevAsyncApi_Stop(pContext);
    PevAsyncApi_ReleaseContext(pContext);
    return 0;
}

int main(int argc, char *argv[]) {
    return argc == 2 ? useApi(argv[1]) : 0;
}
