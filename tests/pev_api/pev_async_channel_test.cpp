// Order and report channels of the order API: registration, walks, pairing of an order channel
// with its server's report channel, the report synchronisation across reconnections, the time-out
// decision and the refusal while no query port is announced.
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "net/net_test_util.hpp"
#include "pev_api/pev_api_session_records.h"
#include "pev_api/pev_async_fixture.hpp"

namespace pev_async_test {
namespace {

// Adds a view of the requests the simulator recorded and a polling wait, so that tests can compare
// what the server was sent with the state the channels report.
class PevAsyncChannel : public AsyncApiTest {
protected:
    // The report synchronisations the simulator received, in order.
    static std::vector<PevRptSyncReq> syncRequests(const pev_test::OrderSim &server) {
        std::vector<PevRptSyncReq> syncs;
        for (const auto &req : server.requests()) {
            PevRptSyncReq sync;
            // The message id is tested first, so that bodies of other requests are never read as a
            // synchronisation record.
            if (req.msgId == PEV_MSGTYPE_RPT_SYNCHRONIZATION && pev_test::bodyAs(req.body, sync)) {
                syncs.push_back(sync);
            }
        }
        return syncs;
    }

    // Polls every 10 ms against the steady clock, which changes of the system time do not disturb.
    // The condition is tried once more after the deadline, so one that came true during the last
    // sleep still counts.
    static bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout = 10s) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return done();
    }

    // Stands in for the connect callback: it counts and returns 0 without sending a request.
    // pParams must point to an atomic, since library threads add to it while the test reads it.
    static int32_t countConnects(SAsyncChannel *, void *pParams) {
        static_cast<std::atomic<int> *>(pParams)->fetch_add(1);
        return 0;
    }
};

// A member of a multi-channel context that goes silent is dropped by the group time-out (two
// heartbeat intervals without a receive) and logged on again once its server speaks; the other
// member keeps receiving all along.
TEST_F(PevAsyncChannel, SilentMemberTimesOutAndReconnectsAlone) {
    pev_test::OrderSimConfig config;
    config.users = {{"customer1", "pass123"}};
    pev_test::OrderSim quiet(config);
    // The capture starts before the context's threads do, so that no time-out line is missed.
    net_test::LogCapture capture;
    create(1000, false);
    // Both channels use a heartbeat interval of 5 s, so silence is noticed after about 10 s and
    // the waits of 40 s leave ample room.
    SAsyncChannel *pTalking = addApiChannel(PEV_CHANNEL_TYPE_REPORT, "customer1", *sim, "rpt-talking", nullptr,
            nullptr, 5);
    SAsyncChannel *pQuiet = addApiChannel(PEV_CHANNEL_TYPE_REPORT, "customer1", quiet, "rpt-quiet", nullptr, nullptr,
            5);
    ASSERT_NE(pTalking, nullptr);
    ASSERT_NE(pQuiet, nullptr);
    ASSERT_EQ(PevAsyncApi_Start(ctx), 1);
    ASSERT_TRUE(waitReady(pTalking));
    ASSERT_TRUE(waitReady(pQuiet));
    // Taken before the silence, so that a later logon shows as a higher number.
    const size_t quietLogons = quiet.connectionViews().size();

    quiet.setSilent(true);
    ASSERT_TRUE(waitUntil([&] { return !SEndpoint_IsChannelConnected(pQuiet); }, 40s));
    // A logon the silent server already swallowed would hold the reconnection pass until its own
    // time-out: closing the server's connections fails it at once.
    quiet.setSilent(false);
    quiet.dropConnections();
    EXPECT_TRUE(SEndpoint_IsChannelConnected(pTalking));
    // Only the talking server publishes, so the 10 reports in the shared log can have come through
    // no other channel.
    sim->publishReports("customer1", 10);
    ASSERT_TRUE(log.waitReports(10, 30s));
    ASSERT_TRUE(waitUntil([&] { return SEndpoint_IsChannelConnected(pQuiet) != 0; }, 40s));
    EXPECT_GT(quiet.connectionViews().size(), quietLogons);
    EXPECT_TRUE(SEndpoint_IsChannelConnected(pTalking));
    // Still a single connection: the talking member never had to log on a second time.
    EXPECT_EQ(sim->connectionViews().size(), 1u);
    // The threads are ended before the captured text is read, so no line is added while it is
    // checked.
    PevAsyncApi_Stop(ctx);
    // Every time-out line names the silent server, none the talking one.
    net_test::expectMarkedLinesName(capture.text(), "Session timeout!", quiet.uri(), sim->uri());
}

