// The 22 queries side by side: what each sends (msgId, size, the filter byte for byte) and what it
// takes back (the item's size, the whole record), their parameter checks, the upgrade passwords,
// and the query records as C sees them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "net/net_test_util.hpp"
#include "pev_api/pev_api_query.h"
#include "pev_api/pev_api_query.hpp"
#include "pev_api/pev_api_session_data.h"
#include "pev_query_fixture.hpp"

extern "C" {
// Runs the query functions against the simulator, mostly from tables whose rows hold the expected
// message id and sizes and a callable that hides each query's own types. A test loads items or a
// record into the simulator, runs the query on the fixture's channel, then checks both the last
// request the simulator received and what came back. Paged queries deliver through the callback
// into a Delivered, whole-record queries into a string of raw bytes. The last tests need no
// channel: they check a status helper and compare record layouts with the numbers exported from C.
extern const int64_t pevQueryRecordsCLayout[];
// Needed beside the array, which is declared without a bound here, so sizeof cannot give its
// length.
extern const int32_t pevQueryRecordsCLayoutCount;
}

namespace {

using pev_query_test::Delivered;
using pev_query_test::kUser;
using pev_query_test::QueryTest;

// A byte pattern that differs per offset and per query, reserved bytes included.
std::string pattern(size_t size, uint8_t seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        // The cast keeps the low 8 bits, so the pattern wraps after 256 bytes; 7 is odd, so no
        // value repeats before that. Seed 1 gives 2, 9, 16 and so on.
        bytes[i] = static_cast<char>(seed + 7 * i + 1);
    }
    return bytes;
}

// A paged query run with a filter given as raw bytes (NULL for none).
using PagedRun = std::function<int32_t(SSessionInfo *, const void *, Delivered *)>;

// Filter is deduced from the function pointer, so queries with different filter types fit one
// PagedRun. The Delivered goes in as the user parameter, which is where onItem looks for it; a
// null filter stays null through the cast.
template <typename Filter>
PagedRun paged(int32_t (*fn)(SSessionInfo *, const Filter *, PevQryMsgCallback, void *)) {
    return [fn](SSessionInfo *pChannel, const void *pFilter, Delivered *pGot) {
        return fn(pChannel, static_cast<const Filter *>(pFilter), Delivered::onItem, pGot);
    };
}

// The sizes are written out as numbers instead of sizeof, so a record that changes size fails the
// test instead of moving along with it. The itemSize is also how many bytes onItem copies from
// each item, so it must not exceed the real item.
struct PagedCase {
    const char *name;
    uint8_t msgId;
    size_t filterSize;
    size_t itemSize;
    PagedRun run;
};

// Row order sets the pattern seeds in the paged test: order gets 1, trade 2, market state 14.
const PagedCase kPagedCases[] = {
    {"order", 0x31, 72, 296, paged(PevApi_QueryOrder)},
    {"trade", 0x32, 72, 192, paged(PevApi_QueryTrade)},
    {"cash asset", 0x33, 40, 192, paged(PevApi_QueryCashAsset)},
    {"stock holding", 0x34, 64, 232, paged(PevApi_QueryStkHolding)},
    {"lot winning", 0x3F, 56, 88, paged(PevApi_QueryLotWinning)},
    {"customer", 0x36, 24, 32, paged(PevApi_QueryCustInfo)},
    {"investor account", 0x51, 48, 104, paged(PevApi_QueryInvAcct)},
    {"commission rate", 0x38, 32, 56, paged(PevApi_QueryCommissionRate)},
    {"fund transfer", 0x39, 48, 208, paged(PevApi_QueryFundTransferSerial)},
    {"issue", 0x57, 32, 248, paged(PevApi_QueryIssue)},
    {"stock", 0x58, 32, 384, paged(PevApi_QueryStock)},
    {"ETF", 0x3B, 32, 128, paged(PevApi_QueryEtf)},
    {"ETF component", 0x59, 32, 192, paged(PevApi_QueryEtfComponent)},
    {"market state", 0x41, 16, 8, paged(PevApi_QueryMarketState)},
};

// Each test gets a fresh simulator and a new logon from the base fixture, so items, records and
// page sizes set in one do not reach the next.
class PevQueryTable : public QueryTest {};

