#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "net/general_client_env/general_client_env.h"
#include "net/general_client_env/general_client_recv.h"
#include "pev_api/pev_api_report.h"
#include "pev_api/pev_api_rpt_records.h"
#include "pev_api/pev_api_channel.h"
#include "pev_api/pev_api_client_env.h"
#include "pev_api/pev_api_init.h"
#include "pev_api/pev_api_logon.h"
#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_order.h"
#include "pev_api/pev_api_settings.h"
#include "support/framed_peer.hpp"
#include "support/pev_order_sim.hpp"
#include "support/process_helpers.hpp"

namespace {

using pev_test::OrderSim;
using pev_test::OrderSimCluster;
using pev_test::OrderSimConfig;

class PevOrderSim : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(PevApi_SetCustomizedIpAndMac("10.20.30.40", "02:11:22:33:44:55"), 1);
    }
    void TearDown() override {
        SGeneralClient_Destory(&session_);
        SGeneralClient_Destory(&other_);
        SGeneralClient_Destory(&env_.ordChannel);
        SGeneralClient_Destory(&env_.rptChannel);
        SGeneralClient_Destory(&env_.qryChannel);
    }
    int32_t logon(const OrderSim &sim, int32_t channelType = PEV_CHANNEL_TYPE_ORDER, int32_t heartBtInt = 30) {
        return PevApi_Logon(&session_, channelType, sim.uri().c_str(), "customer1", "pass123", 0, heartBtInt,
                nullptr);
    }
    SSessionInfo session_ = {};
    SSessionInfo other_ = {};
    PevApiClientEnv env_ = {};
};

TEST_F(PevOrderSim, AnswersWithItsConfiguredIdentity) {
    OrderSimConfig config;
    config.sessionId = 0x7766554433221100ull;
    config.clientId = -12;                  // a negative id enters the DES key as a subtraction
    config.setNum = 3;
    config.hostNum = 2;
    config.heartBtInt = 45;
    config.clientType = 4;
    config.clientStatus = 1;
    config.grantedClEnvId = 9;
    OrderSim sim(config);
    ASSERT_EQ(logon(sim), 1);
    EXPECT_EQ(PevApi_GetClientId(&session_), -12);
    EXPECT_EQ(PevApi_GetClEnvId(&session_), 9);
    EXPECT_EQ(PevApi_GetClientType(&session_), 4);
    EXPECT_EQ(PevApi_GetClientStatus(&session_), 1);
    EXPECT_EQ(session_.heartBtInt, 45);
    EXPECT_EQ(session_.remoteSetNum, 3);
    EXPECT_EQ(session_.remoteHostNum, 2);
    EXPECT_EQ(session_.remoteIsLeader, 1);
    EXPECT_GT(PevApi_GetLastRecvTime(&session_), 0);
    EXPECT_EQ(PevApi_HasMoreCachedData(&session_), 0);
}

TEST_F(PevOrderSim, ClusterNodesNameTheirLeader) {
    OrderSimCluster replicaSet(3, 2, OrderSimConfig{});
    const struct { int index; uint8_t isLeader; } kNodes[] = {{0, 0}, {1, 1}, {2, 0}};
    for (const auto &n : kNodes) {
        ASSERT_EQ(logon(replicaSet.node(n.index)), 1);
        EXPECT_EQ(session_.remoteHostNum, n.index + 1);
        EXPECT_EQ(session_.remoteIsLeader, n.isLeader);
        EXPECT_EQ(session_.leaderHostNum, 2);
        SGeneralClient_Destory(&session_);
    }
    OrderSimCluster peers(2, 0, OrderSimConfig{});
    ASSERT_EQ(logon(peers.node(1)), 1);
    EXPECT_EQ(session_.remoteIsLeader, 1);
    EXPECT_NE(peers.uriList().find(", "), std::string::npos);
}

TEST_F(PevOrderSim, RefusesUnknownUsersAndOldClients) {
    OrderSimConfig config;
    config.users = {{"someone", "x"}};
    OrderSim sim(config);
    EXPECT_EQ(logon(sim), 0);
    EXPECT_EQ(PevApi_GetLastError(), 1009);

    config.users = {{"customer1", "pass123"}};
    config.minApplVerValue = 1001600000;
    sim.updateConfig(config);
    EXPECT_EQ(logon(sim), 0);
    EXPECT_EQ(PevApi_GetLastError(), 1005);
    EXPECT_EQ(errno, EFAULT);
}

