/* The endpoint as a C caller uses it: a context, channels, a walk, a lookup, settings, a start that
 * cannot log on, a stop and the release. */
#include <stdio.h>
#include <string.h>

#include "net/general_endpoint/nuv_general_endpoint.h"

static int32_t countReady(SAsyncChannel *pAsyncChannel, void *pParams) {
    *(int *) pParams += SEndpoint_IsChannelConnected(pAsyncChannel);
    return 0;
}

static int32_t refuseLogon(SSessionInfo *pSession, SSocketChannelInfo *pConnected, const SAddrInfo *pAddr,
        const SSocketOptionCfg *pOptions, void *pParams) {
    (void) pSession; (void) pConnected; (void) pAddr; (void) pOptions; (void) pParams;
    return 0;
}

/* 0 when every step behaved, else the number of the step that did not. */
int endpointCUsage(void) {
    SAsyncContext *pContext = SEndpoint_CreateContext(64, 24, 128, 256, 0);
    SRemoteCfg remoteCfg;
    SAsyncChannel *pChannel = NULL;
    int ready = -1;
    struct { int32_t account; } ext = {42};

    if (!pContext) {
        return 1;
    }
    memset(&remoteCfg, 0, sizeof(remoteCfg));
    remoteCfg.addrCnt = 1;
    snprintf(remoteCfg.addrList[0].uri, sizeof(remoteCfg.addrList[0].uri), "tcp://127.0.0.1:9");
    remoteCfg.addrList[0].hostNum = 1;
    pChannel = SEndpoint_AddChannel(pContext, 2, " report ", &remoteCfg, SCLUSTER_TYPE_REPLICA_SET, NULL, NULL,
            NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, refuseLogon, &ext, (int32_t) sizeof(ext));
    if (!pChannel || strcmp(SEndpoint_GetChannelCfg(pChannel)->channelTag, "report") != 0) {
        SEndpoint_ReleaseContext(pContext);
        return 2;
    }
    if (((const int32_t *) SEndpoint_GetChannelExtCfg(pChannel))[0] != 42
            || SEndpoint_GetChannelByTag(pContext, 2, "REPORT") != pChannel) {
        SEndpoint_ReleaseContext(pContext);
        return 3;
    }
    ready = 0;
    if (SEndpoint_ForeachChannel(pContext, 0, countReady, &ready) != 1 || ready != 0
            || SEndpoint_GetConnectedChannelCount(pContext) != 0 || !SEndpoint_IsAllTerminated(pContext)) {
        SEndpoint_ReleaseContext(pContext);
        return 4;
    }
    /* Nothing listens on the discard port: the pre-connecting start fails and leaves no thread. */
    if (!SEndpoint_SetPreconnectAble(pContext, 1) || !SEndpoint_SetCommunicationCpusetCfg(pContext, " 1 ")
            || strcmp(SEndpoint_GetCommunicationCpusetCfg(pContext), "1") != 0
            || !SEndpoint_SetIoThreadCfg(pContext, 1, 0, 0, 0, SDATA_FORMAT_JSON, "stdout", NULL)
            || SEndpoint_Start(pContext) || SEndpoint_IsRunning(pContext) || !SEndpoint_IsAllTerminated(pContext)) {
        SEndpoint_ReleaseContext(pContext);
        return 5;
    }
    SEndpoint_Stop(pContext);
    SEndpoint_ReleaseContext(pContext);
    return 0;
}
