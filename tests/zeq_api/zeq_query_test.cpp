// The single-record queries of the market-data query channel against the simulator's table.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "zeq_api/zeq_api_query.h"
#include "zeq_md_fixture.hpp"

namespace {

using zeq_test::elapsedMs;

pev_test::MdSimConfig tableConfig(int trafficControlTimes = 0) {
    pev_test::MdSimConfig config;
    config.securities = {{1, 1, 600000, "PUFA BANK"}, {2, 1, 1, "PING AN BANK"}, {1, 2, 300, "HS300"}};
    config.qryTrafficControlTimes = trafficControlTimes;
    return config;
}

class ZeqQueryTest : public zeq_test::ZeqSessionTest {
protected:
    void logonQuery(const pev_test::ZeqMdSim &sim) {
        ASSERT_EQ(logon(sim, ZEQ_CHANNEL_TYPE_QUERY), 1);
    }
};

TEST_F(ZeqQueryTest, SingleRecordQueriesAnswerFromTheTable) {
    pev_test::ZeqMdSim sim(tableConfig());
    logonQuery(sim);

    ZeqMktDataSnapshot snap;
    memset(&snap, 0x5A, sizeof(snap));
    ASSERT_EQ(ZeqApi_QueryMktDataSnapshot(&session_, 0, 1, 1, &snap), 0);
    EXPECT_EQ(ZeqApi_GetLastError(), 0);
    EXPECT_EQ(snap.head.exchId, 2);
    EXPECT_EQ(snap.head.instrId, 1);
    EXPECT_STREQ(snap.body.stock.SecurityID, "000001");
    // The body covers the first 320 bytes; the rest of the record is not the caller's old bytes.
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(&snap)[sizeof(snap) - 1], 0);

    ZeqSecurityStatus status = {};
    ASSERT_EQ(ZeqApi_QuerySecurityStatus(&session_, 1, 1, 600000, &status), 0);
    EXPECT_EQ(status.instrId, 600000);
    EXPECT_STREQ(status.SecurityID, "600000");

    ZeqTrdSessionStatus trd = {};
    ASSERT_EQ(ZeqApi_QueryTrdSessionStatus(&session_, 1, 1, &trd), 0);
    EXPECT_EQ(trd.exchId, 1);
    EXPECT_EQ(trd.TotNoRelatedSym, 1);
    EXPECT_STREQ(trd.TradingSessionID, "T111");

    const auto arrivals = sim.arrivals(ZEQ_MSGTYPE_QRY_MARKET_DATA_SNAPSHOT);
    ASSERT_EQ(arrivals.size(), 1u);
    ZeqQryMktDataSnapshotReq sent;
    ASSERT_EQ(arrivals[0].body.size(), sizeof(sent));
    memcpy(&sent, arrivals[0].body.data(), sizeof(sent));
    EXPECT_EQ(sent.exchId, 0);
    EXPECT_EQ(sent.mdProductType, 1);
    EXPECT_EQ(sent.instrId, 1);
}

TEST_F(ZeqQueryTest, NoDataIsMinusTwoWithTheCodeAndLeavesTheRecord) {
    pev_test::ZeqMdSim sim(tableConfig());
    logonQuery(sim);
    ZeqMktDataSnapshot snap;
    memset(&snap, 0x5A, sizeof(snap));
    EXPECT_EQ(ZeqApi_QueryMktDataSnapshot(&session_, 1, 1, 999999, &snap), -2);
    EXPECT_EQ(ZeqApi_GetLastError(), 1006);
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(&snap)[0], 0x5A);
    ZeqSecurityStatus status = {};
    EXPECT_EQ(ZeqApi_QuerySecurityStatus(&session_, 2, 1, 600000, &status), -2);
    EXPECT_EQ(ZeqApi_GetLastError(), 1006);
    // The channel stays usable.
    EXPECT_EQ(ZeqApi_QuerySecurityStatus(&session_, 1, 1, 600000, &status), 0);
}

TEST_F(ZeqQueryTest, TrafficControlIsRetriedEveryFiftyMilliseconds) {
    pev_test::ZeqMdSim sim(tableConfig(3));
    logonQuery(sim);
    ZeqMktDataSnapshot snap = {};
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(ZeqApi_QueryMktDataSnapshot(&session_, 1, 1, 600000, &snap), 0);
    EXPECT_GE(elapsedMs(start), 150);
    EXPECT_EQ(snap.head.instrId, 600000);
    EXPECT_EQ(sim.arrivals(ZEQ_MSGTYPE_QRY_MARKET_DATA_SNAPSHOT).size(), 4u);
}

TEST_F(ZeqQueryTest, RefusedArgumentsSendNothing) {
    pev_test::ZeqMdSim sim(tableConfig());
    ASSERT_EQ(logon(sim, ZEQ_CHANNEL_TYPE_TCP), 1);
    ZeqMktDataSnapshot snap = {};
    ZeqTrdSessionStatus trd = {};
    EXPECT_EQ(ZeqApi_QueryMktDataSnapshot(nullptr, 1, 1, 600000, &snap), -22);
    EXPECT_EQ(ZeqApi_GetLastError(), 22);
    EXPECT_EQ(ZeqApi_QueryMktDataSnapshot(&session_, 1, 1, 600000, &snap), -22);   // not a query channel
    EXPECT_EQ(ZeqApi_QueryTrdSessionStatus(&session_, 1, 1, &trd), -22);
    SSessionInfo closed = {};
    EXPECT_EQ(ZeqApi_QuerySecurityStatus(&closed, 1, 1, 600000, nullptr), -22);
    EXPECT_TRUE(sim.arrivals(ZEQ_MSGTYPE_QRY_MARKET_DATA_SNAPSHOT).empty());
}

TEST_F(ZeqQueryTest, ClosedServerIsATransportFailure) {
    pev_test::ZeqMdSim sim(tableConfig());
    logonQuery(sim);
    sim.dropConnections();
    ZeqTrdSessionStatus trd = {};
    const int32_t rc = ZeqApi_QueryTrdSessionStatus(&session_, 1, 1, &trd);
    EXPECT_LT(rc, 0);
    EXPECT_NE(rc, -2);
    EXPECT_EQ(ZeqApi_GetLastError(), -rc);
}

struct StockStatusCase {
    uint32_t securityStatus;
    int32_t status;
    int32_t expected;
};

TEST(ZeqHasStockStatus, Table) {
    const StockStatusCase kCases[] = {
        {0x06, 0x02, 1}, {0x06, 0x03, 0}, {0x06, 0, 0}, {0x06, 0x06, 1}, {0, 0, 1}, {0, 0x02, 0},
    };
    for (const StockStatusCase &c : kCases) {
        ZeqStockStaticInfo info = {};
        info.securityStatus = c.securityStatus;
        EXPECT_EQ(ZeqApi_HasStockStatus(&info, c.status), c.expected) << c.securityStatus << " / " << c.status;
    }
}

}  // namespace
