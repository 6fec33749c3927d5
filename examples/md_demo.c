/*
 * A short market-data client: starts from a configuration file (its log section "log" and its
 * client section "zeq_client"), logs on to the market-data servers (TCP market-data and query
 * channels; the TCP channel sends the configured subscription and asks for the initial
 * snapshots), prints the level-1 snapshots that arrive, and logs out.
 *
 *   md_demo CONFIG_FILE [SNAPSHOT_COUNT]
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zeq_api/zeq_api_init.h"
#include "zeq_api/zeq_api_recv.h"
#include "zeq_api/zeq_api_session_ctrl.h"
#include "zeq_api/zeq_api_settings.h"

typedef struct DemoProgress {
    int32_t snapshotCount;
    int32_t wanted;
} DemoProgress;

static int32_t onMarketData(SSessionInfo *pTcpChannel, SMsgHead *pMsgHead, void *pMsgBody, void *pParams) {
    DemoProgress *pProgress = (DemoProgress *) pParams;
    (void) pTcpChannel;
    if (pMsgHead->msgId == ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT
            && pMsgHead->msgSize >= (int32_t) sizeof(ZeqL1Snapshot)) {
        const ZeqL1Snapshot *pSnapshot = (const ZeqL1Snapshot *) pMsgBody;
        printf("snapshot %s exchange %d: prev close %.3f, last %.3f, trades %llu, time %d\n",
                pSnapshot->body.stock.SecurityID, pSnapshot->head.exchId,
                pSnapshot->body.stock.PrevClosePx / 10000.0, pSnapshot->body.stock.TradePx / 10000.0,
                (unsigned long long) pSnapshot->body.stock.NumTrades, pSnapshot->head.updateTime);
        pProgress->snapshotCount++;
    }
    /* A negative result ends the receive step once enough was printed. */
    return pProgress->snapshotCount >= pProgress->wanted ? -1 : 0;
}

int main(int argc, char *argv[]) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s CONFIG_FILE [SNAPSHOT_COUNT]\n", argv[0]);
        return 1;
    }
    DemoProgress progress = {0, argc > 2 ? atoi(argv[2]) : 3};
    ZeqApiClientEnv cliEnv;
    memset(&cliEnv, 0, sizeof(cliEnv));

    /* Loopback names no client: tell the servers who we are, with the machine's driver id (a real
     * client reports its disk's serial number). */
    ZeqApi_SetCustomizedIp("10.0.0.9");
    ZeqApi_SetCustomizedMac("02:00:00:00:00:09");
    ZeqApi_SetCustomizedDriverId("DEMO-DISK-0009");
    if (!ZeqApi_InitAll(&cliEnv, argv[1], "log", "zeq_client", "tcpServer", "qryServer", NULL, NULL, NULL, NULL)) {
        fprintf(stderr, "start-up failed: %s\n", ZeqApi_GetErrorMsg(ZeqApi_GetLastError()));
        return 1;
    }
    printf("logged on: tcp channel %d, query channel %d\n", ZeqApi_IsValidTcpChannel(&cliEnv.tcpChannel),
            ZeqApi_IsValidQryChannel(&cliEnv.qryChannel));

    /* At most a few seconds of receiving: each step waits up to 500 ms for data. */
    for (int i = 0; i < 10 && progress.snapshotCount < progress.wanted; ++i) {
        const int32_t ret = ZeqApi_WaitOnMsg(&cliEnv.tcpChannel, 500, onMarketData, &progress);
        if (ret < 0 && ret != -110 && ret != -1) {
            fprintf(stderr, "receive failed: %d\n", ret);
            break;
        }
    }
    printf("%d snapshots received\n", progress.snapshotCount);
    ZeqApi_LogoutAll(&cliEnv, 1);
    return progress.snapshotCount >= progress.wanted ? 0 : 1;
}
