// The local subscription list: requests applied as a server would apply them, the multicast
// filter over every message type, and a list changed while a filterable loop delivers.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "net/net_test_util.hpp"
#include "support/zeq_md_mcast.hpp"
#include "zeq_async_fixture.hpp"

namespace {

using namespace zeq_async_test;

constexpr uint8_t kSse = ZEQ_EXCH_SSE;
constexpr uint8_t kSzse = ZEQ_EXCH_SZSE;
constexpr uint8_t kStock = 1;
constexpr uint8_t kIndex = 2;
constexpr uint8_t kOption = 3;

// The six exchange-and-product flags in request order (sse stock, index, option, szse ...).
using Flags = std::array<int8_t, 6>;
constexpr Flags kNone = {2, 2, 2, 2, 2, 2};

ZeqMktDataRequestReq request(uint8_t subMode, Flags flags, int32_t dataTypes = 0, uint8_t tickType = 0,
        uint8_t tickRebuildFlag = 0) {
    ZeqMktDataRequestReq req = {};
    req.subMode = subMode;
    req.sseStockFlag = flags[0];
    req.sseIndexFlag = flags[1];
    req.sseOptionFlag = flags[2];
    req.szseStockFlag = flags[3];
    req.szseIndexFlag = flags[4];
    req.szseOptionFlag = flags[5];
    req.dataTypes = dataTypes;
    req.tickType = tickType;
    req.tickRebuildFlag = tickRebuildFlag;
    return req;
}

// A list of its own (half a megabyte) with the library's version, and the last answer.
class SubList {
public:
    SubList() : list_(std::make_unique<ZeqSubscribeList>()) {
        EXPECT_EQ(ZeqSubscribeList_ResetSubscribeInfo(list_.get()), 1);
        list_->versionNumber = ZEQ_API_APPL_VER_VALUE;
    }

    int32_t deal(ZeqMktDataRequestReq req, const std::vector<ZeqMktDataRequestEntry> &entries = {},
            int32_t mdLevel = 0) {
        req.subSecurityCnt = static_cast<int32_t>(entries.size());
        return ZeqSubscribeHelper_DealSubscribeRequest(&channel_, "tag", &req, entries.data(), mdLevel, list_.get(),
                &rsp, &result);
    }

    bool passes(uint8_t msgId, uint8_t exchId, uint8_t product, int32_t instrId, bool isRepeated = false,
            size_t size = 72) const {
        const std::string body = pev_test::mdSimBody(msgId, exchId, product, instrId, isRepeated, size);
        SMsgHead head = {};
        head.msgId = msgId;
        head.msgSize = static_cast<int32_t>(body.size());
        return pev::zeq::async::isSubscribed(*list_, head, body.data());
    }

    ZeqSubscribeList &list() { return *list_; }