TEST_F(PevAsyncChannel, RegistrationRefusesBadArguments) {
    create(1000, false);
    SRemoteCfg cfg = endpoint_test::simRemoteCfg(*sim, "customer1", 30);
    struct Case {
        SAsyncContext *pContext;
        int32_t channelType;
        const SRemoteCfg *pCfg;
        SOnMsgCallback fnOnMsg;
        const char *pLine;
    };
    // Types 0 and 4 lie outside the range, while 3 is a known type that is refused with a line of
    // its own. The (nil) in the first line is how glibc prints a null pointer with %p.
    const Case kCases[] = {
        {nullptr, 1, &cfg, MsgLog::onMsg, "Invalid params! pAsyncContext[(nil)], pInternalRefs[(nil)]"},
        {ctx, 1, nullptr, MsgLog::onMsg, "Invalid params, RemoteCfg cannot be NULL!"},
        {ctx, 0, &cfg, MsgLog::onMsg, "Invalid channel type! channelType[0]"},
        {ctx, 4, &cfg, MsgLog::onMsg, "Invalid channel type! channelType[4]"},
        {ctx, 3, &cfg, MsgLog::onMsg, "Invalid channel type, not support query channel! channelType[3]"},
        {ctx, 2, &cfg, nullptr, "Invalid params, OnMsg callback function cannot be NULL!"},
    };
    for (const Case &c : kCases) {
        // A new capture for each case keeps a line logged by an earlier one from satisfying the
        // search.
        net_test::LogCapture capture;
        // Cleared so that the EINVAL found afterwards must have been set by this call.
        errno = 0;
        EXPECT_EQ(PevAsyncApi_AddChannel(c.pContext, c.channelType, "x", c.pCfg, nullptr, c.fnOnMsg, nullptr, nullptr,
                nullptr, nullptr, nullptr), nullptr) << c.pLine;
        EXPECT_EQ(PevApi_GetLastError(), EINVAL) << c.pLine;
        EXPECT_EQ(errno, EINVAL) << c.pLine;
        EXPECT_NE(capture.text().find(c.pLine), std::string::npos) << c.pLine;
    }
    EXPECT_EQ(PevAsyncApi_GetChannelCount(ctx), 0);
}

