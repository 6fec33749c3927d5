// Subscriptions by code list and by query: the batches the cores build from a list, and the
// synchronous functions against the simulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "net/net_test_util.hpp"
#include "zeq_api/zeq_api_subscribe.h"
#include "zeq_api/zeq_api_subscribe_by.h"
#include "zeq_api/zeq_md_fixture.hpp"

namespace {

using Entry = std::tuple<int, int, int>;    // exchange, product, code

// Holds copies of the head and the entries, so a batch can still be checked after the core has
// moved on to the next one.
struct Batch {
    ZeqMktDataRequestReq head;
    std::vector<Entry> entries;
};

// What the recording send function saw; failAt makes the batch of that index fail.
std::vector<Batch> gBatches;
// The index counts batches from 0, and -1 matches none of them.
int gFailAt = -1;

// Takes the place of the real send and answers 1 for sent or 0 for failed. The batch is recorded
// before the answer is chosen, so a failing batch is in gBatches too: with gFailAt 1 the second
// call makes the size 2 and returns 0. With a count of 0 the entry pointer is not read.
int32_t recordBatch(SSessionInfo *, const ZeqMktDataRequestReq *pReq, const ZeqMktDataRequestEntry *pEntries) {
    Batch b{*pReq, {}};
    for (int32_t i = 0; i < pReq->subSecurityCnt; ++i) {
        b.entries.emplace_back(pEntries[i].exchId, pEntries[i].mdProductType, pEntries[i].instrId);
    }
    gBatches.push_back(b);
    return static_cast<int>(gBatches.size()) - 1 == gFailAt ? 0 : 1;
}

// The cores refuse a NULL session, so they need some record to pass on; recordBatch ignores it.
SSessionInfo gAnySession = {};

// Runs the cores with recordBatch as their send function, so the batches can be compared without a
// connection.
class ZeqSubscribeByCore : public testing::Test {
protected:
    // The recorder's state is global, and batches left by one test would be counted in the next.
    void SetUp() override {
        gBatches.clear();
        gFailAt = -1;
    }
    // The subscribe defaults belong to the thread, and every later test on it would see them.
    // INT32_MIN is what a new thread holds as its begin time.
    void TearDown() override {
        ZeqApi_SetThreadSubscribeTickType(-1);
        ZeqApi_SetThreadSubscribeBeginTime(INT32_MIN);
    }
    // The exchange given here applies only to codes without a postfix. A NULL delimiter leaves the
    // choice of separators to the core.
    static int32_t byString(const char *pList, int32_t exch = 1, int32_t product = 1, int32_t mode = 0,
            const char *pDelim = nullptr) {
        return __ZeqApi_SubscribeByString_Unified(&gAnySession, pList, pDelim, exch, product, mode, 0, recordBatch);
    }
    // This form takes no default exchange: a code gets it from its postfix or from the prefix list
    // it matches.
    static int32_t byPrefixes(const char *pList, const char *pSse, const char *pSzse, int32_t mode = 0) {
        return __ZeqApi_SubscribeByStringAndPrefixes_Unified(&gAnySession, pList, nullptr, pSse, pSzse, 1, mode, 0,
                recordBatch);
    }
};

// One of these flags is set when no list is given at all, so a head built from a list must have
// them all at zero.
bool allFlagsZero(const ZeqMktDataRequestReq &h) {
    return h.sseStockFlag == 0 && h.sseIndexFlag == 0 && h.sseOptionFlag == 0 && h.szseStockFlag == 0
            && h.szseIndexFlag == 0 && h.szseOptionFlag == 0;
}

struct ListCase {
    const char *list;
    std::vector<Entry> entries;         // of the one batch; empty: nothing sent
};

TEST_F(ZeqSubscribeByCore, CodeListsTable) {
    // A postfix, in upper or lower case, overrides the default exchange 1: 600000.sz goes to
    // exchange 2, while the bare 300001 stays on 1. Codes with an unknown postfix or without
    // digits are skipped and the rest of the list still counts.
    const ListCase kCases[] = {
        {"600000.SH, 000001.SZ;300001", {{1, 1, 600000}, {2, 1, 1}, {1, 1, 300001}}},
        {"600000.sz", {{2, 1, 600000}}},
        {"600000.Ss|600001.sH\n  600002", {{1, 1, 600000}, {1, 1, 600001}, {1, 1, 600002}}},
        {"600000.HK abc", {}},
        {",,;|", {}},
        {"600000.HK,abc,600004", {{1, 1, 600004}}},
    };
    for (const ListCase &c : kCases) {
        SCOPED_TRACE(c.list);
        gBatches.clear();
        ASSERT_EQ(byString(c.list), 1);
        // A skipped code is not an error: the call returns 1 and leaves both error values at 0,
        // even if nothing was sent.
        EXPECT_EQ(ZeqApi_GetLastError(), 0);
        EXPECT_EQ(errno, 0);
        if (c.entries.empty()) {
            EXPECT_TRUE(gBatches.empty());
            continue;
        }
        ASSERT_EQ(gBatches.size(), 1u);
        EXPECT_EQ(gBatches[0].entries, c.entries);
        EXPECT_TRUE(allFlagsZero(gBatches[0].head));
    }
}

TEST_F(ZeqSubscribeByCore, NoCodesSendAHeadAlone) {
    // Only NULL asks for everything, here exchange 2 with product 2, which sets szseIndexFlag. An
    // empty or blank text sends a head with no flag and no entry, unlike a list of bare
    // separators, which sends nothing.
    ASSERT_EQ(byString(nullptr, 2, 2), 1);
    ASSERT_EQ(byString("", 2, 2), 1);
    ASSERT_EQ(byString(" \t\n", 1, 3), 1);
    ASSERT_EQ(byPrefixes(nullptr, "6", "0"), 1);
    ASSERT_EQ(gBatches.size(), 4u);
    const ZeqMktDataRequestReq &all = gBatches[0].head;
    EXPECT_EQ(all.szseIndexFlag, 1);
    EXPECT_EQ(all.subSecurityCnt, 0);
    // Clearing the one expected flag in a copy lets allFlagsZero check the other five.
    ZeqMktDataRequestReq rest = all;
    rest.szseIndexFlag = 0;
    EXPECT_TRUE(allFlagsZero(rest));
    EXPECT_TRUE(allFlagsZero(gBatches[1].head));
    EXPECT_TRUE(allFlagsZero(gBatches[2].head));
    // Without an exchange argument, the prefix form sets the stock flag of both exchanges.
    EXPECT_EQ(gBatches[3].head.sseStockFlag, 1);
    EXPECT_EQ(gBatches[3].head.szseStockFlag, 1);
    EXPECT_EQ(gBatches[3].head.sseIndexFlag, 0);
}

TEST_F(ZeqSubscribeByCore, FullBatchesContinueInAppendMode) {
    std::string list;
    // One code more than the 4000 a batch holds, so the second batch carries just code 4001.
    for (int i = 1; i <= 4001; ++i) {
        list += std::to_string(i) + ".SZ,";
    }
    // The first batch keeps the caller's mode and the next one appends: 0 goes on as 1 and 10 as
    // 11, while 12 stays 12.
    for (const auto &[mode, next] : {std::pair<int, int>{0, 1}, {10, 11}, {12, 12}}) {
        gBatches.clear();
        ASSERT_EQ(byString(list.c_str(), 1, 1, mode), 1);
        ASSERT_EQ(gBatches.size(), 2u);
        EXPECT_EQ(gBatches[0].head.subMode, mode);
        EXPECT_EQ(gBatches[0].entries.size(), 4000u);
        EXPECT_EQ(gBatches[1].head.subMode, next);
        ASSERT_EQ(gBatches[1].entries.size(), 1u);
        EXPECT_EQ(gBatches[1].entries[0], Entry(2, 1, 4001));
    }
}

TEST_F(ZeqSubscribeByCore, FailedBatchStopsWithTheEarlierSent) {
    std::string list;
    // 9000 codes would make batches of 4000, 4000 and 1000.
    for (int i = 1; i <= 9000; ++i) {
        list += std::to_string(i) + " ";
    }
    gFailAt = 1;
    net_test::LogCapture log;
    EXPECT_EQ(byString(list.c_str()), 0);
    // The failure of the second batch ends the call, so the third never reaches the send function.
    // The first batch stays sent, and a caller that gets 0 may already have part of its list
    // subscribed.
    EXPECT_EQ(gBatches.size(), 2u);
    EXPECT_NE(log.text().find("Subscribe market data failure! subMode[1], subSecurityCnt[4000]"), std::string::npos);
}

TEST_F(ZeqSubscribeByCore, PrefixesChooseTheExchange) {
    // 600000 matches prefix 6 and 300001 matches 3, with the space in the prefix list ignored.
    // 900001 matches neither and is dropped. The postfix of 000002.SH wins over prefix 0, which
    // would have chosen exchange 2.
    ASSERT_EQ(byPrefixes("600000 300001 900001 000002.SH 000003", "6", "0, 3"), 1);
    ASSERT_EQ(gBatches.size(), 1u);
    EXPECT_EQ(gBatches[0].entries, (std::vector<Entry>{{1, 1, 600000}, {2, 1, 300001}, {1, 1, 2}, {2, 1, 3}}));

    gBatches.clear();
    // A code that matches a prefix in both lists is subscribed on both exchanges.
    ASSERT_EQ(byPrefixes("600000", "6", "60"), 1);
    EXPECT_EQ(gBatches.at(0).entries, (std::vector<Entry>{{1, 1, 600000}, {2, 1, 600000}}));

    // Only the first 64 prefixes count.
    std::string many;
    // This writes 70 prefixes, 100 to 169. The first 64 end at 163, so 163001 is found and 164001
    // is not.
    for (int p = 100; p < 170; ++p) {
        many += std::to_string(p) + ",";
    }
    gBatches.clear();
    ASSERT_EQ(byPrefixes("100001 163001 164001 169001", many.c_str(), nullptr), 1);
    EXPECT_EQ(gBatches.at(0).entries, (std::vector<Entry>{{1, 1, 100001}, {1, 1, 163001}}));

    // A code matching no prefix is skipped silently; without prefixes only postfixed codes count.
    gBatches.clear();
    ASSERT_EQ(byPrefixes("600000 1.SZ", nullptr, nullptr), 1);
    EXPECT_EQ(gBatches.at(0).entries, (std::vector<Entry>{{2, 1, 1}}));
}

TEST_F(ZeqSubscribeByCore, ArrayForms) {
    // NULL, empty and unreadable elements are skipped, and leading blanks before a code are
    // dropped.
    const char *codes[] = {"600000", nullptr, "  000001.sz", "", "bad"};
    ASSERT_EQ(__ZeqApi_SubscribeByString2_Unified(&gAnySession, codes, 5, 1, 2, 1, 0, recordBatch), 1);
    ASSERT_EQ(__ZeqApi_SubscribeByString2_Unified(&gAnySession, codes, -1, 1, 2, 1, 0, recordBatch), 1);
    ASSERT_EQ(__ZeqApi_SubscribeByString2_Unified(&gAnySession, codes, 0, 1, 2, 1, 0, recordBatch), 1);
    ASSERT_EQ(__ZeqApi_SubscribeByString2_Unified(&gAnySession, nullptr, 3, 1, 2, 1, 0, recordBatch), 1);
    const char *prefixed[] = {"600000", "300001", "900001"};
    ASSERT_EQ(__ZeqApi_SubscribeByStringAndPrefixes2_Unified(&gAnySession, prefixed, 3, "6", "3", 3, 1, 0,
                      recordBatch), 1);
    // Five calls leave four batches. The three calls without usable codes in the middle all return
    // 1, yet only two of them send a head: one with no flag set and one with sseIndexFlag.
    ASSERT_EQ(gBatches.size(), 4u);
    EXPECT_EQ(gBatches[0].entries, (std::vector<Entry>{{1, 2, 600000}, {2, 2, 1}}));
    EXPECT_TRUE(allFlagsZero(gBatches[1].head));
    EXPECT_EQ(gBatches[1].head.subSecurityCnt, 0);
    EXPECT_EQ(gBatches[2].head.sseIndexFlag, 1);
    EXPECT_EQ(gBatches[3].entries, (std::vector<Entry>{{1, 3, 600000}, {2, 3, 300001}}));
}

TEST_F(ZeqSubscribeByCore, RefusedArguments) {
    net_test::LogCapture log;
    EXPECT_EQ(__ZeqApi_SubscribeByString_Unified(nullptr, "1", nullptr, 1, 1, 0, 0, recordBatch), 0);
    EXPECT_EQ(byString("1", 3, 1), 0);
    EXPECT_EQ(byString("1", 1, 4), 0);
    EXPECT_EQ(byString("1", 1, 1, 5), 0);
    EXPECT_EQ(byString("1", 1, 1, -1), 0);
    EXPECT_EQ(byPrefixes("1", "1", "1", 9), 0);
    EXPECT_EQ(__ZeqApi_SubscribeByStringAndPrefixes_Unified(&gAnySession, "1", nullptr, "1", "", 0, 0, 0,
                      recordBatch), 0);
    // The error is read once, after the last refusal; the log lines below tell the causes apart.
    EXPECT_EQ(ZeqApi_GetLastError(), 22);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(gBatches.empty());
    const std::string text = log.text();
    // The text (nil) is how glibc prints a NULL pointer with %p.
    for (const char *line : {"Invalid params! pSessionInfo[(nil)]",
                 "Invalid exchange-id or product-type! exchangeId[3], mdProductType[1]",
                 "Invalid exchange-id or product-type! exchangeId[1], mdProductType[4]", "Invalid sub-mode! subMode[5]",
                 "Invalid sub-mode! subMode[-1]", "Invalid product-type! mdProductType[0]"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
}

TEST_F(ZeqSubscribeByCore, ThreadDefaultsApply) {
    ZeqApi_SetThreadSubscribeTickType(2);
    ZeqApi_SetThreadSubscribeBeginTime(93000);
    ASSERT_EQ(byString("1,2", 1, 1, 0), 1);
    ZeqApi_SetThreadSubscribeTickType(-1);
    // An early begin time is converted once.
    ZeqApi_SetThreadSubscribeBeginTime(500);
    ASSERT_EQ(byString("1", 1, 1, 0), 1);
    ASSERT_EQ(gBatches.size(), 2u);
    EXPECT_EQ(gBatches[0].head.tickType, 2);
    EXPECT_EQ(gBatches[0].head.beginTime, 93000000);
    // The setter has already turned 500 into 500000, which still looks like a six-digit HHMMSS. A
    // second conversion in the core would make it 500000000.
    EXPECT_EQ(gBatches[1].head.beginTime, 500000);
}

// A list longer than the working text loses the code the cut fell into, not half of it.
TEST_F(ZeqSubscribeByCore, CutCodeIsDropped) {
    std::string list;
    int count = 0;
    while (list.size() < ZEQ_SUBSCRIBE_MAX_LIST_LENGTH - 3) {
        list += "1,";
        ++count;
    }
    // The filler has to end on a comma, which holds as long as this length is even. With an odd
    // length it would end on a 1, and the cut code would read 1123.
    list.resize(ZEQ_SUBSCRIBE_MAX_LIST_LENGTH - 3);
    list += "123456,7";                   // the cut falls after "123"
    net_test::LogCapture log;
    ASSERT_EQ(byString(list.c_str()), 1);
    int32_t total = 0;
    int32_t last = 0;
    for (const Batch &b : gBatches) {
        total += static_cast<int32_t>(b.entries.size());
        last = std::get<2>(b.entries.back());
    }
    // The last entry is a filler code, so neither the cut 123 nor the 7 behind it was sent.
    EXPECT_EQ(last, 1);
    // Each 1 in the filler is one code, so the equal count also shows that repeated codes are not
    // merged.
    EXPECT_EQ(total, static_cast<int32_t>(std::count(list.begin(), list.begin() + ZEQ_SUBSCRIBE_MAX_LIST_LENGTH - 3,
                             '1')));
    EXPECT_NE(log.text().find("cutCode['123']"), std::string::npos);
}

// The synchronous functions against the simulator.
class ZeqSubscribeBy : public zeq_test::ZeqSessionTest {
protected:
    // The simulator receives on its own time, so this polls for up to two seconds (400 times 5
    // ms). On a timeout it returns what has arrived, and the caller's comparison fails. A count of
    // 0 returns at once.
    static pev_test::MdSimSubscription subscriptionOf(const pev_test::ZeqMdSim &sim, int requests) {
        for (int i = 0; i < 400 && sim.subscription(0).requests < requests; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return sim.subscription(0);
    }
    // Destroying qry_ is harmless in tests that never log it on, because it starts zeroed.
    void TearDown() override {
        ZeqApi_Destory(&qry_);
        ZeqSessionTest::TearDown();
    }
    SSessionInfo qry_ = {};
};

TEST_F(ZeqSubscribeBy, ByStringReachesTheServer) {
    pev_test::ZeqMdSim sim;
    ASSERT_EQ(logon(sim), 1);
    ASSERT_EQ(ZeqApi_SubscribeByString(&session_, "600000.SH, 000001.SZ;300001", nullptr, 1, 1, 0, 0x1), 1);
    const auto sub = subscriptionOf(sim, 1);
    EXPECT_EQ(sub.entries, (std::set<std::tuple<uint8_t, uint8_t, int32_t>>{{1, 1, 600000}, {2, 1, 1},
                                   {1, 1, 300001}}));
    EXPECT_EQ(sub.lastHead.dataTypes, 1);
    ASSERT_EQ(ZeqApi_SubscribeByStringAndPrefixes(&session_, "600001", nullptr, "6", "0", 1, 1, 0), 1);
    const char *codes[] = {"2.SZ"};
    ASSERT_EQ(ZeqApi_SubscribeByString2(&session_, codes, 1, 1, 1, 1, 0), 1);
    ASSERT_EQ(ZeqApi_SubscribeByStringAndPrefixes2(&session_, codes, 1, nullptr, nullptr, 1, 1, 0), 1);
    // The three codes of the first call stay, and 600001 and 2.SZ join them. The last call repeats
    // 2.SZ, which the set holds once, so four requests give five entries.
    EXPECT_EQ(subscriptionOf(sim, 4).entries.size(), 5u);

    net_test::LogCapture log;
    EXPECT_EQ(ZeqApi_SubscribeByString(nullptr, "1", nullptr, 1, 1, 0, 0), 0);
    EXPECT_EQ(ZeqApi_GetLastError(), 22);
    EXPECT_NE(log.text().find("Invalid params! pTcpChannel[(nil)], channelType[0]"), std::string::npos);
}

// Exchanges alternate between 1 and 2 and the codes are all different, so the simulator's set must
// grow by one for each security.
std::vector<pev_test::MdSimSecurity> securities(int count) {
    std::vector<pev_test::MdSimSecurity> out;
    out.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        out.push_back({static_cast<uint8_t>(1 + i % 2), 1, 100000 + i, ""});
    }
    return out;
}

// The result is the number of securities subscribed or a negative errno; writes counts the
// subscription requests the server should see.
struct ByQueryCase {
    int securities;
    int32_t result;
    int writes;
};

TEST_F(ZeqSubscribeBy, ByQueryTable) {
    // 2500 securities are spread over three requests, and an empty answer is a success with none.
    // 104001 are too many and are refused as a whole, not subscribed in part.
    const ByQueryCase kCases[] = {{2500, 2500, 3}, {0, 0, 0}, {104001, -ENOSPC, 0}};
    for (const ByQueryCase &c : kCases) {
        SCOPED_TRACE(c.securities);
        pev_test::MdSimConfig config;
        config.securities = securities(c.securities);
        pev_test::ZeqMdSim sim(config);
        // Each case has its own simulator, so both sessions must let go of the previous one before
        // they log on again.
        ZeqApi_Destory(&session_);
        ZeqApi_Destory(&qry_);
        ASSERT_EQ(logon(sim), 1);
        ASSERT_EQ(ZeqApi_Logon(&qry_, ZEQ_CHANNEL_TYPE_QUERY, sim.uri().c_str(), zeq_test::kUser,
                          zeq_test::kPassword, 30, nullptr), 1);
        EXPECT_EQ(ZeqApi_SubscribeByQuery(&session_, 10, 0x3, &qry_, nullptr), c.result);
        const auto sub = subscriptionOf(sim, c.writes);
        EXPECT_EQ(sub.requests, c.writes);
        EXPECT_EQ(sub.entries.size(), c.result > 0 ? static_cast<size_t>(c.result) : 0u);
        if (c.writes > 0) {
            // The call asked for mode 10, and the last of several requests carries the append mode
            // 11, as with code lists.
            EXPECT_EQ(sub.lastHead.subMode, 11);
            EXPECT_EQ(sub.lastHead.dataTypes, 3);
        }
    }
}

TEST_F(ZeqSubscribeBy, ByQueryRefusesAChannelThatIsNoQueryChannel) {
    pev_test::ZeqMdSim sim;
    ASSERT_EQ(logon(sim), 1);
    net_test::LogCapture log;
    // The session is logged on and working, but as a data channel of type 11, so it is refused for
    // its type. The error comes back as a negative number here, whereas the list functions return
    // 0 and set the last error.
    EXPECT_EQ(ZeqApi_SubscribeByQuery(&session_, 0, 0, &session_, nullptr), -22);
    EXPECT_EQ(ZeqApi_SubscribeByQuery(nullptr, 0, 0, &session_, nullptr), -22);
    EXPECT_TRUE(sim.arrivals(ZEQ_MSGTYPE_QRY_STOCK_STATIC_INFO_LIST).empty());
    const std::string text = log.text();
    EXPECT_NE(text.find("Invalid params! pQryChannel["), std::string::npos);
    EXPECT_NE(text.find("channelType[11]"), std::string::npos);
}

}  // namespace