    ZeqMktDataRequestRsp rsp = {};
    ZeqSubscribeResult result = {};

private:
    std::unique_ptr<ZeqSubscribeList> list_;
    SSocketChannelInfo channel_ = {};
};

TEST(ZeqSubscribeList, ResetLeavesNothingThrough) {
    SubList sub;
    for (uint8_t msgId : {10, 11, 12, 13, 14, 20, 21, 22, 23, 24, 25, 26, 28}) {
        EXPECT_FALSE(sub.passes(msgId, kSse, kStock, 600000)) << int(msgId);
    }
    EXPECT_EQ(sub.list().pBitmaps[0], sub.list().sseBitmap);
    EXPECT_EQ(sub.list().pBitmaps[2], sub.list().szseBitmap);
    EXPECT_EQ(sub.list().pOptionTables[3], &sub.list().sseOptionTable);
}

// Flags -1, 0, 1, 2 give modes all, listed, all, none; the answer names the mode or the count.
TEST(ZeqSubscribeList, FlagsAndDataTypes) {
    struct Case {
        Flags flags;
        int32_t dataTypes;
        int32_t mdLevel;
        int32_t rspDataTypes;
        std::array<int32_t, 6> subscribed;
    };
    const Case kCases[] = {
        {{0, 0, 0, 0, 0, 0}, 0, 0, 0xF7F, {0, 0, 0, 0, 0, 0}},
        {{-1, 0, 1, 2, -5, 2}, 0, 0, 0xF7F, {-1, 0, -1, 0, -1, 0}},
        {kNone, 0x001, 0, 0xC01, {0, 0, 0, 0, 0, 0}},
        {kNone, 0, 1, 0xF01, {0, 0, 0, 0, 0, 0}},
        {kNone, 0x002 | 0x400, 1, 0x400, {0, 0, 0, 0, 0, 0}},
        {kNone, 0x080, 0, 0, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : kCases) {
        SubList sub;
        ASSERT_EQ(sub.deal(request(ZEQ_SUB_MODE_SET, c.flags, c.dataTypes), {}, c.mdLevel), 0);
        EXPECT_EQ(sub.rsp.dataTypes, c.rspDataTypes);
        const std::array<int32_t, 6> got = {sub.rsp.sseStockSubscribed, sub.rsp.sseIndexSubscribed,
                sub.rsp.sseOptionSubscribed, sub.rsp.szseStockSubscribed, sub.rsp.szseIndexSubscribed,
                sub.rsp.szseOptionSubscribed};
        EXPECT_EQ(got, c.subscribed);
    }
}

TEST(ZeqSubscribeList, EntriesCountOncePerSecurity) {
    SubList sub;
    const std::vector<ZeqMktDataRequestEntry> entries = {
        {kSse, kStock, {}, 600000}, {kSse, kStock, {}, 600000},     // a duplicate
        {kSse, kIndex, {}, 600000},                                 // the same number as an index
        {kSse, kStock, {}, 1000000},                                // beyond the bitmap: skipped
        {kSzse, kOption, {}, 90000001}, {kSzse, kOption, {}, 90000001},
    };
    ASSERT_EQ(sub.deal(request(ZEQ_SUB_MODE_SET, {0, 0, 0, 0, 0, 0}), entries), 0);
    EXPECT_EQ(sub.result.counts[kSse][kStock], 2);
    EXPECT_EQ(sub.result.counts[kSse][kIndex], 1);
    EXPECT_EQ(sub.result.counts[kSzse][kOption], 2);
    EXPECT_EQ(sub.list().counts[kSse][kStock], 1);
    EXPECT_EQ(sub.list().counts[kSse][kIndex], 1);
    EXPECT_EQ(sub.list().counts[kSzse][kOption], 1);
    EXPECT_EQ(sub.rsp.sseStockSubscribed, 1);
    EXPECT_EQ(sub.rsp.sseIndexSubscribed, 1);
    EXPECT_EQ(sub.rsp.szseOptionSubscribed, 1);
    EXPECT_TRUE(sub.passes(10, kSse, kStock, 600000));
    EXPECT_TRUE(sub.passes(11, kSse, kIndex, 600000));
    EXPECT_TRUE(sub.passes(12, kSzse, kOption, 90000001));
    EXPECT_FALSE(sub.passes(12, kSzse, kOption, 90000002));
}

// Repeating a listed security never lets the count drift: once it is deleted again the count
// is 0, and what needs a count above 0 stops.
TEST(ZeqSubscribeList, RepeatedEntriesDoNotDrift) {
    SubList sub;
    const std::vector<ZeqMktDataRequestEntry> one = {{kSse, kStock, {}, 600000}};
    ASSERT_EQ(sub.deal(request(ZEQ_SUB_MODE_SET, {0, 2, 2, 2, 2, 2}), one), 0);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(sub.deal(request(ZEQ_SUB_MODE_APPEND, {0, 2, 2, 2, 2, 2}), one), 0);
    }
    EXPECT_EQ(sub.list().counts[kSse][kStock], 1);
    EXPECT_TRUE(sub.passes(26, kSse, kStock, 0));
    EXPECT_TRUE(sub.passes(13, kSzse, kStock, 0));
    ASSERT_EQ(sub.deal(request(ZEQ_SUB_MODE_DELETE, kNone), one), 0);
    EXPECT_EQ(sub.list().counts[kSse][kStock], 0);
    EXPECT_FALSE(sub.passes(26, kSse, kStock, 0));
    EXPECT_FALSE(sub.passes(13, kSse, kStock, 0));
    // Deleting what is not listed changes nothing.
    ASSERT_EQ(sub.deal(request(ZEQ_SUB_MODE_BATCH_DELETE, kNone), one), 0);
    EXPECT_EQ(sub.list().counts[kSse][kStock], 0);
}

TEST(ZeqSubscribeList, AppendModes) {
    for (uint8_t mode : {ZEQ_SUB_MODE_APPEND, ZEQ_SUB_MODE_BATCH_APPEND, ZEQ_SUB_MODE_BATCH_END}) {
        SCOPED_TRACE(int(mode));
        SubList sub;
        ASSERT_EQ(sub.deal(request(ZEQ_SUB_MODE_SET, kNone)), 0);
        // Flag 0 without entries of its kind leaves the mode; with them it lists.
        ASSERT_EQ(sub.deal(request(mode, {2, 2, 2, 0, 2, 2}, -1), {{kSse, kStock, {}, 1}}), 0);
        EXPECT_EQ(sub.list().modes[kSzse][kStock], 0);
        ASSERT_EQ(sub.deal(request(mode, {2, 2, 2, 0, 2, 2}, -1), {{kSzse, kStock, {}, 2}}), 0);
        EXPECT_EQ(sub.list().modes[kSzse][kStock], 1);
        EXPECT_TRUE(sub.passes(10, kSzse, kStock, 2));
        EXPECT_FALSE(sub.passes(10, kSzse, kStock, 3));
        // Byte fields of 127 and more and dataTypes below 0 keep what the list has.
        ZeqMktDataRequestReq keep = request(mode, {2, 2, 2, 0, 2, 2}, -1, 200, 200);
        ASSERT_EQ(sub.deal(keep), 0);
        EXPECT_EQ(sub.rsp.dataTypes, 0xF7F);
    }
}

TEST(ZeqSubscribeList, RefusedRequestsChangeNothing) {
    SubList sub;
    ASSERT_EQ(sub.deal(request(ZEQ_SUB_MODE_SET, {-1, 2, 2, 2, 2, 2})), 0);
    const std::vector<std::pair<ZeqMktDataRequestReq, std::vector<ZeqMktDataRequestEntry>>> kRefused = {
        {request(ZEQ_SUB_MODE_SET, kNone), {{3, kStock, {}, 1}}},
        {request(ZEQ_SUB_MODE_SET, kNone), {{kSse, 4, {}, 1}}},
        {request(ZEQ_SUB_MODE_SET, kNone), {{kSse, kStock, {}, -5}}},
        {request(7, kNone), {}},
    };
    for (const auto &[req, entries] : kRefused) {
        errno = 0;
        EXPECT_EQ(sub.deal(req, entries), -EINVAL);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(sub.list().modes[kSse][kStock], -1);
    }
    ZeqMktDataRequestReq req = request(ZEQ_SUB_MODE_SET, kNone);
    req.subSecurityCnt = 1;
    EXPECT_EQ(ZeqSubscribeHelper_DealSubscribeRequest(nullptr, "tag", &req, nullptr, 0, &sub.list(), &sub.rsp,
            &sub.result), -EINVAL);
    EXPECT_TRUE(sub.passes(10, kSse, kStock, 1));
}

// A full option table stops the request at the entry that did not fit.
TEST(ZeqSubscribeList, FullOptionTable) {
    SubList sub;
    std::vector<ZeqMktDataRequestEntry> entries;
    for (int32_t i = 1; i <= 3000; ++i) {
        entries.push_back({kSse, kOption, {}, 10000000 + i});
    }
    EXPECT_EQ(sub.deal(request(ZEQ_SUB_MODE_SET, {2, 2, 0, 2, 2, 2}), entries), ENOSPC);
    const int32_t listed = sub.list().counts[kSse][kOption];
    EXPECT_GT(listed, ZEQ_SUB_LIST_OPTION_CAPACITY);
    EXPECT_LT(listed, 3000);
    EXPECT_EQ(static_cast<uint32_t>(listed), SHash_GetLength(&sub.list().sseOptionTable.table));
    EXPECT_EQ(sub.rsp.dataTypes, 0);
    EXPECT_TRUE(sub.passes(12, kSse, kOption, 10000001));
    EXPECT_FALSE(sub.passes(12, kSse, kOption, 10002999));
}

// The filter by message type, list state, repeat marker, body length and field range.
TEST(ZeqSubscribeList, FilterTable) {
    SubList listed;     // Shanghai stock 600000 and option 10000001, Shenzhen stock 1 and option 90000001
    ASSERT_EQ(listed.deal(request(ZEQ_SUB_MODE_SET, {0, 0, 0, 0, 0, 0}), {{kSse, kStock, {}, 600000},
            {kSse, kOption, {}, 10000001}, {kSzse, kStock, {}, 1}, {kSzse, kOption, {}, 90000001}}), 0);
    SubList all;        // every Shanghai stock, no Shenzhen stock, tick types on
    ASSERT_EQ(all.deal(request(ZEQ_SUB_MODE_SET, {-1, -1, -1, 2, 2, 2}, 0, 1, 1)), 0);
    SubList level2;     // listed as above but only level-2 trades
    ASSERT_EQ(level2.deal(request(ZEQ_SUB_MODE_SET, {0, 0, 0, 0, 0, 0}, 0x008, 0, 1), {{kSse, kStock, {}, 600000}}),
            0);

    struct Case {
        const SubList *pSub;
        uint8_t msgId;
        uint8_t exchId;
        uint8_t product;
        int32_t instrId;
        bool isRepeated;
        size_t size;
        bool passes;
    };
    const Case kCases[] = {
        {&listed, 10, kSse, kStock, 600000, false, 72, true},
        {&listed, 10, kSse, kStock, 600001, false, 72, false},
        {&listed, 10, kSse, kStock, 600000, true, 72, false},       // repeated, tickType 0
        {&all, 10, kSse, kStock, 600001, true, 72, true},           // repeated, tickType 1
        {&all, 10, kSzse, kStock, 1, false, 72, false},             // mode none
        {&listed, 11, kSse, kIndex, 600000, false, 72, true},       // stocks and indexes share the bitmap
        {&listed, 12, kSse, kOption, 10000001, false, 72, true},
        {&listed, 12, kSzse, kOption, 10000001, false, 72, false},
        {&listed, 13, 9, kStock, 0, false, 88, true},               // exchange 1's count, whatever the byte
        {&listed, 13, kSse, kIndex, 0, false, 88, false},
        {&listed, 14, kSse, kStock, 1, false, 184, true},           // exchange 2's bitmap
        {&listed, 14, kSse, kOption, 90000001, false, 184, true},   // exchange 2's option table
        {&listed, 14, kSse, kStock, 600000, false, 184, false},
        {&listed, 20, kSzse, kStock, 1, false, 72, true},
        {&listed, 24, kSse, kStock, 600000, false, 72, true},
        {&listed, 21, kSse, kStock, 600000, false, 72, true},
        {&listed, 25, kSzse, kStock, 2, false, 72, false},
        {&listed, 22, kSse, kStock, 600000, true, 72, false},       // repeated tick, tickRebuildFlag 0
        {&level2, 22, kSse, kStock, 600000, true, 72, true},
        {&level2, 10, kSse, kStock, 600000, false, 72, false},      // type not asked for
        {&listed, 23, kSse, kStock, 1, false, 72, true},            // always Shenzhen's bitmap
        {&listed, 23, kSzse, kStock, 600000, false, 72, false},
        {&listed, 26, kSzse, kStock, 0, false, 72, true},
        {&listed, 28, kSzse, kStock, 600000, false, 72, true},      // always Shanghai's bitmap
        {&all, 30, kSse, kStock, 600000, false, 72, false},         // types outside the table
        {&all, 5, kSse, kStock, 600000, false, 72, false},
        {&all, 10, kSse, kStock, 600000, false, 15, false},         // too short for the number
        {&all, 10, kSse, kStock, 600000, false, 16, true},
        {&listed, 14, kSse, kStock, 1, false, 23, false},
        {&all, 10, 255, kStock, 600000, false, 72, false},          // exchange out of range
        {&listed, 13, kSse, 200, 0, false, 88, false},
        {&listed, 10, kSse, kStock, -600000, false, 72, false},     // numbers out of range
        {&listed, 10, kSse, kStock, 1 << 30, false, 72, false},
        {&listed, 12, kSse, kOption, -1, false, 72, false},
    };
    for (const Case &c : kCases) {
        EXPECT_EQ(c.pSub->passes(c.msgId, c.exchId, c.product, c.instrId, c.isRepeated, c.size), c.passes)
                << "msgId " << int(c.msgId) << ", exchId " << int(c.exchId) << ", product " << int(c.product)
                << ", instrId " << c.instrId << ", repeated " << c.isRepeated << ", size " << c.size;
    }
}

// A thread switches a filterable channel between two subscriptions while datagrams stream:
// every delivered message belongs to one of them as a whole, never to a half-applied request.
class ZeqSubscribeSwitch : public ZeqAsyncTest {
protected:
    void SetUp() override {
        ZeqAsyncTest::SetUp();
        std::string error;
        ASSERT_TRUE(pev_test::enterPrivateNetns(&error)) << error;
    }
};

TEST_F(ZeqSubscribeSwitch, DeliveredMessagesBelongToOneSubscription) {
    ZeqAsyncApiContextParams params = contextParams(0, false);
    params.isUdpFilterable = 1;
    create(params);
    pev_test::ZeqMdMcast sender("239.9.2.1", 42400);
    SAsyncChannel *pChannel = addChannel(ZEQ_CHANNEL_TYPE_UDP, sender.uri(), "switch");
    ASSERT_EQ(ZeqAsyncApi_Start(ctx), 1);
    ASSERT_TRUE(waitReady(pChannel));

    // A: Shanghai stocks 1..50, level-1 snapshots; B: stocks 51..100, level-2 snapshots.
    auto apply = [pChannel](int from, int32_t dataTypes) {
        std::vector<ZeqMktDataRequestEntry> entries;
        for (int i = from; i < from + 50; ++i) {
            entries.push_back({kSse, kStock, {}, i});
        }
        ZeqMktDataRequestReq req = request(ZEQ_SUB_MODE_SET, {0, 2, 2, 2, 2, 2}, dataTypes);
        req.subSecurityCnt = static_cast<int32_t>(entries.size());
        return _ZeqAsyncApi_LocalSubscribeMarketDataImpl(pChannel->pSessionInfo, &req, entries.data());
    };
    ASSERT_EQ(apply(1, ZEQ_SUB_DATA_TYPE_L1_SNAPSHOT), 1);
    std::atomic<bool> isDone{false};
    std::thread switcher([&] {
        for (int i = 0; !isDone.load(); ++i) {
            const bool isA = i % 2 == 0;
            EXPECT_EQ(apply(isA ? 1 : 51, isA ? ZEQ_SUB_DATA_TYPE_L1_SNAPSHOT : ZEQ_SUB_DATA_TYPE_L2_SNAPSHOT), 1);
        }
    });
    for (int round = 0; round < 200; ++round) {
        std::vector<pev_test::MdSimMessage> messages;
        for (int i = 1; i <= 100; i += 9) {
            for (uint8_t msgId : {ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT, ZEQ_MSGTYPE_L2_MARKET_DATA_SNAPSHOT}) {
                messages.push_back({msgId, pev_test::mdSimBody(msgId, kSse, kStock, i + round % 9)});
            }
        }
        sender.publish(messages);
        if (round % 20 == 0) {
            std::this_thread::sleep_for(2ms);
        }
    }
    std::this_thread::sleep_for(200ms);
    isDone = true;
    switcher.join();
    const std::vector<Seen> seen = log.seen();
    EXPECT_GT(seen.size(), 0u);
    for (const Seen &s : seen) {
        const bool isA = s.msgId == ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT && s.instrId >= 1 && s.instrId <= 50;
        const bool isB = s.msgId == ZEQ_MSGTYPE_L2_MARKET_DATA_SNAPSHOT && s.instrId >= 51 && s.instrId <= 100;
        EXPECT_TRUE(isA || isB) << "msgId " << int(s.msgId) << ", instrId " << s.instrId;
    }
}

// A callback may change its own channel's list: the filter holds the list's lock only while it
// judges a datagram, never around the callbacks.
TEST_F(ZeqSubscribeSwitch, CallbackChangesItsOwnList) {
    ZeqAsyncApiContextParams params = contextParams(0, false);
    params.isUdpFilterable = 1;
    create(params);
    pev_test::ZeqMdMcast sender("239.9.2.3", 42402);
    std::atomic<int> subscribed{0};
    log.hook = [&subscribed](SSessionInfo *pSession) {
        // Each message widens the list to the next stock number.
        const int32_t next = subscribed.fetch_add(1) + 2;
        ZeqMktDataRequestReq req = request(ZEQ_SUB_MODE_APPEND, {0, 2, 2, 2, 2, 2});
        const ZeqMktDataRequestEntry entry = {kSse, kStock, {}, next};
        req.subSecurityCnt = 1;
        EXPECT_EQ(_ZeqAsyncApi_LocalSubscribeMarketDataImpl(pSession, &req, &entry), 1);
    };
    SAsyncChannel *pChannel = addChannel(ZEQ_CHANNEL_TYPE_UDP, sender.uri(), "own");
    ASSERT_EQ(ZeqAsyncApi_Start(ctx), 1);
    ASSERT_TRUE(waitReady(pChannel));
    ZeqMktDataRequestReq req = request(ZEQ_SUB_MODE_SET, {0, 2, 2, 2, 2, 2});
    const ZeqMktDataRequestEntry first = {kSse, kStock, {}, 1};
    req.subSecurityCnt = 1;
    ASSERT_EQ(_ZeqAsyncApi_LocalSubscribeMarketDataImpl(pChannel->pSessionInfo, &req, &first), 1);
    for (int32_t i = 1; i <= 5; ++i) {
        sender.publish({{ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT,
                pev_test::mdSimBody(ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT, kSse, kStock, i)}});
        ASSERT_TRUE(log.waitCount(static_cast<size_t>(i), 5s)) << i;
    }
    EXPECT_EQ(listOf(pChannel).counts[kSse][kStock], 6);
}

// The channel-level subscription: a session of no channel is refused, a good request logs and
// answers TRUE, a full option table too.
TEST_F(ZeqSubscribeSwitch, LocalSubscribeOfAChannel) {
    create(contextParams(0, false));
    pev_test::ZeqMdMcast sender("239.9.2.2", 42401);
    SAsyncChannel *pChannel = addChannel(ZEQ_CHANNEL_TYPE_UDP, sender.uri(), "local");
    ASSERT_NE(pChannel, nullptr);
    ZeqMktDataRequestReq req = request(ZEQ_SUB_MODE_SET, {-1, 2, 2, 2, 2, 2});
    SSessionInfo stray = {};
    EXPECT_EQ(_ZeqAsyncApi_LocalSubscribeMarketDataImpl(&stray, &req, nullptr), 0);
    EXPECT_EQ(ZeqApi_GetLastError(), EINVAL);
    EXPECT_EQ(_ZeqAsyncApi_LocalSubscribeMarketDataImpl(pChannel->pSessionInfo, &req, nullptr), 1);
    EXPECT_EQ(ZeqApi_GetLastError(), 0);
    EXPECT_EQ(listOf(pChannel).modes[kSse][kStock], -1);
    std::vector<ZeqMktDataRequestEntry> options;
    for (int32_t i = 1; i <= 3000; ++i) {
        options.push_back({kSzse, kOption, {}, 90000000 + i});
    }
    req = request(ZEQ_SUB_MODE_APPEND, {2, 2, 2, 2, 2, 0});
    req.subSecurityCnt = static_cast<int32_t>(options.size());
    EXPECT_EQ(_ZeqAsyncApi_LocalSubscribeMarketDataImpl(pChannel->pSessionInfo, &req, options.data()), 1);
    req.subMode = 9;
    EXPECT_EQ(_ZeqAsyncApi_LocalSubscribeMarketDataImpl(pChannel->pSessionInfo, &req, options.data()), 0);
    EXPECT_EQ(ZeqApi_GetLastError(), EINVAL);
}

}  // namespace
