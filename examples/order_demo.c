/*
 * A short order-side client: starts from a configuration file (its log section "log" and its
 * client section "pev_client"), logs on to the order servers (order, report and query channels),
 * sends an order, waits for its first trade and cancels the rest of it, prints the execution
 * reports that come back on the report channel, asks the query channel for the trading day and
 * the orders it placed, and logs out.
 *
 *   order_demo CONFIG_FILE
 */
#include <stdio.h>
#include <string.h>

#include "pev_api/pev_api_init.h"
#include "pev_api/pev_api_order.h"
#include "pev_api/pev_api_report.h"
#include "pev_api/pev_api_query.h"
#include "pev_api/pev_api_session_ctrl.h"
#include "pev_api/pev_api_settings.h"
#include "codec/pev_json_parser.h"

/* The buy/sell type of a cancel request in the order system's records. */
#define DEMO_BS_TYPE_CANCEL     30

typedef struct DemoProgress {
    int32_t reportCount;
    int64_t orderId;            /* the order system's id of the order, from its first report */
    int32_t tradedQty;          /* of the order, from its trades */
    int32_t isCancelAnswered;   /* confirmed or refused */
} DemoProgress;

static const char *reportName(uint8_t msgId, const void *pMsgBody) {
    const PevOrdCnfm *pCnfm = (const PevOrdCnfm *) ((const PevRptHead *) pMsgBody + 1);
    switch (msgId) {
    case PEV_MSGTYPE_RPT_BUSINESS_REJECT: return "rejection";
    case PEV_MSGTYPE_RPT_ORDER_INSERT: return "order inserted";
    case PEV_MSGTYPE_RPT_ORDER_REPORT:
        return pCnfm->bsType == DEMO_BS_TYPE_CANCEL ? "cancel confirmation" : "exchange confirmation";
    case PEV_MSGTYPE_RPT_TRADE_REPORT: return "trade";
    case PEV_MSGTYPE_RPT_SYNCHRONIZATION: return "report synchronisation";
    default: return "report";
    }
}

/* What the report means for the order, in a line. */
static void followOrder(DemoProgress *pProgress, uint8_t msgId, const void *pMsgBody) {
    const PevRptHead *pRptHead = (const PevRptHead *) pMsgBody;
    if (msgId == PEV_MSGTYPE_RPT_TRADE_REPORT) {
        const PevTrdCnfm *pTrd = (const PevTrdCnfm *) (pRptHead + 1);
        pProgress->tradedQty = pTrd->cumQty;
        printf("    -> %d of %d traded at %d.%04d\n", pTrd->trdQty, pTrd->origOrdQty, pTrd->trdPrice / 10000,
                pTrd->trdPrice % 10000);
    } else if (msgId == PEV_MSGTYPE_RPT_ORDER_REPORT
            && ((const PevOrdCnfm *) (pRptHead + 1))->bsType == DEMO_BS_TYPE_CANCEL) {
        const PevOrdCnfm *pCnfm = (const PevOrdCnfm *) (pRptHead + 1);
        pProgress->isCancelAnswered = 1;
        printf("    -> the rest of clOrdId[%lld] cancelled: %d\n", (long long) pCnfm->origClOrdId, pCnfm->canceledQty);
    } else if (msgId == PEV_MSGTYPE_RPT_BUSINESS_REJECT) {
        pProgress->isCancelAnswered = 1;
        printf("    -> refused: %d %s\n", pRptHead->ordRejReason, PevApi_GetErrorMsg(pRptHead->ordRejReason));
    }
}

