// The single-record queries of the market-data query channel against the simulator's table.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "net/net_test_util.hpp"
#include "zeq_api/zeq_api_query.h"
#include "zeq_api/zeq_api_query_keys.h"
#include "zeq_md_fixture.hpp"

namespace {

using zeq_test::elapsedMs;

// Puts the query calls of the API through a logged-on session_ and checks what comes back on both
// sides. The fixture tests build a simulator from a configuration, log on to it, call a query,
// then compare the return value, the last error and the record or delivered items; several also
// read the simulator's arrivals to see what was really sent. Single-record queries fill a caller's
// record, while list queries hand items one by one to a Collector through a callback. The expected
// counts rest on the three securities configured here, so a change to that table changes results
// throughout the tests.
pev_test::MdSimConfig tableConfig(int trafficControlTimes = 0) {
    pev_test::MdSimConfig config;
    config.securities = {{1, 1, 600000, "PUFA BANK"}, {2, 1, 1, "PING AN BANK"}, {1, 2, 300, "HS300"}};
    config.qryTrafficControlTimes = trafficControlTimes;
    return config;
}

class ZeqQueryTest : public zeq_test::ZeqSessionTest {
protected:
    void logonQuery(const pev_test::ZeqMdSim &sim) {
        // ASSERT_EQ returns from the enclosing function on failure, which is why this helper has
        // to return void.
        ASSERT_EQ(logon(sim, ZEQ_CHANNEL_TYPE_QUERY), 1);
    }
};

TEST_F(ZeqQueryTest, SingleRecordQueriesAnswerFromTheTable) {
    pev_test::ZeqMdSim sim(tableConfig());
    logonQuery(sim);

    ZeqMktDataSnapshot snap;
    // The fill pattern makes untouched bytes visible: a zeroed record could not show whether the
    // query wrote its tail or left it alone.
    memset(&snap, 0x5A, sizeof(snap));
    // Exchange 0 leaves the exchange open: product type 1 with instrument 1 matches only the row
    // of exchange 2, so the answer has to name exchange 2.
    ASSERT_EQ(ZeqApi_QueryMktDataSnapshot(&session_, 0, 1, 1, &snap), 0);
    EXPECT_EQ(ZeqApi_GetLastError(), 0);
    EXPECT_EQ(snap.head.exchId, 2);
    EXPECT_EQ(snap.head.instrId, 1);
    // The numeric id 1 comes back as text padded with zeros to six digits.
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
    // Of the two rows for exchange 1, only 600000 has product type 1; the index row 300 has type
    // 2, which fits the count of 1.
    EXPECT_EQ(trd.TotNoRelatedSym, 1);
    EXPECT_STREQ(trd.TradingSessionID, "T111");

    const auto arrivals = sim.arrivals(ZEQ_MSGTYPE_QRY_MARKET_DATA_SNAPSHOT);
    // Both size checks are fatal because the lines below index the first arrival and copy
    // sizeof(sent) bytes out of its body.
    ASSERT_EQ(arrivals.size(), 1u);
    ZeqQryMktDataSnapshotReq sent;
    ASSERT_EQ(arrivals[0].body.size(), sizeof(sent));
    memcpy(&sent, arrivals[0].body.data(), sizeof(sent));
    // The open exchange travels as 0; it is not resolved on the client before sending.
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
    // Instrument 600000 exists in the table, but under exchange 1, so asking for it under exchange
    // 2 must also find nothing.
    EXPECT_EQ(ZeqApi_QuerySecurityStatus(&session_, 2, 1, 600000, &status), -2);
    EXPECT_EQ(ZeqApi_GetLastError(), 1006);
    // The channel stays usable.
    EXPECT_EQ(ZeqApi_QuerySecurityStatus(&session_, 1, 1, 600000, &status), 0);
}

// Any other rejection is -2 with the code as last error and a WARN line; the record is the reply
// buffer, so a rejection's body lands in it and the rest stays the caller's.
TEST_F(ZeqQueryTest, OtherRejectionIsMinusTwoAndItsBodyReachesTheRecord) {
    struct RejectCase {
        const char *name;
        bool withBody;
        std::string head;           // the record's first bytes after the query
    };
    // Without a body, the first 8 bytes must keep the fill pattern. With one, the reject text must
    // be followed at once by a fill byte, which shows that not even a terminating zero is written
    // after it.
    const RejectCase kCases[] = {
        {"no body", false, std::string(8, '\x5A')},
        {"a body", true, std::string(pev_test::kQryRejectText) + '\x5A'},
    };
    for (const RejectCase &c : kCases) {
        SCOPED_TRACE(c.name);
        pev_test::MdSimConfig config = tableConfig();
        // The rejection is tied to one instrument id, so the queries for instrument 1 further down
        // still get ordinary answers from the same simulator.
        config.qryRejectInstrId = 600000;
        config.qryRejectWithBody = c.withBody;
        pev_test::ZeqMdSim sim(config);
        logonQuery(sim);
        ZeqMktDataSnapshot snap;
        memset(&snap, 0x5A, sizeof(snap));
        // Capturing starts after the logon, so the text examined below comes from the queries and
        // not from setting up the session.
        net_test::LogCapture log;
        EXPECT_EQ(ZeqApi_QueryMktDataSnapshot(&session_, 1, 1, 600000, &snap), -2);
        EXPECT_EQ(ZeqApi_GetLastError(), 1001);
        // The string is built with an explicit length because the record's bytes need not contain
        // a terminator where the comparison ends.
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(&snap), c.head.size()), c.head);
        ZeqSecurityStatus status;
        memset(&status, 0x5A, sizeof(status));
        EXPECT_EQ(ZeqApi_QuerySecurityStatus(&session_, 1, 1, 600000, &status), -2);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(&status), c.head.size()), c.head);
        const std::string text = log.text();
        EXPECT_NE(text.find("Query execute failure! server[127.0.0.1:"), std::string::npos) << text;
        EXPECT_NE(text.find("errCode[1001]"), std::string::npos) << text;
        // The channel stays usable.
        EXPECT_EQ(ZeqApi_QuerySecurityStatus(&session_, 1, 1, 1, &status), -2);
        // Instrument 1 is missing on exchange 1, so the code changes from 1001 to 1006; the next
        // query finds it on exchange 2. Together they show that earlier rejections leave no stale
        // reply or error behind.
        EXPECT_EQ(ZeqApi_GetLastError(), 1006);
        EXPECT_EQ(ZeqApi_QuerySecurityStatus(&session_, 2, 1, 1, &status), 0);
        EXPECT_EQ(status.instrId, 1);
        // Each pass has its own simulator, so the session is closed and cleared before the next
        // pass logs on with the same session_.
        ZeqApi_Destory(&session_);
        memset(&session_, 0, sizeof(session_));
    }
}

