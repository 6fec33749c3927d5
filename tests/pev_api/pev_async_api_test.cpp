// The asynchronous order context: creation and its options, the three delivery modes on one
// channel and on a group, the report sequence the loops keep, and the queue's limits.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "net/net_test_util.hpp"
#include "pev_api/pev_async_fixture.hpp"
#include "support/process_helpers.hpp"

extern "C" int pevAsyncCUsage(void);

namespace pev_async_test {
namespace {

TEST(PevAsyncContext, UsableFromC) {
    EXPECT_EQ(pevAsyncCUsage(), 0);
}

int64_t nextPow2(int64_t n) {
    int64_t p = 1;
    while (p < n) {
        p <<= 1;
    }
    return p;
}

struct QueueSizeCase {
    int32_t given;
    int64_t normalised;
};
const QueueSizeCase kQueueSizes[] = {
    {0, 0}, {1, 1000}, {999, 1000}, {1000, 1000}, {-5, 100000},
};

TEST(PevAsyncContext, QueueSizesAreNormalised) {
    for (const auto &c : kQueueSizes) {
        SAsyncContext *ctx = PevAsyncApi_CreateContextSimple(nullptr, nullptr, c.given);
        ASSERT_NE(ctx, nullptr) << c.given;
        EXPECT_EQ(PevAsyncApi_GetAsyncQueueLength(ctx), c.normalised ? nextPow2(c.normalised) : 0) << c.given;
        EXPECT_EQ(PevAsyncApi_GetAsyncQueueTotalCount(ctx), 0) << c.given;
        PevAsyncApi_ReleaseContext(ctx);
    }
}

TEST(PevAsyncContext, DefaultsWithoutFile) {
    SAsyncContext *ctx = PevAsyncApi_CreateContext(nullptr);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(PevAsyncApi_GetAsyncQueueLength(ctx), nextPow2(100000));
    EXPECT_EQ(PevAsyncApi_IsPreconnectAble(ctx), 1);
    EXPECT_EQ(PevAsyncApi_IsBuiltinQueryable(ctx), 0);
    EXPECT_EQ(PevAsyncApi_IsAsyncCallbackAble(ctx), 0);
    EXPECT_EQ(PevAsyncApi_IsAsyncCallbackBusyPollAble(ctx), 1);
    // Without channels nothing starts.
    EXPECT_EQ(PevAsyncApi_Start(ctx), 0);
    EXPECT_EQ(PevApi_GetLastError(), EINVAL);
    PevAsyncApi_ReleaseContext(ctx);
    EXPECT_EQ(PevAsyncApi_Start(nullptr), 0);
    EXPECT_EQ(PevApi_GetLastError(), EINVAL);
    PevAsyncApi_Stop(nullptr);
    PevAsyncApi_ReleaseContext(nullptr);
}

struct IniCase {
    const char *text;
    bool isCreated;
    int32_t queueLength;
    int32_t isAsyncCallback;
    int32_t isBuiltinQuery;
};
const IniCase kIniCases[] = {
    {"", true, 131072, 0, 0},
    {"isAsyncCallbackAble = yes\nisBuiltinQueryable = 1\n", true, 131072, 1, 1},
    {"asyncQueueSize = 2000\nisAsyncCallbackAble = no\n", true, 2048, 0, 0},
    {"asyncQueueSize = -3\n", true, 131072, 0, 0},
    {"isAsyncCallbackAble = maybe\n", false, 0, 0, 0},
    {"asyncQueueSize = many\n", false, 0, 0, 0},
};

TEST(PevAsyncContext, OptionsFromFile) {
    pev_test::TempDir dir;
    for (const auto &c : kIniCases) {
        const std::string path = dir.path() + "/async.ini";
        {
            std::ofstream out(path);
            out << "[pev_client.async_api]\n" << c.text << "ioThread.enable = no\n";
        }
        SAsyncContext *ctx = PevAsyncApi_CreateContext2(path.c_str(), nullptr, "pev_client.async_api", nullptr);
        if (!c.isCreated) {
            EXPECT_EQ(ctx, nullptr) << c.text;
            EXPECT_EQ(PevApi_GetLastError(), EINVAL) << c.text;
            continue;
        }
        ASSERT_NE(ctx, nullptr) << c.text;
        EXPECT_EQ(PevAsyncApi_GetAsyncQueueLength(ctx), c.queueLength) << c.text;
        EXPECT_EQ(PevAsyncApi_IsAsyncCallbackAble(ctx), c.isAsyncCallback) << c.text;
        EXPECT_EQ(PevAsyncApi_IsBuiltinQueryable(ctx), c.isBuiltinQuery) << c.text;
        PevAsyncApi_ReleaseContext(ctx);
    }
    EXPECT_EQ(PevAsyncApi_CreateContext2((dir.path() + "/missing.ini").c_str(), nullptr, "pev_client.async_api",
            nullptr), nullptr);
    EXPECT_EQ(PevApi_GetLastError(), EINVAL);
}

TEST(PevAsyncContext, SetIoThreadCfgKeepsAppendMode) {
    SAsyncContext *ctx = PevAsyncApi_CreateContextSimple(nullptr, nullptr, 1000);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(SEndpoint_SetIoThreadCfg(ctx, 0, 0, 1, 1, 1, "", ""), 1);
    ASSERT_EQ(PevAsyncApi_SetIoThreadCfg(ctx, 1, 1, 3, "stdout", ""), 1);
    const SAsyncIoThreadCfg *pCfg = PevAsyncApi_GetIoThreadCfg(ctx);
    ASSERT_NE(pCfg, nullptr);
    EXPECT_EQ(pCfg->enable, 1);
    EXPECT_EQ(pCfg->isAppendMode, 1);
    EXPECT_EQ(pCfg->isIoThreadBusyPollAble, 1);
    EXPECT_EQ(pCfg->dataOutputFormat, 3);
    PevAsyncApi_ReleaseContext(ctx);
}

// Which thread runs the callbacks in each mode, and that a burst arrives whole and in order.
struct ModeCase {
    const char *name;
    int32_t queueSize;
    bool isAsyncCallback;
    bool isIoThread;
    bool isCallbackThread;  // the callbacks run in the callback thread, not the communication thread
};
const ModeCase kModes[] = {
    {"CallbackOnly", 1000, false, false, false},
    {"CallbackOnly without queue", 0, true, false, false},
    {"CallbackQueue", 1000, false, true, false},
    {"QueueOnly", 1000, true, false, true},
};

class PevAsyncModes : public AsyncApiTest {};

// A pre-connection that reaches no server fails the start with the connect's reason.
TEST_F(PevAsyncModes, StartWithNoServerNamesTheRefusal) {
    create(1000, false);
    pev_test::OrderSim gone;
    gone.stop();
    ASSERT_NE(addApiChannel(PEV_CHANNEL_TYPE_REPORT, "customer1", gone, "rpt"), nullptr);
    EXPECT_EQ(PevAsyncApi_Start(ctx), 0);
    EXPECT_EQ(PevApi_GetLastError(), ECONNREFUSED);
}

// A stop called from inside a callback, in the thread that runs it: it marks the stop and
// returns, and that thread ends once the callback has returned.
enum class StopFrom { kConnect, kMessage, kDisconnect };

struct StopFromCallbackCase {
    const char *name;
    bool isAsyncCallback;   // messages reach their callback in the callback thread
    StopFrom from;
};
const StopFromCallbackCase kStopFromCallback[] = {
    {"connect callback", false, StopFrom::kConnect},
    {"message callback, communication thread", false, StopFrom::kMessage},
    {"message callback, callback thread", true, StopFrom::kMessage},
    {"disconnect callback", false, StopFrom::kDisconnect},
};

struct StopInCallback {
    SAsyncContext *ctx = nullptr;
    StopFrom from = StopFrom::kConnect;
    MsgLog *pLog = nullptr;
    std::atomic<bool> isStopped{false};
    std::atomic<int64_t> stopMs{-1};