TEST_F(PevQueryTable, PagedQueriesSendTheirFilterAndTakeTheirItems) {
    uint8_t seed = 0;
    for (const auto &c : kPagedCases) {
        SCOPED_TRACE(c.name);
        ++seed;
        // The filter goes out byte for byte behind a zero paging head; its last 8 bytes come
        // back in every cursor.
        const std::string filter = pattern(c.filterSize, seed);
        Delivered got;
        got.itemSize = c.itemSize;
        // No items are loaded for this message id yet, so the query returns 0 and leaves got
        // empty. The count of two further down relies on that, because both runs share got.
        EXPECT_EQ(c.run(&qry_, filter.data(), &got), 0);
        const auto request = sim_.query().requests().back();
        EXPECT_EQ(request.msgId, c.msgId);
        EXPECT_EQ(request.body, std::string(8, '\0') + filter);

        // Two items without a filter: each arrives whole, the second at one item size further.
        const std::vector<std::string> items = {pattern(c.itemSize, seed), pattern(c.itemSize, seed + 100)};
        // The two seeds lie 100 apart, so the items differ at every offset and a second item read
        // from the wrong place shows.
        sim_.query().setItems(kUser, c.msgId, items);
        EXPECT_EQ(c.run(&qry_, nullptr, &got), 2);
        ASSERT_EQ(got.items.size(), 2u);
        EXPECT_EQ(got.items[0].bytes, items[0]);
        EXPECT_EQ(got.items[1].bytes, items[1]);
        // Both items came in one message, so the head seen with the second still gives the size of
        // the whole: 24 + 2 * 296 = 616 for orders.
        EXPECT_EQ(got.items[1].head.msgSize, static_cast<int32_t>(24 + 2 * c.itemSize));
    }
}

// The commission rates come 50 to a page, the others 30.
TEST_F(PevQueryTable, PagesHoldAsManyItemsAsTheBufferTakes) {
    for (const auto &[msgId, pageItems] : {std::pair<uint8_t, int>{0x38, 50}, {0x41, 30}}) {
        // The result of the search is dereferenced unchecked, so both message ids above must stay
        // in kPagedCases. The init-capture is there because C++17 does not let a lambda capture a
        // structured binding directly.
        const auto &c = *std::find_if(std::begin(kPagedCases), std::end(kPagedCases),
                [id = msgId](const PagedCase &p) { return p.msgId == id; });
        SCOPED_TRACE(c.name);
        // One item more than a page holds, 51 or 31, makes the query fetch a second page.
        sim_.query().setItems(kUser, msgId, std::vector<std::string>(pageItems + 1, std::string(c.itemSize, 'x')));
        Delivered got;
        EXPECT_EQ(c.run(&qry_, nullptr, &got), pageItems + 1);
        ASSERT_EQ(got.items.size(), static_cast<size_t>(pageItems + 1));
        // The sequence number runs on across pages: at 50 to a page, the item at index 50 is the
        // first of page two and carries 51.
        EXPECT_EQ(got.items[static_cast<size_t>(pageItems)].cursor.seqNo, pageItems + 1);
        // One item more per page than the buffer holds is refused unread.
        sim_.query().setPageSize(msgId, pageItems + 1);
        // All 51 or 31 items would now come in a single page. The return value is the last error
        // negated.
        EXPECT_EQ(c.run(&qry_, nullptr, &got), -74);
        EXPECT_EQ(PevApi_GetLastError(), 74);
        sim_.query().setPageSize(msgId, pageItems);
    }
}

