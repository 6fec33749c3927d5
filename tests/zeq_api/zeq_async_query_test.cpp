// The built-in query channel of a market-data context: its configuration, its opening at the
// start, the seven queries with their one reopening and retry, and what a context that never
// opened it, or stopped, does.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "general_endpoint/linger_after_stop.hpp"
#include "support/process_helpers.hpp"
#include "zeq_api/zeq_api_channel.h"
#include "zeq_api/zeq_api_query.h"
#include "zeq_async_fixture.hpp"

namespace {

using namespace zeq_async_test;

pev_test::MdSimConfig tableConfig() {
    pev_test::MdSimConfig config;
    config.securities = {{1, 1, 600000, "PUFA BANK"}, {2, 1, 1, "PING AN BANK"}, {1, 2, 300, "HS300"}};
    return config;
}

int32_t countItem(SSessionInfo *, SMsgHead *, void *, ZeqQryCursor *, void *pParams) {
    ++*static_cast<int *>(pParams);
    return 0;
}

int64_t sinceMs(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

class ZeqAsyncQuery : public ZeqAsyncTest {
protected:
    void SetUp() override {
        ZeqAsyncTest::SetUp();
        sim = std::make_unique<pev_test::ZeqMdSim>(tableConfig());
    }
    void TearDown() override {
        release();
        sim->stop();
    }

    // A context with one TCP channel and, when asked, the built-in query channel at the simulator.
    void startContext(bool isBuiltinQueryable, bool isStarted = true) {
        ZeqAsyncApiContextParams params = contextParams(0, false);
        params.isBuiltinQueryable = isBuiltinQueryable ? 1 : 0;
        create(params);
        const SRemoteCfg cfg = remoteCfg(sim->uri());
        ASSERT_EQ(ZeqAsyncApi_SetBuiltinQueryChannelCfg(ctx, &cfg), 1);
        addChannel(ZEQ_CHANNEL_TYPE_TCP, sim->uri(), "md");
        if (isStarted) {
            ASSERT_EQ(ZeqAsyncApi_Start(ctx), 1);
        }
    }

    size_t queryConnections() const {
        size_t n = 0;
        for (const pev_test::MdSimRecord &r : sim->records()) {
            n += r.isAccepted && r.logon.channelType == ZEQ_CHANNEL_TYPE_QUERY ? 1 : 0;
        }
        return n;
    }

    std::unique_ptr<pev_test::ZeqMdSim> sim;
};

// Each member answers as its synchronous query does on a channel of its own.
TEST_F(ZeqAsyncQuery, MembersAnswerAsTheSynchronousQueries) {
    startContext(true);
    SSessionInfo *pRef = ZeqAsyncApi_GetBuiltinQueryChannelRef(ctx);
    ASSERT_NE(pRef, nullptr);
    EXPECT_TRUE(ZeqApi_IsValidQryChannel(pRef));

    ZeqMktDataSnapshot snap = {};
    EXPECT_EQ(ZeqAsyncApi_QueryMktDataSnapshot(ctx, 1, 1, 600000, &snap), 0);
    EXPECT_EQ(snap.head.instrId, 600000);
    EXPECT_EQ(ZeqAsyncApi_QueryMktDataSnapshot(ctx, 1, 1, 999999, &snap), -2);
    EXPECT_EQ(ZeqApi_GetLastError(), 1006);
    ZeqSecurityStatus status = {};
    EXPECT_EQ(ZeqAsyncApi_QuerySecurityStatus(ctx, 2, 1, 1, &status), 0);
    EXPECT_EQ(status.instrId, 1);
    ZeqTrdSessionStatus trd = {};
    EXPECT_EQ(ZeqAsyncApi_QueryTrdSessionStatus(ctx, 1, 1, &trd), 0);
    EXPECT_EQ(trd.exchId, 1);

    const char *codes[] = {"600000", "000001"};
    int items = 0;
    EXPECT_EQ(ZeqAsyncApi_QuerySnapshotList(ctx, "600000,000001", nullptr, nullptr, countItem, &items), 2);
    EXPECT_EQ(ZeqAsyncApi_QuerySnapshotList2(ctx, codes, 2, nullptr, countItem, &items), 2);
    EXPECT_EQ(ZeqAsyncApi_QueryStockStaticInfoList(ctx, nullptr, nullptr, nullptr, countItem, &items), 3);
    EXPECT_EQ(ZeqAsyncApi_QueryStockStaticInfoList2(ctx, codes, 1, nullptr, countItem, &items), 1);
    EXPECT_EQ(items, 8);
    EXPECT_EQ(queryConnections(), 1u);
}

// A dropped query connection: the query is asked again once on a reopened channel.
TEST_F(ZeqAsyncQuery, DroppedConnectionReopensAndRetries) {
    startContext(true);
    ZeqSecurityStatus status = {};
    ASSERT_EQ(ZeqAsyncApi_QuerySecurityStatus(ctx, 1, 1, 600000, &status), 0);
    sim->dropConnections();
    std::this_thread::sleep_for(50ms);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ZeqAsyncApi_QuerySecurityStatus(ctx, 1, 1, 600000, &status), 0);
    EXPECT_GE(sinceMs(start), 50);
    EXPECT_EQ(queryConnections(), 2u);
    EXPECT_EQ(sim->arrivals(ZEQ_MSGTYPE_QRY_SECURITY_STATUS).size(), 2u);
}

// The simulator closes the connection at the second query: the DEBUG line's path, one reopening,
// and the retry's answer; a refused filter meets the same rule (its -22 is the last error).
TEST_F(ZeqAsyncQuery, QueryDroppedAtTheNthAndRefusedFilter) {
    pev_test::MdSimConfig config = tableConfig();
    config.qryDropAtQuery = 2;
    sim->updateConfig(config);
    startContext(true);
    ZeqMktDataSnapshot snap = {};
    ASSERT_EQ(ZeqAsyncApi_QueryMktDataSnapshot(ctx, 1, 1, 600000, &snap), 0);
    EXPECT_EQ(ZeqAsyncApi_QueryMktDataSnapshot(ctx, 2, 1, 1, &snap), 0);
    EXPECT_EQ(snap.head.instrId, 1);
    EXPECT_EQ(queryConnections(), 2u);
    EXPECT_EQ(sim->connectionCount(), 3u);    // the market-data channel stayed

    ZeqQrySnapshotListFilter bad = {};
    bad.mdProductType = 4;
    int items = 0;
    EXPECT_EQ(ZeqAsyncApi_QuerySnapshotList(ctx, "600000", nullptr, &bad, countItem, &items), -EINVAL);
    EXPECT_EQ(ZeqApi_GetLastError(), EINVAL);
    EXPECT_EQ(queryConnections(), 3u);
    EXPECT_EQ(items, 0);
}

// A reopening that fails keeps the first result and costs another 100 ms.
TEST_F(ZeqAsyncQuery, FailedReopeningKeepsTheFirstResult) {
    startContext(true);
    std::thread restart([this] { sim->restart(1500); });
    std::this_thread::sleep_for(200ms);
    ZeqTrdSessionStatus trd = {};
    const auto start = std::chrono::steady_clock::now();
    const int32_t ret = ZeqAsyncApi_QueryTrdSessionStatus(ctx, 1, 1, &trd);
    EXPECT_LT(ret, 0);
    EXPECT_NE(ret, -1);
    EXPECT_GE(sinceMs(start), 150);
    restart.join();
    // Once the server is back the next query reopens the channel again.
    EXPECT_EQ(ZeqAsyncApi_QueryTrdSessionStatus(ctx, 1, 1, &trd), 0);
}

// Built-in query off, or a stopped context: every member refuses with EPERM and sends nothing.
TEST_F(ZeqAsyncQuery, DisabledOrStoppedRefuses) {
    for (bool isStopped : {false, true}) {
        SCOPED_TRACE(isStopped);
        startContext(isStopped);
        if (isStopped) {
            ZeqAsyncApi_Stop(ctx);
        }
        const char *codes[] = {"600000"};
        ZeqMktDataSnapshot snap = {};
        ZeqSecurityStatus status = {};
        ZeqTrdSessionStatus trd = {};
        int items = 0;
        const int32_t results[] = {
            ZeqAsyncApi_QueryMktDataSnapshot(ctx, 1, 1, 600000, &snap),
            ZeqAsyncApi_QuerySnapshotList(ctx, "600000", nullptr, nullptr, countItem, &items),
            ZeqAsyncApi_QuerySnapshotList2(ctx, codes, 1, nullptr, countItem, &items),
            ZeqAsyncApi_QuerySecurityStatus(ctx, 1, 1, 600000, &status),
            ZeqAsyncApi_QueryTrdSessionStatus(ctx, 1, 1, &trd),
            ZeqAsyncApi_QueryStockStaticInfoList(ctx, nullptr, nullptr, nullptr, countItem, &items),
            ZeqAsyncApi_QueryStockStaticInfoList2(ctx, codes, 1, nullptr, countItem, &items),
        };
        for (int32_t ret : results) {
            EXPECT_EQ(ret, -1);
        }
        EXPECT_EQ(ZeqApi_GetLastError(), EPERM);
        EXPECT_EQ(errno, EPERM);
        EXPECT_EQ(ZeqAsyncApi_GetBuiltinQueryChannelRef(ctx), nullptr);
        EXPECT_EQ(items, 0);
        EXPECT_EQ(sim->arrivals(ZEQ_MSGTYPE_QRY_MARKET_DATA_SNAPSHOT).size(), 0u);
        release();
    }
    EXPECT_EQ(ZeqAsyncApi_QueryMktDataSnapshot(nullptr, 1, 1, 600000, nullptr), -EINVAL);
}

// A stop during a query that waits for its answer: the query socket is shut down first, so the
// query gives the channel's mutex back at once and the stop closes the socket under it.
TEST_F(ZeqAsyncQuery, StopEndsAWaitingQuery) {
    startContext(true);
    pev_test::MdSimConfig config = tableConfig();
    config.isQrySilent = true;
    sim->updateConfig(config);
    std::atomic<int32_t> ret{1};
    std::thread query([this, &ret] {
        ZeqTrdSessionStatus trd = {};
        ret = ZeqAsyncApi_QueryTrdSessionStatus(ctx, 1, 1, &trd);
    });
    while (sim->arrivals(ZEQ_MSGTYPE_QRY_TRD_SESSION_STATUS).empty()) {
        std::this_thread::sleep_for(5ms);
    }
    const auto start = std::chrono::steady_clock::now();
    ZeqAsyncApi_Stop(ctx);
    query.join();
    EXPECT_LT(sinceMs(start), 3000);
    EXPECT_LT(ret.load(), 0);
    auto *pExt = static_cast<ZeqAsyncApiContextExt *>(SEndpoint_GetExtendedContextData(ctx));
    EXPECT_LT(pExt->qryChannel.channelInfo.socketFd, 0);
}

// A second start opens the channel again after a stop.
TEST_F(ZeqAsyncQuery, RestartReopensTheChannel) {
    startContext(true);
    ZeqAsyncApi_Stop(ctx);
    ASSERT_TRUE(ZeqAsyncApi_IsAllTerminated(ctx));
    ASSERT_EQ(ZeqAsyncApi_Start(ctx), 1);
    ZeqTrdSessionStatus trd = {};
    EXPECT_EQ(ZeqAsyncApi_QueryTrdSessionStatus(ctx, 1, 1, &trd), 0);
    EXPECT_EQ(queryConnections(), 2u);
}

// A mutex left unrecoverable by a dead owner: the query fails with the lock's error and sends
// nothing, never reporting a filled record.
TEST_F(ZeqAsyncQuery, UnrecoverableMutexFailsTheQuery) {
    startContext(true);
    auto *pExt = static_cast<ZeqAsyncApiContextExt *>(SEndpoint_GetExtendedContextData(ctx));
    pthread_mutex_t *pMutex = &pExt->qryChannelMutex.mutex;
    std::thread owner([pMutex] { pthread_mutex_lock(pMutex); });
    owner.join();
    ASSERT_EQ(pthread_mutex_lock(pMutex), EOWNERDEAD);
    pthread_mutex_unlock(pMutex);
    ZeqMktDataSnapshot snap = {};
    const int32_t ret = ZeqAsyncApi_QueryMktDataSnapshot(ctx, 1, 1, 600000, &snap);
    EXPECT_EQ(ret, -ENOTRECOVERABLE);
    EXPECT_EQ(ZeqApi_GetLastError(), ENOTRECOVERABLE);
    int items = 0;
    EXPECT_LT(ZeqAsyncApi_QuerySnapshotList(ctx, "600000", nullptr, nullptr, countItem, &items), 0);
    EXPECT_EQ(sim->arrivals(ZEQ_MSGTYPE_QRY_MARKET_DATA_SNAPSHOT).size(), 0u);
    EXPECT_EQ(sim->arrivals(ZEQ_MSGTYPE_QRY_SNAPSHOT_LIST).size(), 0u);
}

// A channel that was never opened holds no descriptor: stop and release close none of the process's.
TEST_F(ZeqAsyncQuery, NeverOpenedChannelClosesNoDescriptor) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    startContext(true, false);
    ZeqAsyncApi_Stop(ctx);
    release();
    for (int fd : {0, 1, 2, fds[0], fds[1]}) {
        EXPECT_GE(fcntl(fd, F_GETFD), 0) << fd;
    }
    close(fds[0]);
    close(fds[1]);
}