TEST_F(ZeqQueryTest, TrafficControlIsRetriedEveryFiftyMilliseconds) {
    pev_test::ZeqMdSim sim(tableConfig(3));
    logonQuery(sim);
    ZeqMktDataSnapshot snap = {};
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(ZeqApi_QueryMktDataSnapshot(&session_, 1, 1, 600000, &snap), 0);
    // Three refusals at 50 ms each give at least 3 * 50 = 150 ms. Only the lower bound is checked,
    // since a busy machine can stretch the waits.
    EXPECT_GE(elapsedMs(start), 150);
    EXPECT_EQ(snap.head.instrId, 600000);
    // Three requests answered with traffic control plus the one that succeeds make 4 arrivals; the
    // caller sees a single successful call.
    EXPECT_EQ(sim.arrivals(ZEQ_MSGTYPE_QRY_MARKET_DATA_SNAPSHOT).size(), 4u);
}

TEST_F(ZeqQueryTest, RefusedArgumentsSendNothing) {
    pev_test::ZeqMdSim sim(tableConfig());
    // The session is properly logged on but over the wrong channel type, so the refusals of
    // session_ below come from the channel and not from a missing logon.
    ASSERT_EQ(logon(sim, ZEQ_CHANNEL_TYPE_TCP), 1);
    ZeqMktDataSnapshot snap = {};
    ZeqTrdSessionStatus trd = {};
    EXPECT_EQ(ZeqApi_QueryMktDataSnapshot(nullptr, 1, 1, 600000, &snap), -22);
    // The return value is the negated code, while the last error holds it as a positive number.
    EXPECT_EQ(ZeqApi_GetLastError(), 22);
    EXPECT_EQ(ZeqApi_QueryMktDataSnapshot(&session_, 1, 1, 600000, &snap), -22);   // not a query channel
    EXPECT_EQ(ZeqApi_QueryTrdSessionStatus(&session_, 1, 1, &trd), -22);
    SSessionInfo closed = {};
    // Both the zeroed session and the null record are unacceptable here, so this line does not
    // tell which of them causes the refusal.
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
    // -2 stands for a rejection by the server, so a lost connection must give some other negative
    // value. The exact code is left open, and only its agreement with the last error is required.
    EXPECT_NE(rc, -2);
    EXPECT_EQ(ZeqApi_GetLastError(), -rc);
}

