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

/* A line of the file into the buffer; the part of a longer line that does not fit is skipped, so
 * that it does not pass for a line of its own. 0 at the end of the file. */
#define DEMO_LINE_SIZE  2048
static int readLine(FILE *fp, char *pLine) {
    if (!fgets(pLine, DEMO_LINE_SIZE, fp)) {
        return 0;
    }
    const size_t len = strlen(pLine);
    if (len > 0 && pLine[len - 1] != '\n') {
        int c;
        while ((c = fgetc(fp)) != EOF && c != '\n') {
        }
        pLine[len - 1] = '\n';
    }
    return 1;
}

/* The first rows of a data file, each message type's column line before its first row: a CSV file
 * starts with the column lines ("#0x0A, clRecvTime, ...") of every type it can hold, most of which
 * never get a row; the other text formats have no column lines. */
#define DEMO_MAX_TYPES  32
static void printRows(FILE *fp, int maxRows) {
    static char columns[DEMO_MAX_TYPES][DEMO_LINE_SIZE];
    int isShown[DEMO_MAX_TYPES] = {0};
    int typeCount = 0;
    char line[DEMO_LINE_SIZE];
    for (int rows = 0; rows < maxRows && readLine(fp, line);) {
        if (line[0] == '#') {
            if (typeCount < DEMO_MAX_TYPES) {
                memcpy(columns[typeCount++], line, sizeof(line));
            }
            continue;
        }
        /* A row starts with its type ("0x0A,"); its column line with "#" and the same. */
        const size_t typeLen = strcspn(line, ",");
        for (int i = 0; i < typeCount; ++i) {
            if (!isShown[i] && strncmp(columns[i] + 1, line, typeLen + 1) == 0) {
                printf("   %s", columns[i]);
                isShown[i] = 1;
            }
        }
        printf("   %s", line);
        ++rows;
    }
}

/* The first lines of a text file, without its blank ones. */
static void printLines(FILE *fp, int maxLines) {
    char line[DEMO_LINE_SIZE];
    for (int n = 0; n < maxLines && readLine(fp, line);) {
        if (strspn(line, " \t\r\n") == strlen(line)) {
            continue;
        }
        printf("   %s", line);
        ++n;
    }
}

static void printHead(const char *pTitle, const char *pPath, int maxLines, void (*fnPrint)(FILE *, int)) {
    FILE *fp = fopen(pPath, "rb");
    char peek[64];
    printf("== %s (%s)\n", pTitle, pPath);
    if (!fp) {
        printf("   (not written)\n");
        return;
    }
    /* Raw frames (the binary format) have no lines to print: their size tells enough. */
    const size_t peekLen = fread(peek, 1, sizeof(peek), fp);
    if (memchr(peek, '\0', peekLen) != NULL) {
        fseek(fp, 0, SEEK_END);
        printf("   %ld bytes of raw market-data frames\n", ftell(fp));
        fclose(fp);
        return;
    }
    rewind(fp);
    fnPrint(fp, maxLines);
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
        printHead("data", pIoCfg->dataOutputPath, 4, printRows);
        printHead("statistics", pIoCfg->statsOutputPath, 12, printLines);
    }
    ZeqAsyncApi_ReleaseContext(pContext);
    return 0;
}