// The start checks the stored configuration before any thread starts; an unreachable server
// aborts a pre-connecting start and is passed over otherwise.
TEST_F(ZeqAsyncQuery, StartOpensTheChannelOrRefuses) {
    ZeqAsyncApiContextParams params = contextParams(0, false);
    params.isBuiltinQueryable = 1;
    create(params);
    addChannel(ZEQ_CHANNEL_TYPE_TCP, sim->uri(), "md");
    EXPECT_EQ(ZeqAsyncApi_Start(ctx), 0);
    EXPECT_EQ(ZeqApi_GetLastError(), EINVAL);
    EXPECT_TRUE(ZeqAsyncApi_IsAllTerminated(ctx));
    EXPECT_EQ(sim->connectionCount(), 0u);

    SRemoteCfg unreachable = remoteCfg("tcp://127.0.0.1:1");
    ASSERT_EQ(ZeqAsyncApi_SetBuiltinQueryChannelCfg(ctx, &unreachable), 1);
    EXPECT_EQ(ZeqAsyncApi_Start(ctx), 0);
    ASSERT_EQ(ZeqAsyncApi_SetPreconnectAble(ctx, 0), 1);
    EXPECT_EQ(ZeqAsyncApi_Start(ctx), 1);
}

TEST_F(ZeqAsyncQuery, ConfigurationSetAndLoaded) {
    create(contextParams(0, false));
    const SRemoteCfg good = remoteCfg(sim->uri());
    ASSERT_EQ(ZeqAsyncApi_SetBuiltinQueryChannelCfg(ctx, &good), 1);
    const SRemoteCfg mcast = remoteCfg("udp-mcast://239.1.1.1:5000");
    EXPECT_EQ(ZeqAsyncApi_SetBuiltinQueryChannelCfg(ctx, &mcast), 0);
    EXPECT_EQ(ZeqApi_GetLastError(), EINVAL);
    EXPECT_EQ(ZeqAsyncApi_SetBuiltinQueryChannelCfg(ctx, nullptr), 0);
    EXPECT_STREQ(ZeqAsyncApi_GetBuiltinQueryChannelCfg(ctx)->addrList[0].uri, sim->uri().c_str());

    pev_test::TempDir dir;
    const std::string withKey = dir.file("with.conf");
    const std::string withoutKey = dir.file("without.conf");
    FILE *f = fopen(withKey.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fprintf(f, "[zeq_client]\nqryServer = tcp://127.0.0.1:4321\n");
    fclose(f);
    f = fopen(withoutKey.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fprintf(f, "[zeq_client]\ntcpServer = tcp://127.0.0.1:4322\n");
    fclose(f);
    EXPECT_EQ(ZeqAsyncApi_LoadBuiltinQueryChannelCfg(ctx, withoutKey.c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_STREQ(ZeqAsyncApi_GetBuiltinQueryChannelCfg(ctx)->addrList[0].uri, sim->uri().c_str());
    EXPECT_EQ(ZeqAsyncApi_LoadBuiltinQueryChannelCfg(ctx, withKey.c_str(), nullptr, nullptr), 1);
    const SRemoteCfg *pCfg = ZeqAsyncApi_GetBuiltinQueryChannelCfg(ctx);
    EXPECT_STREQ(pCfg->addrList[0].uri, "tcp://127.0.0.1:4321");
    EXPECT_EQ(pCfg->socketOptions.keepIdle, 300);
    EXPECT_EQ(ZeqAsyncApi_LoadBuiltinQueryChannelCfg(ctx, "  ", nullptr, nullptr), 0);
    EXPECT_EQ(ZeqApi_GetLastError(), EINVAL);

    // The context's own file: its query server is stored at creation, the switch read with it.
    const std::string full = dir.file("full.conf");
    f = fopen(full.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fprintf(f, "[zeq_client]\nqryServer = tcp://127.0.0.1:4323\n[zeq_client.async_api]\nasyncQueueSize = 0\n"
            "isBuiltinQueryable = yes\nisUdpFilterable = 1\n");
    fclose(f);
    SAsyncContext *pOther = ZeqAsyncApi_CreateContext2(full.c_str(), nullptr, "zeq_client.async_api", nullptr);
    ASSERT_NE(pOther, nullptr);
    EXPECT_EQ(ZeqAsyncApi_IsBuiltinQueryable(pOther), 1);
    EXPECT_EQ(ZeqAsyncApi_IsUdpFilterable(pOther), 1);
    EXPECT_EQ(ZeqAsyncApi_IsCompressible(pOther), 1);
    EXPECT_EQ(ZeqAsyncApi_GetAsyncQueueTotalCount(pOther), 0u);
    EXPECT_STREQ(ZeqAsyncApi_GetBuiltinQueryChannelCfg(pOther)->addrList[0].uri, "tcp://127.0.0.1:4323");
    ZeqAsyncApi_ReleaseContext(pOther);
}


struct ZeqLingerApi {
    static SSessionInfo *queryRef(SAsyncContext *ctx, SAsyncChannel *) {
        return ZeqAsyncApi_GetBuiltinQueryChannelRef(ctx);
    }
    static void stop(SAsyncContext *ctx) { ZeqAsyncApi_Stop(ctx); }
    static void release(SAsyncContext *ctx) { ZeqAsyncApi_ReleaseContext(ctx); }
    static int32_t lastError() { return ZeqApi_GetLastError(); }
};
using LingerAfterStop = endpoint_test::LingerAfterStop<ZeqLingerApi>;

struct LingerCase {
    const char *name;
    bool isPreconnect;  // the connect callback runs before the communication thread counts as running
    bool isRelease;     // the callback releases instead of stopping
};
const LingerCase kLingerCases[] = {
    {"stop", false, false},
    {"release", false, true},
    {"release, pre-connected", true, true},
};

// A connect callback stops its context and lingers: the release from another thread waits until
// the callback has returned. A release from the callback itself is refused and the context kept,
// whole, for the release from outside.
TEST_F(ZeqAsyncQuery, ReleaseWaitsForACallbackThatStoppedAndRefusesItsOwn) {
    for (const auto &c : kLingerCases) {
        SCOPED_TRACE(c.name);
        const bool isRelease = c.isRelease;
        ZeqAsyncApiContextParams params = contextParams(0, false);
        params.isBuiltinQueryable = 1;
        // Without pre-connection the channel connects in the running communication thread, after
        // the start has returned.
        params.isPreconnectAble = c.isPreconnect ? 1 : 0;
        create(params);
        const SRemoteCfg cfg = remoteCfg(sim->uri());
        ASSERT_EQ(ZeqAsyncApi_SetBuiltinQueryChannelCfg(ctx, &cfg), 1);
        LingerAfterStop linger;
        linger.ctx = ctx;
        linger.isRelease = isRelease;
        ASSERT_NE(SEndpoint_AddChannel(ctx, ZEQ_CHANNEL_TYPE_TCP, "md", &cfg, SCLUSTER_TYPE_REPLICA_SET,
                MsgLog::onMsg, &log, LingerAfterStop::onConnect, &linger, nullptr, nullptr, nullptr, nullptr, nullptr,
                nullptr, nullptr, nullptr, _ZeqAsyncApi_LogonWithConnectedWrap, nullptr, 0), nullptr);
        ASSERT_EQ(ZeqAsyncApi_Start(ctx), 1);
        ASSERT_TRUE(LingerAfterStop::waitFor(linger.isStopped));
        if (isRelease) {
            ASSERT_TRUE(LingerAfterStop::waitFor(linger.isReturned));
            EXPECT_EQ(linger.releaseError.load(), EDEADLK);
            EXPECT_NE(ZeqAsyncApi_GetBuiltinQueryChannelRef(ctx), nullptr);
        }
        release();
        EXPECT_TRUE(linger.isReturned.load());
        EXPECT_TRUE(linger.hadQueryBuffer.load());
    }
}
}  // namespace