struct StockStatusCase {
    uint32_t securityStatus;
    int32_t status;
    int32_t expected;
};

TEST(ZeqHasStockStatus, Table) {
    // A nonzero status asks whether all of its bits are set: 0x06 & 0x03 is 0x02, not 0x03, so the
    // result is 0, while 0x02 and 0x06 are fully contained. Status 0 is a case of its own and
    // matches only when securityStatus is 0 as well; a plain mask test would wrongly accept it for
    // 0x06.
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

namespace {

// The cursor's values and the item's id are copied at each callback, so a test can examine them
// after the query has returned.
struct Delivered {
    int32_t seqNo;
    int8_t isEnd;
    int64_t userInfo;
    int32_t instrId;
};

// Collects what a paged query hands over; stopAt > 0 makes the callback fail on that item.
struct Collector {
    std::vector<Delivered> items;
    int32_t stopAt = 0;

    // The callback is static and has no object of its own; the query passes its last argument
    // through as pParams, which therefore has to point to a Collector.
    static int32_t onSnapshot(SSessionInfo *, SMsgHead *, void *pItem, ZeqQryCursor *pCursor, void *pParams) {
        auto *self = static_cast<Collector *>(pParams);
        self->items.push_back({pCursor->seqNo, pCursor->isEnd, pCursor->userInfo,
                static_cast<ZeqL1Snapshot *>(pItem)->head.instrId});
        // The item is recorded before this check, so the one that stops the query is counted too.
        // With stopAt at 0 nothing matches, because the sequence numbers start at 1.
        return self->stopAt == pCursor->seqNo ? -7 : 0;
    }
    // Unlike onSnapshot, this callback ignores stopAt and accepts every item.
    static int32_t onStatic(SSessionInfo *, SMsgHead *, void *pItem, ZeqQryCursor *pCursor, void *pParams) {
        auto *self = static_cast<Collector *>(pParams);
        self->items.push_back({pCursor->seqNo, pCursor->isEnd, pCursor->userInfo,
                static_cast<ZeqStockStaticInfo *>(pItem)->instrId});
        return 0;
    }
};

// The entries of the list requests the simulator received, request by request.
std::vector<std::vector<ZeqQrySecurityCodeEntry>> sentLists(const pev_test::ZeqMdSim &sim, uint8_t msgId,
        size_t headSize) {
    std::vector<std::vector<ZeqQrySecurityCodeEntry>> out;
    for (const auto &arrival : sim.arrivals(msgId)) {
        // The entry count follows from the body's length: what remains after the head, divided by
        // the entry size. The body must be at least headSize long, as the subtraction is unsigned
        // and would wrap.
        std::vector<ZeqQrySecurityCodeEntry> entries((arrival.body.size() - headSize) / sizeof(ZeqQrySecurityCodeEntry));
        memcpy(entries.data(), arrival.body.data() + headSize, entries.size() * sizeof(ZeqQrySecurityCodeEntry));
        out.push_back(entries);
    }
    return out;
}

// The head is measured by the offset of the list, not by the size of the whole struct, because the
// entries start exactly there.
constexpr size_t kSnapshotListHead = offsetof(ZeqQrySnapshotListReq, securityCodeList);

struct CodeListCase {
    const char *pList;
    const char *pDelim;
};

TEST_F(ZeqQueryTest, CodeListsBecomeEntriesOfOneRequest) {
    // The same list is given with an explicit comma and with a null delimiter; equal expectations
    // show that the default also splits at commas.
    const CodeListCase kCases[] = {{"600000.SH,000001.sz, 300001", ","}, {"600000.SH,000001.sz, 300001", nullptr}};
    for (const CodeListCase &c : kCases) {
        pev_test::ZeqMdSim sim(tableConfig());
        logonQuery(sim);
        Collector got;
        // Three codes are sent but only 600000 and 1 are in the table, so two items are delivered;
        // a code without data is no error.
        EXPECT_EQ(ZeqApi_QuerySnapshotList(&session_, c.pList, c.pDelim, nullptr, Collector::onSnapshot, &got), 2);
        const auto lists = sentLists(sim, ZEQ_MSGTYPE_QRY_SNAPSHOT_LIST, kSnapshotListHead);
        ASSERT_EQ(lists.size(), 1u);
        ASSERT_EQ(lists[0].size(), 3u);
        // The suffix picks the exchange whatever its case: .SH gives 1, .sz gives 2, and a code
        // without a suffix gives 0. The blank before 300001 is skipped.
        const std::tuple<int32_t, int> kWant[] = {{600000, 1}, {1, 2}, {300001, 0}};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(lists[0][i].instrId, std::get<0>(kWant[i]));
            EXPECT_EQ(lists[0][i].exchId, std::get<1>(kWant[i]));
        }
        ZeqApi_Destory(&session_);
    }
}

TEST_F(ZeqQueryTest, FiftyOneCodesGoInTwoRequestsAndTheCountsAdd) {
    pev_test::MdSimConfig config;
    std::string list;
    for (int32_t i = 1; i <= 51; ++i) {
        config.securities.push_back({1, 1, 600000 + i, "S"});
        // The list ends with a delimiter, which must not add an entry; otherwise the second
        // request would carry two entries and the count of one-entry lists would be 0.
        list += std::to_string(600000 + i) + ".SH;";
    }
    config.qryPageSize = 7;
    pev_test::ZeqMdSim sim(config);
    logonQuery(sim);
    Collector got;
    ZeqQrySnapshotListFilter filter = {};
    filter.userInfo = 4242;
    EXPECT_EQ(ZeqApi_QuerySnapshotList(&session_, list.c_str(), ";", &filter, Collector::onSnapshot, &got), 51);
    const auto lists = sentLists(sim, ZEQ_MSGTYPE_QRY_SNAPSHOT_LIST, kSnapshotListHead);
    size_t fifty = 0;
    size_t one = 0;
    // Each page is a request that repeats its full code list. The first 50 codes need 50 / 7
    // rounded up, so 8 requests, and the remaining code needs one.
    for (const auto &l : lists) {
        fifty += l.size() == 50;
        one += l.size() == 1;
    }
    EXPECT_EQ(fifty, 8u);   // 50 codes in pages of 7
    EXPECT_EQ(one, 1u);
    ASSERT_EQ(got.items.size(), 51u);
    // Sequence numbers and the end flag belong to each batch of codes: item 50 closes the first
    // batch, and item 51 starts again at 1 and is also the last of its batch. Item 7 ends a page
    // but not a batch, so its flag stays 0.
    EXPECT_EQ(got.items[49].seqNo, 50);
    EXPECT_EQ(got.items[49].isEnd, 1);
    EXPECT_EQ(got.items[50].seqNo, 1);
    EXPECT_EQ(got.items[50].isEnd, 1);
    EXPECT_EQ(got.items[6].isEnd, 0);
    // The filter's userInfo comes back in the cursor, letting a callback match items to its query.
    EXPECT_EQ(got.items[0].userInfo, 4242);
}

// Exactly one request's worth of codes, none with data: one request of 50 entries (no second,
// empty one that would ask for every security), no item, the result 0.
TEST_F(ZeqQueryTest, FiftyCodesWithoutDataAreOneRequest) {
    pev_test::ZeqMdSim sim(tableConfig());
    logonQuery(sim);
    std::string list;
    for (int32_t i = 1; i <= 50; ++i) {
        // Codes 700001 to 700050 are all absent from the table.
        list += std::to_string(700000 + i) + ".SH,";
    }
    Collector got;
    EXPECT_EQ(ZeqApi_QuerySnapshotList(&session_, list.c_str(), nullptr, nullptr, Collector::onSnapshot, &got), 0);
    EXPECT_TRUE(got.items.empty());
    const auto lists = sentLists(sim, ZEQ_MSGTYPE_QRY_SNAPSHOT_LIST, kSnapshotListHead);
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_EQ(lists[0].size(), 50u);
    EXPECT_EQ(lists[0][49].instrId, 700050);
    EXPECT_EQ(ZeqApi_QueryStockStaticInfoList(&session_, list.c_str(), nullptr, nullptr, Collector::onStatic, &got),
            0);
    EXPECT_TRUE(got.items.empty());
    EXPECT_EQ(sim.arrivals(ZEQ_MSGTYPE_QRY_STOCK_STATIC_INFO_LIST).size(), 1u);
}

TEST_F(ZeqQueryTest, InvalidAndEmptyLists) {
    pev_test::ZeqMdSim sim(tableConfig());
    logonQuery(sim);
    Collector got;
    // A list with text but no valid code is refused rather than treated as empty, since an empty
    // list asks for every security.
    EXPECT_EQ(ZeqApi_QuerySnapshotList(&session_, "abc,-5", nullptr, nullptr, Collector::onSnapshot, &got), -22);
    EXPECT_EQ(ZeqApi_GetLastError(), 22);
    EXPECT_TRUE(sim.arrivals(ZEQ_MSGTYPE_QRY_SNAPSHOT_LIST).empty());
    // White space only: every security.
    EXPECT_EQ(ZeqApi_QueryStockStaticInfoList(&session_, " \t ", nullptr, nullptr, Collector::onStatic, &got), 3);
    const char *kArray[] = {nullptr, "", "  ", "600000.SH"};
    got.items.clear();
    // Null, empty and blank elements are skipped, so one code remains. They must not turn the
    // query into one for every security, which would return 3.
    EXPECT_EQ(ZeqApi_QueryStockStaticInfoList2(&session_, kArray, 4, nullptr, Collector::onStatic, &got), 1);
    ASSERT_EQ(got.items.size(), 1u);
    EXPECT_EQ(got.items[0].instrId, 600000);
    ZeqQrySnapshotListFilter bad = {};
    // Product type 4 is refused even though the code list is valid.
    bad.mdProductType = 4;
    EXPECT_EQ(ZeqApi_QuerySnapshotList(&session_, "600000", nullptr, &bad, Collector::onSnapshot, &got), -22);
    EXPECT_EQ(ZeqApi_QuerySnapshotList(&session_, "600000", nullptr, nullptr, nullptr, &got), -22);
}

// A zero in rejectPage, lyingPage or trafficTimes leaves that fault switched off, so each case
// sets up just one.
struct PagedFaultCase {
    const char *pName;
    int rejectPage;
    bool withBody;
    int lyingPage;
    int trafficTimes;
    int32_t result;
    size_t delivered;
    int32_t lastError;
};

TEST_F(ZeqQueryTest, PagedFaults) {
    // Three securities in pages of 2 make pages of 2 and 1 items. A rejected page 2 returns 0
    // although two items were delivered, so only the last error, 1001, tells it from a query
    // without data. An inconsistent page gives -74, and none of its own items are delivered: 2
    // before it on page 2, 0 on page 1. Traffic control is retried and ends with all 3 items and
    // no error.
    const PagedFaultCase kCases[] = {
        {"page 2 rejected", 2, false, 0, 0, 0, 2, 1001},
        {"page 2 rejected with a body", 2, true, 0, 0, 0, 2, 1001},
        {"lying page 2", 0, false, 2, 0, -74, 2, 74},
        {"lying page 1", 0, false, 1, 0, -74, 0, 74},
        {"traffic control with a body on every page", 0, true, 0, 1, 3, 3, 0},
    };
    for (const PagedFaultCase &c : kCases) {
        pev_test::MdSimConfig config = tableConfig(c.trafficTimes);
        config.qryPageSize = 2;
        config.qryRejectPage = c.rejectPage;
        config.qryRejectWithBody = c.withBody;
        config.qryLyingPage = c.lyingPage;
        // One flag serves both kinds of refusal; this is unambiguous because no case combines a
        // rejected page with traffic control.
        config.qryTrafficControlWithBody = c.withBody;
        pev_test::ZeqMdSim sim(config);
        logonQuery(sim);
        Collector got;
        EXPECT_EQ(ZeqApi_QueryStockStaticInfoList(&session_, nullptr, nullptr, nullptr, Collector::onStatic, &got),
                c.result) << c.pName;
        EXPECT_EQ(got.items.size(), c.delivered) << c.pName;
        EXPECT_EQ(ZeqApi_GetLastError(), c.lastError) << c.pName;
        ZeqApi_Destory(&session_);
    }
}

TEST_F(ZeqQueryTest, NoDataAndCallbackStop) {
    pev_test::ZeqMdSim sim(tableConfig());
    logonQuery(sim);
    Collector got;
    // A list query without data returns 0, whereas the single-record queries answer -2 with code
    // 1006.
    EXPECT_EQ(ZeqApi_QuerySnapshotList(&session_, "999999", nullptr, nullptr, Collector::onSnapshot, &got), 0);
    got.stopAt = 2;
    // The callback's -7 becomes the result of the query, and the third security is never
    // delivered.
    EXPECT_EQ(ZeqApi_QuerySnapshotList(&session_, nullptr, nullptr, nullptr, Collector::onSnapshot, &got), -7);
    EXPECT_EQ(got.items.size(), 2u);
    ZeqQryStockStaticInfoFilter filter = {};
    snprintf(filter.securityId, sizeof(filter.securityId), "%s", "000001");
    got.items.clear();
    // The filter names the code only as text and leaves the other fields zero; "000001" selects
    // instrument 1. The stopAt left over from above has no effect on onStatic.
    EXPECT_EQ(ZeqApi_QueryStockStaticInfo(&session_, &filter, Collector::onStatic, &got), 1);
    ASSERT_EQ(got.items.size(), 1u);
    EXPECT_EQ(got.items[0].instrId, 1);
}

}  // namespace

