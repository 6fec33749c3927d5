// The asynchronous order path on loopback. Round trip: PevAsyncApi_SendOrderReq until the order's
// last report (the exchange confirmation) reaches fnOnMsg, with the callbacks in the communication
// thread and in a spinning callback thread, against the synchronous PevApi_SendOrderReq and
// PevApi_RecvReportMsg on the same simulator settings. Send: one asynchronous send with its checks
// and the channel's send lock against PevApi_SendOrderReq on the same socket.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "pev_api/pev_api_logon.h"
#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_order.h"
#include "pev_api/pev_api_report.h"
#include "pev_api/pev_api_session_ctrl.h"
#include "pev_api/pev_api_settings.h"
#include "pev_api/pev_async_api.h"
#include "support/pev_order_sim.hpp"

namespace {

constexpr const char *kUser = "customer1";
constexpr const char *kPassword = "pass123";

// Raised in the message callback and read by the benchmark thread, hence atomic. It is not reset
// between runs, so a run measures from the count it finds at its start.
std::atomic<int64_t> g_confirmed{0};

// Counts order reports only; a message of another type returns uncounted, or the count would run
// ahead of the orders sent. The release here pairs with the acquire load in awaitConfirmed.
int32_t countConfirmation(SSessionInfo *, SMsgHead *pHead, void *, void *) {
    if (pHead->msgId == PEV_MSGTYPE_RPT_ORDER_REPORT) {
        g_confirmed.fetch_add(1, std::memory_order_release);
    }
    return 0;
}

int32_t ignore(SSessionInfo *, SMsgHead *, void *, void *) {
    return 0;
}

PevOrdReq benchOrder() {
    // Zeroing leaves clSeqNo at 0. The loops raise it before each send, so the first order of a
    // run carries 1 and the second 2.
    PevOrdReq req = {};
    req.mktId = 1;
    req.bsType = 1;
    strcpy(req.securityId, "600000");
    req.ordQty = 100;
    req.ordPrice = 10000;
    return req;
}

pev_test::OrderSimConfig simConfig(bool isAnswering) {
    pev_test::OrderSimConfig config;
    config.isFillingOrders = false;     // two reports per order: insert, then exchange confirmation
    config.isAnsweringOrders = isAnswering;
    return config;
}

SRemoteCfg remoteCfg(const pev_test::OrderSim &sim) {
    SRemoteCfg cfg = {};
    cfg.addrCnt = 1;
    cfg.clusterType = SCLUSTER_TYPE_REPLICA_SET;
    cfg.heartBtInt = 30;
    snprintf(cfg.addrList[0].uri, sizeof(cfg.addrList[0].uri), "%s", sim.uri().c_str());
    cfg.addrList[0].hostNum = 1;
    cfg.socketOptions.tcpNodelay = 1;
    snprintf(cfg.username, sizeof(cfg.username), "%s", kUser);
    snprintf(cfg.password, sizeof(cfg.password), "%s", kPassword);
    return cfg;
}

// An order context with an order channel (and a report channel when reports are wanted), started.
class AsyncSessions {
public:
    // The steps depend on each other: sim_ is built in the initialiser list because its uri goes
    // into the channel settings, the channels are added before the context starts, and the wait
    // for connections comes last. A failed step leaves isReady_ false, which callers test before
    // they use pOrd.
    AsyncSessions(bool isCallbackThread, bool withReports) : sim_(simConfig(withReports)) {
        PevApi_SetCustomizedIpAndMac("10.20.30.40", "02:11:22:33:44:55");
        PevAsyncApiContextParams params = {};
        // The queue size and the callback flag go together: 10000 and 1 for a separate callback
        // thread, 0 and 0 for callbacks in the communication thread.
        params.asyncQueueSize = isCallbackThread ? 10000 : 0;
        params.isAsyncCallbackAble = isCallbackThread ? 1 : 0;
        params.isBusyPollAble = 1;
        params.isPreconnectAble = 1;
        ctx_ = PevAsyncApi_CreateContextSimple2(nullptr, nullptr, &params);
        const SRemoteCfg cfg = remoteCfg(sim_);
        pOrd = ctx_ ? PevAsyncApi_AddChannel(ctx_, PEV_CHANNEL_TYPE_ORDER, "ord", &cfg, nullptr, ignore, nullptr,
                nullptr, nullptr, nullptr, nullptr) : nullptr;
        SAsyncChannel *pRpt = ctx_ && withReports ? PevAsyncApi_AddChannel(ctx_, PEV_CHANNEL_TYPE_REPORT, "rpt", &cfg,
                nullptr, countConfirmation, nullptr, nullptr, nullptr, nullptr, nullptr) : nullptr;
        // The chain stops before PevAsyncApi_Start when the context or a channel is null. A null
        // pRpt counts as a failure only when reports were asked for.
        isReady_ = pOrd && (pRpt || !withReports) && PevAsyncApi_Start(ctx_);
        // Polls for the connections up to 500 times with a 10 ms sleep, about 5 s in all, and
        // leaves early once they are up. After a failed start isReady_ ends the loop at once.
        for (int i = 0; isReady_ && i < 500 && !(PevAsyncApi_IsChannelConnected(pOrd)
                && (!pRpt || PevAsyncApi_IsChannelConnected(pRpt))); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        isReady_ = isReady_ && PevAsyncApi_IsChannelConnected(pOrd);
    }
    ~AsyncSessions() {
        // This body runs before the members are destroyed, so the context is released while the
        // simulator its channels talk to still exists.
        PevAsyncApi_ReleaseContext(ctx_);
    }
    AsyncSessions(const AsyncSessions &) = delete;
    AsyncSessions &operator=(const AsyncSessions &) = delete;

    bool isReady() const { return isReady_; }

    SAsyncChannel *pOrd = nullptr;

private:
    pev_test::OrderSim sim_;
    SAsyncContext *ctx_ = nullptr;
    bool isReady_ = false;
};

// Spins without sleeping, so that no wake-up delay enters the measured time. After 5 s it gives
// up, so a lost report ends the run instead of hanging it.
bool awaitConfirmed(int64_t target) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (g_confirmed.load(std::memory_order_acquire) < target) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
    }
    return true;
}

