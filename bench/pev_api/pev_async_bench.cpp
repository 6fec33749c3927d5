// Reports per second reaching the message callback from a simulator burst: the asynchronous
// order context with its callbacks in the communication thread (CallbackOnly) and in a spinning
// callback thread (QueueOnly), against the synchronous PevApi_WaitReportMsg loop on the same stream.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "pev_api/pev_api_logon.h"
#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_report.h"
#include "pev_api/pev_api_session_ctrl.h"
#include "pev_api/pev_api_settings.h"
#include "pev_api/pev_async_api.h"
#include "support/pev_order_sim.hpp"

namespace {

// The logon and publishReports use the same name, so the burst is published for the customer that
// has logged on.
constexpr const char *kUser = "customer1";
constexpr const char *kPassword = "pass123";
constexpr int kBurst = 20000;

// Shared by all the benchmarks here and reset before each timed loop. Relaxed order is enough,
// since the waiting side reads only the count and no other data through it.
std::atomic<int64_t> g_reports{0};

int32_t countReport(SSessionInfo *, SMsgHead *pHead, void *, void *) {
    // Messages of other types pass uncounted, so they cannot complete a burst early.
    if (pHead->msgId == PEV_MSGTYPE_RPT_ORDER_REPORT) {
        g_reports.fetch_add(1, std::memory_order_relaxed);
    }
    return 0;
}

// The synchronous loop's callback ends its receive call once the burst is complete, as a
// time-out (-110), so that the call does not wait for data that no longer comes.
int64_t g_syncTarget = 0;
int32_t countReportUntilTarget(SSessionInfo *pSession, SMsgHead *pHead, void *pBody, void *pParams) {
    // Counting comes first, so the report that reaches the target also ends the call: with a
    // target of 20000, the 20000th report returns -110 and the 19999th returns 0.
    countReport(pSession, pHead, pBody, pParams);
    return g_reports.load(std::memory_order_relaxed) >= g_syncTarget ? -110 : 0;
}

int32_t logonStep(SSessionInfo *pSession, SSocketChannelInfo *pConnected, const SAddrInfo *pAddr,
        const SSocketOptionCfg *pOptions, void *pParams) {
    // pParams must be the channel itself, because the credentials, heartbeat interval and channel
    // type are all read from its configuration without a null check.
    const SAsyncChannelCfg &cfg = *static_cast<SAsyncChannel *>(pParams)->pChannelCfg;
    PevApiLogonParams params = {};
    params.pCfgUsername = cfg.remoteCfg.username;
    params.pCfgPassword = cfg.remoteCfg.password;
    params.heartBtInt = cfg.remoteCfg.heartBtInt;
    params.channelType = static_cast<uint8_t>(cfg.channelType);
    return PevApi_LogonWithConnected(pSession, pConnected, pAddr, pOptions, &params);
}

int32_t syncFromLast(SAsyncChannel *pAsyncChannel, void *) {
    // Passes on the channel's last incoming sequence number, where the synchronous loop passes 0.
    // A nonzero result of the request becomes 0 and a zero result becomes -1.
    const int64_t last = __atomic_load_n(&pAsyncChannel->lastInMsgSeq, __ATOMIC_RELAXED);
    return PevApi_SendReportSynchronization(pAsyncChannel->pSessionInfo, 0, 0, last) ? 0 : -1;
}

// Polls until the count reaches or passes the target, and returns false after 30 seconds. It
// yields rather than sleeps, so that the end of a burst is noticed without a sleep interval added
// to the measured time.
bool waitReports(int64_t target) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (g_reports.load(std::memory_order_relaxed) < target) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

void runAsync(benchmark::State &state, bool isQueueOnly) {
    PevApi_SetCustomizedIpAndMac("10.20.30.40", "02:11:22:33:44:55");
    pev_test::OrderSim sim;
    PevAsyncApiContextParams params = {};
    params.asyncQueueSize = 100000;
    // The only setting that differs between the two asynchronous benchmarks.
    params.isAsyncCallbackAble = isQueueOnly ? 1 : 0;
    params.isBusyPollAble = 1;
    params.isPreconnectAble = 1;
    SAsyncContext *ctx = PevAsyncApi_CreateContextSimple2(nullptr, nullptr, &params);
    SRemoteCfg cfg = {};
    cfg.addrCnt = 1;
    cfg.clusterType = SCLUSTER_TYPE_PEER_NODES;
    cfg.heartBtInt = 30;
    snprintf(cfg.addrList[0].uri, sizeof(cfg.addrList[0].uri), "%s", sim.uri().c_str());
    cfg.addrList[0].hostNum = 1;
    snprintf(cfg.username, sizeof(cfg.username), "%s", kUser);
    snprintf(cfg.password, sizeof(cfg.password), "%s", kPassword);
    // A null context gives a null channel, so the check below covers both failures before the
    // start is tried.
    SAsyncChannel *pChannel = ctx ? SEndpoint_AddChannel(ctx, PEV_CHANNEL_TYPE_REPORT, "rpt", &cfg,
            SCLUSTER_TYPE_REPLICA_SET, countReport, nullptr, syncFromLast, nullptr, nullptr, nullptr, nullptr, nullptr,
            nullptr, nullptr, nullptr, nullptr, logonStep, nullptr, 0) : nullptr;
    if (!pChannel || !PevAsyncApi_Start(ctx)) {
        state.SkipWithError("async context did not start");
        PevAsyncApi_ReleaseContext(ctx);
        return;
    }
    // Connecting stays outside the timed loop, and no burst is published before the channel can
    // take it.
    while (!SEndpoint_IsChannelConnected(pChannel)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    g_reports = 0;
    int64_t target = 0;
    for (auto _ : state) {
        // The target is cumulative because the count is not reset between iterations: the third
        // one waits for 60000.
        target += kBurst;
        sim.publishReports(kUser, kBurst);
        if (!waitReports(target)) {
            state.SkipWithError("reports did not arrive");
            break;
        }
    }
    state.SetItemsProcessed(target);
    PevAsyncApi_ReleaseContext(ctx);
    sim.stop();
}

void BM_AsyncCallbackOnly(benchmark::State &state) {
    runAsync(state, false);
}
// Real time is used because the reports are received in the context's threads, whose work this
// thread's CPU time would not show.
BENCHMARK(BM_AsyncCallbackOnly)->Name("async_report_receive_callback_only/kit")->UseRealTime()->Iterations(10);

void BM_AsyncQueueOnly(benchmark::State &state) {
    runAsync(state, true);
}
BENCHMARK(BM_AsyncQueueOnly)->Name("async_report_receive_queue_only/kit")->UseRealTime()->Iterations(10);

// The synchronous loop the asynchronous context replaces, on the same stream.
void BM_SyncWaitReport(benchmark::State &state) {
    PevApi_SetCustomizedIpAndMac("10.20.30.40", "02:11:22:33:44:55");
    pev_test::OrderSim sim;
    SSessionInfo rpt = {};
    // Both calls return 1 on success, and a failed logon skips the synchronization request.
    if (PevApi_Logon(&rpt, PEV_CHANNEL_TYPE_REPORT, sim.uri().c_str(), kUser, kPassword, 2, 30, nullptr) != 1
            || PevApi_SendReportSynchronization(&rpt, 0, 0, 0) != 1) {
        state.SkipWithError("logon to the simulator failed");
        return;
    }
    // The count still holds the reports of any benchmark run before, which would otherwise satisfy
    // the first targets at once.
    g_reports = 0;
    int64_t target = 0;
    for (auto _ : state) {
        target += kBurst;
        // Set before the publisher starts, so that no report of this burst is compared with the
        // previous target.
        g_syncTarget = target;
        // Published from beside: the simulator's sends wait while this thread is not reading.
        std::thread publisher([&sim] { sim.publishReports(kUser, kBurst); });
        while (g_reports.load(std::memory_order_relaxed) < target) {
            const int32_t ret = PevApi_WaitReportMsg(&rpt, 2000, countReportUntilTarget, nullptr);
            // -110 is either the callback's own stop or a real time-out. The loop condition tells
            // them apart: below the target, it receives again.
            if (ret < 0 && ret != -110) {
                state.SkipWithError("receive failed");
                // Leaves only the inner loop, so the join below is still reached; destroying a
                // joinable std::thread would terminate the process.
                break;
            }
        }
        publisher.join();
    }
    state.SetItemsProcessed(target);
    PevApi_Logout(&rpt, 1);
    sim.stop();
}
// One function is registered under two names, so that each asynchronous row has a peer row of its
// own.
BENCHMARK(BM_SyncWaitReport)->Name("async_report_receive_callback_only/peer")->UseRealTime()->Iterations(10);
BENCHMARK(BM_SyncWaitReport)->Name("async_report_receive_queue_only/peer")->UseRealTime()->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
