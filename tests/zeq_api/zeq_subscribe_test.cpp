// Subscriptions: the writes a request becomes, the checks before any write, the answer read after
// logon, and the buffer builders.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net/net_test_util.hpp"
#include "zeq_api/zeq_api_subscribe.h"
#include "zeq_api/zeq_md_fixture.hpp"

namespace {

using pev_test::MdSimArrival;
using pev_test::ZeqMdSim;

// The exchange alternates 1, 2 and the product cycles 1, 2, 3, so six entries in a row cover each
// of the six pairs once. Entry 7 is exchange 2, product 2, number 600007, and the refusal texts
// below depend on that.
std::vector<ZeqMktDataRequestEntry> entries(int32_t count) {
    std::vector<ZeqMktDataRequestEntry> out(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        // The two filler bytes are set to zero because WritesTable compares whole entries with
        // memcmp.
        out[static_cast<size_t>(i)] = {static_cast<uint8_t>(1 + i % 2), static_cast<uint8_t>(1 + i % 3), {0, 0},
                600000 + i};
    }
    return out;
}

// The six flags stay 0, so the entries decide what is subscribed. The count is given apart from
// any vector, which lets a test claim more entries than it passes.
ZeqMktDataRequestReq head(uint8_t subMode, int32_t count) {
    ZeqMktDataRequestReq req = {};
    req.subMode = subMode;
    req.dataTypes = ZEQ_SUB_DATA_TYPE_L1_SNAPSHOT;
    req.subSecurityCnt = count;
    return req;
}

class ZeqSubscribe : public zeq_test::ZeqSessionTest {
protected:
    // The subscription writes the simulator has read, once `count` have arrived (or after 2 s).
    static std::vector<MdSimArrival> writes(const ZeqMdSim &sim, size_t count) {
        // 400 polls of 5 ms make the 2 s. Running out of time is not reported here; the caller
        // sees it as a wrong number of writes.
        for (int i = 0; i < 400 && sim.arrivals(ZEQ_MSGTYPE_MARKET_DATA_REQUEST).size() < count; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return sim.arrivals(ZEQ_MSGTYPE_MARKET_DATA_REQUEST);
    }
    static ZeqMktDataRequestReq headOf(const MdSimArrival &a) {
        ZeqMktDataRequestReq req = {};
        // A body shorter than the struct fills what it can and leaves the remaining fields zero,
        // so nothing is read past its end.
        memcpy(&req, a.body.data(), std::min(a.body.size(), sizeof(req)));
        return req;
    }
};

// writeCounts and writeModes run in parallel, with one element for each expected write.
struct WriteCase {
    uint8_t subMode;
    int32_t count;
    std::vector<int32_t> writeCounts;
    std::vector<uint8_t> writeModes;
};

// A request goes out in writes of at most 1000 entries; only the first write of a replacement replaces.
TEST_F(ZeqSubscribe, WritesTable) {
    // 2500 entries split into 1000, 1000 and 500. After the first write, mode 0 goes on as 1 and
    // mode 10 as 11, since a second replacement would drop the 1000 entries just sent; mode 12 is
    // repeated as it is. A count of 0 still makes one write, of the head alone.
    const WriteCase kCases[] = {
        {0, 2500, {1000, 1000, 500}, {0, 1, 1}},
        {10, 2500, {1000, 1000, 500}, {10, 11, 11}},
        {12, 2500, {1000, 1000, 500}, {12, 12, 12}},
        {13, 1000, {1000}, {13}},
        {1, 0, {0}, {1}},
    };
    for (const WriteCase &c : kCases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.subMode) << ", count " << c.count);
        // A new simulator per case starts with no arrivals, so the writes counted below belong to
        // this case.
        ZeqMdSim sim;
        // The session may still be connected to the previous case's simulator, so it is torn down
        // before the new logon.
        ZeqApi_Destory(&session_);
        ASSERT_EQ(logon(sim), 1);
        const auto list = entries(c.count);
        const ZeqMktDataRequestReq req = head(c.subMode, c.count);
        // A null entries pointer is accepted with a count of 0; with a count of 3 the next test
        // expects a refusal.
        ASSERT_EQ(ZeqApi_SubscribeMarketData(&session_, &req, c.count ? list.data() : nullptr), 1);
        EXPECT_EQ(ZeqApi_GetLastError(), 0);
        const auto got = writes(sim, c.writeCounts.size());
        ASSERT_EQ(got.size(), c.writeCounts.size());
        int32_t offset = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            const ZeqMktDataRequestReq sent = headOf(got[i]);
            EXPECT_EQ(sent.subSecurityCnt, c.writeCounts[i]);
            EXPECT_EQ(sent.subMode, c.writeModes[i]);
            // The head takes 24 bytes and an entry 8, so a full write of 1000 entries is 8024
            // bytes.
            EXPECT_EQ(got[i].body.size(), 24u + 8u * static_cast<size_t>(c.writeCounts[i]));
            if (c.writeCounts[i] > 0) {
                // offset counts the entries of the earlier writes: the third write of 2500 must
                // begin with entry 2000. This shows that no entry is lost, repeated or reordered
                // at a split.
                EXPECT_EQ(memcmp(got[i].body.data() + 24, list.data() + offset, 8u * c.writeCounts[i]), 0);
            }
            offset += c.writeCounts[i];
        }
    }
}

