// The market-data context's 24 message loops (TCP plain or compressible, multicast plain or
// filtered by the channel's local list; one channel or a group; three delivery modes) and the
// callback thread's body.
#define SLOG_THIS_MASK 0
// Also initialises the character array kSourceName below, which works only with a string literal.
#define SLOG_SOURCE_NAME "zeq_async_api"

#include "zeq_api/zeq_async_api.h"

#include <cerrno>

#include "net/general_client_env/_general_client_env.hpp"
#include "net/general_endpoint/_nuv_async_msg_loop.hpp"
#include "zeq_api/zeq_api_recv.h"
#include "zeq_api/zeq_api_settings.hpp"
#include "zeq_api/zeq_async_api_internal.hpp"

namespace {

using namespace pev::endpoint::loop;

// One queue-full warning pair per thread, shared by all market-data loops on it.
thread_local WarnState _lastWarn = {0, 0};

// What the shared loop templates need to know about this API: the queue item, the names for log
// lines, the warning state and the error setter. Every member is static, so the type is passed as
// a template argument and no object is created.
struct ZeqApiBase {
    using Item = ZeqAsyncQueueItem;
    static constexpr int32_t kPasses = 1000;
    static constexpr char kSourceName[] = SLOG_SOURCE_NAME;
    static constexpr const char *kQueueMsgName = "_ZeqAsyncApi_HandleAsyncQueueMsg";
    // Hands out the calling thread's own copy, so no lock is needed; loops running on different
    // threads do not share their warnings.
    static WarnState &warnState() { return _lastWarn; }
    static void setLastError(int32_t err) { pev::zeqSetLastError(err); }
    static void onOversized(SAsyncChannel *pAsyncChannel, const SMsgHead *) {
        auto *pExt = static_cast<ZeqAsyncApiContextExt *>(pAsyncChannel->pContext->pExtendedContextData);
        if (pExt) {
            // A separate load and store, not an atomic increment: the count is exact as long as
            // one thread at a time writes it. Other threads may read it meanwhile and get a whole
            // value. Two writers that both read 5 would both store 6.
            __atomic_store_n(&pExt->oversizedMsgCount,
                    __atomic_load_n(&pExt->oversizedMsgCount, __ATOMIC_RELAXED) + 1, __ATOMIC_RELAXED);
        }
    }
    static void afterMsg(SAsyncChannel *, const SMsgHead *, const void *) {}
};
// Ties the sizes the templates derive from the queue item to the public constants, so a changed
// item layout stops the build instead of shifting what queue readers expect.
static_assert(kItemHeadSize<ZeqApiBase> == ZEQ_ASYNC_API_QUEUE_ITEM_HEAD_SIZE);
static_assert(kMaxBodySize<ZeqApiBase> == ZEQ_ASYNC_API_MAX_QUEUED_BODY_SIZE);

// The queueing steps of the two transports differ only in the name their lines carry.
struct ZeqTcpApi : ZeqApiBase {
    static constexpr const char *kHandleMsgName = "_ZeqAsyncApi_HandleTcpMsgImpl";
};
struct ZeqUdpApi : ZeqApiBase {
    static constexpr const char *kHandleMsgName = "_ZeqAsyncApi_HandleUdpMsgImpl";
};

template <bool kDecompress>
struct TcpRecv {
    // Calls the general receive template directly and therefore passes its result through
    // takeSessionResult; the group functions below are this API's own and their result is returned
    // as it is.
    template <typename Handler>
    static int32_t channel(SSessionInfo *pSessionInfo, int32_t timeoutMs, int32_t passes, Handler &handler) {
        return pev::zeq::recv::takeSessionResult(pev::net::recv::__SGeneralClient_WaitOnMsgImpl<true, kDecompress>(
                pSessionInfo, timeoutMs, passes, handler));
    }
    template <typename Handler>
    static int32_t group(SChannelGroup *pGroup, int32_t timeoutMs, int32_t passes, Handler &handler,
            SSessionInfo **ppFailed) {
        // Decided at compile time, so each loop contains just one of the two calls.
        if constexpr (kDecompress) {
            return __ZeqApi_WaitOnTcpChannelGroupCompressible(pGroup, timeoutMs, passes, handler, ppFailed);
        } else {
            return __ZeqApi_WaitOnTcpChannelGroup(pGroup, timeoutMs, passes, handler, ppFailed);
        }
    }
};

struct UdpRecv {
    template <typename Handler>
    static int32_t channel(SSessionInfo *pSessionInfo, int32_t timeoutMs, int32_t passes, Handler &handler) {
        return __ZeqApi_WaitOnUdpMsg(pSessionInfo, timeoutMs, passes, handler);
    }
    template <typename Handler>
    static int32_t group(SChannelGroup *pGroup, int32_t timeoutMs, int32_t passes, Handler &handler,
            SSessionInfo **ppFailed) {
        return __ZeqApi_WaitOnUdpChannelGroup(pGroup, timeoutMs, passes, handler, ppFailed);
    }
};

// The channel's local subscription list. Its lock is taken once per datagram, to judge all of
// the datagram's messages; the callbacks then run without it, so that one may change the list.
struct ListFilter {
    static constexpr bool kPassAll = false;
    using State = pev::zeq::async::DatagramVerdicts;
    // Fills the state for the datagram that accept then reads from; it has to run before the first
    // message of that datagram is handed out.
    static void judgeDatagram(State &state, SAsyncChannel *pAsyncChannel, SSessionInfo *pSessionInfo) {
        pev::zeq::async::judgeDatagram(state, pev::zeq::async::channelExtOf(pAsyncChannel), pSessionInfo);
    }
    // Verdicts are matched by position, not by content, so this must be called exactly once per
    // message and in datagram order. Verdicts pass, refuse, pass give true, false, true; a skipped
    // call would shift all later answers, and a fourth call gives false.
    static bool accept(State &state, SAsyncChannel *, const SMsgHead *, const void *) {
        return state.next();
    }
};

}  // namespace

