/*
 * Exercises the market-data simulator from the outside and through the functions that build its
 * messages. The socket tests start a simulator of their own, send pre-logon requests built by hand
 * and judge the raw bytes, or the closing of the connection, that come back. One test logs on
 * through the kit instead and leaves a large publication unread, to see that the server stays
 * responsive and later delivers everything in order. The remaining tests need no connection: they
 * call the publication and datagram builders directly and copy the resulting bytes into the wire
 * structures to compare fields.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <future>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "net/general_client_env/general_client_recv.h"
#include "net/socket_message/socket_message.h"
#include "support/framed_peer.hpp"
#include "support/zeq_md_mcast.hpp"
#include "support/zeq_md_sim.hpp"
#include "zeq_api/zeq_api_handshake.hpp"
#include "zeq_api/zeq_api_msg_types.h"
#include "zeq_md_fixture.hpp"

namespace {

using pev_test::MdSimConfig;
using pev_test::SimFault;
using pev_test::SimStep;
using pev_test::ZeqMdSim;

// A bare client: the simulator is checked with hand-built requests, not with the kit's logon.
class RawClient {
public:
    // A failed connect is only recorded, because a fatal gtest assertion cannot be used in a
    // constructor; tests ask isConnected() where it matters.
    explicit RawClient(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        isConnected_ = connect(fd_, reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr)) == 0;
    }
    ~RawClient() { close(fd_); }
    bool isConnected() const { return isConnected_; }

    // True only when the whole framed message was handed to the socket. MSG_NOSIGNAL turns a write
    // to a closed connection into an error return instead of a SIGPIPE that would end the test
    // program. A null body is fine with size 0, as for a heartbeat.
    bool send(uint8_t msgId, const void *pBody, size_t size) {
        const std::string bytes = pev_test::wireMessage(msgId, std::string_view(static_cast<const char *>(pBody), size));
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // One framed answer within timeoutMs: its head bytes and body; an empty head when none came.
    std::string read(size_t n, int timeoutMs) {
        // TCP may deliver an answer in pieces, so they are gathered until n bytes are there. A
        // timeout, an error or a close ends the loop early, and callers tell these from a full
        // answer by the size of the result.
        std::string out;
        while (out.size() < n) {
            struct pollfd pfd = {fd_, POLLIN, 0};
            // The timeout applies to each wait, not to the whole read, so an answer that trickles
            // in can take longer than timeoutMs.
            if (poll(&pfd, 1, timeoutMs) <= 0) {
                break;
            }
            char buf[512];
            // Asks for no more than is still missing, so bytes after the first n stay in the
            // socket: with 64 of 138 bytes read, at most 74 are requested.
            const ssize_t got = recv(fd_, buf, std::min(sizeof(buf), n - out.size()), 0);
            if (got <= 0) {
                break;
            }
            out.append(buf, static_cast<size_t>(got));
        }
        return out;
    }
    // An orderly close makes the socket readable with recv returning 0. Unread data also makes it
    // readable but returns 1, so the caller must first read the pending answer in full. Peeking
    // leaves such data in place.
    bool isClosedByPeer(int timeoutMs) {
        struct pollfd pfd = {fd_, POLLIN, 0};
        char byte;
        return poll(&pfd, 1, timeoutMs) == 1 && recv(fd_, &byte, 1, MSG_PEEK) == 0;
    }

private:
    int fd_ = -1;
    bool isConnected_ = false;
};

ZeqPreLogonReq preLogonOf(const char *pUser, uint8_t channelType, bool isCheckSumGood = true) {
    ZeqPreLogonReq req = {};
    snprintf(req.username, sizeof(req.username), "%s", pUser);
    snprintf(req.applVerId, sizeof(req.applVerId), "%s", "0.15.12");
    req.tokenId = 12345;
    req.channelType = channelType;
    // Computed from the token and the user name, so both must be set before this line. The bad
    // variant is off by one, which leaves the checksum as the only thing wrong with the request.
    req.checkSum[0] = pev::zeqHandshakeCheckSum(req.tokenId, req.username, pev::zeqHandshakeValues())
            + (isCheckSumGood ? 0 : 1);
    req.minApplVerValue = ZEQ_API_MIN_APPL_VER_VALUE;
    return req;
}

// One request and the verdict expected for it; status and detail are the bytes at offsets 2 and 3
// of the answer's head.
struct PreLogonCase {
    const char *pUser;
    uint8_t channelType;
    bool isCheckSumGood;
    uint8_t status;
    uint8_t detail;
};
// Status 0 means accepted. The refusals share status 10 and differ in the detail: 12 for a UDP
// channel, 1 for a wrong checksum, 9 for a user the simulator does not know.
const PreLogonCase kPreLogonCases[] = {
    {"mdUser1", ZEQ_CHANNEL_TYPE_TCP, true, 0, 0},
    {"mdUser1", ZEQ_CHANNEL_TYPE_QUERY, true, 0, 0},
    {"mdUser1", ZEQ_CHANNEL_TYPE_UDP, true, 10, 12},
    {"mdUser1", ZEQ_CHANNEL_TYPE_TCP, false, 10, 1},
    {"nobody", ZEQ_CHANNEL_TYPE_TCP, true, 10, 9},
};

TEST(ZeqMdSim, PreLogonChecks) {
    MdSimConfig config;
    // Not the default size: the other tests get 128 bytes, an 8-byte head and a 120-byte body,
    // while here the answer must grow to 8 + 130 = 138.
    config.preLogonRspSize = 130;
    ZeqMdSim sim(config);
    for (const auto &c : kPreLogonCases) {
        // A new connection for each case, since the server drops a client it refuses.
        RawClient client(sim.port());
        ASSERT_TRUE(client.isConnected());
        const ZeqPreLogonReq req = preLogonOf(c.pUser, c.channelType, c.isCheckSumGood);
        ASSERT_TRUE(client.send(ZEQ_MSGTYPE_PRE_LOGON, &req, sizeof(req)));
        const std::string answer = client.read(8 + 130, 2000);
        // Fatal, because the lines below index into the answer and copy from it. The int{} keeps
        // the uint8_t from being printed as a character.
        ASSERT_EQ(answer.size(), 138u) << c.pUser << " " << int{c.channelType};
        EXPECT_EQ(static_cast<uint8_t>(answer[1]), ZEQ_MSGTYPE_PRE_LOGON);
        EXPECT_EQ(static_cast<uint8_t>(answer[2]), c.status) << int{c.channelType};
        EXPECT_EQ(static_cast<uint8_t>(answer[3]), c.detail) << int{c.channelType};
        ZeqPreLogonRsp rsp;
        // The identifiers are compared for refused requests too: the answer carries them whatever
        // the status.
        memcpy(&rsp, answer.data() + 8, sizeof(rsp));
        EXPECT_EQ(rsp.sessionId, config.sessionId);
        EXPECT_EQ(rsp.clientId, config.clientId);
        if (c.status != 0) {
            EXPECT_TRUE(client.isClosedByPeer(2000));   // a refused client is dropped
        }
    }
}

// For each way the simulator can spoil its pre-logon answer, checks how many bytes arrive and
// under which message id. An undisturbed answer has 128 bytes, so 64 is half a message, and 8 +
// 153 = 161 is a head with an oversized body.
TEST(ZeqMdSim, FaultsOfAStep) {
    ZeqMdSim sim;
    const ZeqPreLogonReq req = preLogonOf("mdUser1", ZEQ_CHANNEL_TYPE_TCP);
    const struct {
        SimFault::Kind kind;
        size_t bytes;           // what arrives
        uint8_t msgId;
    } kCases[] = {
        {SimFault::Kind::kSilent, 0, 0},
        {SimFault::Kind::kCloseMidMessage, 64, ZEQ_MSGTYPE_PRE_LOGON},
        {SimFault::Kind::kOtherMsgId, 128, ZEQ_MSGTYPE_HEARTBEAT},
        {SimFault::Kind::kOversized, 8 + 153, ZEQ_MSGTYPE_PRE_LOGON},
    };
    for (const auto &c : kCases) {
        // Set before the client connects, so the fault is in force when its request arrives.
        sim.setFault(SimStep::kPreLogon, SimFault{c.kind});
        RawClient client(sim.port());
        ASSERT_TRUE(client.send(ZEQ_MSGTYPE_PRE_LOGON, &req, sizeof(req)));
        // Asks for 208 bytes, more than the largest case sends, so the read ends by close or
        // timeout and would also reveal surplus bytes.
        const std::string answer = client.read(8 + 200, 300);
        EXPECT_EQ(answer.size(), c.bytes) << static_cast<int>(c.kind);
        // The silent case has no head to look at.
        if (!answer.empty()) {
            EXPECT_EQ(static_cast<uint8_t>(answer[1]), c.msgId);
        }
    }
    sim.setFault(SimStep::kPreLogon, SimFault{});
}

// A session message before the logon breaks the protocol: the server drops the client and keeps
// no arrival. (What it does after a logon is seen through the kit in the session tests.)
TEST(ZeqMdSim, SessionMessageBeforeLogonClosesTheConnection) {
    ZeqMdSim sim;
    RawClient client(sim.port());
    const ZeqPreLogonReq req = preLogonOf("mdUser1", ZEQ_CHANNEL_TYPE_TCP);
    ASSERT_TRUE(client.send(ZEQ_MSGTYPE_PRE_LOGON, &req, sizeof(req)));
    // The whole answer has to be taken here: leftover bytes would make isClosedByPeer() see data
    // instead of the close.
    ASSERT_EQ(client.read(128, 2000).size(), 128u);
    ASSERT_TRUE(client.send(ZEQ_MSGTYPE_HEARTBEAT, nullptr, 0));
    EXPECT_TRUE(client.isClosedByPeer(2000));
    // Checked after the close was seen, when the server has already dealt with the heartbeat.
    EXPECT_TRUE(sim.arrivals().empty());
}

// The published messages a session received: how many, and whether each came once and in order
// (each names its index as its security number).
struct PublishedSequence {
    // Doubles as the index expected next, as numbering starts at 0.
    int32_t count = 0;
    // One lost message is counted many times: for indexes 0, 1, 3, 4 the expected values are 0, 1,
    // 2, 3, which gives 2. Only zero is meaningful as a pass.
    int32_t outOfSequence = 0;
};

int32_t followPublished(SSessionInfo *, SMsgHead *pHead, void *pBody, void *pParams) {
    auto *pSeq = static_cast<PublishedSequence *>(pParams);
    // Other message types are passed over. The index takes bytes 12 to 15 of the body, hence the
    // minimum size of 16.
    if (pHead->msgId == ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT && pHead->msgSize >= 16) {
        int32_t index = 0;
        memcpy(&index, static_cast<const char *>(pBody) + 12, sizeof(index));
        pSeq->outOfSequence += index != pSeq->count;
        ++pSeq->count;
    }
    return 0;
}

// Adds nothing to the session fixture but a suite name of its own.
class ZeqMdSimOutput : public zeq_test::ZeqSessionTest {};

// A publication far larger than the sockets between server and client hold leaves as the client
// takes it: the publishing call does not wait for a client that is not reading, the server
// answers another client meanwhile, and the late reader then gets every message, once and in order.
TEST_F(ZeqMdSimOutput, ServesOthersWhileAPublicationIsUnread) {
    ZeqMdSim sim;
    ASSERT_EQ(logon(sim), 1);
    std::vector<pev_test::MdSimMessage> script;
    int64_t scriptBytes = 0;
    // 4000 messages of 8 + 4096 bytes make 16,416,000 bytes. The loop index goes in as the
    // security number, which followPublished() reads back to check the order.
    for (int32_t i = 0; i < 4000; ++i) {
        script.push_back({ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT,
                pev_test::mdSimBody(ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT, 1, ZEQ_MD_PRODUCT_TYPE_STOCK, i, false, 4096)});
        scriptBytes += 8 + 4096;
    }
    // Runs on another thread so that a publishing call that blocks shows up as a failed wait after
    // 10 s instead of hanging the test here.
    auto published = std::async(std::launch::async, [&] { return sim.publishScript(script); });
    const bool isPublishedAtOnce = published.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(isPublishedAtOnce) << "the server waits for a client that is not reading";
    if (isPublishedAtOnce) {
        RawClient other(sim.port());
        const ZeqPreLogonReq req = preLogonOf("mdUser1", ZEQ_CHANNEL_TYPE_TCP);
        ASSERT_TRUE(other.send(ZEQ_MSGTYPE_PRE_LOGON, &req, sizeof(req)));
        EXPECT_EQ(other.read(128, 5000).size(), 128u) << "the other client is answered";
        int pending = 0;
        // FIONREAD gives the bytes waiting in the client's receive buffer. Added to what the
        // session has already taken, they must fall short of the script, which shows that the
        // server answered the other client while part of the publication was still undelivered.
        ASSERT_EQ(ioctl(session_.socketFd, FIONREAD, &pending), 0);
        EXPECT_LT(session_.totalInMsgSize + pending, scriptBytes) << "the publication was still on its way";
    }

    PublishedSequence seq;
    // Bounded by 600 rounds so that a lost message ends in a failed count rather than an endless
    // loop. A timeout just uses up a round; other negative results end the reading.
    for (int i = 0; i < 600 && seq.count < static_cast<int32_t>(script.size()); ++i) {
        const int32_t rc = SGeneralClient_WaitOnTcpMsg(&session_, 100, 0, followPublished, &seq);
        if (rc < 0 && rc != -ETIMEDOUT) {
            ADD_FAILURE() << "receive ended with " << rc;
            break;
        }
    }
    EXPECT_EQ(seq.count, static_cast<int32_t>(script.size()));
    EXPECT_EQ(seq.outOfSequence, 0);
    // Asked for only after the reading: had the publishing call been blocked by the unread socket,
    // draining it is what would let get() return.
    EXPECT_EQ(published.get(), script.size());
}

}  // namespace

namespace {

// dataTypes is a set of flags joined by OR, with 0 standing for all of them; msgIds lists the
// expected messages in their exact order.
struct PublicationCase {
    const char *name;
    int32_t dataTypes;
    std::vector<uint8_t> msgIds;
};

// What a subscription publishes per data type: snapshots by product, statuses, level-2 kinds.
TEST(ZeqMdSimPublication, DataTypesTable) {
    // A std::set iterates in tuple order, by first field, then product, then security number, so
    // the expected ids do not depend on how the entries are written here.
    const std::set<std::tuple<uint8_t, uint8_t, int32_t>> entries = {
        {1, ZEQ_MD_PRODUCT_TYPE_STOCK, 600000}, {1, ZEQ_MD_PRODUCT_TYPE_INDEX, 1}, {2, ZEQ_MD_PRODUCT_TYPE_OPTION, 9}};
    // Messages are grouped by entry, except that the session statuses (13) follow after all
    // entries. With mask 0 each entry gives seven messages, its snapshot (10, 11 or 12), the
    // status 14 and five level-2 kinds, so three entries give 21 and the three 13s make 24.
    const PublicationCase kCases[] = {
        {"level 1", ZEQ_SUB_DATA_TYPE_L1_SNAPSHOT, {10, 11, 12}},
        {"index only", ZEQ_SUB_DATA_TYPE_INDEX_SNAPSHOT, {11}},
        {"statuses", ZEQ_SUB_DATA_TYPE_SECURITY_STATUS | ZEQ_SUB_DATA_TYPE_TRADING_SESSION_STATUS,
                {14, 14, 14, 13, 13, 13}},
        {"trades and orders", ZEQ_SUB_DATA_TYPE_L2_TRADE | ZEQ_SUB_DATA_TYPE_L2_SSE_ORDER, {22, 28, 22, 28, 22, 28}},
        {"all", 0, {10, 14, 20, 21, 22, 23, 28, 11, 14, 20, 21, 22, 23, 28, 12, 14, 20, 21, 22, 23, 28, 13, 13, 13}},
    };
    for (const PublicationCase &c : kCases) {
        SCOPED_TRACE(c.name);
        const auto messages = pev_test::mdSimPublication(entries, c.dataTypes);
        std::vector<uint8_t> ids;
        for (const auto &m : messages) {
            ids.push_back(m.msgId);
        }
        EXPECT_EQ(ids, c.msgIds);
    }
    const auto snaps = pev_test::mdSimPublication(entries, ZEQ_SUB_DATA_TYPE_L1_SNAPSHOT);
    ASSERT_EQ(snaps.size(), 3u);
    ZeqL1Snapshot snap;
    ASSERT_EQ(snaps[1].body.size(), sizeof(snap));
    memcpy(&snap, snaps[1].body.data(), sizeof(snap));
    EXPECT_EQ(snap.head.mdStreamType & ZEQ_INDEX_STREAM_TYPE_MASK, ZEQ_INDEX_STREAM_TYPE);
    EXPECT_EQ(snap.head.bodyLength, ZEQ_INDEX_SNAPSHOT_BODY_SIZE);
    memcpy(&snap, snaps[2].body.data(), sizeof(snap));
    // The option snapshot, third in set order, uses the stock body layout, and its security number
    // 9 becomes the six-digit text 000009.
    EXPECT_EQ(snap.head.bodyLength, ZEQ_STOCK_SNAPSHOT_BODY_SIZE);
    EXPECT_STREQ(snap.body.stock.SecurityID, "000009");
}

// Today at UTC+8, the exchanges' time zone, as YYYYMMDD.
int32_t todayAtUtc8() {
    // The shift is applied before gmtime_r, so the result does not depend on the time zone of the
    // machine. tm_year counts from 1900 and tm_mon from 0: 100, 1 and 3 give 2000 * 10000 + 2 *
    // 100 + 3 = 20000203.
    const time_t local = time(nullptr) + 8 * 3600;
    struct tm tm;
    gmtime_r(&local, &tm);
    return (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
}

// Snapshots and statuses are dated by the clock, as the order simulator's trading day is.
TEST(ZeqMdSimPublication, TradeDateFollowsTheClock) {
    // The date is taken before and after the messages are built, and either is accepted, so a run
    // across midnight does not fail.
    const int32_t before = todayAtUtc8();
    const auto messages = pev_test::mdSimPublication({{1, ZEQ_MD_PRODUCT_TYPE_STOCK, 600000}},
            ZEQ_SUB_DATA_TYPE_L1_SNAPSHOT | ZEQ_SUB_DATA_TYPE_SECURITY_STATUS
                    | ZEQ_SUB_DATA_TYPE_TRADING_SESSION_STATUS);
    const int32_t after = todayAtUtc8();
    ASSERT_EQ(messages.size(), 3u);
    ZeqL1Snapshot snap;
    memcpy(&snap, messages[0].body.data(), sizeof(snap));
    ZeqSecurityStatus security;
    memcpy(&security, messages[1].body.data(), sizeof(security));
    ZeqTrdSessionStatus session;
    memcpy(&session, messages[2].body.data(), sizeof(session));
    for (const int32_t tradeDate : {snap.head.tradeDate, security.tradeDate, session.tradeDate}) {
        EXPECT_TRUE(tradeDate == before || tradeDate == after) << tradeDate << " " << before;
    }
}

// The level-2 messages are whole records of their wire sizes, about the security they name.
TEST(ZeqMdSimPublication, LevelTwoRecords) {
    struct L2Case {
        uint8_t msgId;
        size_t size;
    };
    const L2Case kCases[] = {
        {ZEQ_MSGTYPE_L2_MARKET_DATA_SNAPSHOT, 512}, {ZEQ_MSGTYPE_L2_BEST_ORDERS_SNAPSHOT, 504},
        {ZEQ_MSGTYPE_L2_TRADE, 120}, {ZEQ_MSGTYPE_L2_ORDER, 96}, {ZEQ_MSGTYPE_L2_SSE_ORDER, 96},
    };
    const auto messages = pev_test::mdSimPublication({{2, ZEQ_MD_PRODUCT_TYPE_STOCK, 1}}, 0);
    std::map<uint8_t, std::string> bodies;
    for (const auto &m : messages) {
        // With a single entry each level-2 id occurs once, so keying by id loses none of these
        // records.
        bodies[m.msgId] = m.body;
    }
    for (const L2Case &c : kCases) {
        SCOPED_TRACE(static_cast<int>(c.msgId));
        // For an id that was not published, operator[] yields an empty string, and this fatal
        // check stops before its bytes are touched.
        ASSERT_EQ(bodies[c.msgId].size(), c.size);
        // Where the multicast filter and the codecs look for the security.
        EXPECT_EQ(bodies[c.msgId][0], 2);
        int32_t instrId = 0;
        memcpy(&instrId, bodies[c.msgId].data() + 12, sizeof(instrId));
        EXPECT_EQ(instrId, 1);
    }

    ZeqMktDataSnapshot snap = {};
    // Copies the 512 bytes of the wire record, not sizeof(snap): the same structure later takes a
    // best-orders record of 504 bytes.
    memcpy(&snap, bodies[ZEQ_MSGTYPE_L2_MARKET_DATA_SNAPSHOT].data(), 512);
    // A copy, not a reference, because snap is overwritten by the best-orders record below while
    // the book's prices are still needed for comparison.
    const ZeqL2StockSnapshotBody book = snap.body.l2Stock;
    EXPECT_EQ(snap.head.bodyLength, static_cast<int16_t>(sizeof(ZeqL2StockSnapshotBody)));
    EXPECT_STREQ(book.SecurityID, "000001");
    EXPECT_LT(book.BidLevels[0].Price, book.OfferLevels[0].Price);
    int64_t bidQty = 0;
    for (int i = 0; i < ZEQ_L2_PRICE_LEVEL_COUNT; ++i) {
        EXPECT_GT(book.BidLevels[i].OrderQty, 0u);
        EXPECT_GT(book.OfferLevels[i].OrderQty, 0u);
        // Away from the top of the book bids must fall and offers must rise strictly; the first
        // level has no neighbour to compare with.
        if (i > 0) {
            EXPECT_LT(book.BidLevels[i].Price, book.BidLevels[i - 1].Price);
            EXPECT_GT(book.OfferLevels[i].Price, book.OfferLevels[i - 1].Price);
        }
        bidQty += static_cast<int64_t>(book.BidLevels[i].OrderQty);
    }
    EXPECT_EQ(book.TotalBidQty, bidQty);
    // An average over bids of which none is above the best one cannot exceed it; the offers mirror
    // this.
    EXPECT_LE(book.WeightedAvgBidPx, book.BidLevels[0].Price);
    EXPECT_GE(book.WeightedAvgOfferPx, book.OfferLevels[0].Price);
    // The level-1 snapshot shows the same book's five best levels.
    ZeqL1Snapshot l1;
    memcpy(&l1, bodies[ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT].data(), sizeof(l1));
    EXPECT_EQ(l1.body.stock.TradePx, book.TradePx);
    // Index 4 is the last of the five level-1 levels, so a match there shows that the depth agrees
    // and not just the top.
    EXPECT_EQ(l1.body.stock.BidLevels[4].Price, book.BidLevels[4].Price);
    EXPECT_EQ(l1.body.stock.OfferLevels[0].OrderQty, book.OfferLevels[0].OrderQty);

    memcpy(&snap, bodies[ZEQ_MSGTYPE_L2_BEST_ORDERS_SNAPSHOT].data(), 504);
    EXPECT_EQ(snap.body.l2BestOrders.BestBidPrice, book.BidLevels[0].Price);
    EXPECT_EQ(snap.body.l2BestOrders.BestOfferPrice, book.OfferLevels[0].Price);
    EXPECT_GT(snap.body.l2BestOrders.NoBidOrders, 0);

    ZeqL2Trade trade;
    memcpy(&trade, bodies[ZEQ_MSGTYPE_L2_TRADE].data(), sizeof(trade));
    EXPECT_STREQ(trade.SecurityID, "000001");
    EXPECT_EQ(trade.ExecType, 'F');
    EXPECT_GT(trade.TradeQty, 0);
    // The price is widened before multiplying, so the product is formed in 64 bits.
    EXPECT_EQ(trade.TradeMoney, static_cast<int64_t>(trade.TradePrice) * trade.TradeQty);
    ZeqL2Order order;
    memcpy(&order, bodies[ZEQ_MSGTYPE_L2_ORDER].data(), sizeof(order));
    EXPECT_STREQ(order.SecurityID, "000001");
    EXPECT_EQ(order.Price, book.BidLevels[0].Price);
    EXPECT_GT(order.OrderQty, 0);
}

}  // namespace

namespace {

// A datagram is the 16-byte head with msgCnt and pktSeq, then each message headed and packed.
TEST(ZeqMdMcast, DatagramLayout) {
    // The sequence number needs more than 32 bits, so a field cut to 32 would be noticed. The
    // second message has an empty body and must still get a head: 16 + (8 + 3) + (8 + 0) = 35
    // bytes.
    const std::string bytes = pev_test::ZeqMdMcast::datagram(0x0102030405ull, {{10, "abc"}, {14, ""}});
    ASSERT_EQ(bytes.size(), 16u + 8 + 3 + 8);
    ZeqUdpPktHead head;
    memcpy(&head, bytes.data(), sizeof(head));
    EXPECT_EQ(head.msgCnt, 2);
    EXPECT_EQ(head.pktSeq, 0x0102030405ull);
    SMsgHead first;
    memcpy(&first, bytes.data() + 16, sizeof(first));
    EXPECT_EQ(first.msgId, 10);
    EXPECT_EQ(first.msgSize, 3);
    EXPECT_EQ(bytes.substr(24, 3), "abc");
    SMsgHead second;
    // Messages follow each other without padding: the first head is at 16, its body at 24 to 26
    // and the next head at 27. That offset is unaligned, which is why the head is copied out
    // rather than read in place.
    memcpy(&second, bytes.data() + 27, sizeof(second));
    EXPECT_EQ(second.msgId, 14);
    EXPECT_EQ(second.msgSize, 0);
}

}  // namespace
