// Market-data channels of an asynchronous context: registration, the default subscription at
// every connect, heartbeats, walks, and the subscription functions against the simulator.
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "net/net_test_util.hpp"
#include "support/framed_peer.hpp"
#include "support/process_helpers.hpp"
#include "zeq_api/zeq_api_query.h"
#include "zeq_api/zeq_api_subscribe.h"
#include "zeq_api/zeq_md_async_fixture.hpp"

namespace zeq_md_async {
namespace {

// A queue of 1 to 999 slots grows to 1,000 and 0 means none; the ring rounds up to a power of two.
// (A negative size gives 100,000 slots: half a gigabyte of 4,872-byte records, left untested here.)
TEST(ZeqAsyncContext, QueueSizesAreNormalised) {
    // 999 is first raised to 1,000 and then to 1,024, the next power of two; 1,025 already needs
    // 2,048.
    const struct {
        int32_t given;
        int64_t length;
    } cases[] = {{0, 0}, {1, 1024}, {999, 1024}, {1000, 1024}, {1025, 2048}};
    for (const auto &c : cases) {
        SAsyncContext *ctx = ZeqAsyncApi_CreateContextSimple(nullptr, nullptr, c.given);
        ASSERT_NE(ctx, nullptr) << c.given;
        EXPECT_EQ(ZeqAsyncApi_GetAsyncQueueLength(ctx), c.length) << c.given;
        EXPECT_EQ(ZeqAsyncApi_GetAsyncQueueTotalCount(ctx), 0u) << c.given;
        ZeqAsyncApi_ReleaseContext(ctx);
    }
}

// One row per refusal, each with the log line that must explain it. The two markers, a null uri
// and a count of -100, make the test pass a null pointer in place of the configuration.
struct AddCase {
    const char *name;
    const char *uri;            // NULL: no remote configuration
    bool hasOnMsg;
    int32_t subSecurityCnt;     // -100: no subscription configuration
    const char *line;
};

TEST_F(MdAsyncTest, AddChannelRefusals) {
    create();
    // A valid TCP channel comes first, since the protocol conflict is judged against an earlier
    // channel: the expected line names prevChannelType[11] at prevIdx[0]. It is also the one
    // channel that must be left after the refusals.
    ASSERT_NE(addTcp(), nullptr);
    const std::string tcp = sim->uri();
    const AddCase kCases[] = {
        {"no remote", nullptr, true, -100, "Invalid params, RemoteCfg cannot be NULL! pRemoteCfg[(nil)]"},
        {"no callback", tcp.c_str(), false, -100, "Invalid params, OnMsg callback function cannot be NULL!"},
        {"bad address", "tcp://", true, -100, "Invalid remote address config! channelCount[1]"},
        {"other protocol", "udp-mcast://239.1.1.1:5000", true, -100,
                "Conflict remote address protocol! channelCount[1], remoteCfg.addrCnt[1], "
                "remoteCfg.addr0.uri[udp-mcast://239.1.1.1:5000], channelType[12], prevChannelType[11], prevIdx[0]"},
        {"negative count", tcp.c_str(), true, -1, "Invalid subscribe config! subSecurityCnt[-1]"},
        {"too many", tcp.c_str(), true, 4001, "Invalid subscribe config! subSecurityCnt[4001]"},
    };
    auto info = std::make_unique<ZeqApiSubscribeInfo>();
    for (const AddCase &c : kCases) {
        SCOPED_TRACE(c.name);
        // A new capture for each row, so that a line logged for an earlier row cannot satisfy this
        // one.
        net_test::LogCapture capture;
        SRemoteCfg cfg = mdRemoteCfg(c.uri ? c.uri : "");
        *info = {};
        info->head.subSecurityCnt = c.subSecurityCnt;
        // With the -100 marker the count stored above goes unseen, because a null pointer is
        // passed instead of info.
        EXPECT_EQ(ZeqAsyncApi_AddChannel(ctx, "x", c.uri ? &cfg : nullptr, c.subSecurityCnt == -100 ? nullptr : info.get(),
                          c.hasOnMsg ? MdTypeLog::onMsg : nullptr, &log, nullptr, nullptr, nullptr, nullptr),
                nullptr);
        EXPECT_EQ(ZeqApi_GetLastError(), 22);
        EXPECT_NE(capture.text().find(c.line), std::string::npos) << c.line;
    }
    EXPECT_EQ(ZeqAsyncApi_GetChannelCount(ctx), 1);
    EXPECT_EQ(ZeqAsyncApi_AddChannel(nullptr, "x", nullptr, nullptr, MdTypeLog::onMsg, &log, nullptr, nullptr, nullptr,
                      nullptr), nullptr);
}

// A pre-connection that reaches no server fails the start with the connect's reason.
TEST_F(MdAsyncTest, StartWithNoServerNamesTheRefusal) {
    create();
    const SRemoteCfg cfg = mdRemoteCfg("tcp://127.0.0.1:" + std::to_string(pev_test::refusedTcpPort()));
    ASSERT_NE(ZeqAsyncApi_AddChannel(ctx, "md1", &cfg, nullptr, MdTypeLog::onMsg, &log, nullptr, nullptr, nullptr,
                      nullptr), nullptr);
    net_test::LogCapture capture;
    // The last error is the socket's own ECONNREFUSED, not a general start failure, so a caller
    // can tell why no connection was made.
    EXPECT_EQ(ZeqAsyncApi_Start(ctx), 0);
    EXPECT_EQ(ZeqApi_GetLastError(), ECONNREFUSED);
    capture.text();
}

// The context is never started here. The channel's state is set by hand, which lets the test tell
// the refusals for a channel that is down from those for one that is ready.
TEST_F(MdAsyncTest, MulticastChannelJoinsAsPeerNodes) {
    create();
    SRemoteCfg cfg = mdRemoteCfg("udp-mcast://239.1.2.3:23456");
    // The add is expected to overrule this: type 1 goes in and type 2 is read back.
    cfg.clusterType = 1;
    SAsyncChannel *pChannel = ZeqAsyncApi_AddChannel(ctx, "udp1", &cfg, nullptr, MdTypeLog::onMsg, &log, nullptr, nullptr,
            nullptr, nullptr);
    ASSERT_NE(pChannel, nullptr);
    EXPECT_EQ(ZeqAsyncApi_GetChannelCfg(pChannel)->channelType, ZEQ_CHANNEL_TYPE_UDP);
    EXPECT_EQ(ZeqAsyncApi_GetChannelCfg(pChannel)->remoteCfg.clusterType, 2);
    EXPECT_EQ(ZeqAsyncApi_GetChannelByTag(ctx, "udp1"), pChannel);
    // An index far beyond the end gives this channel, the only one, rather than null.
    EXPECT_EQ(ZeqAsyncApi_GetChannel(ctx, INT32_MAX), pChannel);

    // Heartbeats are no business of a multicast channel, ready or not.
    net_test::LogCapture capture;
    // While the channel is down the connection check answers first, with EPIPE; only once it
    // counts as ready does the channel type decide, with EPERM.
    EXPECT_EQ(ZeqAsyncApi_SendHeartbeat(pChannel), 0);
    EXPECT_EQ(ZeqApi_GetLastError(), EPIPE);
    __atomic_store_n(&pChannel->isConnected, SENDPOINT_CHANNEL_READY, __ATOMIC_RELEASE);
    EXPECT_EQ(ZeqAsyncApi_SendHeartbeat(pChannel), 0);
    EXPECT_EQ(ZeqApi_GetLastError(), EPERM);
    EXPECT_EQ(errno, EPERM);
    // A multicast channel of a context without filtering has no list to change.
    ZeqMktDataRequestReq head = {};
    EXPECT_EQ(ZeqAsyncApi_SubscribeMarketData(pChannel, &head, nullptr), 0);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(ZeqAsyncApi_SubscribeByString(pChannel, "600000", nullptr, 1, 1, 0, 0), 0);
    // Without a query session the call turns to the built-in query channel, which this context has
    // switched off, hence -22. With a session given it gets past that check and is stopped by the
    // channel type, hence -1.
    EXPECT_EQ(ZeqAsyncApi_SubscribeByQuery(pChannel, 0, 0, nullptr, nullptr), -22);
    SSessionInfo qry = {};
    EXPECT_EQ(ZeqAsyncApi_SubscribeByQuery(pChannel, 0, 0, &qry, nullptr), -1);
    // Back to down before the release, as no connection stands behind the flag.
    __atomic_store_n(&pChannel->isConnected, SENDPOINT_CHANNEL_DOWN, __ATOMIC_RELEASE);
    const std::string text = capture.text();
    EXPECT_NE(text.find("Not applicable to UDP channel!"), std::string::npos);
    EXPECT_NE(text.find("Subscribe on UDP channel is disabled, unless SetUdpFilterable before Start!"),
            std::string::npos);
    EXPECT_NE(text.find("Invalid params! pQryChannel[(nil)], isBuiltinQueryable[0]"), std::string::npos);
}

// Two adds fail first, one for a missing file and one for a blank section name; the same context
// must then still take a valid channel and start.
TEST_F(MdAsyncTest, AddChannelFromFileTakesAddressesAndSubscription) {
    create();
    pev_test::TempDir dir;
    const std::string cfgPath = dir.file("md.conf");
    FILE *fp = fopen(cfgPath.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    fprintf(fp, "[zeq_client]\ntcpServer = %s\nusername = %s\npassword = %s\nheartBtInt = 30\n"
            "mktData.dataTypes = 1\nsse.stock.instrs = 600000, 600036\nszse.stock.instrs = 000001\n",
            sim->uri().c_str(), zeq_test::kUser, zeq_test::kPassword);
    fclose(fp);
    net_test::LogCapture capture;
    EXPECT_EQ(ZeqAsyncApi_AddChannelFromFile(ctx, "f", dir.file("none.conf").c_str(), "zeq_client", "tcpServer",
                      MdTypeLog::onMsg, &log, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(ZeqAsyncApi_AddChannelFromFile(ctx, "f", cfgPath.c_str(), " ", "tcpServer", MdTypeLog::onMsg, &log,
                      nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(ZeqApi_GetLastError(), 22);
    const std::string text = capture.text();
    EXPECT_NE(text.find("Can not found config file! cfgFile["), std::string::npos);
    EXPECT_NE(text.find("Invalid params! pAsyncContext["), std::string::npos);

    SAsyncChannel *pChannel = ZeqAsyncApi_AddChannelFromFile(ctx, "f", cfgPath.c_str(), "zeq_client", "tcpServer",
            MdTypeLog::onMsg, &log, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(pChannel, nullptr);
    const ZeqApiSubscribeInfo *pInfo = ZeqAsyncApi_GetChannelSubscribeCfg(pChannel);
    ASSERT_NE(pInfo, nullptr);
    // Two codes from the sse list and one from the szse list. 000001 becomes the number 1, so it
    // appears below as {2, 1, 1}: exchange, security type, code.
    EXPECT_EQ(pInfo->head.subSecurityCnt, 3);
    EXPECT_EQ(pInfo->head.dataTypes, 1);
    ASSERT_EQ(ZeqAsyncApi_Start(ctx), 1);
    ASSERT_TRUE(waitReady(pChannel));
    EXPECT_EQ(subscriptionOf(0, 1).entries, (std::set<std::tuple<uint8_t, uint8_t, int32_t>>{{1, 1, 600000},
                                                    {1, 1, 600036}, {2, 1, 1}}));
}

// Counts its calls through pParams and answers -5 on the second, so a walk over three channels
// shows whether the third is still visited.
int32_t countWalk(SAsyncChannel *, void *pParams) {
    int *pCalls = static_cast<int *>(pParams);
    return ++*pCalls == 2 ? -5 : 0;
}

TEST_F(MdAsyncTest, ForeachStopsAtTheFirstNegative) {
    create();
    ASSERT_NE(addTcp(nullptr, nullptr, "a"), nullptr);
    ASSERT_NE(addTcp(nullptr, nullptr, "b"), nullptr);
    ASSERT_NE(addTcp(nullptr, nullptr, "c"), nullptr);
    int calls = 0;
    EXPECT_EQ(ZeqAsyncApi_ForeachChannel(ctx, countWalk, &calls), -5);
    EXPECT_EQ(calls, 2);
    // With no callback the walk returns the number of channels.
    EXPECT_EQ(ZeqAsyncApi_ForeachChannel(ctx, nullptr, nullptr), 3);
    EXPECT_EQ(ZeqAsyncApi_ForeachChannel(nullptr, countWalk, &calls), -22);
}

// The default subscription goes out after every log-on, the first and each reconnection.
TEST_F(MdAsyncTest, DefaultSubscriptionAfterEveryConnect) {
    create();
    SAsyncChannel *pChannel = addTcp();
    ASSERT_NE(pChannel, nullptr);
    ASSERT_EQ(ZeqAsyncApi_Start(ctx), 1);
    ASSERT_TRUE(waitReady(pChannel));
    const auto first = subscriptionOf(0, 1);
    ASSERT_EQ(first.requests, 1);
    // addTcp was given no subscription, so these are the values of the default one.
    EXPECT_EQ(first.lastHead.subMode, 0);
    EXPECT_EQ(first.lastHead.sseStockFlag, 1);
    EXPECT_EQ(first.lastHead.szseOptionFlag, 1);
    EXPECT_EQ(first.lastHead.tickRebuildFlag, 1);
    EXPECT_EQ(first.lastHead.dataTypes, 0);
    EXPECT_TRUE(ZeqAsyncApi_SendHeartbeat(pChannel));

    // The channel logs on again by itself, and the simulator sees this as connection 1, with a
    // request count of its own.
    sim->dropConnections();
    ASSERT_TRUE(waitUntil([&] { return sim->subscription(1).requests >= 1; }, 15s));
    EXPECT_EQ(sim->subscription(1).lastHead.sseStockFlag, 1);
}

// A test request goes out on a ready channel only; the server's answer reaches the channel's
// message callback.
TEST_F(MdAsyncTest, TestRequestIsAnsweredThroughTheCallback) {
    create();
    SAsyncChannel *pChannel = addTcp();
    ASSERT_NE(pChannel, nullptr);
    EXPECT_EQ(ZeqAsyncApi_SendTestReq(pChannel, "early", 5), 0);
    EXPECT_EQ(ZeqApi_GetLastError(), EPIPE);
    ASSERT_EQ(ZeqAsyncApi_Start(ctx), 1);
    ASSERT_TRUE(waitReady(pChannel));
    ASSERT_EQ(ZeqAsyncApi_SendTestReq(pChannel, "probe-1", 7), 1);
    ASSERT_TRUE(log.waitCount(ZEQ_MSGTYPE_TEST_REQUEST, 1));
    const std::vector<std::string> ids = sim->testRequestIds(0);
    ASSERT_EQ(ids.size(), 1u);
    // The id travels in a field of fixed size: the 7 characters of probe-1 are followed by zero
    // bytes up to ZEQ_TEST_REQ_ID_SIZE, and the comparison covers them too.
    EXPECT_EQ(ids[0], std::string("probe-1") + std::string(ZEQ_TEST_REQ_ID_SIZE - 7, '\0'));
}

// The close that follows a stop (the stop's own shutdown, or the server ending the connection the
// stop logged off) is no failure of the channel, in the loop of either delivery mode.
TEST_F(MdAsyncTest, StopLogsNoReceiveFailure) {
    // Three rounds in each mode, because the point at which the stop meets the receiving loop can
    // differ from run to run.
    for (bool isAsyncCallback : {false, true}) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(std::string(isAsyncCallback ? "queue" : "callback") + " round " + std::to_string(round));
            create(1000, isAsyncCallback);
            SAsyncChannel *pChannel = addTcp();
            ASSERT_NE(pChannel, nullptr);
            ASSERT_EQ(ZeqAsyncApi_Start(ctx), 1);
            ASSERT_TRUE(waitReady(pChannel));
            // A steady stream keeps the loop receiving, so that the stop's shutdown meets it there.
            std::atomic<bool> isStreaming{true};
            std::thread stream([&] {
                while (isStreaming) {
                    sim->publishScript({{ZEQ_MSGTYPE_HEARTBEAT, ""}});
                    std::this_thread::sleep_for(5ms);
                }
            });
            ASSERT_TRUE(log.waitCount(ZEQ_MSGTYPE_HEARTBEAT, 3));
            std::string text;
            {
                // The capture has to span both calls: opened before the stop and read only after
                // the release, when the threads have written their last lines.
                pev_test::FdCapture err(2);
                ZeqAsyncApi_Stop(ctx);
                // The release returns once every thread of the context has ended and logged.
                ZeqAsyncApi_ReleaseContext(ctx);
                ctx = nullptr;
                text = err.text();
            }
            // The stream ends only now, so that messages were still being published during the
            // stop.
            isStreaming = false;
            stream.join();
            // This line proves that the capture reached the end of the thread; without it the next
            // check would pass on empty text.
            EXPECT_NE(text.find("Async communication thread terminated!"), std::string::npos) << text;
            EXPECT_EQ(text.find("Recv or handling message failure"), std::string::npos) << text;
        }
    }
}

// A member of a multi-channel context that goes silent is dropped by the group time-out (two
// heartbeat intervals without a receive) and logged on again; the other member, whose heartbeats
// the server echoes, stays connected all along.
TEST_F(MdAsyncTest, SilentMemberTimesOutAndReconnectsAlone) {
    pev_test::ZeqMdSim quiet;
    net_test::LogCapture capture;
    create();
    SRemoteCfg cfg = mdRemoteCfg(sim->uri());
    // Two intervals of 5 seconds make the silent member time out after about 10, well inside the
    // 40 seconds each wait below allows.
    cfg.heartBtInt = 5;
    SAsyncChannel *pTalking = ZeqAsyncApi_AddChannel(ctx, "md-talking", &cfg, nullptr, MdTypeLog::onMsg, &log,
            nullptr, nullptr, nullptr, nullptr);
    cfg = mdRemoteCfg(quiet.uri());
    cfg.heartBtInt = 5;
    SAsyncChannel *pQuiet = ZeqAsyncApi_AddChannel(ctx, "md-quiet", &cfg, nullptr, MdTypeLog::onMsg, &log, nullptr,
            nullptr, nullptr, nullptr);
    ASSERT_NE(pTalking, nullptr);
    ASSERT_NE(pQuiet, nullptr);
    ASSERT_EQ(ZeqAsyncApi_Start(ctx), 1);
    ASSERT_TRUE(waitReady(pTalking));
    ASSERT_TRUE(waitReady(pQuiet));

    // Only the talking member sends heartbeats, once a second.
    auto lastBeat = std::chrono::steady_clock::now();
    bool isTalkingAlwaysUp = true;
    // Polls until done, sending at most one heartbeat a second on the way. lastBeat lies outside,
    // so the rhythm carries over from one wait to the next.
    const auto beatAndCheck = [&](const std::function<bool()> &done) {
        return waitUntil([&] {
            if (std::chrono::steady_clock::now() - lastBeat >= 1s) {
                lastBeat = std::chrono::steady_clock::now();
                // The send stands first in the expression: after one failure heartbeats still go
                // out, while the flag stays false.
                isTalkingAlwaysUp = ZeqAsyncApi_SendHeartbeat(pTalking) != 0 && isTalkingAlwaysUp;
            }
            return done();
        }, 40s);
    };
    // A second connection shows that the quiet member was dropped and came back; the log-on still
    // has to follow, so readiness is awaited separately.
    ASSERT_TRUE(beatAndCheck([&] { return quiet.connectionCount() >= 2; }));
    ASSERT_TRUE(beatAndCheck([&] { return ZeqAsyncApi_IsChannelConnected(pQuiet) != 0; }));
    EXPECT_TRUE(isTalkingAlwaysUp);
    EXPECT_TRUE(ZeqAsyncApi_IsChannelConnected(pTalking));
    // One connection in all: the talking member never had to reconnect.
    EXPECT_EQ(sim->connectionCount(), 1u);
    ZeqAsyncApi_Stop(ctx);
    // Every time-out line names the silent server, none the talking one.
    net_test::expectMarkedLinesName(capture.text(), "Session timeout!", quiet.uri(), sim->uri());
}

int32_t ownConnect(SAsyncChannel *, void *) {
    return 0;
}

// Leaves the work to the library's default, which sends the subscription the channel was
// registered with.
int32_t ownConnectWithDefault(SAsyncChannel *pAsyncChannel, void *pParams) {
    return ZeqAsyncApi_DefaultOnConnect(pAsyncChannel, pParams);
}

TEST_F(MdAsyncTest, OwnConnectCallbackDecidesTheSubscription) {
    auto info = std::make_unique<ZeqApiSubscribeInfo>();
    info->head.subMode = 0;
    info->head.dataTypes = ZEQ_SUB_DATA_TYPE_L1_SNAPSHOT;
    ZeqHelper_AddSubscribeRequestEntry(&info->head, 1, 1, 600000);
    ZeqHelper_AddSubscribeRequestEntry(&info->head, 2, 1, 1);
    for (const bool callsDefault : {false, true}) {
        SCOPED_TRACE(callsDefault);
        // The context goes before the simulator its channel is connected to. With a new simulator
        // the connections count from 0 again, which the checks below rely on.
        release();
        sim = std::make_unique<pev_test::ZeqMdSim>();
        create();
        SAsyncChannel *pChannel = addTcp(info.get(), callsDefault ? ownConnectWithDefault : ownConnect);
        ASSERT_NE(pChannel, nullptr);
        ASSERT_EQ(ZeqAsyncApi_Start(ctx), 1);
        ASSERT_TRUE(waitReady(pChannel));
        if (!callsDefault) {
            // A request that must not come cannot be waited for, so it is given 100 ms to show up.
            std::this_thread::sleep_for(100ms);
            EXPECT_EQ(sim->subscription(0).requests, 0);
            continue;
        }
        const auto sub = subscriptionOf(0, 1);
        EXPECT_EQ(sub.entries, (std::set<std::tuple<uint8_t, uint8_t, int32_t>>{{1, 1, 600000}, {2, 1, 1}}));
        EXPECT_EQ(sub.lastHead.dataTypes, ZEQ_SUB_DATA_TYPE_L1_SNAPSHOT);
    }
}

TEST_F(MdAsyncTest, SubscriptionsOnATcpChannel) {
    create();
    SAsyncChannel *pChannel = addTcp();
    ASSERT_NE(pChannel, nullptr);
    // Down before the start: nothing is written.
    net_test::LogCapture capture;
    EXPECT_EQ(ZeqAsyncApi_SubscribeByString(pChannel, "600000", nullptr, 1, 1, 0, 0), 0);
    EXPECT_EQ(errno, EPIPE);
    SSessionInfo qry = {};
    // -32 is the negated EPIPE.
    EXPECT_EQ(ZeqAsyncApi_SubscribeByQuery(pChannel, 0, 0, &qry, nullptr), -32);
    EXPECT_NE(capture.text().find("Channel is disconnected!"), std::string::npos);

    ASSERT_EQ(ZeqAsyncApi_Start(ctx), 1);
    ASSERT_TRUE(waitReady(pChannel));
    subscriptionOf(0, 1);
    // The suffix decides the exchange, .SH for 1 and .SZ for 2; the bare 300001 falls back to the
    // exchange given in the call, 1. With no separators named, comma, blank and semicolon all
    // split the text.
    ASSERT_EQ(ZeqAsyncApi_SubscribeByString(pChannel, "600000.SH, 000001.SZ;300001", nullptr, 1, 1, 0, 0x1), 1);
    // The second request, because the default subscription at connect was the first.
    auto sub = subscriptionOf(0, 2);
    EXPECT_EQ(sub.entries, (std::set<std::tuple<uint8_t, uint8_t, int32_t>>{{1, 1, 600000}, {2, 1, 1},
                                   {1, 1, 300001}}));
    // The two codes are added to the three subscribed before, which makes 5.
    ASSERT_EQ(ZeqAsyncApi_SubscribeByStringAndPrefixes(pChannel, "600001 300002", nullptr, "6", "3", 1, 1, 0), 1);
    sub = subscriptionOf(0, 3);
    EXPECT_EQ(sub.entries.size(), 5u);
    ZeqMktDataRequestReq head = {};
    // Mode 2 takes the named entry away again: 5 - 1 = 4 are left.
    head.subMode = 2;
    head.subSecurityCnt = 1;
    const ZeqMktDataRequestEntry entry = {1, 1, {0, 0}, 600000};
    ASSERT_EQ(ZeqAsyncApi_SubscribeMarketData(pChannel, &head, &entry), 1);
    EXPECT_EQ(subscriptionOf(0, 4).entries.size(), 4u);
}

// Writes of callers on several threads never interleave on the socket: the simulator reads every
// request whole.
TEST_F(MdAsyncTest, ConcurrentSendsStayWhole) {
    create();
    SAsyncChannel *pChannel = addTcp();
    ASSERT_NE(pChannel, nullptr);
    ASSERT_EQ(ZeqAsyncApi_Start(ctx), 1);
    ASSERT_TRUE(waitReady(pChannel));
    subscriptionOf(0, 1);
    // 2,500 codes are too many for one request, so each call has to write several in a row, which
    // gives the threads more chances to collide.
    std::string codes;
    for (int i = 1; i <= 2500; ++i) {
        codes += std::to_string(i) + " ";
    }
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 3; ++i) {
                failures += ZeqAsyncApi_SubscribeByString(pChannel, codes.c_str(), nullptr, 2, 1, 1, 0) ? 0 : 1;
                failures += ZeqAsyncApi_SendHeartbeat(pChannel) ? 0 : 1;
            }
        });
    }
    for (auto &t : threads) {
        t.join();
    }
    EXPECT_EQ(failures.load(), 0);
    // 9 subscriptions of three writes each, and the one at connect.
    EXPECT_EQ(subscriptionOf(0, 28).requests, 28);
    EXPECT_EQ(sim->records().size(), 1u);
}

class ZeqAsyncQueryTest : public MdAsyncTest {
protected:
    // Exchanges 1 and 2 alternate, so a query for one of them finds 1,250 of the 2,500 securities.
    // The codes run from 100000 to 102499 without repeats.
    pev_test::MdSimConfig simConfig() override {
        pev_test::MdSimConfig config;
        for (int i = 0; i < 2500; ++i) {
            config.securities.push_back({static_cast<uint8_t>(1 + i % 2), 1, 100000 + i, ""});
        }
        return config;
    }
};

TEST_F(ZeqAsyncQueryTest, ByQueryOnTheBuiltinAndOnAGivenChannel) {
    create(1000, false, false, true);
    const SRemoteCfg qryCfg = mdRemoteCfg(sim->uri());
    ASSERT_EQ(ZeqAsyncApi_SetBuiltinQueryChannelCfg(ctx, &qryCfg), 1);
    SAsyncChannel *pChannel = addTcp();
    ASSERT_EQ(ZeqAsyncApi_Start(ctx), 1);
    ASSERT_TRUE(waitReady(pChannel));
    // The built-in query channel logs on first, in the start.
    const size_t tcp = 1;
    // Requests are counted from here, after the default subscription has arrived.
    const int before = subscriptionOf(tcp, 1).requests;
    // The result is the number of securities subscribed. They go out in 3 requests, and the second
    // query's 1,250 in 2, which gives before + 5 at the end.
    EXPECT_EQ(ZeqAsyncApi_SubscribeByQuery(pChannel, 0, 0x1, nullptr, nullptr), 2500);
    auto sub = subscriptionOf(tcp, before + 3);
    EXPECT_EQ(sub.requests, before + 3);
    EXPECT_EQ(sub.entries.size(), 2500u);
    EXPECT_EQ(sub.lastHead.dataTypes, 0x1);

    SSessionInfo qry = {};
    ASSERT_EQ(ZeqApi_Logon(&qry, ZEQ_CHANNEL_TYPE_QUERY, sim->uri().c_str(), zeq_test::kUser, zeq_test::kPassword, 30,
                      nullptr), 1);
    ZeqQryStockStaticInfoListFilter filter = {};
    filter.exchId = 2;
    EXPECT_EQ(ZeqAsyncApi_SubscribeByQuery(pChannel, 0, 0, &qry, &filter), 1250);
    // 1,250 entries and not 2,500: mode 0 replaces the earlier list instead of adding to it.
    EXPECT_EQ(subscriptionOf(tcp, before + 5).entries.size(), 1250u);
    // The session was logged on by the test itself, so the test also closes it.
    ZeqApi_Destory(&qry);
}

}  // namespace
}  // namespace zeq_md_async