// Defines one loop function. Udp, Group, Filterable and QueueOnly make
// _ZeqAsyncApi_UdpGroupFilterableMsgLoop_QueueOnly, and __func__ passes that same name on.
// ModeName is part of the name and also the enumerator Mode::ModeName, so it must match the
// enumerator's spelling.
#define ZEQ_DEFINE_LOOP(Transport, Scope, Variant, ModeName, Api, Recv, Filter, fnLoop)             \
    int32_t _ZeqAsyncApi_##Transport##Scope##Variant##MsgLoop_##ModeName(SAsyncContext *pAsyncContext) { \
        return fnLoop<Api, Mode::ModeName, Recv, Filter>(pAsyncContext, __func__);                  \
    }

// One use defines three functions, so the eight uses below make the 24 loops. A further delivery
// mode needs a line here.
#define ZEQ_DEFINE_LOOP_MODES(Transport, Scope, Variant, Api, Recv, Filter, fnLoop)                 \
    ZEQ_DEFINE_LOOP(Transport, Scope, Variant, CallbackOnly, Api, Recv, Filter, fnLoop)             \
    ZEQ_DEFINE_LOOP(Transport, Scope, Variant, CallbackQueue, Api, Recv, Filter, fnLoop)            \
    ZEQ_DEFINE_LOOP(Transport, Scope, Variant, QueueOnly, Api, Recv, Filter, fnLoop)

extern "C" {

// The empty third argument is the Variant: it adds nothing to the name, which becomes
// _ZeqAsyncApi_TcpChannelMsgLoop_CallbackOnly and so on.
ZEQ_DEFINE_LOOP_MODES(Tcp, Channel, , ZeqTcpApi, TcpRecv<false>, NoFilter, channelMsgLoop)
ZEQ_DEFINE_LOOP_MODES(Tcp, Group, , ZeqTcpApi, TcpRecv<false>, NoFilter, groupMsgLoop)
ZEQ_DEFINE_LOOP_MODES(Tcp, Channel, Compressible, ZeqTcpApi, TcpRecv<true>, NoFilter, channelMsgLoop)
ZEQ_DEFINE_LOOP_MODES(Tcp, Group, Compressible, ZeqTcpApi, TcpRecv<true>, NoFilter, groupMsgLoop)
ZEQ_DEFINE_LOOP_MODES(Udp, Channel, , ZeqUdpApi, UdpRecv, NoFilter, channelMsgLoop)
ZEQ_DEFINE_LOOP_MODES(Udp, Group, , ZeqUdpApi, UdpRecv, NoFilter, groupMsgLoop)
ZEQ_DEFINE_LOOP_MODES(Udp, Channel, Filterable, ZeqUdpApi, UdpRecv, ListFilter, channelMsgLoop)
ZEQ_DEFINE_LOOP_MODES(Udp, Group, Filterable, ZeqUdpApi, UdpRecv, ListFilter, groupMsgLoop)

int32_t _ZeqAsyncApi_CallbackThreadMainImpl(SAsyncContext *pAsyncContext) {
    // Uses the common base for both transports, as ZeqTcpApi and ZeqUdpApi add only the name used
    // by the queueing steps.
    return callbackThreadMain<ZeqApiBase>(pAsyncContext);
}

}  // extern "C"