TEST_F(PevAsyncChannel, LookupsAndWalks) {
    // The context is never started here, so lookups and walks work on registered channels alone
    // and none of them is connected.
    create(1000, false);
    const PevApiSubscribeInfo subscribe = {3, {}, 0x11};
    SAsyncChannel *pOrd = addApiChannel(PEV_CHANNEL_TYPE_ORDER, "customer1", *sim, "ord");
    SAsyncChannel *pRpt1 = addApiChannel(PEV_CHANNEL_TYPE_REPORT, "customer1", *sim, "rpt1", nullptr, nullptr, 30,
            &subscribe);
    SAsyncChannel *pRpt2 = addApiChannel(PEV_CHANNEL_TYPE_REPORT, "customer2", *sim, "rpt2");
    ASSERT_TRUE(pOrd && pRpt1 && pRpt2);
    // With two report channels, -1 yields the first and INT32_MAX the last, but 0 yields none: it
    // is neither treated as the first position nor moved to the nearest one.
    EXPECT_EQ(PevAsyncApi_GetChannel(ctx, PEV_CHANNEL_TYPE_REPORT, -1), pRpt1);
    EXPECT_EQ(PevAsyncApi_GetChannel(ctx, PEV_CHANNEL_TYPE_REPORT, INT32_MAX), pRpt2);
    EXPECT_EQ(PevAsyncApi_GetChannel(ctx, PEV_CHANNEL_TYPE_REPORT, 0), nullptr);
    // Channel type 0 matches every type; a given type must fit as well as the tag, so the same tag
    // is not found among the order channels.
    EXPECT_EQ(PevAsyncApi_GetChannelByTag(ctx, 0, "rpt2"), pRpt2);
    EXPECT_EQ(PevAsyncApi_GetChannelByTag(ctx, PEV_CHANNEL_TYPE_ORDER, "rpt2"), nullptr);
    EXPECT_EQ(PevAsyncApi_GetChannelCfg(pRpt2)->channelType, PEV_CHANNEL_TYPE_REPORT);
    EXPECT_EQ(PevAsyncApi_GetChannelSubscribeCfg(pRpt1)->subscribeEnvId, 3);
    EXPECT_EQ(PevAsyncApi_GetChannelSubscribeCfg(pRpt1)->subscribeRptTypes, 0x11);
    // Registered without subscription values, the channel still has a subscription record, with 0
    // for the report types.
    EXPECT_EQ(PevAsyncApi_GetChannelSubscribeCfg(pRpt2)->subscribeRptTypes, 0);

    // Without a callback the walk just counts the matching channels: 2 report channels, 3 of all
    // types.
    EXPECT_EQ(PevAsyncApi_ForeachChannel(ctx, PEV_CHANNEL_TYPE_REPORT, nullptr, nullptr), 2);
    EXPECT_EQ(PevAsyncApi_ForeachChannel(ctx, 0, nullptr, nullptr), 3);
    int visited = 0;
    // A return of 0 lets the walk go on; any other value ends it and becomes its result. Here the
    // first channel makes n 1 and returns 0, the second makes it 2 and returns -77, and the third
    // is not visited.
    auto stopAtSecond = [](SAsyncChannel *, void *p1, void *p2) -> int32_t {
        int &n = *static_cast<int *>(p1);
        return ++n == 2 ? *static_cast<int32_t *>(p2) : 0;
    };
    int32_t stop = -77;
    EXPECT_EQ(PevAsyncApi_ForeachChannel2(ctx, 0, stopAtSecond, &visited, &stop), -77);
    EXPECT_EQ(visited, 2);
    // Both trailing parameters get the same pointer, so a lost or misplaced one would return -1.
    // With 0 returned throughout, the walk's result is the number of channels visited, 1.
    auto three = [](SAsyncChannel *, void *p1, void *p2, void *p3) -> int32_t {
        ++*static_cast<int *>(p1);
        return p2 == p3 ? 0 : -1;
    };
    visited = 0;
    EXPECT_EQ(PevAsyncApi_ForeachChannel3(ctx, PEV_CHANNEL_TYPE_ORDER, three, &visited, &stop, &stop), 1);
    EXPECT_EQ(visited, 1);
    // A null context gives a negative error code, which cannot be mistaken for a count of 0
    // channels.
    EXPECT_EQ(PevAsyncApi_ForeachChannel(nullptr, 0, nullptr, nullptr), -EINVAL);
    EXPECT_EQ(PevApi_GetLastError(), EINVAL);
    EXPECT_FALSE(PevAsyncApi_IsChannelConnected(pOrd));
    EXPECT_FALSE(PevAsyncApi_IsChannelConnected(nullptr));
    EXPECT_EQ(PevAsyncApi_GetChannelSubscribeCfg(nullptr), nullptr);
    EXPECT_EQ(PevApi_GetLastError(), EINVAL);
    EXPECT_EQ(PevAsyncApi_GetChannelCfg(nullptr), nullptr);
    EXPECT_EQ(PevApi_GetLastError(), EINVAL);
}

