/*
 * An asynchronous order client: an order context made from a configuration file (its callback
 * thread on), an order and a report channel from the same file, orders sent from four threads at
 * once, and every execution report counted in the message callback. When the server drops the
 * report connection, the order channel paired with it drops too; a send that finds its channel
 * down (-32) waits until the channel is back and is sent again, and the report channel resumes
 * after the last report it received. At the end the demo checks that the report sequence numbers
 * ran from 1 without gap or repeat and that every order got its three reports (inserted,
 * confirmed, traded), prints what it saw and exits non-zero when anything is missing.
 *
 *   async_order_demo CONFIG_FILE [ORDERS_PER_THREAD]
 */
#define _POSIX_C_SOURCE 200809L     /* nanosleep under -std=c11 */
#include <pthread.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "pev_api/pev_async_api.h"

#define DEMO_THREADS            4
#define DEMO_MAX_ORDERS         100000
#define DEMO_REPORTS_PER_ORDER  3
#define DEMO_WAIT_MS            30000

typedef struct DemoState {
    SAsyncChannel   *pOrdChannel;
    int32_t         ordersPerThread;
    /* Written by the callback thread only; main reads them after the reports stopped coming. */
    int64_t         lastRptSeqNum;
    int64_t         missing;            /* sequence numbers skipped */
    int64_t         duplicated;         /* sequence numbers seen again */
    uint8_t         reportsOfOrder[DEMO_MAX_ORDERS + 1];
    atomic_int      reportCount;
    atomic_int      rptConnects;
    atomic_int      sendFailures;       /* sends that failed otherwise than with -32 */
    atomic_int      resent;             /* sends refused with -32 and sent again */
} DemoState;

typedef struct DemoThread {
    DemoState       *pState;
    int32_t         index;
    pthread_t       thread;
} DemoThread;

static void sleepMs(int32_t ms) {
    struct timespec pause = {ms / 1000, (long) (ms % 1000) * 1000000L};
    nanosleep(&pause, NULL);
}

/* The clSeqNo of the order a report belongs to, or 0. */
static int32_t orderOfReport(const SMsgHead *pMsgHead, const void *pMsgBody) {
    const char *pRecord = (const char *) pMsgBody + sizeof(PevRptHead);
    int32_t clSeqNo = 0;
    if (pMsgHead->msgId == PEV_MSGTYPE_RPT_ORDER_INSERT || pMsgHead->msgId == PEV_MSGTYPE_RPT_ORDER_REPORT) {
        memcpy(&clSeqNo, pRecord + offsetof(PevOrdCnfm, clSeqNo), sizeof(clSeqNo));
    } else if (pMsgHead->msgId == PEV_MSGTYPE_RPT_TRADE_REPORT) {
        memcpy(&clSeqNo, pRecord + offsetof(PevTrdCnfm, clSeqNo), sizeof(clSeqNo));
    }
    return clSeqNo;
}

/* Runs in the context's callback thread, one report after the other. */
static int32_t onReport(SSessionInfo *pSessionInfo, SMsgHead *pMsgHead, void *pMsgBody, void *pParams) {
    DemoState *pState = (DemoState *) pParams;
    PevRptHead head;
    int32_t clSeqNo;
    (void) pSessionInfo;
    if (pMsgHead->msgId < PEV_MSGTYPE_RPT_ORDER_INSERT || pMsgHead->msgId > PEV_MSGTYPE_RPT_TRADE_REPORT
            || pMsgHead->msgSize < (int32_t) sizeof(PevRptHead)) {
        return 0;       /* the synchronisation's answer, heartbeats and test answers */
    }
    memcpy(&head, pMsgBody, sizeof(head));
    if (head.rptSeqNum <= pState->lastRptSeqNum) {
        pState->duplicated++;
        return 0;
    }
    pState->missing += head.rptSeqNum - pState->lastRptSeqNum - 1;
    pState->lastRptSeqNum = head.rptSeqNum;
    clSeqNo = orderOfReport(pMsgHead, pMsgBody);
    if (clSeqNo > 0 && clSeqNo <= DEMO_MAX_ORDERS) {
        pState->reportsOfOrder[clSeqNo]++;
    }
    atomic_fetch_add(&pState->reportCount, 1);
    return 0;
}

static int32_t onOrderChannelMsg(SSessionInfo *pSessionInfo, SMsgHead *pMsgHead, void *pMsgBody, void *pParams) {
    (void) pSessionInfo;
    (void) pMsgHead;
    (void) pMsgBody;
    (void) pParams;
    return 0;
}

/* Counts the report channel's connections, then subscribes after the last report received. */
static int32_t onReportConnect(SAsyncChannel *pAsyncChannel, void *pParams) {
    atomic_fetch_add(&((DemoState *) pParams)->rptConnects, 1);
    return PevAsyncApi_DefaultOnConnect(pAsyncChannel, NULL);
}

static int32_t waitConnected(SAsyncChannel *pAsyncChannel) {
    int32_t waited = 0;
    for (; !PevAsyncApi_IsChannelConnected(pAsyncChannel) && waited < DEMO_WAIT_MS; waited += 10) {
        sleepMs(10);
    }
    return PevAsyncApi_IsChannelConnected(pAsyncChannel);
}