// A server drops a client that breaks the order of the handshake.
TEST_F(PevOrderSim, ClosesOnAMessageOutOfOrder) {
    OrderSim sim;
    auto client = pev_test::PeerConnection();
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(sim.port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr)), 0);
    client = pev_test::PeerConnection(fd);
    ASSERT_TRUE(client.send(pev_test::wireMessage(PEV_MSGTYPE_SESS_LOGON, std::string(sizeof(PevLogonReq), '\0'))));
    EXPECT_EQ(client.read(8, 2000), "");
}

TEST_F(PevOrderSim, SilentStepTimesOutWithTheClient) {
    OrderSim sim;
    sim.setFault(pev_test::SimStep::kLogon, pev_test::SimFault{pev_test::SimFault::Kind::kSilent, 0, 0});
    // The client waits its full 15 s for the answer.
    EXPECT_EQ(logon(sim), 0);
    EXPECT_EQ(PevApi_GetLastError(), ETIMEDOUT);
    EXPECT_TRUE(sim.records().at(0).hasLogon);
}

// What a logged-on session received within a time: message ids, report sequence numbers, and how
// the last receive call ended.
struct Received {
    std::vector<uint8_t> msgIds;
    std::vector<int64_t> reportSeqs;
    int32_t lastResult = 0;
    int count(uint8_t msgId) const {
        int n = 0;
        for (uint8_t id : msgIds) {
            n += id == msgId;
        }
        return n;
    }
};

int32_t collect(SSessionInfo *, SMsgHead *pHead, void *pBody, void *pParams) {
    auto *r = static_cast<Received *>(pParams);
    r->msgIds.push_back(pHead->msgId);
    if (pHead->msgId == PEV_MSGTYPE_RPT_ORDER_REPORT && pHead->msgSize >= static_cast<int32_t>(sizeof(PevRptHead))) {
        PevRptHead head;
        memcpy(&head, pBody, sizeof(head));
        r->reportSeqs.push_back(head.rptSeqNum);
    }
    return 0;
}

Received receiveFor(SSessionInfo *pSession, int ms) {
    Received r;
    for (int waited = 0; waited < ms; waited += 100) {
        r.lastResult = SGeneralClient_WaitOnTcpMsg(pSession, 100, 1, collect, &r);
        if (r.lastResult < 0 && r.lastResult != -ETIMEDOUT) {
            break;
        }
    }
    return r;
}