    void stop() {
        if (isStopped.exchange(true)) {
            return;
        }
        const auto begin = std::chrono::steady_clock::now();
        PevAsyncApi_Stop(ctx);
        stopMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin)
                         .count();
    }

    static int32_t onMsg(SSessionInfo *pSession, SMsgHead *pHead, void *pBody, void *pParams) {
        auto *self = static_cast<StopInCallback *>(pParams);
        if (self->from == StopFrom::kMessage) {
            self->stop();
        }
        return MsgLog::onMsg(pSession, pHead, pBody, self->pLog);
    }
    static int32_t onConnect(SAsyncChannel *pAsyncChannel, void *pParams) {
        auto *self = static_cast<StopInCallback *>(pParams);
        if (self->from == StopFrom::kConnect) {
            self->stop();
            return 0;
        }
        return MsgLog::onConnect(pAsyncChannel, self->pLog);
    }
    static int32_t onDisconnect(SAsyncChannel *, void *pParams) {
        auto *self = static_cast<StopInCallback *>(pParams);
        if (self->from == StopFrom::kDisconnect) {
            self->stop();
        }
        return 0;
    }
};

TEST_F(PevAsyncModes, StopFromACallbackReturnsAtOnce) {
    for (const auto &c : kStopFromCallback) {
        SCOPED_TRACE(c.name);
        log.reset();
        create(1000, c.isAsyncCallback);
        StopInCallback stopper;
        stopper.ctx = ctx;
        stopper.from = c.from;
        stopper.pLog = &log;
        SRemoteCfg cfg = endpoint_test::simRemoteCfg(*sim, "customer1", 30);
        SAsyncChannel *pChannel = SEndpoint_AddChannel(ctx, PEV_CHANNEL_TYPE_REPORT, "rpt", &cfg,
                SCLUSTER_TYPE_REPLICA_SET, StopInCallback::onMsg, &stopper, StopInCallback::onConnect, &stopper,
                StopInCallback::onDisconnect, &stopper, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                endpoint_test::logonStep, nullptr, 0);
        ASSERT_NE(pChannel, nullptr);
        ASSERT_EQ(PevAsyncApi_Start(ctx), 1);
        if (c.from == StopFrom::kMessage) {
            // The answer to the report synchronisation may already be the message that stops
            // the context, before the channel is ever seen ready from here.
            for (int i = 0; i < 500 && !stopper.isStopped && !SEndpoint_IsChannelConnected(pChannel); ++i) {
                std::this_thread::sleep_for(10ms);
            }
            sim->publishReports("customer1", 1);
        } else if (c.from == StopFrom::kDisconnect) {
            ASSERT_TRUE(waitReady(pChannel));
            sim->dropConnections(PEV_CHANNEL_TYPE_REPORT);
        }
        for (int i = 0; i < 2000 && stopper.stopMs < 0; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_GE(stopper.stopMs.load(), 0) << "no stop from the callback";
        EXPECT_LT(stopper.stopMs.load(), 2000);
        for (int i = 0; i < 2000 && !PevAsyncApi_IsAllTerminated(ctx); ++i) {
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_EQ(PevAsyncApi_IsAllTerminated(ctx), 1);
        EXPECT_EQ(PevAsyncApi_IsRunning(ctx), 0);
        PevAsyncApi_ReleaseContext(ctx);
        ctx = nullptr;
    }
}

TEST_F(PevAsyncModes, BurstReachesCallbackInOrderOnExpectedThread) {
    for (const auto &m : kModes) {
        SCOPED_TRACE(m.name);
        log.reset();
        create(m.queueSize, m.isAsyncCallback);
        if (m.isIoThread) {
            ASSERT_EQ(PevAsyncApi_SetIoThreadCfg(ctx, 1, 0, 1, "", ""), 1);
        }
        SAsyncChannel *pChannel = addReportChannel();
        ASSERT_NE(pChannel, nullptr);
        ASSERT_EQ(PevAsyncApi_Start(ctx), 1);
        ASSERT_TRUE(waitReady(pChannel));
        const int64_t before = sim->reportCount("customer1");
        sim->publishReports("customer1", 300);
        // Every report the user ever had comes (the channel asks from the start).
        ASSERT_TRUE(log.waitReports(static_cast<size_t>(before + 300)));
        expectInOrder(log.reportSeqs(), before + 300);
        const long long expectTid = m.isCallbackThread ? ctx->callbackThreadTid : ctx->communicationThreadTid;
        for (const Seen &s : log.seen()) {
            ASSERT_EQ(s.tid, expectTid);
        }
        EXPECT_EQ(__atomic_load_n(&pChannel->lastInMsgSeq, __ATOMIC_RELAXED), before + 300);
        for (int i = 0; i < 200 && PevAsyncApi_GetTotalPicked(ctx) < static_cast<int64_t>(log.seen().size()); ++i) {
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_EQ(PevAsyncApi_GetTotalPicked(ctx), static_cast<int64_t>(log.seen().size()));
        EXPECT_EQ(PevAsyncApi_GetAsyncQueueTotalCount(ctx),
                m.isIoThread || m.isCallbackThread ? static_cast<int64_t>(log.seen().size()) : 0);
        PevAsyncApi_Stop(ctx);
        EXPECT_EQ(PevAsyncApi_IsAllTerminated(ctx), 1);
        PevAsyncApi_ReleaseContext(ctx);
        ctx = nullptr;
    }
}

// A stop while the callbacks are behind the reports (1 ms of work each, thousands waiting in the
// socket and the receive buffer): the loop ends at its next report instead of working through
// what it already received, and the socket the stop shut down under it is no failure.
TEST_F(PevAsyncModes, StopBehindTheReportsIsPromptAndQuiet) {
    create(0, false);
    SAsyncChannel *pChannel = addReportChannel();
    ASSERT_NE(pChannel, nullptr);
    ASSERT_EQ(PevAsyncApi_Start(ctx), 1);
    ASSERT_TRUE(waitReady(pChannel));
    log.delayMs = 1;
    std::thread publisher([this] { sim->publishReports("customer1", 8000); });
    ASSERT_TRUE(log.waitReports(200));
    std::string text;
    size_t afterStop = 0;
    {
        net_test::LogCapture capture;
        const size_t before = log.seen().size();
        PevAsyncApi_Stop(ctx);
        afterStop = log.seen().size() - before;
        text = capture.text();
    }
    EXPECT_EQ(PevAsyncApi_IsAllTerminated(ctx), 1);
    PevAsyncApi_ReleaseContext(ctx);
    ctx = nullptr;
    publisher.join();
    // The callback running when the stop came, and at most one more.
    EXPECT_LE(afterStop, 2u);
    EXPECT_EQ(text.find(" ERROR "), std::string::npos) << text;
    EXPECT_EQ(text.find("Read message"), std::string::npos) << text;
}

// Two channels of two users in one group; a forced reconnect loses and doubles nothing.
TEST_F(PevAsyncModes, GroupResynchronisesAfterReconnect) {
    for (bool isQueueOnly : {false, true}) {
        SCOPED_TRACE(isQueueOnly ? "QueueOnly" : "CallbackOnly");
        log.reset();
        create(1000, isQueueOnly);
        SAsyncChannel *pFirst = addReportChannel("customer1");
        SAsyncChannel *pSecond = addReportChannel("customer2");
        ASSERT_NE(pSecond, nullptr);
        ASSERT_EQ(PevAsyncApi_Start(ctx), 1);
        ASSERT_TRUE(waitReady(pFirst));
        ASSERT_TRUE(waitReady(pSecond));
        const int64_t base1 = sim->reportCount("customer1");
        const int64_t base2 = sim->reportCount("customer2");
        sim->publishReports("customer1", 100);
        sim->publishReports("customer2", 50);
        ASSERT_TRUE(log.waitReports(static_cast<size_t>(base1 + base2 + 150)));
        const int connects = log.connects.load();
        sim->dropConnections();
        sim->publishReports("customer1", 100);
        for (int i = 0; i < 1000 && log.connects.load() < connects + 2; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_GE(log.connects.load(), connects + 2);
        ASSERT_TRUE(log.waitReports(static_cast<size_t>(base1 + base2 + 250)));
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(log.reportSeqs().size(), static_cast<size_t>(base1 + base2 + 250));
        EXPECT_EQ(__atomic_load_n(&pFirst->lastInMsgSeq, __ATOMIC_RELAXED), base1 + 200);
        PevAsyncApi_ReleaseContext(ctx);
        ctx = nullptr;
    }
}

// A context from a file with the output thread on records every report across a forced
// reconnect as one JSON line, none missing or doubled.
TEST_F(PevAsyncModes, ContextFromFileRecordsEveryReportAcrossReconnect) {
    pev_test::TempDir dir;
    const std::string cfgPath = dir.path() + "/async.ini";
    const std::string dataPath = dir.path() + "/reports.json";
    {
        std::ofstream out(cfgPath);
        out << "[pev_client.async_api]\nasyncQueueSize = 4000\nisPreconnectAble = yes\n"
            << "ioThread.enable = yes\nioThread.dataOutputFormat = json\nioThread.dataOutputPath = " << dataPath
            << "\n";
    }
    ctx = PevAsyncApi_CreateContext2(cfgPath.c_str(), nullptr, "pev_client.async_api", nullptr);
    ASSERT_NE(ctx, nullptr);
    SAsyncChannel *pChannel = addReportChannel();
    ASSERT_EQ(PevAsyncApi_Start(ctx), 1);
    ASSERT_TRUE(waitReady(pChannel));
    const int64_t before = sim->reportCount("customer1");
    sim->publishReports("customer1", 300);
    ASSERT_TRUE(log.waitReports(static_cast<size_t>(before + 300)));
    const int connects = log.connects.load();
    sim->dropConnections();
    sim->publishReports("customer1", 300);
    ASSERT_TRUE(log.waitReports(static_cast<size_t>(before + 600)));
    EXPECT_GT(log.connects.load(), connects);
    expectInOrder(log.reportSeqs(), before + 600);
    std::this_thread::sleep_for(300ms);
    PevAsyncApi_Stop(ctx);
    std::ifstream in(dataPath);
    int64_t reportLines = 0;
    for (std::string line; std::getline(in, line);) {
        reportLines += line.rfind("{\"msgType\":0x14,", 0) == 0;
    }
    EXPECT_EQ(reportLines, before + 600);
}

// Which messages move the channel's report sequence.
struct SeqCase {
    const char *name;
    uint8_t msgId;
    std::string body;
    bool isTaken;
};

TEST_F(PevAsyncModes, SequenceFollowsReportHeadsOnly) {
    const SeqCase cases[] = {
        {"order report", PEV_MSGTYPE_RPT_ORDER_INSERT, bodyWithSeq(1000, 64), true},
        {"heartbeat", PEV_MSGTYPE_SESS_HEARTBEAT, "", false},
        {"test response", PEV_MSGTYPE_SESS_TEST_REQUEST, bodyWithSeq(2000, 64), false},
        {"zero sequence", PEV_MSGTYPE_RPT_ORDER_INSERT, bodyWithSeq(0, 64), false},
        {"market state", PEV_MSGTYPE_RPT_MARKET_STATE, bodyWithSeq(30000000, 16), false},
        {"four-byte body", PEV_MSGTYPE_RPT_ORDER_INSERT, bodyWithSeq(77, 4), false},
        {"next report", PEV_MSGTYPE_RPT_ORDER_INSERT, bodyWithSeq(1001, 64), true},
    };
    create(1000, false);
    SAsyncChannel *pChannel = addReportChannel();
    ASSERT_EQ(PevAsyncApi_Start(ctx), 1);
    ASSERT_TRUE(waitReady(pChannel));
    int64_t expected = __atomic_load_n(&pChannel->lastInMsgSeq, __ATOMIC_RELAXED);
    for (const auto &c : cases) {
        const size_t count = log.seen().size();
        sim->pushRaw("customer1", frame(c.msgId, c.body) + probe());
        ASSERT_TRUE(log.waitFor(count, PEV_MSGTYPE_SESS_TEST_REQUEST, kProbeSize)) << c.name;
        if (c.isTaken) {
            memcpy(&expected, c.body.data(), sizeof(expected));
        }
        EXPECT_EQ(__atomic_load_n(&pChannel->lastInMsgSeq, __ATOMIC_RELAXED), expected) << c.name;
    }
}

// A body too large for a record stays out of the queue; the communication thread's callback still gets it.
TEST_F(PevAsyncModes, OversizedBodyStaysOutOfQueue) {
    for (bool isQueueOnly : {false, true}) {
        SCOPED_TRACE(isQueueOnly ? "QueueOnly" : "CallbackQueue");
        log.reset();
        create(1000, isQueueOnly);
        ASSERT_EQ(PevAsyncApi_SetIoThreadCfg(ctx, 1, 0, 1, "", ""), 1);
        SAsyncChannel *pChannel = addReportChannel();
        ASSERT_EQ(PevAsyncApi_Start(ctx), 1);
        ASSERT_TRUE(waitReady(pChannel));
        const size_t seen = log.seen().size();
        sim->pushRaw("customer1", frame(PEV_MSGTYPE_RPT_ORDER_INSERT, bodyWithSeq(5000, 600)));
        sim->pushRaw("customer1", frame(PEV_MSGTYPE_RPT_ORDER_INSERT, bodyWithSeq(5001, 440)) + probe());
        ASSERT_TRUE(log.waitFor(seen, PEV_MSGTYPE_SESS_TEST_REQUEST, kProbeSize));
        // Every message the callback saw is queued but the oversized one. Counted from the log
        // rather than from a count taken before: the answer to the report synchronisation may
        // come at any time around the pushed messages.
        const auto queuable = [&] {
            int64_t n = 0;
            for (const Seen &s : log.seen()) {
                n += s.msgSize != 600;
            }
            return n;
        };
        for (int i = 0; i < 400 && PevAsyncApi_GetAsyncQueueTotalCount(ctx) != queuable(); ++i) {
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_EQ(PevAsyncApi_GetAsyncQueueTotalCount(ctx), queuable());
        size_t oversized = 0;
        for (const Seen &s : log.seen()) {
            oversized += s.msgSize == 600;
        }
        EXPECT_EQ(oversized, isQueueOnly ? 0u : 1u);
        EXPECT_EQ(__atomic_load_n(&pChannel->lastInMsgSeq, __ATOMIC_RELAXED), 5001);
        PevAsyncApi_ReleaseContext(ctx);
        ctx = nullptr;
    }
}

// A callback thread that stops picking holds the communication thread, which the stop releases.
TEST_F(PevAsyncModes, StalledCallbackThreadLeavesOnStop) {
    create(1000, true);
    SAsyncChannel *pChannel = addReportChannel();
    ASSERT_EQ(PevAsyncApi_Start(ctx), 1);
    ASSERT_TRUE(waitReady(pChannel));
    log.delayMs = 50;
    const int64_t before = sim->reportCount("customer1");
    sim->publishReports("customer1", 1100);
    const int64_t length = PevAsyncApi_GetAsyncQueueLength(ctx);
    for (int i = 0; i < 500 && PevAsyncApi_GetAsyncQueueTotalCount(ctx) < length; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(200ms);
    // The writer waits for a picked slot: it never runs a lap ahead of the callback thread.
    EXPECT_LT(PevAsyncApi_GetAsyncQueueTotalCount(ctx), before + 1100);
    EXPECT_LT(static_cast<int64_t>(log.seen().size()), before + 100);
    // The callback thread finishes its pass quickly once the stop comes; the writer leaves its wait.
    log.delayMs = 0;
    const auto start = std::chrono::steady_clock::now();
    PevAsyncApi_Stop(ctx);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    EXPECT_EQ(PevAsyncApi_IsAllTerminated(ctx), 1);
}

// Behind by more than the queue, the output side loses the oldest records, never the callbacks.
TEST_F(PevAsyncModes, CallbackQueueOverwritesOldest) {
    create(1000, false);
    ASSERT_EQ(PevAsyncApi_SetIoThreadCfg(ctx, 1, 0, 1, "", ""), 1);
    SAsyncChannel *pChannel = addReportChannel();
    ASSERT_EQ(PevAsyncApi_Start(ctx), 1);
    ASSERT_TRUE(waitReady(pChannel));
    const int64_t before = sim->reportCount("customer1");
    sim->publishReports("customer1", 3000);
    ASSERT_TRUE(log.waitReports(static_cast<size_t>(before + 3000)));
    EXPECT_GE(PevAsyncApi_GetAsyncQueueTotalCount(ctx), before + 3000);
    EXPECT_GT(SRingBuf_GetTotalRemoved(&ctx->asyncQueue), 0);
}

}  // namespace
}  // namespace pev_async_test