/* Each thread sends its own range of clSeqNo; an order refused while the channel is down goes again. */
static void *sendOrders(void *pParams) {
    DemoThread *pThread = (DemoThread *) pParams;
    DemoState *pState = pThread->pState;
    const int32_t first = pThread->index * pState->ordersPerThread + 1;
    int32_t i;
    for (i = 0; i < pState->ordersPerThread; ++i) {
        PevOrdReq ord;
        int32_t ret;
        memset(&ord, 0, sizeof(ord));
        ord.clSeqNo = first + i;
        ord.mktId = 1;
        ord.ordType = 0;
        ord.bsType = 1;
        snprintf(ord.securityId, sizeof(ord.securityId), "%s", "600000");
        ord.ordQty = 100;
        ord.ordPrice = 102300 + i % 10;
        while ((ret = PevAsyncApi_SendOrderReq(pState->pOrdChannel, &ord)) == -32) {
            atomic_fetch_add(&pState->resent, 1);
            if (!waitConnected(pState->pOrdChannel)) {
                break;
            }
        }
        if (ret != 0) {
            fprintf(stderr, "order %d not sent: %d\n", ord.clSeqNo, ret);
            atomic_fetch_add(&pState->sendFailures, 1);
        }
        /* An order flow rather than one burst, so that the server's drop falls amid the sends. */
        if (i % 5 == 4) {
            sleepMs(1);
        }
    }
    return NULL;
}

int main(int argc, char *argv[]) {
    static DemoState state;
    DemoThread threads[DEMO_THREADS];
    SAsyncContext *pContext;
    SAsyncChannel *pRptChannel;
    int32_t orderCount, waited, i, incomplete = 0, tradingDay;

    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: %s CONFIG_FILE [ORDERS_PER_THREAD]\n", argv[0]);
        return 1;
    }
    state.ordersPerThread = argc == 3 ? atoi(argv[2]) : 500;
    if (state.ordersPerThread < 1 || state.ordersPerThread > DEMO_MAX_ORDERS / DEMO_THREADS) {
        fprintf(stderr, "ORDERS_PER_THREAD must be 1 to %d\n", DEMO_MAX_ORDERS / DEMO_THREADS);
        return 1;
    }
    orderCount = state.ordersPerThread * DEMO_THREADS;
    setvbuf(stdout, NULL, _IONBF, 0);
    /* A loopback address identifies no client machine: the logon reports a customised one, with
     * the machine's driver id (a real client reports its disk's serial number). */
    PevApi_SetCustomizedIpAndMac("10.0.0.8", "02:00:00:00:00:08");
    PevApi_SetCustomizedDriverId("DEMO-DISK-0008");

    pContext = PevAsyncApi_CreateContext(argv[1]);
    if (!pContext) {
        fprintf(stderr, "context failed: %d %s\n", PevApi_GetLastError(), PevApi_GetErrorMsg(PevApi_GetLastError()));
        return 1;
    }
    state.pOrdChannel = PevAsyncApi_AddChannelFromFile(pContext, PEV_CHANNEL_TYPE_ORDER, "ord", argv[1],
            "pev_client", "ordServer", onOrderChannelMsg, &state, NULL, NULL, NULL, NULL);
    pRptChannel = PevAsyncApi_AddChannelFromFile(pContext, PEV_CHANNEL_TYPE_REPORT, "rpt", argv[1],
            "pev_client", "rptServer", onReport, &state, onReportConnect, &state, NULL, NULL);
    if (!state.pOrdChannel || !pRptChannel || !PevAsyncApi_Start(pContext)) {
        fprintf(stderr, "start-up failed: %d %s\n", PevApi_GetLastError(), PevApi_GetErrorMsg(PevApi_GetLastError()));
        PevAsyncApi_ReleaseContext(pContext);
        return 1;
    }
    printf("started: callback thread[%d], channels[%d], connected[%d]\n", PevAsyncApi_IsAsyncCallbackAble(pContext),
            PevAsyncApi_GetChannelCount(pContext), PevAsyncApi_GetConnectedChannelCount(pContext));

    for (i = 0; i < DEMO_THREADS; ++i) {
        threads[i].pState = &state;
        threads[i].index = i;
        pthread_create(&threads[i].thread, NULL, sendOrders, &threads[i]);
    }
    for (i = 0; i < DEMO_THREADS; ++i) {
        pthread_join(threads[i].thread, NULL);
    }
    for (waited = 0; atomic_load(&state.reportCount) < orderCount * DEMO_REPORTS_PER_ORDER && waited < DEMO_WAIT_MS;
            waited += 10) {
        sleepMs(10);
    }
    tradingDay = PevAsyncApi_GetTradingDay(state.pOrdChannel);
    if (tradingDay > 0) {
        printf("trading day: %d\n", tradingDay);
    }
    PevAsyncApi_Stop(pContext);

    for (i = 1; i <= orderCount; ++i) {
        incomplete += state.reportsOfOrder[i] != DEMO_REPORTS_PER_ORDER;
    }
    /* Reports that never came at the end of the stream are missing too. */
    if (state.lastRptSeqNum < (int64_t) orderCount * DEMO_REPORTS_PER_ORDER) {
        state.missing += (int64_t) orderCount * DEMO_REPORTS_PER_ORDER - state.lastRptSeqNum;
    }
    printf("sends refused while the channel was down and sent again: %d\n", atomic_load(&state.resent));
    printf("orders: %d, reports: %d, reconnects: %d, missing: %lld, duplicated: %lld\n", orderCount,
            atomic_load(&state.reportCount), atomic_load(&state.rptConnects) - 1, (long long) state.missing,
            (long long) state.duplicated);
    PevAsyncApi_ReleaseContext(pContext);
    if (incomplete > 0 || state.missing > 0 || state.duplicated > 0 || atomic_load(&state.sendFailures) > 0) {
        fprintf(stderr, "orders without their %d reports: %d\n", DEMO_REPORTS_PER_ORDER, incomplete);
        return 1;
    }
    return 0;
}
