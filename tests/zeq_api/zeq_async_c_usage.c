/* The asynchronous market-data context as a C caller uses it: options, switches, settings, a
 * start refused for want of channels, the built-in query refused while off, the release. */
#include <errno.h>
#include <string.h>

#include "zeq_api/zeq_api_settings.h"
#include "zeq_api/zeq_async_api.h"

/* 0 when every step behaved, else the number of the step that did not. */
int zeqAsyncCUsage(void) {
    ZeqAsyncApiContextParams params;
    SAsyncContext *pContext;
    const SAsyncIoThreadCfg *pIoCfg;
    ZeqMktDataSnapshot snap;

    /* Switches not set below stay 0, which the checks of step 2 count on. */
    memset(&params, 0, sizeof(params));
    params.asyncQueueSize = 500;
    params.isAsyncCallbackAble = 1;
    params.isCompressible = 1;
    pContext = ZeqAsyncApi_CreateContextSimple2(NULL, NULL, &params);
    if (!pContext) {
        return 1;
    }
    /* The 500 slots asked for are raised to 1,000 and then rounded up to a power of two, 1,024. */
    if (ZeqAsyncApi_GetAsyncQueueLength(pContext) != 1024 || ZeqAsyncApi_IsAsyncCallbackAble(pContext) != 1
            || ZeqAsyncApi_IsCompressible(pContext) != 1 || ZeqAsyncApi_IsUdpFilterable(pContext) != 0
            || ZeqAsyncApi_IsBuiltinQueryable(pContext) != 0 || ZeqAsyncApi_IsAsyncCallbackBusyPollAble(pContext)) {
        return 2;
    }
    /* A switch reads back as 1 even when it was set with 7. */
    if (!ZeqAsyncApi_SetUdpFilterable(pContext, 7) || ZeqAsyncApi_IsUdpFilterable(pContext) != 1
            || !ZeqAsyncApi_SetAsyncCallbackBusyPollAble(pContext, 1)
            || ZeqAsyncApi_IsAsyncCallbackBusyPollAble(pContext) != 1) {
        return 3;
    }
    /* The order of the operands matters: the configuration is fetched only after a successful set
       and read only if the pointer is not null. */
    if (!ZeqAsyncApi_SetIoThreadCfg(pContext, 1, 0, 2, "stdout", "") || !(pIoCfg = ZeqAsyncApi_GetIoThreadCfg(pContext))
            || !pIoCfg->enable || pIoCfg->dataOutputFormat != 2) {
        return 4;
    }
    /* With no channel registered the start must fail and leave the context not running. */
    if (ZeqAsyncApi_Start(pContext) || ZeqApi_GetLastError() != EINVAL || ZeqAsyncApi_IsRunning(pContext)) {
        return 5;
    }
    /* The built-in query was not switched on, so the call is refused with EPERM and there is no
       query channel to hand out. */
    if (ZeqAsyncApi_QueryMktDataSnapshot(pContext, 1, 1, 600000, &snap) != -1 || ZeqApi_GetLastError() != EPERM
            || ZeqAsyncApi_GetBuiltinQueryChannelRef(pContext)) {
        return 6;
    }
    if (ZeqAsyncApi_GetTotalPicked(pContext) != 0 || ZeqAsyncApi_GetChannelCount(pContext) != 0
            || strcmp(ZeqAsyncApi_GetApiVersion(), "0.15.12") != 0) {
        return 7;
    }
    ZeqAsyncApi_Stop(pContext);
    ZeqAsyncApi_ReleaseContext(pContext);

    /* A queue size of 0 means no queue, so both counts are 0. The null test comes first because
       the later calls use the pointer. */
    pContext = ZeqAsyncApi_CreateContextSimple(NULL, NULL, 0);
    if (!pContext || ZeqAsyncApi_GetAsyncQueueTotalCount(pContext) != 0 || ZeqAsyncApi_GetAsyncQueueLength(pContext)) {
        return 8;
    }
    ZeqAsyncApi_ReleaseContext(pContext);
    return 0;
}