TEST_F(PevQueryTable, FiltersKeepTheirOwnLayouts) {
    // clEnvId sits at 34 in the order filter and at 33 in the trade filter; clSeqNo is 64-bit at
    // 48 there and 32-bit at 32 in the fund-transfer filter.
    PevQryOrdFilter ord = {};
    ord.clEnvId = 5;
    // Eight different bytes, so a value cut to 32 bits or written in the wrong place cannot pass
    // for the right one.
    ord.clSeqNo = 0x1122334455667788ll;
    PevQryTrdFilter trd = {};
    trd.clEnvId = 5;
    // A negative value shows that the sign survives across all 64 bits.
    trd.clSeqNo = -2;
    PevQryFundTransferSerialFilter fund = {};
    fund.clSeqNo = 0x0A0B0C0D;
    Delivered got;
    PevApi_QueryOrder(&qry_, &ord, Delivered::onItem, &got);
    // Dropping the 8-byte paging head makes the offsets below count from the start of the filter.
    // The results of the queries are not checked, as only the requests matter here.
    const std::string ordBody = sim_.query().requests().back().body.substr(8);
    PevApi_QueryTrade(&qry_, &trd, Delivered::onItem, &got);
    const std::string trdBody = sim_.query().requests().back().body.substr(8);
    PevApi_QueryFundTransferSerial(&qry_, &fund, Delivered::onItem, &got);
    const std::string fundBody = sim_.query().requests().back().body.substr(8);
    // The neighbouring byte is checked too: 33 and 34 swap roles between the two filters, so using
    // one layout for the other fails both checks.
    EXPECT_EQ(ordBody[34], 5);
    EXPECT_EQ(ordBody[33], 0);
    EXPECT_EQ(trdBody[33], 5);
    EXPECT_EQ(trdBody[34], 0);
    int64_t ordSeq = 0, trdSeq = 0;
    int32_t fundSeq = 0;
    // Copied out with memcpy because a position inside a string's bytes need not be aligned for an
    // integer.
    memcpy(&ordSeq, ordBody.data() + 48, 8);
    memcpy(&trdSeq, trdBody.data() + 48, 8);
    memcpy(&fundSeq, fundBody.data() + 32, 4);
    EXPECT_EQ(ordSeq, 0x1122334455667788ll);
    EXPECT_EQ(trdSeq, -2);
    EXPECT_EQ(fundSeq, 0x0A0B0C0D);
}

// A whole-record query: its request body and the record the caller gets.
struct RecordCase {
    const char *name;
    uint8_t msgId;
    size_t requestSize;
    size_t recordSize;
    std::function<int32_t(SSessionInfo *, std::string &)> run;   // the record in the string
};

// Wraps a query whose only argument besides the channel is its output record. The record starts
// zeroed, so bytes the query leaves unwritten, padding included, compare as zero, and it is copied
// out whatever the return code.
template <typename Record>
std::function<int32_t(SSessionInfo *, std::string &)> record(int32_t (*fn)(SSessionInfo *, Record *)) {
    return [fn](SSessionInfo *pChannel, std::string &out) {
        Record rec;
        memset(&rec, 0, sizeof(rec));
        const int32_t rc = fn(pChannel, &rec);
        out.assign(reinterpret_cast<const char *>(&rec), sizeof(rec));
        return rc;
    };
}

const RecordCase kRecordCases[] = {
    {"client overview", 0x30, 0, 848, record(PevApi_GetClientOverview)},
    {"counter cash", 0x42, 16, 168,
            [](SSessionInfo *pChannel, std::string &out) {
                // This query also takes an account id, so it does not fit the record() wrapper and
                // has its own lambda.
                PevCounterCashItem item = {};
                const int32_t rc = PevApi_QueryCounterCash(pChannel, "CA0001", &item);
                out.assign(reinterpret_cast<const char *>(&item), sizeof(item));
                return rc;
            }},
    {"broker params", 0x48, 0, 808, record(PevApi_QueryBrokerParamsInfo)},
    {"upgrade info", 0x73, 0, 4824, record(PevApi_QueryApplUpgradeInfo)},
};

