// A multicast channel of a filterable context inside a private network namespace: its local list,
// set at connect and changed by the subscription functions, decides which securities reach the
// callback.
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "net/net_test_util.hpp"
#include "support/process_helpers.hpp"
#include "support/zeq_md_mcast.hpp"
#include "zeq_api/zeq_api_subscribe.h"
#include "zeq_api/zeq_md_async_fixture.hpp"

namespace zeq_md_async {
namespace {

// The first test uses this port and the loss test uses the next one, 42301, so the two channels
// share the group address but not the port.
constexpr int kPort = 42300;
constexpr char kGroup[] = "239.7.9.1";

// The securities of the level-1 snapshots that reached the callback.
struct SnapshotLog {
    // The callback appends while the test thread counts and empties, so each access to instrIds
    // holds this mutex.
    std::mutex mutex;
    // One entry per snapshot, repeats included: the loss test counts thirteen arrivals of the same
    // security.
    std::vector<int32_t> instrIds;

    // pParams must be the SnapshotLog given when the channel was added; it has to outlive the
    // channel's callbacks.
    static int32_t onMsg(SSessionInfo *, SMsgHead *pHead, void *pBody, void *pParams) {
        auto *self = static_cast<SnapshotLog *>(pParams);
        if (pHead->msgId == ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT
                && pHead->msgSize >= static_cast<int32_t>(sizeof(ZeqMktDataSnapshotHead))) {
            ZeqMktDataSnapshotHead head;
            // Copying the head into a local needs no alignment of pBody, and the size check above
            // keeps the copy inside the message.
            memcpy(&head, pBody, sizeof(head));
            std::lock_guard<std::mutex> lock(self->mutex);
            self->instrIds.push_back(head.instrId);
        }
        return 0;
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return instrIds.size();
    }
    std::set<int32_t> takeSeen() {
        std::lock_guard<std::mutex> lock(mutex);
        // Copying and clearing happen under one lock, so a snapshot that arrives in between is
        // kept for the next call instead of being lost.
        std::set<int32_t> seen(instrIds.begin(), instrIds.end());
        instrIds.clear();
        return seen;
    }
};

class ZeqAsyncMcast : public net_test::PrivateNetnsTest {
protected:
    void TearDown() override {
        // ctx is still null if a test failed before creating it. The stop comes before the
        // release, and both come before log, a member of this fixture, is destroyed.
        if (ctx) {
            ZeqAsyncApi_Stop(ctx);
            ZeqAsyncApi_ReleaseContext(ctx);
        }
    }

    // Publishes rounds of snapshots of 600000 to 600002 until the callback saw the marker 600009,
    // which the list must let through; returns the securities seen before it.
    std::set<int32_t> roundTrip(pev_test::ZeqMdMcast &mcast) {
        // Discards arrivals left from the previous list, which would otherwise be counted for the
        // new one.
        log.takeSeen();
        const std::set<std::tuple<uint8_t, uint8_t, int32_t>> all = {{1, 1, 600000}, {1, 1, 600001}, {1, 1, 600002}};
        std::set<int32_t> seen;
        // Datagrams may be lost, so the round is repeated, at most 200 times with 10 ms pauses, or
        // about two seconds.
        for (int i = 0; i < 200; ++i) {
            mcast.publish(pev_test::mdSimPublication(all, ZEQ_SUB_DATA_TYPE_L1_SNAPSHOT));
            // The marker is sent after the three securities, so once it arrives a missing security
            // points to the filter and not to a wait that was too short.
            mcast.publish(pev_test::mdSimPublication({{1, 1, 600009}}, ZEQ_SUB_DATA_TYPE_L1_SNAPSHOT));
            std::this_thread::sleep_for(10ms);
            for (int32_t id : log.takeSeen()) {
                seen.insert(id);
            }
            if (seen.count(600009)) {
                seen.erase(600009);
                return seen;
            }
        }
        // This failure does not end the test: the caller still compares what was gathered.
        ADD_FAILURE() << "the marker never arrived";
        return seen;
    }