namespace {

TEST_F(ZeqQueryTest, UpgradeInfoDeciphersThePrimaryPassword) {
    pev_test::ZeqMdSim sim(tableConfig());
    logonQuery(sim);
    ZeqApplUpgradeInfo info;
    memset(&info, 0x5A, sizeof(info));
    ASSERT_EQ(ZeqApi_QueryApplUpgradeInfo(&session_, &info), 0);
    const ZeqApplUpgradeItem &item = info.applUpgradeItems[0];
    EXPECT_STREQ(item.applName, "zeq_api");
    EXPECT_STREQ(item.primarySource.password, "dlPrimary1");
    EXPECT_EQ(item.primarySource.encryptMethod, 0);
    EXPECT_STREQ(item.secondarySource.password, "dlSecond2");
    EXPECT_EQ(item.secondarySource.encryptMethod, 0);
    // The record was filled with 0x5A beforehand, so an empty name in the third item means the
    // query wrote there.
    EXPECT_EQ(info.applUpgradeItems[2].applName[0], '\0');

    // Another constant on the server's side: the kit deciphers what its own setting says.
    ZeqApiQryKeys keys;
    ZeqApi_GetQryKeys(&keys);
    // The key settings are set without a session, so they outlast this one; the values read first
    // are kept for the comparison at the end.
    ZeqApiQryKeys other = keys;
    other.applUpgradeKeyConstant += 1000;
    ASSERT_EQ(ZeqApi_SetQryKeys(&other), 1);
    ZeqApplUpgradeInfo again = {};
    ASSERT_EQ(ZeqApi_QueryApplUpgradeInfo(&session_, &again), 0);
    EXPECT_STREQ(again.applUpgradeItems[0].primarySource.password, "dlPrimary1");
    // A null argument restores the default settings, so the shifted constant does not carry over
    // into later queries.
    ASSERT_EQ(ZeqApi_SetQryKeys(nullptr), 1);
    ZeqApiQryKeys restored;
    ZeqApi_GetQryKeys(&restored);
    EXPECT_EQ(restored.applUpgradeKeyConstant, keys.applUpgradeKeyConstant);
}

TEST_F(ZeqQueryTest, UpgradeInfoRejectionLeavesTheRecord) {
    pev_test::MdSimConfig config = tableConfig();
    // This query counts as a page 1 request to the simulator, so the page setting rejects it too.
    config.qryRejectPage = 1;
    pev_test::ZeqMdSim sim(config);
    logonQuery(sim);
    ZeqApplUpgradeInfo info;
    memset(&info, 0x5A, sizeof(info));
    EXPECT_EQ(ZeqApi_QueryApplUpgradeInfo(&session_, &info), -2);
    EXPECT_EQ(ZeqApi_GetLastError(), 1001);
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(&info)[100], 0x5A);
    EXPECT_EQ(ZeqApi_QueryApplUpgradeInfo(&session_, nullptr), -22);
}

}  // namespace