TEST_F(PevQueryTable, WholeRecordQueriesCopyTheRecord) {
    uint8_t seed = 50;
    for (const auto &c : kRecordCases) {
        SCOPED_TRACE(c.name);
        std::string expected = pattern(c.recordSize, ++seed);
        if (c.msgId == 0x73) {
            // Sources not marked DES pass unchanged.
            for (size_t item = 0; item < 3; ++item) {
                // The record is 3 items of 1608 bytes, 4824 in all, with a source at 328 and
                // another at 968 in each. The four bytes at 120 in a source are its encryption
                // mark: for the second source of item 1 that is 1608 + 968 + 120 = 2696. Left as
                // pattern bytes, the mark would hold an arbitrary value.
                for (size_t source : {328u, 968u}) {
                    memset(expected.data() + item * 1608 + source + 120, 0, 4);
                }
            }
        }
        // Loaded only after the marks are cleared, so the same bytes serve as reply and as
        // expected result.
        sim_.query().setRecord(kUser, c.msgId, expected);
        std::string got;
        EXPECT_EQ(c.run(&qry_, got), 0);
        EXPECT_EQ(PevApi_GetLastError(), 0);
        EXPECT_EQ(got, expected);
        const auto request = sim_.query().requests().back();
        EXPECT_EQ(request.msgId, c.msgId);
        EXPECT_EQ(request.body.size(), c.requestSize);

        // A shorter reply leaves the rest zero.
        sim_.query().setRecord(kUser, c.msgId, expected.substr(0, 10));
        EXPECT_EQ(c.run(&qry_, got), 0);
        // For the client overview that is 10 pattern bytes followed by 838 zeros.
        EXPECT_EQ(got, expected.substr(0, 10) + std::string(c.recordSize - 10, '\0'));
    }
    EXPECT_EQ(sim_.query().requests().back().body.size(), 0u);

    const pev::QryTradingDayRsp day = {20261217, {}};
    sim_.query().setRecord(kUser, PEV_MSGTYPE_QRY_TRADING_DAY, day);
    // This query returns the day itself instead of a status and an output record; an empty reply,
    // tried below, gives 0.
    EXPECT_EQ(PevApi_GetTradingDay(&qry_), 20261217);
    EXPECT_EQ(sim_.query().requests().back().msgId, PEV_MSGTYPE_QRY_TRADING_DAY);
    EXPECT_TRUE(sim_.query().requests().back().body.empty());
    sim_.query().setRecord(kUser, PEV_MSGTYPE_QRY_TRADING_DAY, std::string());
    EXPECT_EQ(PevApi_GetTradingDay(&qry_), 0);
}

TEST_F(PevQueryTable, CounterCashSendsTheAccountAlone) {
    PevCounterCashItem item = {};
    sim_.query().setRecord(kUser, PEV_MSGTYPE_QRY_COUNTER_CASH, item);
    ASSERT_EQ(PevApi_QueryCounterCash(&qry_, "12345678901234567890", &item), 0);
    // The 20-character account is cut to 15 characters and a terminator, which fills the 16-byte
    // body exactly. A null account below sends 16 zero bytes.
    EXPECT_EQ(sim_.query().requests().back().body, std::string("123456789012345") + '\0');
    ASSERT_EQ(PevApi_QueryCounterCash(&qry_, nullptr, &item), 0);
    EXPECT_EQ(sim_.query().requests().back().body, std::string(16, '\0'));
}