static int32_t onReport(SSessionInfo *pRptChannel, SMsgHead *pMsgHead, void *pMsgBody, void *pParams) {
    DemoProgress *pProgress = (DemoProgress *) pParams;
    char json[8192];
    SMsgHead head = *pMsgHead;      /* the encoder overwrites msgSize with the text's length */
    (void) pRptChannel;
    if ((pMsgHead->msgId == PEV_MSGTYPE_RPT_ORDER_INSERT || pMsgHead->msgId == PEV_MSGTYPE_RPT_ORDER_REPORT)
            && pProgress->orderId == 0) {
        const PevOrdCnfm *pCnfm = (const PevOrdCnfm *) ((const PevRptHead *) pMsgBody + 1);
        pProgress->orderId = pCnfm->clOrdId;
    }
    if (PevJsonParser_EncodeRsp(&head, pMsgBody, json, (int32_t) sizeof(json), NULL) != NULL && head.msgSize > 0
            && head.msgSize < (int32_t) sizeof(json)) {
        printf("  %-22s %s\n", reportName(pMsgHead->msgId, pMsgBody), json);
    } else {
        printf("  message 0x%02X (%s), %d bytes\n", (unsigned) pMsgHead->msgId, reportName(pMsgHead->msgId, pMsgBody),
                pMsgHead->msgSize);
    }
    followOrder(pProgress, pMsgHead->msgId, pMsgBody);
    pProgress->reportCount++;
    return 0;
}

static int32_t onOrderItem(SSessionInfo *pQryChannel, SMsgHead *pMsgHead, void *pMsgItem, PevQryCursor *pCursor,
        void *pParams) {
    const PevOrdCnfm *pOrd = (const PevOrdCnfm *) pMsgItem;
    (void) pQryChannel;
    (void) pMsgHead;
    (void) pParams;
    if (pOrd->bsType == DEMO_BS_TYPE_CANCEL) {
        printf("  #%d%s clSeqNo[%d] clOrdId[%lld]: cancel of clOrdId[%lld], cancelled[%d] status[%u]\n",
                pCursor->seqNo, pCursor->isEnd ? " (last)" : "", pOrd->clSeqNo, (long long) pOrd->clOrdId,
                (long long) pOrd->origClOrdId, pOrd->canceledQty, (unsigned) pOrd->ordStatus);
    } else {
        printf("  #%d%s clSeqNo[%d] clOrdId[%lld]: %d x %s, traded[%d] cancelled[%d] status[%u]\n", pCursor->seqNo,
                pCursor->isEnd ? " (last)" : "", pOrd->clSeqNo, (long long) pOrd->clOrdId, pOrd->ordQty,
                pOrd->securityId, pOrd->cumQty, pOrd->canceledQty, (unsigned) pOrd->ordStatus);
    }
    return 0;
}

/* The trading day, the order by its sequence number, and every order of the client. */
static int32_t queryOrders(PevApiClientEnv *pCliEnv, int32_t clSeqNo) {
    PevOrdCnfm ord;
    int32_t tradingDay = PevApi_GetTradingDay(&pCliEnv->qryChannel);
    int32_t count;
    if (tradingDay < 0) {
        fprintf(stderr, "trading day query failed: %d %s\n", tradingDay, PevApi_GetErrorMsg(tradingDay));
        return -1;
    }
    printf("trading day: %d\n", tradingDay);
    if (PevApi_QuerySingleOrder(&pCliEnv->qryChannel, clSeqNo, &ord) != 0) {
        fprintf(stderr, "order query failed: %d %s\n", PevApi_GetLastError(),
                PevApi_GetErrorMsg(PevApi_GetLastError()));
        return -1;
    }
    printf("order clSeqNo[%d]: security[%s] qty[%d] price[%d] clOrdId[%lld], traded[%d] cancelled[%d] status[%u]\n",
            ord.clSeqNo, ord.securityId, ord.ordQty, ord.ordPrice, (long long) ord.clOrdId, ord.cumQty,
            ord.canceledQty, (unsigned) ord.ordStatus);
    printf("the client's orders, its cancel request among them:\n");
    count = PevApi_QueryOrder(&pCliEnv->qryChannel, NULL, onOrderItem, NULL);
    printf("%d orders\n", count);
    return count > 0 ? 0 : -1;
}