// The reports the user's log holds once it reached n of them (generous wait for a loaded runner).
std::vector<std::string> waitForReports(const OrderSim &sim, int64_t n) {
    for (int i = 0; i < 500 && sim.reportCount("customer1") < n; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return sim.reportLog("customer1");
}

// A cancel withdraws what is left of a live order; a filled, cancelled or unknown order refuses it
// with a business rejection; the order's last state is what the order query lists.
TEST_F(PevOrderSim, CancelsLiveOrdersAndRefusesTheOthers) {
    struct CancelCase {
        const char *name;
        bool isFilling;
        int fillPercent;
        int32_t origClSeqNo;
        int cancels;
        uint8_t lastMsgId;          // of the last cancel's report
        int32_t rejReason;
        uint8_t ordStatus;          // of the order, as queried
        int32_t cumQty;
        int32_t canceledQty;
    };
    using namespace pev_test;
    const CancelCase kCases[] = {
        {"filled", true, 100, 1, 1, PEV_MSGTYPE_RPT_BUSINESS_REJECT, 1225, kSimOrdStatusFilled, 1000, 0},
        {"partly filled", true, 40, 1, 1, PEV_MSGTYPE_RPT_ORDER_REPORT, 0, kSimOrdStatusPartiallyCanceled, 400, 600},
        {"live", false, 100, 1, 1, PEV_MSGTYPE_RPT_ORDER_REPORT, 0, kSimOrdStatusCanceled, 0, 1000},
        {"cancelled twice", false, 100, 1, 2, PEV_MSGTYPE_RPT_BUSINESS_REJECT, 1227, kSimOrdStatusCanceled, 0, 1000},
        {"unknown", false, 100, 9, 1, PEV_MSGTYPE_RPT_BUSINESS_REJECT, 1210, kSimOrdStatusDeclared, 0, 0},
    };
    for (const CancelCase &c : kCases) {
        SCOPED_TRACE(c.name);
        OrderSimConfig config;
        config.isFillingOrders = c.isFilling;
        config.fillPercent = c.fillPercent;
        OrderSim sim(config);
        ASSERT_EQ(logon(sim), 1);
        PevOrdReq ord = {};
        ord.clSeqNo = 1;
        ord.mktId = 1;
        ord.bsType = 1;
        snprintf(ord.securityId, sizeof(ord.securityId), "%s", "600000");
        ord.ordQty = 1000;
        ord.ordPrice = 102300;
        ASSERT_EQ(PevApi_SendOrderReq(&session_, &ord), 0);
        const int64_t orderReports = c.isFilling ? 3 : 2;
        ASSERT_EQ(static_cast<int64_t>(waitForReports(sim, orderReports).size()), orderReports);
        for (int i = 0; i < c.cancels; ++i) {
            PevOrdCancelReq cancel = {};
            cancel.clSeqNo = 2 + i;
            cancel.mktId = 1;
            cancel.origClSeqNo = c.origClSeqNo;
            ASSERT_EQ(PevApi_SendOrderCancelReq(&session_, &cancel), 0);
        }
        const std::vector<std::string> log = waitForReports(sim, orderReports + c.cancels);
        ASSERT_EQ(static_cast<int64_t>(log.size()), orderReports + c.cancels);
        const std::string &last = log.back();
        EXPECT_EQ(static_cast<uint8_t>(last[1]), c.lastMsgId);
        PevRptHead rptHead;
        memcpy(&rptHead, last.data() + 8, sizeof(rptHead));
        EXPECT_EQ(rptHead.ordRejReason, c.rejReason);
        if (c.rejReason == 0) {
            PevOrdCnfm cnfm;
            memcpy(&cnfm, last.data() + 8 + sizeof(rptHead), sizeof(cnfm));
            EXPECT_EQ(cnfm.bsType, kSimBsTypeCancel);
            EXPECT_EQ(cnfm.origClSeqNo, 1);
            EXPECT_STREQ(cnfm.securityId, "600000");
            EXPECT_EQ(cnfm.canceledQty, c.canceledQty);
        }
        const std::vector<PevOrdCnfm> orders = simOrdersOfLog(log);
        ASSERT_FALSE(orders.empty());
        EXPECT_EQ(orders[0].clSeqNo, 1);
        EXPECT_EQ(orders[0].ordStatus, c.ordStatus);
        EXPECT_EQ(orders[0].cumQty, c.cumQty);
        EXPECT_EQ(orders[0].canceledQty, c.canceledQty);
        SGeneralClient_Destory(&session_);
    }
}

// A server grants its own interval to a log-on that asks for none; an asked or configured one
// stands.
TEST_F(PevOrderSim, GrantsAHeartbeatIntervalWhenAskedForNone) {
    struct Case { int32_t configured; int32_t asked; int32_t granted; };
    for (const Case &c : {Case{0, 0, 30}, Case{0, 12, 12}, Case{45, 0, 45}}) {
        OrderSimConfig config;
        config.heartBtInt = c.configured;
        OrderSim sim(config);
        ASSERT_EQ(logon(sim, PEV_CHANNEL_TYPE_ORDER, c.asked), 1);
        EXPECT_EQ(session_.heartBtInt, c.granted) << c.configured << " " << c.asked;
        SGeneralClient_Destory(&session_);
    }
}

PevOrdReq simOrder(int32_t clSeqNo) {
    PevOrdReq ord = {};
    ord.clSeqNo = clSeqNo;
    ord.mktId = 1;
    ord.bsType = 1;
    snprintf(ord.securityId, sizeof(ord.securityId), "%s", "600000");
    ord.ordQty = 1000;
    ord.ordPrice = 102300;
    return ord;
}

PevOrdCancelReq simCancel(int32_t clSeqNo, int32_t origClSeqNo) {
    PevOrdCancelReq cancel = {};
    cancel.clSeqNo = clSeqNo;
    cancel.mktId = 1;
    cancel.origClSeqNo = origClSeqNo;
    return cancel;
}

struct Stamp { const char *name; size_t offset; };

// The stamps of a report record that must follow one another strictly, in this order.
void expectStampsInOrder(const std::string &report, const std::vector<Stamp> &stamps) {
    const size_t record = 8 + sizeof(PevRptHead);
    int64_t last = 0;
    for (const Stamp &stamp : stamps) {
        PevTimespec32 t;
        ASSERT_LE(record + stamp.offset + sizeof(t), report.size()) << stamp.name;
        memcpy(&t, report.data() + record + stamp.offset, sizeof(t));
        const int64_t ns = static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
        EXPECT_GT(ns, last) << stamp.name << " comes after the stamp before it";
        last = ns;
    }
}

// An order, its exchange confirmation, a partial trade and a cancel carry the execution types
// the latency statistics read and distinct stamps in the order of a server's stages, so that a
// client's latency figures measure something.
TEST_F(PevOrderSim, ReportsCarryExecutionTypesAndOrderedStamps) {
    OrderSimConfig config;
    config.fillPercent = 40;
    OrderSim sim(config);
    ASSERT_EQ(logon(sim), 1);
    PevOrdReq ord = simOrder(1);
    ASSERT_EQ(PevApi_SendOrderReq(&session_, &ord), 0);
    ASSERT_EQ(waitForReports(sim, 3).size(), 3u);
    PevOrdCancelReq cancel = simCancel(2, 1);
    ASSERT_EQ(PevApi_SendOrderCancelReq(&session_, &cancel), 0);
    const std::vector<std::string> log = waitForReports(sim, 4);
    ASSERT_EQ(log.size(), 4u);

    const std::vector<Stamp> request = {{"ordReqOrigRecv", 208}, {"reqCollected", 216}, {"reqProcessStart", 224},
            {"ordReqProcessed", 232}};
    std::vector<Stamp> confirmation = request;
    confirmation.insert(confirmation.end(), {{"ordDeclare", 272}, {"ordDeclareDone", 280}, {"ordCnfmOrigRecv", 240},
            {"ordCnfmCollected", 248}, {"cnfmProcessStart", 256}, {"ordCnfmProcessed", 264}, {"pushing", 288}});
    std::vector<Stamp> insert = request;
    insert.push_back({"pushing", 288});
    const std::vector<Stamp> trade = {{"downstreamStart", 152}, {"collected", 160}, {"processStart", 168},
            {"downstreamEnd", 176}, {"pushing", 184}};
    struct Expected { uint8_t msgId; uint8_t execType; const std::vector<Stamp> *pStamps; };
    const Expected kReports[] = {
        {PEV_MSGTYPE_RPT_ORDER_INSERT, 1, &insert},
        {PEV_MSGTYPE_RPT_ORDER_REPORT, 2, &confirmation},
        {PEV_MSGTYPE_RPT_TRADE_REPORT, 6, &trade},
        {PEV_MSGTYPE_RPT_ORDER_REPORT, 2, &confirmation},     // the cancel's confirmation
    };
    for (size_t i = 0; i < log.size(); ++i) {
        SCOPED_TRACE(i);
        PevRptHead head;
        memcpy(&head, log[i].data() + 8, sizeof(head));
        EXPECT_EQ(static_cast<uint8_t>(log[i][1]), kReports[i].msgId);
        EXPECT_EQ(head.execType, kReports[i].execType);
        expectStampsInOrder(log[i], *kReports[i].pStamps);
    }
}

// A negative sequence number in the report synchronisation asks for new reports only; 0 and a
// positive one replay the log after it.
TEST_F(PevOrderSim, NegativeLastRptSeqNumAsksForNewReportsOnly) {
    struct Case { int64_t lastRptSeqNum; std::vector<int64_t> received; };
    const Case kCases[] = {
        {0, {1, 2, 3, 4, 5}},
        {2, {3, 4, 5}},
        {-1, {4, 5}},
        {-100, {4, 5}},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.lastRptSeqNum);
        OrderSim sim;
        sim.publishReports("customer1", 3);
        ASSERT_EQ(logon(sim, PEV_CHANNEL_TYPE_REPORT), 1);
        ASSERT_EQ(PevApi_SendReportSynchronization(&session_, 0, 0, c.lastRptSeqNum), 1);
        // The echo comes before the replay: once it is here, the simulator has taken the request.
        Received received;
        for (int i = 0; i < 50 && received.count(PEV_MSGTYPE_RPT_SYNCHRONIZATION) == 0; ++i) {
            const Received some = receiveFor(&session_, 100);
            received.msgIds.insert(received.msgIds.end(), some.msgIds.begin(), some.msgIds.end());
            received.reportSeqs.insert(received.reportSeqs.end(), some.reportSeqs.begin(), some.reportSeqs.end());
        }
        ASSERT_EQ(received.count(PEV_MSGTYPE_RPT_SYNCHRONIZATION), 1);
        sim.publishReports("customer1", 2);
        for (int i = 0; i < 50 && received.reportSeqs.size() < c.received.size(); ++i) {
            const std::vector<int64_t> more = receiveFor(&session_, 100).reportSeqs;
            received.reportSeqs.insert(received.reportSeqs.end(), more.begin(), more.end());
        }
        const std::vector<int64_t> extra = receiveFor(&session_, 100).reportSeqs;     // nothing more may come
        received.reportSeqs.insert(received.reportSeqs.end(), extra.begin(), extra.end());
        EXPECT_EQ(received.reportSeqs, c.received);
        SGeneralClient_Destory(&session_);
    }
}

