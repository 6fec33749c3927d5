/* A program of the synchronous order API that includes only the headers the README names for it and uses what
 * their comments, the README and the examples have a program use. Compiled, never run. */
#include <string.h>
#include "pev_api/pev_api_init.h"
#include "pev_api/pev_api_order.h"
#include "pev_api/pev_api_report.h"
#include "pev_api/pev_api_query.h"
#include "pev_api/pev_api_session_ctrl.h"
#include "pev_api/pev_api_settings.h"

/* A report handler reads the message type and the record behind the report head. */
static int32_t onReport(SSessionInfo *pRptChannel, SMsgHead *pHead, void *pBody, void *pParams) {
    /* The body starts with a PevRptHead and the message's own record follows directly, so pRptHead
       + 1 below is the address of that record. */
    const PevRptHead *pRptHead = (const PevRptHead *) pBody;
    (void) pRptChannel;
    *(int64_t *) pParams = pRptHead->rptSeqNum;
    /* The message type decides which record type the bytes after the head are cast to, so a case
       must match its record. A trade with trdQty 100 gives 0, one with trdQty 0 gives -1. */
    switch (pHead->msgId) {
    case PEV_MSGTYPE_RPT_TRADE_REPORT: return ((const PevTrdCnfm *) (pRptHead + 1))->trdQty > 0 ? 0 : -1;
    case PEV_MSGTYPE_RPT_ORDER_INSERT:
    case PEV_MSGTYPE_RPT_ORDER_REPORT: return ((const PevOrdCnfm *) (pRptHead + 1))->clSeqNo > 0 ? 0 : -1;
    /* A reject is judged from the head alone; the record behind it is not read. */
    case PEV_MSGTYPE_RPT_BUSINESS_REJECT: return pRptHead->ordRejReason > 0 ? 0 : -1;
    case PEV_MSGTYPE_RPT_SYNCHRONIZATION: return 0;
    default: return 0;
    }
}

static int useApi(const char *pCfgFile) {
    static PevApiClientEnv env;
    PevApiHandshakeValues handshake;
    PevApiOrderKeys keys;
    PevOrdReq req;
    PevOrdCancelReq cancelReq;
    PevOrdCnfm ord;
    int64_t lastRptSeqNum = 0;
    /* Zeroed because req is sent with no field set, and cancelReq with only origClEnvId set. */
    memset(&req, 0, sizeof(req));
    memset(&cancelReq, 0, sizeof(cancelReq));
    PevApi_GetHandshakeValues(&handshake);
    PevApi_SetHandshakeValues(&handshake);
    PevApi_GetOrderKeys(&keys);
    PevApi_SetOrderKeys(&keys);
    PevApi_SetApplUpgradeKeyConstant(1);
    PevApi_SetCustomizedIpAndMac("10.0.0.8", "02:00:00:00:00:08");
    PevApi_SetCustomizedDriverId("DEMO-DISK-0008");
    PevApi_SetThreadUsername("customer1");
    if (!PevApi_InitAllByConvention(&env, pCfgFile, -1, NULL)) {
        /* Gives the thread's last error code when it has a message text, otherwise -1. */
        return PevApi_GetErrorMsg(PevApi_GetLastError()) != NULL ? __PevApi_threadLastError : -1;
    }
    if (PevApi_GetClientId(&env.ordChannel) <= 0 || !PevApi_IsValidOrdChannel(&env.ordChannel)
            || !PevApi_IsValidRptChannel(&env.rptChannel) || !PevApi_IsValidQryChannel(&env.qryChannel)) {
        return -1;
    }
    cancelReq.origClEnvId = PevApi_GetClEnvId(&env.ordChannel);
    /* The && chain stops at the first failure: no cancel without a sent order, no wait without
       both. onReport receives &lastRptSeqNum as pParams and writes an int64_t through it, so the
       types must agree. */
    if (PevApi_SendOrderReq(&env.ordChannel, &req) == 0 && PevApi_SendOrderCancelReq(&env.ordChannel, &cancelReq) == 0
            && PevApi_WaitReportMsg(&env.rptChannel, 100, onReport, &lastRptSeqNum) >= 0) {
        PevApi_QuerySingleOrder(&env.qryChannel, PevApi_GetTradingDay(&env.qryChannel), &ord);
    }
    PevApi_Logout(&env.qryChannel, 1);
    PevApi_LogoutAll(&env, 1);
    return 0;
}

int main(int argc, char *argv[]) {
    /* Without exactly one argument the API is not touched and the exit code is 0. */
    return argc == 2 ? useApi(argv[1]) : 0;
}
