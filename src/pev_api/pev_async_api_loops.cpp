// The order context's message loops, in three delivery modes, and the callback thread's body.
#define SLOG_THIS_MASK 0
#define SLOG_SOURCE_NAME "pev_async_api"

#include "pev_api/pev_async_api.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include "collection/ring_buf/ring_buf_wrapper.h"
#include "log/nuv_log.h"
#include "net/general_client_env/_general_client_env.hpp"
#include "net/general_endpoint/_nuv_async_msg_loop.hpp"
#include "net/general_endpoint/_nuv_general_endpoint.hpp"
#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_report.h"
#include "pev_api/pev_api_settings.hpp"

namespace {

using namespace pev::endpoint::loop;

// The only report sequence numbers are the report head's, at the start of an uncompressed report
// body: a market-state item (0x10) has none, and a short or compressed body holds no such number.
void applySequenceRule(SAsyncChannel *pAsyncChannel, const SMsgHead *pHead, const void *pBody) {
    // A body under 8 bytes is refused before the copy below, which would read past its end.
    if (pHead->msgId > PEV_MSGTYPE_RPT_OPTION_UNDERLYING_HOLDING_VARIATION
            || pHead->msgId == PEV_MSGTYPE_RPT_MARKET_STATE || (pHead->msgFlag & SMSG_FLAG_COMPRESSED)
            || pHead->msgSize < static_cast<int32_t>(sizeof(int64_t))) {
        return;
    }
    int64_t seq;
    // Copied because the body need not be aligned for a 64-bit read.
    memcpy(&seq, pBody, sizeof(seq));
    // Zero or a negative number leaves the last recorded one in place.
    if (seq > 0) {
        // The number is published alone and orders no other data, so relaxed is enough; the atomic
        // store keeps a reader in another thread from seeing a half-written value.
        __atomic_store_n(&pAsyncChannel->lastInMsgSeq, seq, __ATOMIC_RELAXED);
    }
}

// The communication thread's queue-full warning state.
thread_local WarnState _lastWarn = {0, 0};

// The compile-time policy for the shared loop templates: the item type, the names for the log, the
// error setter and the message hooks. The same policy serves all three delivery modes and the
// callback thread.
struct PevApi {
    using Item = PevAsyncQueueItem;
    static constexpr int32_t kPasses = 100;
    static constexpr char kSourceName[] = SLOG_SOURCE_NAME;
    static constexpr const char *kHandleMsgName = "_PevAsyncApi_HandleMsgImpl";
    static constexpr const char *kQueueMsgName = "_PevAsyncApi_HandleAsyncQueueMsg";
    // Returned by reference, so the state persists between warnings; being thread-local, it needs
    // no lock.
    static WarnState &warnState() { return _lastWarn; }
    static void setLastError(int32_t err) { pev::pevSetLastError(err); }
    // Refusing a report with a failure would have the report synchronisation replay it for ever.
    static void onOversized(SAsyncChannel *, const SMsgHead *) {}
    static void afterMsg(SAsyncChannel *pAsyncChannel, const SMsgHead *pHead, const void *pBody) {
        applySequenceRule(pAsyncChannel, pHead, pBody);
    }
};
// Stops the build if the head size the templates compute differs from the constant
// _PevAsyncApi_IoThreadMain passes to its loop, since both sides must find the body at the same
// place in an item.
static_assert(kItemHeadSize<PevApi> == PEV_ASYNC_API_QUEUE_ITEM_HEAD_SIZE);

// Gives the shared loops one form of receive call for a single channel and for a group. The group
// form takes the passes argument but ignores it.
struct PevRecv {
    template <typename Handler>
    static int32_t channel(SSessionInfo *pSessionInfo, int32_t timeoutMs, int32_t passes, Handler &handler) {
        return pev::net::recv::__SGeneralClient_WaitOnMsgImpl<true, false>(pSessionInfo, timeoutMs, passes, handler);
    }
    template <typename Handler>
    static int32_t group(SChannelGroup *pGroup, int32_t timeoutMs, int32_t, Handler &handler,
            SSessionInfo **ppFailed) {
        return __PevApi_WaitOnChannelGroup(pGroup, timeoutMs, handler, ppFailed);
    }
};

}  // namespace

extern "C" {

int32_t _PevAsyncApi_ChannelMsgLoop_CallbackOnly(SAsyncContext *pAsyncContext) {
    return channelMsgLoop<PevApi, Mode::CallbackOnly, PevRecv>(pAsyncContext, __func__);
}

int32_t _PevAsyncApi_GroupMsgLoop_CallbackOnly(SAsyncContext *pAsyncContext) {
    return groupMsgLoop<PevApi, Mode::CallbackOnly, PevRecv>(pAsyncContext, __func__);
}

// PevAsyncApi_Start picks this pair when the callback thread is off and the I/O thread, which
// reads the queue, is enabled.
int32_t _PevAsyncApi_ChannelMsgLoop_CallbackQueue(SAsyncContext *pAsyncContext) {
    return channelMsgLoop<PevApi, Mode::CallbackQueue, PevRecv>(pAsyncContext, __func__);
}

int32_t _PevAsyncApi_GroupMsgLoop_CallbackQueue(SAsyncContext *pAsyncContext) {
    return groupMsgLoop<PevApi, Mode::CallbackQueue, PevRecv>(pAsyncContext, __func__);
}

// This pair depends on the callback thread, whose body is below: PevAsyncApi_Start picks it just
// when that thread is set and switched on.
int32_t _PevAsyncApi_ChannelMsgLoop_QueueOnly(SAsyncContext *pAsyncContext) {
    return channelMsgLoop<PevApi, Mode::QueueOnly, PevRecv>(pAsyncContext, __func__);
}

int32_t _PevAsyncApi_GroupMsgLoop_QueueOnly(SAsyncContext *pAsyncContext) {
    return groupMsgLoop<PevApi, Mode::QueueOnly, PevRecv>(pAsyncContext, __func__);
}

int32_t _PevAsyncApi_CallbackThreadMainImpl(SAsyncContext *pAsyncContext) {
    return callbackThreadMain<PevApi>(pAsyncContext);
}

}  // extern "C"
