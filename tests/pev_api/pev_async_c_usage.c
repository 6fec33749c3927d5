/* The asynchronous order context as a C caller uses it: options, settings, a start refused for
 * want of channels, the built-in query reference refused, the release. */
#include <errno.h>
#include <string.h>

#include "pev_api/pev_api_settings.h"
#include "pev_api/pev_async_api.h"

/* 0 when every step behaved, else the number of the step that did not. */
int pevAsyncCUsage(void) {
    PevAsyncApiContextParams params;
    SAsyncContext *pContext;
    const SAsyncIoThreadCfg *pIoCfg;

    memset(&params, 0, sizeof(params));
    params.asyncQueueSize = 500;
    params.isAsyncCallbackAble = 1;
    params.isBuiltinQueryable = 1;
    pContext = PevAsyncApi_CreateContextSimple2(NULL, NULL, &params);
    if (!pContext) {
        return 1;
    }
    if (PevAsyncApi_GetAsyncQueueLength(pContext) != 1024 || PevAsyncApi_IsAsyncCallbackAble(pContext) != 1
            || PevAsyncApi_IsBuiltinQueryable(pContext) != 1 || PevAsyncApi_IsAsyncCallbackBusyPollAble(pContext)) {
        return 2;
    }
    if (!PevAsyncApi_SetPreconnectAble(pContext, 0) || PevAsyncApi_IsPreconnectAble(pContext) != 0) {
        return 3;
    }
    if (!PevAsyncApi_SetIoThreadCfg(pContext, 1, 0, 1, "stdout", "") || !(pIoCfg = PevAsyncApi_GetIoThreadCfg(pContext))
            || !pIoCfg->enable) {
        return 4;
    }
    if (PevAsyncApi_Start(pContext) || PevApi_GetLastError() != EINVAL || PevAsyncApi_IsRunning(pContext)) {
        return 5;
    }
    if (PevAsyncApi_GetBuiltinQueryChannelRef(NULL) || PevApi_GetLastError() != EINVAL) {
        return 6;
    }
    if (PevAsyncApi_GetTotalPicked(pContext) != 0 || PevAsyncApi_GetChannelCount(pContext) != 0
            || !PevAsyncApi_GetApiVersion()) {
        return 7;
    }
    PevAsyncApi_Stop(pContext);
    PevAsyncApi_ReleaseContext(pContext);
    return 0;
}
