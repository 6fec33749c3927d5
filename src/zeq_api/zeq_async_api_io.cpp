// The market-data output thread.
#define SLOG_THIS_MASK 0
#define SLOG_SOURCE_NAME "zeq_async_api"

#include "zeq_api/zeq_async_api.h"

#include <cerrno>

#include "log/nuv_log.h"
#include "zeq_api/zeq_api_settings.hpp"

extern "C" {

// Not built yet: an output thread that starts ends at once, and the context goes on without it.
int32_t _ZeqAsyncApi_IoThreadMain(SAsyncContext *pAsyncContext) {
    SLOG_ERROR("Async I/O thread is not available in this build! pAsyncContext[%p]",
            static_cast<void *>(pAsyncContext));
    pev::zeqSetLastError(ENOSYS);
    return -1;
}

}  // extern "C"