    SAsyncContext *ctx = nullptr;
    SnapshotLog log;
};

TEST_F(ZeqAsyncMcast, LocalListNarrowsDelivery) {
    ZeqApi_SetCustomizedIp(zeq_test::kClientIp);
    ZeqApi_SetCustomizedMac(zeq_test::kClientMac);
    pev_test::MdSimConfig simCfg;
    // These two are what the built-in query can find later: hence its result of 2, and 600002 as
    // the only security left beside the marker.
    simCfg.securities = {{1, 1, 600002, ""}, {1, 1, 600009, ""}};
    pev_test::ZeqMdSim sim(simCfg);
    ZeqAsyncApiContextParams params = {};
    params.asyncQueueSize = 0;
    params.isPreconnectAble = 1;
    params.isUdpFilterable = 1;
    params.isBuiltinQueryable = 1;
    ctx = ZeqAsyncApi_CreateContextSimple2(nullptr, nullptr, &params);
    ASSERT_NE(ctx, nullptr);
    const SRemoteCfg qryCfg = mdRemoteCfg(sim.uri());
    ASSERT_EQ(ZeqAsyncApi_SetBuiltinQueryChannelCfg(ctx, &qryCfg), 1);
    auto info = std::make_unique<ZeqApiSubscribeInfo>();
    info->head.dataTypes = ZEQ_SUB_DATA_TYPE_L1_SNAPSHOT;
    // Of the three published securities only 600000 is listed, so 600001 and 600002 must be held
    // back in the first round.
    ZeqHelper_AddSubscribeRequestEntry(&info->head, 1, 1, 600000);
    ZeqHelper_AddSubscribeRequestEntry(&info->head, 1, 1, 600009);
    const SRemoteCfg cfg = mdRemoteCfg(std::string("udp-mcast://") + kGroup + ":" + std::to_string(kPort));
    SAsyncChannel *pChannel = ZeqAsyncApi_AddChannel(ctx, "udp1", &cfg, info.get(), SnapshotLog::onMsg, &log, nullptr,
            nullptr, nullptr, nullptr);
    ASSERT_NE(pChannel, nullptr);
    ASSERT_EQ(ZeqAsyncApi_Start(ctx), 1);
    // Multicast sent before the channel has joined the group would not reach it, so publishing
    // waits for the connection.
    ASSERT_TRUE(waitUntil([&] { return ZeqAsyncApi_IsChannelConnected(pChannel) != 0; }));
    pev_test::ZeqMdMcast mcast(kGroup, kPort);

    // The configuration applied at connect.
    EXPECT_EQ(roundTrip(mcast), (std::set<int32_t>{600000}));
    // Added by code list, then replaced by another.
    ASSERT_EQ(ZeqAsyncApi_SubscribeByString(pChannel, "600002.SH", nullptr, 1, 1, 1, ZEQ_SUB_DATA_TYPE_L1_SNAPSHOT),
            1);
    EXPECT_EQ(roundTrip(mcast), (std::set<int32_t>{600000, 600002}));
    // The new list must name the marker again, or roundTrip would time out. 000001 lacks the
    // prefix 6, but it is never published, so the round trip cannot show whether it was left out.
    ASSERT_EQ(ZeqAsyncApi_SubscribeByStringAndPrefixes(pChannel, "600001 600009 000001", nullptr, "6", nullptr, 1, 0,
                      ZEQ_SUB_DATA_TYPE_L1_SNAPSHOT), 1);
    EXPECT_EQ(roundTrip(mcast), (std::set<int32_t>{600001}));
    // What the built-in query channel finds replaces the list.
    EXPECT_EQ(ZeqAsyncApi_SubscribeByQuery(pChannel, 0, ZEQ_SUB_DATA_TYPE_L1_SNAPSHOT, nullptr, nullptr), 2);
    EXPECT_EQ(roundTrip(mcast), (std::set<int32_t>{600002}));
    // Heartbeats stay a TCP matter.
    EXPECT_EQ(ZeqAsyncApi_SendHeartbeat(pChannel), 0);
    EXPECT_EQ(ZeqApi_GetLastError(), EPERM);
}

// A file that cannot be opened gives an empty string, which the searches for expected text then
// report.
std::string readAll(const std::string &path) {
    FILE *fp = fopen(path.c_str(), "rb");
    std::string text;
    if (fp) {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof(buf), fp)) > 0;) {
            text.append(buf, n);
        }
        fclose(fp);
    }
    return text;
}