void asyncRoundtrip(benchmark::State &state, bool isCallbackThread) {
    AsyncSessions s(isCallbackThread, true);
    if (!s.isReady()) {
        state.SkipWithError("asynchronous context did not connect");
        return;
    }
    PevOrdReq req = benchOrder();
    // Continues from the count that earlier runs left: with 40 confirmed so far, the first order
    // waits for 41 and the next for 42. Only one order is in flight at a time.
    int64_t target = g_confirmed.load();
    for (auto _ : state) {
        req.clSeqNo++;
        if (PevAsyncApi_SendOrderReq(s.pOrd, &req) != 0 || !awaitConfirmed(++target)) {
            state.SkipWithError("round trip failed");
            break;
        }
    }
}

void BM_AsyncRoundtripCallbackOnly(benchmark::State &state) {
    asyncRoundtrip(state, false);
}
BENCHMARK(BM_AsyncRoundtripCallbackOnly)->Name("async order round trip (callback only)/kit")->UseRealTime();

void BM_AsyncRoundtripCallbackThread(benchmark::State &state) {
    asyncRoundtrip(state, true);
}
BENCHMARK(BM_AsyncRoundtripCallbackThread)->Name("async order round trip (callback thread)/kit")->UseRealTime();

bool awaitReport(SSessionInfo &rpt, uint8_t msgId) {
    alignas(8) char body[4096];
    SMsgHead head;
    for (;;) {
        if (PevApi_RecvReportMsg(&rpt, &head, body, sizeof(body), 2000) < 0) {
            return false;
        }
        if (head.msgId == msgId) {
            return true;
        }
    }
}

void BM_SyncRoundtrip(benchmark::State &state) {
    pev_test::OrderSim sim(simConfig(true));
    PevApi_SetCustomizedIpAndMac("10.20.30.40", "02:11:22:33:44:55");
    SSessionInfo ord = {};
    SSessionInfo rpt = {};
    const char *pUri = sim.uri().c_str();
    // The order of the chain matters: both logons, then the synchronisation request on the report
    // session, then its answer. The first order goes out only after that answer has been read.
    if (PevApi_Logon(&ord, PEV_CHANNEL_TYPE_ORDER, pUri, kUser, kPassword, 2, 30, nullptr) != 1
            || PevApi_Logon(&rpt, PEV_CHANNEL_TYPE_REPORT, pUri, kUser, kPassword, 2, 30, nullptr) != 1
            || PevApi_SendReportSynchronization(&rpt, 0, 0, 0) != 1
            || !awaitReport(rpt, PEV_MSGTYPE_RPT_SYNCHRONIZATION)) {
        state.SkipWithError("logon to the simulator failed");
        return;
    }
    PevOrdReq req = benchOrder();
    for (auto _ : state) {
        req.clSeqNo++;
        if (PevApi_SendOrderReq(&ord, &req) != 0 || !awaitReport(rpt, PEV_MSGTYPE_RPT_ORDER_REPORT)) {
            state.SkipWithError("round trip failed");
            break;
        }
    }
    PevApi_Logout(&rpt, 1);
    PevApi_Logout(&ord, 1);
}
// One function is registered under two names, so that each asynchronous row has a peer row with
// the same prefix.
BENCHMARK(BM_SyncRoundtrip)->Name("async order round trip (callback only)/peer")->UseRealTime();
BENCHMARK(BM_SyncRoundtrip)->Name("async order round trip (callback thread)/peer")->UseRealTime();

// Sends alone: the simulator only records the orders.
void orderSend(benchmark::State &state, bool isAsync) {
    AsyncSessions s(false, false);
    if (!s.isReady()) {
        state.SkipWithError("asynchronous context did not connect");
        return;
    }
    PevOrdReq req = benchOrder();
    for (auto _ : state) {
        req.clSeqNo++;
        // Both branches send on the same session, the synchronous one by taking pSessionInfo out
        // of the channel. The test of isAsync is paid in both rows and so does not favour either.
        const int32_t ret = isAsync ? PevAsyncApi_SendOrderReq(s.pOrd, &req)
                : PevApi_SendOrderReq(s.pOrd->pSessionInfo, &req);
        if (ret != 0) {
            state.SkipWithError("send failed");
            break;
        }
    }
}

void BM_AsyncSend(benchmark::State &state) {
    orderSend(state, true);
}
BENCHMARK(BM_AsyncSend)->Name("async order send/kit")->UseRealTime();

void BM_SyncSendSameSocket(benchmark::State &state) {
    orderSend(state, false);
}
BENCHMARK(BM_SyncSendSameSocket)->Name("async order send/peer")->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