// Sends the orders in batches of the largest size and waits until the simulator has reported them
// (two reports each: it does not fill).
void placeOrders(SSessionInfo *pSession, const OrderSim &sim, int32_t firstClSeqNo, int32_t count) {
    const int64_t reports = sim.reportCount("customer1") + 2LL * count;
    std::vector<PevOrdReq> batch;
    for (int32_t i = 0; i < count; ++i) {
        batch.push_back(simOrder(firstClSeqNo + i));
        if (batch.size() == PEV_BATCH_ORDERS_MAX_COUNT || i + 1 == count) {
            ASSERT_EQ(PevApi_SendBatchOrdersReq2(pSession, batch.data(), static_cast<int32_t>(batch.size())), 0);
            batch.clear();
        }
    }
    for (int i = 0; i < 6000 && sim.reportCount("customer1") < reports; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(sim.reportCount("customer1"), reports);
}

// The median time of batches of cancels, each from its first send until the simulator has
// reported the whole batch; the cancels withdraw the live orders from firstOrigClSeqNo on.
double medianCancelBatchMs(SSessionInfo *pSession, const OrderSim &sim, int32_t *pClSeqNo,
        int32_t firstOrigClSeqNo) {
    constexpr int kBatches = 7;
    constexpr int kCancelsPerBatch = 30;
    std::vector<double> batchMs;
    int32_t origClSeqNo = firstOrigClSeqNo;
    for (int b = 0; b < kBatches; ++b) {
        const int64_t reports = sim.reportCount("customer1") + kCancelsPerBatch;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kCancelsPerBatch; ++i) {
            PevOrdCancelReq cancel = simCancel((*pClSeqNo)++, origClSeqNo++);
            EXPECT_EQ(PevApi_SendOrderCancelReq(pSession, &cancel), 0);
        }
        while (sim.reportCount("customer1") < reports
                && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        batchMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(batchMs.begin(), batchMs.end());
    return batchMs[kBatches / 2];
}

// A cancel looks its order up by key: with twenty thousand orders on the book it costs what it
// costs with a hundred, where a walk over the whole report log would cost two hundred times more.
TEST_F(PevOrderSim, ACancelCostsTheSameWithManyOrders) {
    OrderSimConfig config;
    config.isFillingOrders = false;
    OrderSim sim(config);
    ASSERT_EQ(logon(sim), 1);
    constexpr int32_t kEarlyOrders = 300;
    constexpr int32_t kLateOrders = 20000;
    ASSERT_NO_FATAL_FAILURE(placeOrders(&session_, sim, 1, kEarlyOrders));
    int32_t clSeqNo = 1000000;
    const double earlyMs = medianCancelBatchMs(&session_, sim, &clSeqNo, 1);
    ASSERT_NO_FATAL_FAILURE(placeOrders(&session_, sim, kEarlyOrders + 1, kLateOrders));
    const double lateMs = medianCancelBatchMs(&session_, sim, &clSeqNo, kEarlyOrders + 1);
    // Generous for a loaded runner; a copy of the log per cancel is slower by far more.
    EXPECT_LE(lateMs, 3 * earlyMs + 20) << "early batch " << earlyMs << " ms, late batch " << lateMs << " ms";
    const std::vector<PevOrdCnfm> orders = pev_test::simOrdersOfLog(sim.reportLog("customer1"));
    EXPECT_EQ(orders[kEarlyOrders].ordStatus, pev_test::kSimOrdStatusCanceled);
}

// The sequence numbers of the reports a session received: how many, and whether each came once
// and in order.
struct ReportSequence {
    int64_t count = 0;
    int64_t outOfSequence = 0;
};

int32_t followSequence(SSessionInfo *, SMsgHead *pHead, void *pBody, void *pParams) {
    auto *pSeq = static_cast<ReportSequence *>(pParams);
    if (pHead->msgId >= PEV_MSGTYPE_RPT_BUSINESS_REJECT && pHead->msgId <= PEV_MSGTYPE_RPT_STOCK_HOLDING_VARIATION
            && pHead->msgSize >= static_cast<int32_t>(sizeof(PevRptHead))) {
        PevRptHead head;
        memcpy(&head, pBody, sizeof(head));
        pSeq->outOfSequence += head.rptSeqNum != pSeq->count + 1;
        ++pSeq->count;
    }
    return 0;
}

// Destroys the sessions as it goes out of scope; declared after the simulator, it does so before
// the simulator stops, so that a simulator waiting for a client that is not reading fails the test
// rather than hangs it.
struct ClosedFirst {
    std::vector<SSessionInfo *> sessions;
    ~ClosedFirst() {
        for (SSessionInfo *pSession : sessions) {
            SGeneralClient_Destory(pSession);
        }
    }
};

// A replay far larger than the sockets between server and client hold leaves as the client takes
// it, and the server serves everyone meanwhile: the user's whole log-on by convention (order,
// report, then query channel, the client reading the report channel only once all are up) comes
// up, another user logs on while the replay is still on its way, and then every report arrives,
// once and in sequence.
TEST_F(PevOrderSim, ServesEveryoneWhileALongReplayIsUnread) {
    OrderSimConfig config;
    config.isFillingOrders = false;
    config.users = {{"customer1", "pass123"}, {"customer2", "pass456"}};
    OrderSim sim(config);
    ASSERT_EQ(logon(sim), 1);
    ASSERT_NO_FATAL_FAILURE(placeOrders(&session_, sim, 1, 20000));
    int64_t replayBytes = 0;
    for (const std::string &report : sim.reportLog("customer1")) {
        replayBytes += static_cast<int64_t>(report.size());
    }

    const ClosedFirst closed{{&env_.ordChannel, &env_.rptChannel, &env_.qryChannel}};
    pev_test::TempDir dir;
    const std::string cfg = dir.file("client.conf");
    std::ofstream(cfg) << "[pev_client]\nordServer = " << sim.uri() << "\nrptServer = " << sim.uri()
                       << "\nqryServer = " << sim.uri() << "\nusername = customer1\npassword = pass123\n"
                       << "[log]\nlog.root_category = WARN, console\n";
    ASSERT_EQ(PevApi_InitAllByConvention(&env_, cfg.c_str(), 0, nullptr), 1) << PevApi_GetLastError();
    ASSERT_EQ(PevApi_Logon(&other_, PEV_CHANNEL_TYPE_ORDER, sim.uri().c_str(), "customer2", "pass456", 0, 30,
            nullptr), 1) << PevApi_GetLastError();
    int pending = 0;
    ASSERT_EQ(ioctl(env_.rptChannel.socketFd, FIONREAD, &pending), 0);
    EXPECT_LT(env_.rptChannel.totalInMsgSize + pending, replayBytes) << "the replay was still on its way";

    ReportSequence seq;
    const int64_t reports = sim.reportCount("customer1");
    for (int i = 0; i < 600 && seq.count < reports; ++i) {
        const int32_t rc = SGeneralClient_WaitOnTcpMsg(&env_.rptChannel, 100, 0, followSequence, &seq);
        ASSERT_TRUE(rc >= 0 || rc == -ETIMEDOUT) << rc;
    }
    EXPECT_EQ(seq.count, reports);
    EXPECT_EQ(seq.outOfSequence, 0);
}

// A report connection closed once it has been sent a replay far larger than the sockets hold gets
// the whole replay before its end, while another user logs on meanwhile.
TEST_F(PevOrderSim, AConnectionClosedAfterALongReplayGetsAllOfItFirst) {
    OrderSimConfig config;
    config.users = {{"customer1", "pass123"}, {"customer2", "pass456"}};
    OrderSim sim(config);
    constexpr int kReports = 60000;
    sim.publishReports("customer1", kReports);
    sim.dropReportChannelAfterSent(kReports);
    const ClosedFirst closed{{&session_}};
    ASSERT_EQ(logon(sim, PEV_CHANNEL_TYPE_REPORT), 1);
    ASSERT_EQ(PevApi_SendReportSynchronization(&session_, 0, 0, 0), 1);
    ASSERT_EQ(PevApi_Logon(&other_, PEV_CHANNEL_TYPE_ORDER, sim.uri().c_str(), "customer2", "pass456", 0, 30,
            nullptr), 1) << PevApi_GetLastError();

    ReportSequence seq;
    int32_t rc = 0;
    for (int i = 0; i < 600 && (rc >= 0 || rc == -ETIMEDOUT); ++i) {
        rc = SGeneralClient_WaitOnTcpMsg(&session_, 100, 0, followSequence, &seq);
    }
    EXPECT_EQ(rc, -EPIPE) << "the connection ends after the replay";
    EXPECT_EQ(seq.count, kReports);
    EXPECT_EQ(seq.outOfSequence, 0);
}

TEST_F(PevOrderSim, ListensOnAChosenPort) {
    const int port = pev_test::refusedTcpPort();
    OrderSimConfig config;
    config.port = port;
    OrderSim sim(config);
    EXPECT_EQ(sim.port(), port);
    EXPECT_EQ(logon(sim), 1);
}

TEST_F(PevOrderSim, HeartbeatsAnIdleConnectionUntilSilenced) {
    OrderSimConfig config;
    config.heartBtInt = 1;
    OrderSim sim(config);
    ASSERT_EQ(logon(sim), 1);
    EXPECT_GE(receiveFor(&session_, 2600).count(PEV_MSGTYPE_SESS_HEARTBEAT), 2);
    sim.setSilent(true);
    receiveFor(&session_, 200);     // a heartbeat already on its way
    const Received silent = receiveFor(&session_, 2000);
    EXPECT_TRUE(silent.msgIds.empty());
    EXPECT_EQ(silent.lastResult, -ETIMEDOUT) << "the connection stays open";
}

TEST_F(PevOrderSim, RestartDropsClientsAndKeepsPortUsersAndReports) {
    OrderSim sim;
    const int port = sim.port();
    ASSERT_EQ(logon(sim, PEV_CHANNEL_TYPE_REPORT), 1);
    ASSERT_EQ(PevApi_SendReportSynchronization(&session_, 0, 0, 0), 1);
    sim.publishReports("customer1", 3);
    EXPECT_EQ(receiveFor(&session_, 500).reportSeqs, (std::vector<int64_t>{1, 2, 3}));

    sim.restart(300);
    EXPECT_EQ(receiveFor(&session_, 1000).lastResult, -EPIPE);
    EXPECT_EQ(sim.port(), port);
    sim.publishReports("customer1", 2);
    SGeneralClient_Destory(&session_);
    ASSERT_EQ(logon(sim, PEV_CHANNEL_TYPE_REPORT), 1);
    ASSERT_EQ(PevApi_SendReportSynchronization(&session_, 0, 0, 2), 1);
    EXPECT_EQ(receiveFor(&session_, 500).reportSeqs, (std::vector<int64_t>{3, 4, 5}));
    EXPECT_EQ(sim.reportCount("customer1"), 5);

    sim.dropConnections();
    EXPECT_EQ(receiveFor(&session_, 1000).lastResult, -EPIPE);
    SGeneralClient_Destory(&session_);
    EXPECT_EQ(logon(sim), 1) << "still listening";
}

TEST_F(PevOrderSim, PushesRawBytesToTheUsersConnections) {
    OrderSim sim;
    ASSERT_EQ(logon(sim), 1);
    sim.pushRaw("someone else", pev_test::wireMessage(PEV_MSGTYPE_SESS_HEARTBEAT, ""));
    sim.pushRaw("customer1", pev_test::wireHead(pev_test::HeadFields{0, PEV_MSGTYPE_SESS_HEARTBEAT, 0, 0}, -5));
    const Received r = receiveFor(&session_, 500);
    EXPECT_TRUE(r.msgIds.empty());
    EXPECT_EQ(r.lastResult, -EBADMSG) << "the lying head came as it was";
}

}  // namespace
