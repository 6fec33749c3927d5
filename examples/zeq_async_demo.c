/*
 * A market-data recorder without callback code of its own worth the name: an asynchronous
 * context reads its settings and its output thread's settings from a configuration file, adds the
 * TCP market-data channel of the file's client section (which subscribes what the file lists at
 * every log-on), receives for a while and stops. The output thread has then written the data
 * file and the statistics file that the configuration names; the demo prints the first lines of
 * both.
 *
 *   zeq_async_demo CONFIG_FILE [SECONDS]
 */
#define _POSIX_C_SOURCE 200809L     /* nanosleep under -std=c11 */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "zeq_api/zeq_async_api.h"

/* The output thread records; the callback only counts. */
static int32_t onMarketData(SSessionInfo *pSessionInfo, SMsgHead *pMsgHead, void *pMsgBody, void *pParams) {
    (void) pSessionInfo;
    (void) pMsgHead;
    (void) pMsgBody;
    ++*(long long *) pParams;
    return 0;
}

static void printHead(const char *pTitle, const char *pPath, int maxLines) {
    FILE *fp = fopen(pPath, "rb");
    char line[1024];
    printf("== %s (%s)\n", pTitle, pPath);
    if (!fp) {
        printf("   (not written)\n");
        return;
    }
    /* Raw frames (the binary format) have no lines to print: their size tells enough. */
    const size_t peek = fread(line, 1, 64, fp);
    if (memchr(line, '\0', peek) != NULL) {
        fseek(fp, 0, SEEK_END);
        printf("   %ld bytes of raw market-data frames\n", ftell(fp));
        fclose(fp);
        return;
    }
    rewind(fp);
    /* A CSV file starts with a column line per message type: the first two stand for them all. */
    int comments = 0;
    for (int n = 0; n < maxLines && fgets(line, sizeof(line), fp);) {
        if (line[0] == '#' && maxLines < 10 && ++comments > 2) {
            continue;
        }
        printf("   %s", line);
        ++n;
    }
    fclose(fp);
}

int main(int argc, char *argv[]) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s CONFIG_FILE [SECONDS]\n", argv[0]);
        return 1;
    }
    const int seconds = argc > 2 ? atoi(argv[2]) : 3;
    long long received = 0;

    /* Loopback names no client: tell the servers who we are, with the machine's driver id (a real
     * client reports its disk's serial number). */
    ZeqApi_SetCustomizedIp("10.0.0.9");
    ZeqApi_SetCustomizedMac("02:00:00:00:00:09");
    ZeqApi_SetCustomizedDriverId("DEMO-DISK-0009");
    SAsyncContext *pContext = ZeqAsyncApi_CreateContext(argv[1]);
    if (!pContext) {
        fprintf(stderr, "context failed: %s\n", ZeqApi_GetErrorMsg(ZeqApi_GetLastError()));
        return 1;
    }
    if (!ZeqAsyncApi_AddChannelFromFile(pContext, "md1", argv[1], "zeq_client", "tcpServer", onMarketData,
                &received, NULL, NULL, NULL, NULL)
            || !ZeqAsyncApi_Start(pContext)) {
        fprintf(stderr, "start failed: %s\n", ZeqApi_GetErrorMsg(ZeqApi_GetLastError()));
        ZeqAsyncApi_ReleaseContext(pContext);
        return 1;
    }
    const struct timespec second = {1, 0};
    for (int i = 0; i < seconds; ++i) {
        nanosleep(&second, NULL);
    }
    ZeqAsyncApi_Stop(pContext);

    const SAsyncIoThreadCfg *pIoCfg = ZeqAsyncApi_GetIoThreadCfg(pContext);
    printf("received %lld messages, %llu queued for the output thread\n", received,
            (unsigned long long) ZeqAsyncApi_GetAsyncQueueTotalCount(pContext));
    if (pIoCfg) {
        printHead("data", pIoCfg->dataOutputPath, 6);
        printHead("statistics", pIoCfg->statsOutputPath, 12);
    }
    ZeqAsyncApi_ReleaseContext(pContext);
    return 0;
}
