// The communication thread's bodies on the order simulator: every channel logged on and
// receiving, dropped and reconnected, timed out, with its callbacks in order and nothing lost.
#include "endpoint_loop_fixture.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include "support/framed_peer.hpp"

namespace endpoint_test {
namespace {

const std::vector<std::string> kOnce = {"connect"};
const std::vector<std::string> kDroppedOnce = {"connect", "disconnect", "connect"};

// An order channel that observes the report channel of the same user, both running.
class OrderAndReport : public EndpointLoopTest {
protected:
    void startOrderAndReport() {
        SAsyncChannel *ord = addChannel(PEV_CHANNEL_TYPE_ORDER, "customer1");
        SAsyncChannel *rpt = addChannel(PEV_CHANNEL_TYPE_REPORT, "customer1");
        ASSERT_TRUE(ord && rpt);
        ASSERT_EQ(SEndpoint_RegisterSymbioticSession(rpt, ord->pSessionInfo), 1);
        startBody();
        ASSERT_TRUE(waitConnected(0) && waitConnected(1));
    }
};

TEST_F(OrderAndReport, ReportBurstAcrossAServerRestart) {
    ASSERT_NO_FATAL_FAILURE(startOrderAndReport());

    sim->publishReports("customer1", 400);
    sim->publishReports("customer1", 400);
    sim->restart(1000);
    sim->publishReports("customer1", 400);
    ASSERT_TRUE(waitConnected(1, 2));
    ASSERT_TRUE(recorder.waitFor(1, [](const ChannelRecord &r) { return hasReports(r, 1200); }));
    ASSERT_TRUE(waitConnected(0, 2));

    stopBody();
    EXPECT_EQ(bodyResult, 0);
    expectReportsInOrder(recorder.record(1), 1200);
    const std::vector<std::string> kStopped = {"connect", "disconnect", "connect", "disconnect"};
    EXPECT_EQ(recorder.record(0).events, kStopped);
    EXPECT_EQ(recorder.record(1).events, kStopped);
}

TEST_F(OrderAndReport, ADroppedReportChannelTakesItsOrderChannelAlong) {
    ASSERT_NO_FATAL_FAILURE(startOrderAndReport());

    // The server closes only the report connection, after one more report.
    sim->dropReportChannelAfterSent(1);
    sim->publishReports("customer1", 1);
    ASSERT_TRUE(waitConnected(1, 2));
    ASSERT_TRUE(waitConnected(0, 2));
    EXPECT_EQ(recorder.record(0).events, kDroppedOnce);
    EXPECT_EQ(recorder.record(1).events, kDroppedOnce);
    EXPECT_EQ(recorder.record(1).reportSeqs, (std::vector<int64_t>{1}));
}

TEST_F(EndpointLoopTest, ASilentServerTimesOutUnlessTheCallbackKeepsIt) {
    ASSERT_NE(addChannel(PEV_CHANNEL_TYPE_REPORT, "customer1", 2, true), nullptr);
    recOf(0).timeoutKeeps = 1;
    recOf(0).onTimedOut = [this] { sim->setSilent(false); };
    startBody();
    ASSERT_TRUE(waitConnected(0));
    // While the server sends heartbeats nothing is asked.
    ASSERT_TRUE(recorder.waitFor(0, [](const ChannelRecord &r) { return r.heartbeats >= 2; }, 8s));
    EXPECT_EQ(recorder.record(0).timeoutAsks, 0);

    sim->setSilent(true);
    const auto silentAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(recorder.waitFor(0, [](const ChannelRecord &r) { return r.events.size() >= 2; }, 20s));
    const auto elapsed = std::chrono::steady_clock::now() - silentAt;
    const ChannelRecord r = recorder.record(0);
    EXPECT_EQ(r.events[1], "disconnect");
    // Kept at the first check, timed out at the next one some seconds later.
    EXPECT_EQ(r.timeoutAsks, 2);
    EXPECT_GE(elapsed, 4s);
    ASSERT_TRUE(waitConnected(0, 2));
    EXPECT_EQ(recorder.record(0).timeoutAsks, 2);
}

TEST_F(EndpointLoopTest, ASlowMemberDelaysButLosesNothing) {
    ASSERT_NE(addChannel(PEV_CHANNEL_TYPE_REPORT, "customer1", 2), nullptr);
    ASSERT_NE(addChannel(PEV_CHANNEL_TYPE_REPORT, "customer2", 2), nullptr);
    recOf(0).msgDelayMs = 200;
    startBody();
    ASSERT_TRUE(waitConnected(0) && waitConnected(1));
    sim->publishReports("customer1", 10);
    sim->publishReports("customer2", 2000);
    ASSERT_TRUE(recorder.waitFor(1, [](const ChannelRecord &r) { return hasReports(r, 2000); }));
    ASSERT_TRUE(recorder.waitFor(0, [](const ChannelRecord &r) { return hasReports(r, 10); }));
    expectReportsInOrder(recorder.record(0), 10);
    expectReportsInOrder(recorder.record(1), 2000);
    EXPECT_EQ(recorder.record(0).events, kOnce);
    EXPECT_EQ(recorder.record(1).events, kOnce);
}

TEST_F(EndpointLoopTest, AnUnreachableServerDoesNotStallTheOthers) {
    // A server whose back-log is full leaves every connect pending until its time-out (5 s).
    pev_test::FramedPeer stalled = pev_test::FramedPeer::tcp(1);
    ASSERT_TRUE(stalled.saturate());
    SAsyncChannel *pStalled = addChannel(PEV_CHANNEL_TYPE_REPORT, "customer2", 30, false, stalled.uri());
    ASSERT_NE(pStalled, nullptr);
    pStalled->pChannelCfg->remoteCfg.socketOptions.connTimeoutMs = 5000;
    ASSERT_NE(addChannel(PEV_CHANNEL_TYPE_REPORT, "customer1"), nullptr);
    const auto startedAt = std::chrono::steady_clock::now();
    startBody();
    ASSERT_TRUE(waitConnected(1));
    sim->publishReports("customer1", 500);
    ASSERT_TRUE(recorder.waitFor(1, [](const ChannelRecord &r) { return hasReports(r, 500); }));
    // A blocking connect to the first channel's server would have held everything for 5 s.
    EXPECT_LT(std::chrono::steady_clock::now() - startedAt, 3s);
    EXPECT_TRUE(recorder.record(0).events.empty());
    expectReportsInOrder(recorder.record(1), 500);
}

TEST_F(EndpointLoopTest, AConnectCallbackAsksForARetry) {
    SAsyncChannel *ch = addChannel(PEV_CHANNEL_TYPE_ORDER, "customer1");
    ASSERT_NE(ch, nullptr);
    recOf(0).connectAnswer = 5;
    recOf(0).connectAnswersLeft = 1;
    startBody();
    ASSERT_TRUE(recorder.waitFor(0, [](const ChannelRecord &r) { return r.events.size() >= 1; }));
    EXPECT_EQ(SEndpoint_IsChannelConnected(ch), 0);
    ASSERT_TRUE(waitConnected(0, 2));
    // Its socket was only shut down, so the drop still reports the disconnect.
    EXPECT_EQ(recorder.record(0).events, kDroppedOnce);
    EXPECT_GE(sim->connectionCount(), 2u);
}

TEST_F(EndpointLoopTest, AFailingConnectCallbackEndsTheBody) {
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        TearDown();
        SetUp();
        for (int i = 0; i < channels; ++i) {
            ASSERT_NE(addChannel(PEV_CHANNEL_TYPE_ORDER, i ? "customer2" : "customer1"), nullptr);
            recOf(i).connectAnswer = i + 1 == channels ? -1 : 0;
        }
        startBody();
        body.join();
        EXPECT_EQ(bodyResult, -1);
        EXPECT_EQ(ctx->terminateFlag, 1);
    }
}

TEST_F(EndpointLoopTest, ALyingHeadDropsOnlyItsChannel) {
    const struct { const char *name; int32_t msgSize; } kHeads[] = {{"negative", -5}, {"oversized", 0x7FFFFFF0}};
    for (const auto &head : kHeads) {
        SCOPED_TRACE(head.name);
        TearDown();
        SetUp();
        ASSERT_NE(addChannel(PEV_CHANNEL_TYPE_REPORT, "customer1"), nullptr);
        ASSERT_NE(addChannel(PEV_CHANNEL_TYPE_REPORT, "customer2"), nullptr);
        startBody();
        ASSERT_TRUE(waitConnected(0) && waitConnected(1));
        sim->pushRaw("customer2", pev_test::wireHead(pev_test::HeadFields{0, PEV_MSGTYPE_RPT_ORDER_REPORT, 0, 0},
                head.msgSize) + std::string(64, 'x'));
        ASSERT_TRUE(waitConnected(1, 2));
        sim->publishReports("customer1", 5);
        ASSERT_TRUE(recorder.waitFor(0, [](const ChannelRecord &r) { return hasReports(r, 5); }));
        EXPECT_EQ(recorder.record(0).events, kOnce);
        EXPECT_EQ(recorder.record(1).events, kDroppedOnce);
    }
}

TEST_F(EndpointLoopTest, ARemovalNeverLetsASendReachAnotherConnection) {
    SAsyncChannel *ch = addChannel(PEV_CHANNEL_TYPE_ORDER, "customer1");
    ASSERT_NE(ch, nullptr);
    startBody();
    ASSERT_TRUE(waitConnected(0));

    std::atomic<bool> isSending{true};
    std::atomic<int64_t> sent{0};
    const std::string heartbeat = pev_test::wireMessage(PEV_MSGTYPE_SESS_HEARTBEAT, "");
    std::vector<std::thread> senders;
    for (int i = 0; i < 4; ++i) {
        senders.emplace_back([&] {
            while (isSending) {
                ASSERT_EQ(SEndpoint_LockChannelSend(ch), 0);
                if (SEndpoint_IsChannelConnected(ch)) {
                    if (send(ch->pSessionInfo->socketFd, heartbeat.data(), heartbeat.size(), MSG_NOSIGNAL) > 0) {
                        ++sent;
                    }
                }
                ASSERT_EQ(SEndpoint_UnlockChannelSend(ch), 0);
            }
        });
    }
    // Sockets opened while the channel's descriptor is closed may take its number; none of them
    // may receive a byte.
    pev_test::FramedPeer bystander = pev_test::FramedPeer::tcp();
    std::vector<int> opened;
    std::vector<pev_test::PeerConnection> accepted;
    sim->dropConnections();
    for (int i = 0; i < 40; ++i) {
        SSocketChannelInfo info = {};
        if (SNet_ConnectToUri3(bystander.uri().c_str(), nullptr, &info, nullptr) >= 0) {
            opened.push_back(info.socketFd);
            accepted.push_back(bystander.accept());
        }
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(waitConnected(0, 2));
    isSending = false;
    for (auto &t : senders) {
        t.join();
    }
    EXPECT_GT(sent.load(), 0);
    for (auto &conn : accepted) {
        EXPECT_TRUE(conn.read(1, 10).empty()) << "a send reached a bystander";
    }
    for (int fd : opened) {
        ::close(fd);
    }
}

// A report channel whose message callback takes delayMs, running and inside that callback.
class SlowCallback : public EndpointLoopTest {
protected:
    // delayMs 0: the callback stays in until the test clears isHeld.
    void enterSlowCallback(int delayMs, int reports) {
        ASSERT_NE(addChannel(PEV_CHANNEL_TYPE_REPORT, "customer1"), nullptr);
        recOf(0).msgDelayMs = delayMs;
        recOf(0).isHeld = delayMs == 0;
        startBody();
        ASSERT_TRUE(waitConnected(0));
        sim->publishReports("customer1", reports);
        for (int i = 0; i < 200 && !recOf(0).isInCallback; ++i) {
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_TRUE(recOf(0).isInCallback);
    }
};

TEST_F(SlowCallback, ReleaseWaitsForACallbackInProgress) {
    ASSERT_NO_FATAL_FAILURE(enterSlowCallback(400, 3));
    // The callback returns into the context after the release began; ASan sees a use after free
    // if the block went first.
    SEndpoint_ReleaseContext(ctx);
    ctx = nullptr;
    body.join();
    EXPECT_EQ(bodyResult, 0);
    EXPECT_EQ(recorder.record(0).events, (std::vector<std::string>{"connect", "disconnect"}));
}

TEST_F(SlowCallback, ReleaseKeepsTheBlockWhileAThreadOutlivesItsWait) {
    ASSERT_NO_FATAL_FAILURE(enterSlowCallback(0, 1));
    // About five seconds of waiting, then the release gives up and leaves the block in place.
    SEndpoint_ReleaseContext(ctx);
    EXPECT_EQ(SEndpoint_IsAllTerminated(ctx), 0);
    EXPECT_EQ(ctx->pInternalRefs, ctx);
    recOf(0).isHeld = false;
    body.join();
    EXPECT_EQ(bodyResult, 0);
    // Once the thread is gone a release frees it (LeakSanitizer would report the block otherwise).
    SEndpoint_ReleaseContext(ctx);
    ctx = nullptr;
    // The slow callback took the synchronisation's answer; the report behind it came after the
    // release began, and a stopping loop hands nothing more to the callbacks.
    EXPECT_EQ(recorder.record(0).reportSeqs, (std::vector<int64_t>{}));
}

TEST_F(EndpointLoopTest, TheDefaultChannelLoopNeedsAReceiveFunction) {
    ASSERT_NE(addChannel(PEV_CHANNEL_TYPE_ORDER, "customer1"), nullptr);
    ctx->fnWaitOnMsg = nullptr;
    startBody();
    body.join();
    EXPECT_EQ(bodyResult, -1);
    EXPECT_EQ(recorder.record(0).events, (std::vector<std::string>{"connect", "disconnect"}));
}

}  // namespace
}  // namespace endpoint_test