TEST_F(ZeqSubscribe, LimitsAndRefusalsSendNothing) {
    ZeqMdSim sim;
    ASSERT_EQ(logon(sim), 1);
    // One entry more than the limit.
    auto list = entries(100001);
    net_test::LogCapture log;
    ZeqMktDataRequestReq req = head(0, 100001);
    EXPECT_EQ(ZeqApi_SubscribeMarketData(&session_, &req, list.data()), 0);
    EXPECT_EQ(ZeqApi_GetLastError(), 22);
    // With a count of 8 the bad entry is the last one, so the check has to reach the end of the
    // list.
    req.subSecurityCnt = 8;
    list[7].exchId = 3;
    EXPECT_EQ(ZeqApi_SubscribeMarketData(&session_, &req, list.data()), 0);
    // The exchange is made valid again so that the number 0 is the sole fault of the entry.
    list[7].exchId = 1;
    list[7].instrId = 0;
    EXPECT_EQ(ZeqApi_SubscribeMarketData(&session_, &req, list.data()), 0);
    // Entry 7 still has the number 0 here, yet the log must name the mode.
    req.subMode = 5;
    EXPECT_EQ(ZeqApi_SubscribeMarketData(&session_, &req, list.data()), 0);
    req = head(0, 3);
    EXPECT_EQ(ZeqApi_SubscribeMarketData(&session_, &req, nullptr), 0);
    req.subSecurityCnt = -1;
    EXPECT_EQ(ZeqApi_SubscribeMarketData(&session_, &req, list.data()), 0);
    EXPECT_EQ(ZeqApi_SubscribeMarketData(nullptr, &req, list.data()), 0);
    const std::string text = log.text();
    for (const char *line : {"Invalid params, too many securities! subSecurityCnt[100001]",
                 "Invalid security info! index[7], exchId[3], mdProductType[2], instrId[600007]",
                 "Invalid security info! index[7], exchId[1], mdProductType[2], instrId[0]",
                 "Invalid sub-mode! subMode[5]", "Invalid params, entries pointer is null! subSecurityCnt[3]",
                 "subSecurityCnt[-1]", "Invalid params! pTcpChannel[(nil)], channelType[0]"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }

    // Exactly the limit goes out, in 100 writes.
    list.resize(100000);
    // The number 0 left over from the refusals would have the whole request refused.
    list[7].instrId = 7;
    req = head(0, 100000);
    ASSERT_EQ(ZeqApi_SubscribeMarketData(&session_, &req, list.data()), 1);
    // 100000 entries at 1000 a write. Finding exactly 100 arrivals also proves that none of the
    // refused requests above reached the simulator.
    const auto got = writes(sim, 100);
    EXPECT_EQ(got.size(), 100u);
    EXPECT_EQ(sim.subscription(0).entries.size(), 100000u);
}

// The answer read right after logon: its counts, and a rejection with its error number.
TEST_F(ZeqSubscribe, SyncOnLogon) {
    ZeqMdSim sim;
    ASSERT_EQ(logon(sim), 1);
    // Six entries hit each exchange and product pair once, hence the six counts of 1 in the log.
    const auto list = entries(6);
    ZeqMktDataRequestReq req = head(0, 6);
    {
        net_test::LogCapture log;
        ASSERT_EQ(ZeqApi_SyncSubscribeOnLogon(&session_, &req, list.data()), 1);
        const std::string text = log.text();
        EXPECT_NE(text.find("sseStockSubscribed[1], sseIndexSubscribed[1], sseOptionSubscribed[1], "
                              "szseStockSubscribed[1], szseIndexSubscribed[1], szseOptionSubscribed[1], "
                              "REQ.subSecurityCnt[6]"),
                std::string::npos)
                << text;
    }

    pev_test::MdSimConfig config;
    // Status 13 and detail 1 come back as one error number, 13 * 100 + 1 = 1301.
    config.subscribeRejectStatus = 13;
    config.subscribeRejectDetail = 1;
    sim.updateConfig(config);
    net_test::LogCapture log;
    EXPECT_EQ(ZeqApi_SyncSubscribeOnLogon(&session_, &req, list.data()), 0);
    EXPECT_EQ(ZeqApi_GetLastError(), 1301);
    EXPECT_NE(log.text().find("Market data request rejected by server! server[127.0.0.1:"), std::string::npos);
    // This request fails on the client's own check, so the last error becomes 22 in place of the
    // server's 1301.
    req.subSecurityCnt = 1;
    EXPECT_EQ(ZeqApi_SyncSubscribeOnLogon(&session_, &req, nullptr), 0);
    EXPECT_EQ(ZeqApi_GetLastError(), 22);
}

TEST(ZeqSubscribeHelper, BeginTimeAndOptionBytes) {
    struct BeginCase {
        int32_t given;
        int32_t stored;
        bool warns;
    };
    // Values of up to six digits are taken as HHMMSS and multiplied by 1000: 93000 becomes
    // 93000000. Seven digits fit neither form, so 1000000 and 9999999 are stored unchanged with a
    // warning. Zero and negative values are stored as given, without one.
    const BeginCase kBegin[] = {{93000, 93000000, false}, {1, 1000, false}, {999999, 999999000, false},
            {93000000, 93000000, false}, {1000000, 1000000, true}, {9999999, 9999999, true}, {0, 0, false},
            {-1, -1, false}};
    ZeqApiSubscribeInfo info = {};
    for (const BeginCase &c : kBegin) {
        // A capture per case keeps an earlier warning from counting for a later value.
        net_test::LogCapture log;
        ZeqHelper_SetSubscribeRequestBeginTime(&info.head, c.given);
        EXPECT_EQ(info.head.beginTime, c.stored) << c.given;
        EXPECT_EQ(log.text().find("Invalid begin-time (HHMMSS / HHMMSSsss)!") != std::string::npos, c.warns)
                << c.given;
    }
    // Values outside 0 to 127 are stored as 127. A plain cast to a byte would turn 1000 into 232
    // and -1 into 255.
    const std::pair<int32_t, uint8_t> kTicks[] = {{0, 0}, {2, 2}, {127, 127}, {128, 127}, {-1, 127}, {1000, 127}};
    for (const auto &[given, stored] : kTicks) {
        ZeqHelper_SetSubscribeRequestTickType(&info.head, given);
        ZeqHelper_SetSubscribeRequestTickRebuildFlag(&info.head, given);
        ZeqHelper_SetSubscribeRequestTickExpireType(&info.head, given);
        EXPECT_EQ(info.head.tickType, stored) << given;
        EXPECT_EQ(info.head.tickRebuildFlag, stored) << given;
        EXPECT_EQ(info.head.tickExpireType, stored) << given;
    }
    net_test::LogCapture log;
    // The setter logs an unknown mode but still stores it; the request is refused later, when it
    // is subscribed.
    ZeqHelper_SetSubscribeRequestMode(&info.head, 5);
    EXPECT_EQ(info.head.subMode, 5);
    ZeqHelper_SetSubscribeRequestMode(&info.head, 13);
    // Any nonzero value given here is expected as 1, so 7 is not stored as it is.
    ZeqHelper_SetSubscribeRequestRequireInitMd(&info.head, 7);
    EXPECT_EQ(info.head.isRequireInitialMktData, 1);
    // The arguments are exchange, product and flag. The first call sets the Shenzhen option flag;
    // the next two name an unknown product and an unknown exchange and must leave the Shanghai
    // flags at 0.
    ZeqHelper_SetSubscribeRequestSubFlag(&info.head, 2, 3, 1);
    ZeqHelper_SetSubscribeRequestSubFlag(&info.head, 1, 4, 1);
    ZeqHelper_SetSubscribeRequestSubFlag(&info.head, 3, 1, 1);
    EXPECT_EQ(info.head.szseOptionFlag, 1);
    EXPECT_EQ(info.head.sseStockFlag + info.head.sseIndexFlag + info.head.sseOptionFlag, 0);
    const std::string text = log.text();
    EXPECT_NE(text.find("Invalid sub-mode! subMode[5]"), std::string::npos);
    EXPECT_EQ(text.find("subMode[13]"), std::string::npos);
    EXPECT_NE(text.find("Invalid product type [4]"), std::string::npos);
}

TEST(ZeqSubscribeHelper, AddEntryRefusesWithoutWriting) {
    static ZeqApiSubscribeInfo info = {};
    // On success the return value is the new entry count, which is also the position after the
    // entry just written.
    EXPECT_EQ(ZeqHelper_AddSubscribeRequestEntry(&info.head, 1, 1, 600000), 1);
    EXPECT_EQ(info.entries[0].instrId, 600000);
    EXPECT_EQ(ZeqApi_GetLastError(), 0);
    // Each row is exchange, product and number, with one of them out of range.
    const int32_t kBad[][3] = {{3, 1, 1}, {0, 1, 1}, {1, 0, 1}, {1, 4, 1}, {1, 1, 0}, {1, 1, -5}};
    for (const auto &b : kBad) {
        EXPECT_EQ(ZeqHelper_AddSubscribeRequestEntry(&info.head, b[0], b[1], b[2]), -11);
        EXPECT_EQ(ZeqApi_GetLastError(), 11);
    }
    EXPECT_EQ(info.head.subSecurityCnt, 1);

    // A negative count would write in front of the entries: refused as a full buffer.
    const ZeqApiSubscribeInfo before = info;
    info.head.subSecurityCnt = -1;
    EXPECT_EQ(ZeqHelper_AddSubscribeRequestEntry(&info.head, 2, 1, 1), -11);
    // The count is put back first, so the comparison with the earlier copy fails only if the
    // refused call wrote something else.
    info.head.subSecurityCnt = 1;
    EXPECT_EQ(memcmp(&info, &before, sizeof(info)), 0);

    info.head.subSecurityCnt = ZEQ_MAX_SUBSCRIBE_ENTRY_COUNT;
    EXPECT_EQ(ZeqHelper_AddSubscribeRequestEntry(&info.head, 2, 1, 1), -11);
    // The second function takes the capacity as an argument. From a count of 2 with room for 3,
    // the first call fills the last place and returns 3, and the same call again finds the buffer
    // full.
    info.head.subSecurityCnt = 2;
    EXPECT_EQ(ZeqHelper_AddSubscribeRequestEntry2(&info.head, 3, 2, 1, 1), 3);
    EXPECT_EQ(ZeqHelper_AddSubscribeRequestEntry2(&info.head, 3, 2, 1, 1), -11);
    ZeqHelper_ClearSubscribeRequestEntries(&info.head);
    EXPECT_EQ(info.head.subSecurityCnt, 0);
}

TEST(ZeqSubscribeHelper, PostfixedSecurityIdTable) {
    struct CodeCase {
        const char *text;
        int32_t ok;
        uint8_t exchId;
        int32_t instrId;
        const char *line;
    };
    // Without a dot the default exchange, 2 in this test, applies, even with letters after the
    // digits as in 600000abc. After a dot the postfix must be a known one in either case, so a
    // bare dot is refused and does not fall back to the default. The twenty-digit number
    // overflows, reads as -1 and is refused like 0.
    const CodeCase kCases[] = {
        {"600000", 1, 2, 600000, nullptr}, {"600000.SH", 1, 1, 600000, nullptr}, {"1.ss", 1, 1, 1, nullptr},
        {"000001.sZ", 1, 2, 1, nullptr}, {"000001.SZSE", 1, 2, 1, nullptr}, {"600000abc", 1, 2, 600000, nullptr},
        {"0", 0, 0, 0, "Invalid security code! securityId['0' (0)]"},
        {"abc", 0, 0, 0, "Invalid security code! securityId['abc' (0)]"},
        {"99999999999999999999", 0, 0, 0, "Invalid security code! securityId['99999999999999999999' (-1)]"},
        {"600000.HK", 0, 0, 0, "Invalid security code postfix! securityId['600000.HK'], postfix[.HK]"},
        {"600000.", 0, 0, 0, "Invalid security code postfix! securityId['600000.'], postfix[.]"},
    };
    for (const CodeCase &c : kCases) {
        // Both outputs start at 0 and a refused code must leave them 0, so 600000.HK does not hand
        // back its number without an exchange.
        uint8_t exchId = 0;
        int32_t instrId = 0;
        net_test::LogCapture log;
        EXPECT_EQ(__ZeqApi_ParsePostfixedSecurityId(c.text, 2, &exchId, &instrId), c.ok) << c.text;
        EXPECT_EQ(exchId, c.exchId) << c.text;
        EXPECT_EQ(instrId, c.instrId) << c.text;
        const std::string text = log.text();
        if (c.line) {
            EXPECT_NE(text.find(c.line), std::string::npos) << text;
            EXPECT_EQ(ZeqApi_GetLastError(), 22);
        }
    }
}

}  // namespace