/* Receives reports until *pIsDone turns non-zero, for at most two seconds. */
static void waitReports(PevApiClientEnv *pCliEnv, DemoProgress *pProgress, const int32_t *pIsDone) {
    for (int32_t i = 0; i < 20 && !*pIsDone; ++i) {
        if (PevApi_WaitReportMsg(&pCliEnv->rptChannel, 100, onReport, pProgress) < 0
                && PevApi_GetLastError() != 110) {
            break;
        }
    }
}

int main(int argc, char *argv[]) {
    static PevApiClientEnv cliEnv;
    DemoProgress progress = {0, 0, 0, 0};
    PevOrdReq ordReq;
    PevOrdCancelReq cancelReq;

    if (argc != 2) {
        fprintf(stderr, "usage: %s CONFIG_FILE\n", argv[0]);
        return 1;
    }
    setvbuf(stdout, NULL, _IONBF, 0);  /* keep our lines in order with the log lines on stderr */
    /* A loopback address identifies no client machine: the logon reports a customised one, with
     * the machine's driver id (a real client reports its disk's serial number). */
    PevApi_SetCustomizedIpAndMac("10.0.0.8", "02:00:00:00:00:08");
    PevApi_SetCustomizedDriverId("DEMO-DISK-0008");
    if (!PevApi_InitAll(&cliEnv, argv[1], "log", "pev_client", "ordServer", "rptServer", "qryServer", 0, NULL)) {
        int32_t err = PevApi_GetLastError();
        fprintf(stderr, "start-up failed: %d %s\n", err, PevApi_GetErrorMsg(err));
        return 1;
    }
    printf("logged on: clientId[%d], order channel valid[%d], report channel valid[%d]\n",
            PevApi_GetClientId(&cliEnv.ordChannel), PevApi_IsValidOrdChannel(&cliEnv.ordChannel),
            PevApi_IsValidRptChannel(&cliEnv.rptChannel));

    memset(&ordReq, 0, sizeof(ordReq));
    ordReq.clSeqNo = 1;
    ordReq.mktId = 1;
    ordReq.ordType = 0;
    ordReq.bsType = 1;
    snprintf(ordReq.securityId, sizeof(ordReq.securityId), "%s", "600000");
    ordReq.ordQty = 1000;
    ordReq.ordPrice = 102300;
    if (PevApi_SendOrderReq(&cliEnv.ordChannel, &ordReq) != 0) {
        fprintf(stderr, "order send failed: %d\n", PevApi_GetLastError());
        PevApi_LogoutAll(&cliEnv, 1);
        return 1;
    }
    printf("order sent: buy 1000 x 600000 at 10.2300\n");
    waitReports(&cliEnv, &progress, &progress.tradedQty);

    memset(&cancelReq, 0, sizeof(cancelReq));
    cancelReq.clSeqNo = 2;
    cancelReq.mktId = 1;
    cancelReq.origClSeqNo = ordReq.clSeqNo;
    cancelReq.origClEnvId = PevApi_GetClEnvId(&cliEnv.ordChannel);
    cancelReq.origClOrdId = progress.orderId;
    if (PevApi_SendOrderCancelReq(&cliEnv.ordChannel, &cancelReq) != 0) {
        fprintf(stderr, "cancel send failed: %d\n", PevApi_GetLastError());
        PevApi_LogoutAll(&cliEnv, 1);
        return 1;
    }
    printf("cancel sent for the rest of clOrdId[%lld]\n", (long long) progress.orderId);
    waitReports(&cliEnv, &progress, &progress.isCancelAnswered);

    if (queryOrders(&cliEnv, ordReq.clSeqNo) != 0) {
        PevApi_LogoutAll(&cliEnv, 1);
        return 1;
    }

    PevApi_LogoutAll(&cliEnv, 1);
    printf("logged out after %d reports\n", progress.reportCount);
    return progress.isCancelAnswered ? 0 : 1;
}