// Every query refuses a missing or wrong channel and a missing callback or output: -22, last error
// 22, its own log line, nothing sent.
TEST_F(PevQueryTable, InvalidParametersAreRefused) {
    // A plain copy of the logged-on channel with only the type changed. It shares the original's
    // connection, which TearDown releases through qry_, so the copy must not be destroyed as well.
    SSessionInfo ordChannel = qry_;
    ordChannel.channelType = PEV_CHANNEL_TYPE_ORDER;
    // These records stay uninitialized because only their addresses are used: each call is refused
    // before it has anything to fill in.
    PevOrdCnfm ord;
    PevStkHoldingItem holding;
    PevClientOverview overview;
    PevCounterCashItem counter;
    PevBrokerParams broker;
    PevApplUpgradeInfo upgrade;
    struct Case {
        const char *line;
        std::function<int32_t()> run;
    };
    // Each line is a fragment to find in the log. Fragments stop before a valid pointer's value,
    // which changes from run to run, while a null pointer prints as (nil) with glibc.
    const Case cases[] = {
        {"Invalid params! pQryChannel[(nil)], channelType[0], fnQryMsgCallback[",
                [] { return PevApi_QueryOrder(nullptr, nullptr, Delivered::onItem, nullptr); }},
        {"fnQryMsgCallback[(nil)]", [this] { return PevApi_QueryStock(&qry_, nullptr, nullptr, nullptr); }},
        {"channelType[1], fnQryMsgCallback[",
                [&] { return PevApi_QueryMarketState(&ordChannel, nullptr, Delivered::onItem, nullptr); }},
        {"pOutOrdItem[(nil)]", [this] { return PevApi_QuerySingleOrder(&qry_, 1, nullptr); }},
        {"channelType[1], pOutOrdItem[", [&] { return PevApi_QuerySingleOrder(&ordChannel, 1, &ord); }},
        {"pOutCashAssetItem[(nil)]", [this] { return PevApi_QuerySingleCashAsset(&qry_, "x", nullptr); }},
        {"pInvAcctId[A100], pSecurityId[]", [&] { return PevApi_QuerySingleStkHolding(&qry_, "A100", "", &holding); }},
        {"pInvAcctId[NULL], pSecurityId[600000]",
                [&] { return PevApi_QuerySingleStkHolding(&qry_, nullptr, "600000", &holding); }},
        {"Invalid params! pQryChannel[(nil)], channelType[0]", [] { return PevApi_GetTradingDay(nullptr); }},
        {"pOutClientOverview[(nil)]", [this] { return PevApi_GetClientOverview(&qry_, nullptr); }},
        {"channelType[1], pOutClientOverview[", [&] { return PevApi_GetClientOverview(&ordChannel, &overview); }},
        {"pOutCounterCashItem[(nil)]", [this] { return PevApi_QueryCounterCash(&qry_, "x", nullptr); }},
        {"channelType[1], pOutCounterCashItem[", [&] { return PevApi_QueryCounterCash(&ordChannel, "x", &counter); }},
        {"pBrokerParams[(nil)]", [this] { return PevApi_QueryBrokerParamsInfo(&qry_, nullptr); }},
        {"channelType[1], pBrokerParams[", [&] { return PevApi_QueryBrokerParamsInfo(&ordChannel, &broker); }},
        {"pApplUpgradeInfo[(nil)]", [this] { return PevApi_QueryApplUpgradeInfo(&qry_, nullptr); }},
        {"channelType[1], pApplUpgradeInfo[", [&] { return PevApi_QueryApplUpgradeInfo(&ordChannel, &upgrade); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        // A new capture for each case keeps a line logged by an earlier case from satisfying this
        // one.
        net_test::LogCapture log;
        // Cleared first, so that the 22 must come from this call and not from the case before.
        PevApi_SetLastError(0);
        EXPECT_EQ(c.run(), -22);
        EXPECT_EQ(PevApi_GetLastError(), 22);
        EXPECT_NE(log.text().find(c.line), std::string::npos);
    }
    // Checked once at the end, which covers all the cases because they share the simulator.
    EXPECT_TRUE(sim_.query().requests().empty());
}

// The upgrade passwords marked DES arrive enciphered under the session's key and the kit's key
// constant, and leave deciphered; neither the key nor a password reaches the log.
TEST_F(PevQueryTable, UpgradePasswordsAreDeciphered) {
    // Saved before it is changed. Setting it back further down both creates the mismatch with the
    // simulator and leaves the default in place for later tests, as the setter takes no channel.
    const uint64_t defaultConstant = PevApi_GetApplUpgradeKeyConstant();
    constexpr uint64_t kConstant = 31415926;
    PevApplUpgradeInfo info;
    memset(&info, 0, sizeof(info));
    for (PevApplUpgradeItem &item : info.applUpgradeItems) {
        strcpy(item.applName, "trader-app");
        strcpy(item.primarySource.password, "ftp-Secret#1");
        // This is the DES mark; the secondary source has 0, so each item tests one enciphered and
        // one plain password.
        item.primarySource.encryptMethod = 16;
        strcpy(item.secondarySource.password, "http-plain-2");
        item.secondarySource.encryptMethod = 0;
    }
    sim_.query().setRecord(kUser, PEV_MSGTYPE_QRY_APPL_UPGRADE_INFO, info);

    PevApi_SetApplUpgradeKeyConstant(kConstant);
    // Both ends need the same constant before the query, since the key is built from it on each
    // side.
    sim_.query().setApplUpgradeKeyConstant(kConstant);
    net_test::LogCapture log;
    PevApplUpgradeInfo got;
    ASSERT_EQ(PevApi_QueryApplUpgradeInfo(&qry_, &got), 0);
    for (const PevApplUpgradeItem &item : got.applUpgradeItems) {
        EXPECT_STREQ(item.applName, "trader-app");
        EXPECT_STREQ(item.primarySource.password, "ftp-Secret#1");
        // The mark is cleared along with the deciphering, so a caller sees an ordinary plain
        // password.
        EXPECT_EQ(item.primarySource.encryptMethod, 0);
        // The whole source can be compared here because an unmarked one must come through
        // untouched, mark included.
        EXPECT_EQ(memcmp(&item.secondarySource, &info.applUpgradeItems[0].secondarySource,
                sizeof(item.secondarySource)), 0);
    }

    // With a constant the server does not share, the password is not opened.
    PevApi_SetApplUpgradeKeyConstant(defaultConstant);
    // A wrong constant is not reported as an error: the query still returns 0, and only the
    // password text differs.
    ASSERT_EQ(PevApi_QueryApplUpgradeInfo(&qry_, &got), 0);
    EXPECT_STRNE(got.applUpgradeItems[0].primarySource.password, "ftp-Secret#1");

    // Read after both queries, so the checks below cover the failed deciphering too.
    const std::string text = log.text();
    char key[pev::kApplUpgradeKeyTextSize];
    const auto &data = *reinterpret_cast<const PevApiSessionData *>(qry_.apiData);
    // Rebuilds the key text of the first query from the session's own ids and the shared constant,
    // so the test knows what to look for in the log.
    pev::applUpgradeKeyText(key, data.sessionId, data.preLogonClientId, kConstant);
    EXPECT_EQ(text.find(std::string(key, 8)), std::string::npos);
    // Searching for the start of the password also catches a log line that cuts it short.
    EXPECT_EQ(text.find("ftp-Secret"), std::string::npos);
    EXPECT_EQ(text.find(std::to_string(kConstant)), std::string::npos);
}

TEST(PevQueryRecords, HasStockStatus) {
    struct Case { uint32_t securityStatus; uint32_t bits; int32_t result; };
    // Nonzero bits match only if the status has all of them: 6 holds 4, but 2 lacks part of 6.
    // Zero bits match only a status of zero, so {0, 0} gives 1 and {6, 0} gives 0.
    const Case cases[] = {{0, 0, 1}, {6, 4, 1}, {4, 2, 0}, {6, 0, 0}, {6, 6, 1}, {2, 6, 0}};
    for (const auto &c : cases) {
        PevStockItem item = {};
        item.securityStatus = c.securityStatus;
        EXPECT_EQ(PevApi_HasStockStatus(&item, c.bits), c.result) << c.securityStatus << " / " << c.bits;
    }
}

// The same list as the C side, so that a layout C sees differently shows up here.
const std::vector<int64_t> kCxxLayout = {
    sizeof(PevQryReqHead), sizeof(PevQryRspHead), sizeof(PevQryCursor), sizeof(PevQryOrdFilter),
    sizeof(PevQryTrdFilter), sizeof(PevQryCashAssetFilter), sizeof(PevQryStkHoldingFilter),
    sizeof(PevQryLotWinningFilter), sizeof(PevQryCustFilter), sizeof(PevQryInvAcctFilter),
    sizeof(PevQryCommissionRateFilter), sizeof(PevQryFundTransferSerialFilter), sizeof(PevQryIssueFilter),
    sizeof(PevQryStockFilter), sizeof(PevQryEtfFilter), sizeof(PevQryEtfComponentFilter),
    sizeof(PevQryMktStateFilter), sizeof(PevCashAssetItem), sizeof(PevStkHoldingItem), sizeof(PevFundTrsfReport),
    sizeof(PevLotWinningItem), sizeof(PevCustItem), sizeof(PevInvAcctItem), sizeof(PevCommissionRateItem),
    sizeof(PevMktStateItem), sizeof(PevCounterCashItem), sizeof(PevIssueItem), sizeof(PevStockItem),
    sizeof(PevEtfItem), sizeof(PevEtfComponentItem), sizeof(PevClientOverview), sizeof(PevCustOverview),
    sizeof(PevCashAcctOverview), sizeof(PevInvAcctOverview), sizeof(PevBrokerParams), sizeof(PevApplUpgradeInfo),
    sizeof(PevApplUpgradeItem), sizeof(PevApplUpgradeSource), offsetof(PevIssueItem, ceilPrice),
    offsetof(PevStockItem, parPrice), offsetof(PevStkHoldingItem, sumHld), offsetof(PevClientOverview, custItems),
};

TEST(PevQueryRecords, CAndCxxAgreeOnLayouts) {
    // Stops here if the lengths differ, because the loop would otherwise index past the shorter C
    // array or miss its tail.
    ASSERT_EQ(pevQueryRecordsCLayoutCount, static_cast<int32_t>(kCxxLayout.size()));
    for (size_t i = 0; i < kCxxLayout.size(); ++i) {
        // The index counts from 0 in list order: sizes come first, and item 38 is the offset of
        // ceilPrice.
        EXPECT_EQ(pevQueryRecordsCLayout[i], kCxxLayout[i]) << "item " << i;
    }
}

}  // namespace