// Gaps count as loss; duplicates and a restarted sequence never make it negative. The output
// thread writes the table at its end.
TEST_F(ZeqAsyncMcast, PacketLossTableAtTheEnd) {
    pev_test::TempDir dir;
    ZeqAsyncApiContextParams params = {};
    params.asyncQueueSize = 1000;
    params.isPreconnectAble = 1;
    ctx = ZeqAsyncApi_CreateContextSimple2(nullptr, nullptr, &params);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(ZeqAsyncApi_SetIoThreadCfg(ctx, 1, 0, SDATA_FORMAT_BINARY, dir.file("md.dat").c_str(),
                      dir.file("stats.txt").c_str()), 1);
    const SRemoteCfg cfg = mdRemoteCfg(std::string("udp-mcast://") + kGroup + ":" + std::to_string(kPort + 1));
    SAsyncChannel *pChannel = ZeqAsyncApi_AddChannel(ctx, "udp1", &cfg, nullptr, SnapshotLog::onMsg, &log, nullptr,
            nullptr, nullptr, nullptr);
    ASSERT_NE(pChannel, nullptr);
    ASSERT_EQ(ZeqAsyncApi_Start(ctx), 1);
    ASSERT_TRUE(waitUntil([&] { return ZeqAsyncApi_IsChannelConnected(pChannel) != 0; }));
    pev_test::ZeqMdMcast mcast(kGroup, kPort + 1);
    // With one datagram dropped and one doubled, ten publications still give 10 - 1 + 1 = 10
    // callbacks.
    mcast.setFaults({{5}, {7}, {}});
    const auto messages = pev_test::mdSimPublication({{1, 1, 600000}}, ZEQ_SUB_DATA_TYPE_L1_SNAPSHOT);
    for (int i = 0; i < 10; ++i) {
        mcast.publish(messages);
    }
    // Ten datagrams reach the callback: one dropped, one twice.
    ASSERT_TRUE(waitUntil([&] { return log.count() >= 10; }));
    // The sequence goes back to 1 only after the first ten have arrived. The count must then reach
    // 10 + 3 = 13, which shows that snapshots with already used numbers are still delivered.
    mcast.restartSeq(1);
    for (int i = 0; i < 3; ++i) {
        mcast.publish(messages);
    }
    ASSERT_TRUE(waitUntil([&] { return log.count() >= 13; }));
    // The table is written when the output thread ends, so the context is stopped before the file
    // is read.
    ZeqAsyncApi_Stop(ctx);
    const std::string stats = readAll(dir.file("stats.txt"));
    EXPECT_NE(stats.find("#------ PktLoss [(00) "), std::string::npos) << stats;
    // An empty file would pass this check and the next; the searches for the table heading and for
    // the port row "#[42301]" rule that out.
    EXPECT_EQ(stats.find("totalLossed[-"), std::string::npos) << stats;
    EXPECT_EQ(stats.find("lossed[ -"), std::string::npos) << stats;
    EXPECT_NE(stats.find(std::string("#[") + std::to_string(kPort + 1) + "]"), std::string::npos) << stats;
}

}  // namespace
}  // namespace zeq_md_async