TEST_F(PevAsyncChannel, FromFileReadsServerAndSubscription) {
    create(1000, false);
    // The process id in the name keeps test processes running at the same time from writing each
    // other's file.
    const std::string path = testing::TempDir() + "async_channel_" + std::to_string(getpid()) + ".conf";
    {
        // The stream lives in its own block, so the file is flushed and closed before the channel
        // is read from it.
        std::ofstream out(path);
        // The subscription values 7 and 3 differ from each other and from 0, so that swapped
        // fields or unread keys would show.
        out << "[pev_client]\nordServer = " << sim->uri() << "\nrptServer = " << sim->uri()
            << "\nusername = customer1\npassword = pass123\nheartBtInt = 30\n"
            << "rpt.subcribeEnvId = 7\nrpt.subcribeRptTypes = 3\n";
    }
    SAsyncChannel *pRpt = PevAsyncApi_AddChannelFromFile(ctx, PEV_CHANNEL_TYPE_REPORT, "rpt", path.c_str(),
            "pev_client", "rptServer", MsgLog::onMsg, &log, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(pRpt, nullptr);
    EXPECT_EQ(PevApi_GetLastError(), 0);
    EXPECT_EQ(PevAsyncApi_GetChannelSubscribeCfg(pRpt)->subscribeEnvId, 7);
    EXPECT_EQ(PevAsyncApi_GetChannelSubscribeCfg(pRpt)->subscribeRptTypes, 3);
    ASSERT_EQ(PevAsyncApi_Start(ctx), 1);
    ASSERT_TRUE(waitReady(pRpt));
    ASSERT_TRUE(waitUntil([&] { return syncRequests(*sim).size() == 1; }));
    EXPECT_EQ(syncRequests(*sim)[0].subscribeEnvId, 7);
    EXPECT_EQ(syncRequests(*sim)[0].subscribeRptTypes, 3);
    EXPECT_EQ(syncRequests(*sim)[0].lastRptSeqNum, 0);

    // Missing pieces: nothing registered.
    EXPECT_EQ(PevAsyncApi_AddChannelFromFile(ctx, 1, "o", "/nonexistent/x.conf", "pev_client", "ordServer",
            MsgLog::onMsg, nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(PevApi_GetLastError(), EINVAL);
    // A blank section name is refused although the file itself can be read.
    EXPECT_EQ(PevAsyncApi_AddChannelFromFile(ctx, 1, "o", path.c_str(), " ", "ordServer", MsgLog::onMsg, nullptr,
            nullptr, nullptr, nullptr, nullptr), nullptr);
    // The file holds ordServer and rptServer but no qryServer, so the section is found and the
    // server address is not.
    EXPECT_EQ(PevAsyncApi_AddChannelFromFile(ctx, 1, "o", path.c_str(), "pev_client", "qryServer", MsgLog::onMsg,
            nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
    // Only the first channel counts: the failed attempts left nothing half registered.
    EXPECT_EQ(PevAsyncApi_GetChannelCount(ctx), 1);
    remove(path.c_str());
}

// A second simulator at the first one's port plus the offset, retried on a port in use.
std::unique_ptr<pev_test::OrderSim> simAtOffset(std::unique_ptr<pev_test::OrderSim> &base, int offset) {
    // Gives up after 20 tries and returns null. The base simulator may be replaced on the way, so
    // callers must read its port only after the return.
    for (int attempt = 0; attempt < 20; ++attempt) {
        pev_test::OrderSimConfig config;
        config.users = {{"customer1", "pass123"}, {"customer2", "pass123"}};
        config.port = base->port() + offset;
        try {
            return std::make_unique<pev_test::OrderSim>(config);
        } catch (const std::runtime_error &) {
            config.port = 0;
            // The base is given up together with the port that was in use, since trying the same
            // base again would only ask for the same port at the offset.
            base->stop();
            base = std::make_unique<pev_test::OrderSim>(pev_test::OrderSimConfig{});
        }
    }
    return nullptr;
}

TEST_F(PevAsyncChannel, PairingNeedsSameAddressAndPortGroup) {
    // Both simulators run on the loopback address, so the port alone decides: a distance of 100
    // pairs the channels, a distance of 1 does not.
    for (int offset : {100, 1}) {
        SCOPED_TRACE(offset);
        pev_test::OrderSimConfig config;
        config.users = {{"customer1", "pass123"}, {"customer2", "pass123"}};
        auto ordSim = std::make_unique<pev_test::OrderSim>(config);
        auto rptSim = simAtOffset(ordSim, offset);
        ASSERT_NE(rptSim, nullptr);
        create(1000, false);
        SAsyncChannel *pOrd = addApiChannel(PEV_CHANNEL_TYPE_ORDER, "customer1", *ordSim, "ord");
        SAsyncChannel *pRpt = addApiChannel(PEV_CHANNEL_TYPE_REPORT, "customer1", *rptSim, "rpt");
        ASSERT_EQ(PevAsyncApi_Start(ctx), 1);
        ASSERT_TRUE(waitReady(pOrd));
        ASSERT_TRUE(waitReady(pRpt));
        EXPECT_EQ(pOrd->pPairedChannel, offset == 100 ? pRpt : nullptr);
        // The simulators are destroyed at the end of the pass, so the context and its connections
        // are released first.
        PevAsyncApi_ReleaseContext(ctx);
        ctx = nullptr;
    }
}

// Of two report channels of the server one pairs; only its drop takes the order channel down.
TEST_F(PevAsyncChannel, OrderChannelFollowsItsOwnReportChannel) {
    create(1000, false);
    // Counts the order channel's logons, which is how the test sees that it was taken down, even
    // if it is connected again by the time of the check.
    std::atomic<int> ordConnects{0};
    SAsyncChannel *pOrd = addApiChannel(PEV_CHANNEL_TYPE_ORDER, "customer1", *sim, "ord", countConnects,
            &ordConnects);
    SAsyncChannel *pRpt1 = addApiChannel(PEV_CHANNEL_TYPE_REPORT, "customer1", *sim, "rpt1");
    SAsyncChannel *pRpt2 = addApiChannel(PEV_CHANNEL_TYPE_REPORT, "customer2", *sim, "rpt2");
    ASSERT_EQ(PevAsyncApi_Start(ctx), 1);
    for (SAsyncChannel *p : {pOrd, pRpt1, pRpt2}) {
        ASSERT_TRUE(waitReady(p));
    }
    // Both report channels reach the order channel's server; the one logged on as customer1, like
    // the order channel, is its pair.
    EXPECT_EQ(pOrd->pPairedChannel, pRpt1);
    EXPECT_EQ(ordConnects.load(), 1);

    // The count grows with each connection and does not fall at a drop, so before + 1 means that
    // one channel came back.
    const size_t before = sim->connectionCount();
    sim->dropConnections(PEV_CHANNEL_TYPE_REPORT, "customer2");
    ASSERT_TRUE(waitUntil([&] { return sim->connectionCount() == before + 1 && PevAsyncApi_IsChannelConnected(pRpt2); }));
    // That nothing happens cannot be waited for, so a wrong reconnection of the order channel is
    // given 300 ms to show.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(ordConnects.load(), 1);

    sim->dropConnections(PEV_CHANNEL_TYPE_REPORT, "customer1");
    // The second connect shows that the order channel went down with its pair and logged on again,
    // although its own connection was not dropped by the simulator.
    ASSERT_TRUE(waitUntil([&] { return ordConnects.load() == 2 && PevAsyncApi_IsChannelConnected(pOrd); }));
    EXPECT_EQ(pOrd->pPairedChannel, pRpt1);
}

// The synchronisation resumes after the last report received; a new channel starts from 0.
TEST_F(PevAsyncChannel, ReportChannelResumesAfterLastReport) {
    create(1000, false);
    SAsyncChannel *pRpt = addApiChannel(PEV_CHANNEL_TYPE_REPORT, "customer1", *sim, "rpt");
    ASSERT_EQ(PevAsyncApi_Start(ctx), 1);
    ASSERT_TRUE(waitReady(pRpt));
    sim->publishReports("customer1", 500);
    // All 500 must have arrived before the drop; otherwise the second synchronisation would
    // rightly ask from a lower number.
    ASSERT_TRUE(log.waitReports(500));
    sim->dropConnections(PEV_CHANNEL_TYPE_REPORT);
    ASSERT_TRUE(waitUntil([&] { return syncRequests(*sim).size() == 2; }));
    const auto syncs = syncRequests(*sim);
    EXPECT_EQ(syncs[0].lastRptSeqNum, 0);
    EXPECT_EQ(syncs[1].lastRptSeqNum, 500);
    sim->publishReports("customer1", 5);
    ASSERT_TRUE(log.waitReports(505));
    // The five later reports continue the sequence at 501, so the reconnection neither repeated
    // nor lost any.
    expectInOrder(log.reportSeqs(), 505);
}

TEST_F(PevAsyncChannel, DefaultOnConnectSubscribesWithConfiguredValues) {
    create(1000, false);
    const PevApiSubscribeInfo subscribe = {5, {}, 0x7};
    SAsyncChannel *pOrd = addApiChannel(PEV_CHANNEL_TYPE_ORDER, "customer1", *sim, "ord", PevAsyncApi_DefaultOnConnect);
    SAsyncChannel *pRpt = addApiChannel(PEV_CHANNEL_TYPE_REPORT, "customer1", *sim, "rpt",
            PevAsyncApi_DefaultOnConnect, nullptr, 30, &subscribe);
    // Published before the start, so the three reports can arrive only because the new channel
    // asks from 0.
    sim->publishReports("customer1", 3);
    ASSERT_EQ(PevAsyncApi_Start(ctx), 1);
    ASSERT_TRUE(waitReady(pOrd));
    ASSERT_TRUE(waitReady(pRpt));
    ASSERT_TRUE(log.waitReports(3));
    // One request for two channels: the default callback subscribes for the report channel and
    // sends no synchronisation for the order channel.
    ASSERT_EQ(syncRequests(*sim).size(), 1u);
    EXPECT_EQ(syncRequests(*sim)[0].subscribeEnvId, 5);
    EXPECT_EQ(syncRequests(*sim)[0].subscribeRptTypes, 0x7);
    EXPECT_EQ(pOrd->pPairedChannel, pRpt);

    // Not for a channel that is down, nor a broken one (a copy taken once the threads ended).
    PevAsyncApi_Stop(ctx);
    // Only the copy is marked as down; the registered channel keeps its own state, though pointers
    // inside the copy still lead to the same objects.
    SAsyncChannel down = *pRpt;
    down.isConnected = SENDPOINT_CHANNEL_DOWN;
    EXPECT_EQ(PevAsyncApi_DefaultOnConnect(&down, nullptr), SENDPOINT_CONNECT_RETRY);
    EXPECT_EQ(PevApi_GetLastError(), EPIPE);
    EXPECT_EQ(PevAsyncApi_DefaultOnConnect(nullptr, nullptr), -EINVAL);
}

// A silent report channel is timed out; an order channel never is, however long it is quiet.
TEST_F(PevAsyncChannel, OnlyReportChannelsTimeOut) {
    pev_test::OrderSimConfig config;
    config.users = {{"customer1", "pass123"}};
    config.heartBtInt = 2;
    sim->updateConfig(config);
    create(1000, false);
    SAsyncChannel *pRpt = addApiChannel(PEV_CHANNEL_TYPE_REPORT, "customer1", *sim, "rpt", nullptr, nullptr, 2);
    // Driven directly at chosen times, before the threads run: the decision alone.
    constexpr int32_t hb = 5;
    const int64_t now = time(nullptr);
    SSessionInfo session = {};
    session.heartBtInt = hb;
    // A channel built by hand with what the test varies: the heartbeat interval, the time of the
    // last receive and the channel type. No thread touches it, so the outcome depends only on the
    // chosen times.
    SAsyncChannel channel = {};
    channel.pSessionInfo = &session;
    channel.pChannelCfg = pRpt->pChannelCfg;
    // With an interval of 5 s the limit is 10 s: a last receive 11 s ago is a time-out, while
    // exactly 10 s ago is not yet one.
    session.lastRecvTime.tv_sec = now - 2 * hb - 1;
    EXPECT_EQ(_PevAsyncApi_OnTimeout(&channel, now, nullptr), -ETIMEDOUT);
    session.lastRecvTime.tv_sec = now - 2 * hb;
    EXPECT_EQ(_PevAsyncApi_OnTimeout(&channel, now, nullptr), 0);
    session.lastRecvTime.tv_sec = now - 2 * hb - 1;
    // An interval of 0 switches the check off, even for the same 11 s that timed out above.
    session.heartBtInt = 0;
    EXPECT_EQ(_PevAsyncApi_OnTimeout(&channel, now, nullptr), 0);
    // The type is changed in a copy, because the original configuration belongs to the registered
    // channel, which is started below.
    SAsyncChannelCfg ordCfg = *pRpt->pChannelCfg;
    ordCfg.channelType = PEV_CHANNEL_TYPE_ORDER;
    channel.pChannelCfg = &ordCfg;
    session.heartBtInt = hb;
    // Ten hours without a receive, far beyond any multiple of the interval, and still no time-out
    // for an order channel.
    session.lastRecvTime.tv_sec = now - 36000;
    EXPECT_EQ(_PevAsyncApi_OnTimeout(&channel, now, nullptr), 0);

    ASSERT_EQ(PevAsyncApi_Start(ctx), 1);
    ASSERT_TRUE(waitReady(pRpt));

    // Live: the silent server's report channel is dropped and logs on again (the session keeps at
    // least its floor of 5 s of the 2 s granted).
    constexpr int32_t kMaxGrantedHeartBtInt = 5;
    sim->setSilent(true);
    const size_t before = sim->connectionCount();
    // Waits up to 18 s: two intervals of 5 s until the time-out, plus 8 s for noticing it and
    // connecting again.
    EXPECT_TRUE(waitUntil([&] { return sim->connectionCount() > before; },
            std::chrono::seconds(2 * kMaxGrantedHeartBtInt + 8)));
    // A silent server swallows logons, so it speaks again before the context is torn down.
    sim->setSilent(false);
}

TEST_F(PevAsyncChannel, BuiltinQueryWithoutQueryPortRefusesEveryConnection) {
    create(1000, false, true);
    // With this off the start does not depend on a first connection and returns 1; the refusals
    // then happen in the running threads, where they can be counted.
    PevAsyncApi_SetPreconnectAble(ctx, 0);
    SAsyncChannel *pRpt = addApiChannel(PEV_CHANNEL_TYPE_REPORT, "customer1", *sim, "rpt");
    ASSERT_EQ(PevAsyncApi_Start(ctx), 1);
    // A second connection shows that the first was refused and that the channel keeps trying
    // instead of giving up.
    EXPECT_TRUE(waitUntil([&] { return sim->connectionCount() >= 2; }, 15s));
    EXPECT_FALSE(PevAsyncApi_IsChannelConnected(pRpt));
    // The refusal comes before the report subscription, so the server never sees a synchronisation
    // request.
    EXPECT_TRUE(syncRequests(*sim).empty());
}

}  // namespace
}  // namespace pev_async_test
