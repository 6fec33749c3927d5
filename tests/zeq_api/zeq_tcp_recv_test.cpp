// The TCP receive steps and TCP group waits of the market-data API against the simulator.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "net/net_test_util.hpp"
#include "zeq_api/zeq_api_md_records.h"
#include "zeq_api/zeq_api_recv.h"
#include "zeq_api/zeq_api_subscribe.h"
#include "zeq_api/zeq_md_fixture.hpp"

namespace {

using pev_test::MdSimPacking;
using pev_test::ZeqMdSim;

// Every message handed out: its id and body.
struct Collector {
    std::vector<std::pair<uint8_t, std::string>> got;
    static int32_t onMsg(SSessionInfo *, SMsgHead *pHead, void *pBody, void *pParams) {
        static_cast<Collector *>(pParams)->got.emplace_back(pHead->msgId,
                std::string(static_cast<const char *>(pBody), static_cast<size_t>(pHead->msgSize)));
        return 0;
    }
};

struct Counter {
    int heartbeats = 0;
    static int32_t onMsg(SSessionInfo *, SMsgHead *pHead, void *, void *pParams) {
        if (pHead->msgId == ZEQ_MSGTYPE_HEARTBEAT) {
            ++static_cast<Counter *>(pParams)->heartbeats;
        }
        return 0;
    }
};

class ZeqTcpRecv : public zeq_test::ZeqSessionTest {
protected:
    void TearDown() override {
        ZeqApi_Destory(&second_);
        zeq_test::ZeqSessionTest::TearDown();
    }
    SSessionInfo second_ = {};
};

// A stock and an index of Shanghai with level-1 snapshots and security statuses: four messages a round.
const ZeqMktDataRequestEntry kPublished[] = {
    {ZEQ_EXCH_SSE, ZEQ_MD_PRODUCT_TYPE_STOCK, {0, 0}, 600000},
    {ZEQ_EXCH_SSE, ZEQ_MD_PRODUCT_TYPE_INDEX, {0, 0}, 1},
};

struct PublishCase {
    const char *name;
    MdSimPacking packing;
    bool isCompressible;        // the step that takes compressed bodies
    int32_t result;             // of the first step after the round
    size_t messages;
};

class ZeqTcpPublished : public ZeqTcpRecv {
protected:
    // Logs on, subscribes to kPublished and reads the answer.
    void subscribe(ZeqMdSim &sim) {
        ASSERT_EQ(logon(sim), 1);
        ZeqMktDataRequestReq req = {};
        req.dataTypes = ZEQ_SUB_DATA_TYPE_L1_SNAPSHOT | ZEQ_SUB_DATA_TYPE_SECURITY_STATUS;
        req.subSecurityCnt = 2;
        ASSERT_EQ(ZeqApi_SyncSubscribeOnLogon(&session_, &req, kPublished), 1);
    }
    // Runs the step until it stops handing out messages.
    int32_t drain(bool isCompressible, Collector &col) {
        int32_t rc = 0;
        for (int i = 0; i < 50 && rc >= 0; ++i) {
            rc = isCompressible ? ZeqApi_WaitOnMsgCompressible(&session_, 200, Collector::onMsg, &col)
                                : ZeqApi_WaitOnMsg(&session_, 200, Collector::onMsg, &col);
        }
        return rc;
    }
};

// What the server publishes arrives whole, in order, however it is packed; the plain step refuses
// a compressed body.
TEST_F(ZeqTcpPublished, PackingsTable) {
    const PublishCase kCases[] = {
        {"plain", MdSimPacking::kPlain, false, -110, 4},
        {"plain, compressible step", MdSimPacking::kPlain, true, -110, 4},
        {"lz4 bodies", MdSimPacking::kLz4, true, -110, 4},
        {"lz4 batch", MdSimPacking::kBatch, true, -110, 4},
    };
    for (const PublishCase &c : kCases) {
        SCOPED_TRACE(c.name);
        ZeqApi_Destory(&session_);
        ZeqMdSim sim;
        subscribe(sim);
        EXPECT_EQ(sim.publish(c.packing), 4u);
        Collector col;
        EXPECT_EQ(drain(c.isCompressible, col), c.result);
        ASSERT_EQ(col.got.size(), c.messages);
        const uint8_t kIds[] = {ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT, ZEQ_MSGTYPE_SECURITY_STATUS,
                ZEQ_MSGTYPE_L1_INDEX_SNAPSHOT, ZEQ_MSGTYPE_SECURITY_STATUS};
        for (size_t i = 0; i < c.messages; ++i) {
            EXPECT_EQ(col.got[i].first, kIds[i]) << i;
        }
        ASSERT_EQ(col.got[0].second.size(), sizeof(ZeqL1Snapshot));
        ZeqL1Snapshot snap;
        memcpy(&snap, col.got[0].second.data(), sizeof(snap));
        EXPECT_EQ(snap.head.instrId, 600000);
        EXPECT_STREQ(snap.body.stock.SecurityID, "600000");
        memcpy(&snap, col.got[2].second.data(), sizeof(snap));
        EXPECT_EQ(snap.head.mdStreamType, ZEQ_MSGTYPE_L1_INDEX_SNAPSHOT);
        EXPECT_EQ(snap.head.bodyLength, ZEQ_INDEX_SNAPSHOT_BODY_SIZE);
        EXPECT_STREQ(snap.body.index.SecurityID, "000001");
        EXPECT_EQ(col.got[1].second.size(), sizeof(ZeqSecurityStatus));
    }
}

// A server that drops the connection after three messages: the three are handed out, then -32.
TEST_F(ZeqTcpPublished, DropAfterMessagesBreaksTheChannel) {
    for (MdSimPacking packing : {MdSimPacking::kPlain, MdSimPacking::kBatch}) {
        ZeqApi_Destory(&session_);
        pev_test::MdSimConfig config;
        config.dropAfterMessages = 3;
        ZeqMdSim sim(config);
        subscribe(sim);
        EXPECT_EQ(sim.publish(packing), 3u);
        Collector col;
        net_test::LogCapture log;
        EXPECT_EQ(drain(true, col), -32);
        EXPECT_EQ(ZeqApi_GetLastError(), 32);
        EXPECT_EQ(col.got.size(), 3u);
        EXPECT_EQ(sim.publish(packing), 0u);
    }
}

// The server's echo of a heartbeat comes back through both steps; an idle step times out.
TEST_F(ZeqTcpRecv, StepsHandOutAndTimeOut) {
    ZeqMdSim sim;
    ASSERT_EQ(logon(sim), 1);
    Counter counter;
    EXPECT_EQ(ZeqApi_WaitOnMsg(&session_, 20, Counter::onMsg, &counter), -110);
    EXPECT_EQ(ZeqApi_GetLastError(), 110);
    ASSERT_EQ(ZeqApi_SendHeartbeat(&session_), 1);
    EXPECT_EQ(ZeqApi_WaitOnMsgCompressible(&session_, 1000, Counter::onMsg, &counter), -110);
    EXPECT_EQ(counter.heartbeats, 1);
    EXPECT_EQ(ZeqApi_WaitOnMsg(nullptr, 10, Counter::onMsg, &counter), -22);
    EXPECT_EQ(ZeqApi_GetLastError(), 22);
}

// A member the server closes is named with -32; an idle group times out naming no one.
TEST_F(ZeqTcpRecv, GroupNamesTheClosedMember) {
    ZeqMdSim sim;
    ASSERT_EQ(logon(sim), 1);
    ASSERT_EQ(ZeqApi_Logon(&second_, ZEQ_CHANNEL_TYPE_TCP, sim.uri().c_str(), zeq_test::kUser, zeq_test::kPassword, 30,
                      nullptr), 1);
    SChannelGroup group;
    ASSERT_EQ(ZeqApi_InitChannelGroup(&group), 1);
    ASSERT_EQ(ZeqApi_AddToChannelGroup(&group, &session_), 1);
    ASSERT_EQ(ZeqApi_AddToChannelGroup(&group, &second_), 1);
    EXPECT_EQ(ZeqApi_AddToChannelGroup(&group, nullptr), 0);

    Counter counter;
    SSessionInfo *pFailed = &session_;
    EXPECT_EQ(ZeqApi_WaitOnTcpChannelGroup(&group, 20, Counter::onMsg, &counter, &pFailed), -110);
    EXPECT_EQ(pFailed, nullptr);
    ASSERT_EQ(ZeqApi_SendHeartbeat(&second_), 1);
    EXPECT_EQ(ZeqApi_WaitOnTcpChannelGroupCompressible(&group, 200, Counter::onMsg, &counter, &pFailed), -110);
    EXPECT_EQ(counter.heartbeats, 1);
    EXPECT_GT(ZeqApi_GetChannelGroupLastRecvTime(&group), 0);

    ASSERT_EQ(ZeqApi_DeleteFromChannelGroup(&group, &session_), 1);
    EXPECT_EQ(ZeqApi_DeleteFromChannelGroup(&group, &session_), 0);
    sim.dropConnections();
    net_test::LogCapture log;
    EXPECT_EQ(ZeqApi_WaitOnTcpChannelGroup(&group, 2000, Counter::onMsg, &counter, &pFailed), -32);
    EXPECT_EQ(pFailed, &second_);
    EXPECT_EQ(ZeqApi_GetLastError(), 32);
    EXPECT_NE(log.text().find("connection is broken!"), std::string::npos);
    EXPECT_EQ(ZeqApi_DestoryChannelGroup(&group), 1);
    EXPECT_LT(second_.socketFd, 0);
}

}  // namespace
