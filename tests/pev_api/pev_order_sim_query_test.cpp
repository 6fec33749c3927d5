// The simulator's query side on its own: the pages it cuts, the filters it applies, its faults
// counted off request by request, and requests it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_query.h"
#include "pev_api/pev_api_rpt_records.h"
#include "support/framed_peer.hpp"
#include "support/pev_order_sim_query.hpp"

namespace {

using pev_test::OrderSimQuery;
using pev_test::SimQueryContext;
using pev_test::SimQueryFault;
using pev_test::SimQueryReply;

// The tests load items under this user and put the same name in each query context, so loading and
// asking refer to one account.
constexpr char kUser[] = "u1";

// Builds a request body the way a client sends it: the query head with the position to continue
// from, then the raw bytes of the filter. The filter must be the struct that belongs to the
// message type, because a body of the wrong size is answered with a close instead of a page.
std::string request(int32_t lastPosition, const void *pFilter, size_t filterSize) {
    const PevQryReqHead head = {0, lastPosition};
    std::string body(reinterpret_cast<const char *>(&head), sizeof(head));
    body.append(static_cast<const char *>(pFilter), filterSize);
    return body;
}

// A reply taken apart. The items stay raw bytes because their type depends on the query; a test
// copies them into the matching struct itself.
struct Page {
    SMsgHead head;
    PevQryRspHead rspHead;
    std::string items;
};

// Expects a reply that carries a page: 8 bytes of message head, the response head, then the items.
// A shorter reply, such as one that closes the connection, must not be passed in, since the copies
// read fixed sizes without a check.
Page pageOf(const SimQueryReply &reply) {
    Page page = {};
    memcpy(&page.head, reply.bytes.data(), sizeof(page.head));
    memcpy(&page.rspHead, reply.bytes.data() + 8, sizeof(page.rspHead));
    page.items = reply.bytes.substr(8 + sizeof(PevQryRspHead));
    return page;
}

std::vector<PevMktStateItem> states(int n) {
    std::vector<PevMktStateItem> items(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        // The running index goes into the third byte of the item, so the first item of a page
        // reveals where the page was cut. It is a single byte, so indexes repeat from 256 items
        // on.
        items[static_cast<size_t>(i)] = {1, 1, static_cast<uint8_t>(i), 0, {}};
    }
    return items;
}

TEST(OrderSimQuery, CutsPagesFromTheRequestedPosition) {
    OrderSimQuery query;
    query.setItems(kUser, PEV_MSGTYPE_QRY_MARKET_STATE, states(7));
    query.setPageSize(PEV_MSGTYPE_QRY_MARKET_STATE, 3);
    const SimQueryContext context{kUser, 1, 1, {}};
    PevQryMktStateFilter filter = {};
    filter.userInfo = 99;
    struct Case { int32_t lastPosition; int32_t count; int32_t next; int8_t isEnd; uint8_t firstMktId; };
    // Seven items in pages of three: position 0 gives items 0 to 2 and continues at 3, position 3
    // gives 3 to 5 and continues at 6, position 6 gives item 6 alone and ends at 7. Position 9
    // lies past the end: the page is empty, marked as the end, and its position comes back as 7,
    // not 9.
    for (const Case &c : {Case{0, 3, 3, 0, 0}, Case{3, 3, 6, 0, 3}, Case{6, 1, 7, 1, 6}, Case{9, 0, 7, 1, 0}}) {
        const Page page = pageOf(query.answer(context, PEV_MSGTYPE_QRY_MARKET_STATE,
                request(c.lastPosition, &filter, sizeof(filter))));
        EXPECT_EQ(page.head.msgId, PEV_MSGTYPE_QRY_MARKET_STATE);
        EXPECT_EQ(page.head.status, 0);
        EXPECT_EQ(page.rspHead.itemCount, c.count) << c.lastPosition;
        EXPECT_EQ(page.rspHead.lastPosition, c.next) << c.lastPosition;
        EXPECT_EQ(page.rspHead.isEnd, c.isEnd) << c.lastPosition;
        EXPECT_EQ(page.rspHead.userInfo, 99);
        // Stops the test here if the size is off, so that the byte read below stays inside the
        // page.
        ASSERT_EQ(page.items.size(), static_cast<size_t>(c.count) * sizeof(PevMktStateItem));
        if (c.count > 0) {
            EXPECT_EQ(static_cast<uint8_t>(page.items[2]), c.firstMktId);
        }
    }
    EXPECT_EQ(query.requests().size(), 4u);
}

// Orders come from the order log (latest report per order), then the loaded ones; the filter's
// clSeqNo picks one.
TEST(OrderSimQuery, OrdersComeFromTheLogAndFilterByClSeqNo) {
    auto framedReport = [](uint8_t msgId, int32_t clSeqNo, int64_t clOrdId, uint8_t ordStatus) {
        PevRptHead rptHead = {};
        PevOrdCnfm cnfm = {};
        cnfm.clSeqNo = clSeqNo;
        cnfm.clOrdId = clOrdId;
        cnfm.ordStatus = ordStatus;
        std::string body(reinterpret_cast<const char *>(&rptHead), sizeof(rptHead));
        body.append(reinterpret_cast<const char *>(&cnfm), sizeof(cnfm));
        return pev_test::wireMessage(msgId, body);
    };
    pev_test::SimOrderBook book;
    // Order 11 gets two reports and order 12 one. The last report changes the status of order 11
    // from 0 to 4 and must not add a third order.
    for (const std::string &report : {framedReport(0x13, 1, 11, 0), framedReport(0x13, 2, 12, 0),
                 framedReport(0x14, 1, 11, 4)}) {
        book.add(report);
    }
    SimQueryContext context{kUser, 1, 1, &book};
    OrderSimQuery query;
    PevOrdCnfm loaded = {};
    loaded.clSeqNo = 3;
    query.setItems(kUser, PEV_MSGTYPE_QRY_ORD, std::vector<PevOrdCnfm>{loaded});

    PevQryOrdFilter filter = {};
    Page page = pageOf(query.answer(context, PEV_MSGTYPE_QRY_ORD, request(0, &filter, sizeof(filter))));
    // Two orders from the log and the loaded one.
    ASSERT_EQ(page.rspHead.itemCount, 3);
    PevOrdCnfm first;
    memcpy(&first, page.items.data(), sizeof(first));
    // Order 1 keeps its first place although its latest report came after that of order 2.
    EXPECT_EQ(first.clSeqNo, 1);
    EXPECT_EQ(first.ordStatus, 4);

    // Sequence number 3 exists only among the loaded orders, so this shows that the filter reaches
    // them too.
    filter.clSeqNo = 3;
    page = pageOf(query.answer(context, PEV_MSGTYPE_QRY_ORD, request(0, &filter, sizeof(filter))));
    ASSERT_EQ(page.rspHead.itemCount, 1);
    EXPECT_EQ(page.items, std::string(reinterpret_cast<const char *>(&loaded), sizeof(loaded)));
}

// The median time of a page of orders from the middle of the book, of several pages.
double medianPageUs(OrderSimQuery &query, const SimQueryContext &context, int32_t lastPosition) {
    // An odd count, so that the element at index 10 after sorting is the true median and a few
    // slow runs do not shift it.
    constexpr int kPages = 21;
    std::vector<double> pageUs;
    PevQryOrdFilter filter = {};
    const std::string body = request(lastPosition, &filter, sizeof(filter));
    for (int i = 0; i < kPages; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const Page page = pageOf(query.answer(context, PEV_MSGTYPE_QRY_ORD, body));
        pageUs.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        // No page size is set, so 30 is the default. The book must hold at least 30 orders past
        // lastPosition, as 100 orders do from position 50.
        EXPECT_EQ(page.rspHead.itemCount, 30);
    }
    std::sort(pageUs.begin(), pageUs.end());
    return pageUs[kPages / 2];
}

// A page of orders copies its own items only: from a book of a hundred thousand orders it costs
// what it costs from a hundred, where a walk over the whole log would cost a thousand times more.
TEST(OrderSimQuery, APageCostsTheSameWithManyOrders) {
    pev_test::SimOrderBook book;
    auto addOrders = [&book](int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            PevRptHead rptHead = {};
            PevOrdCnfm cnfm = {};
            // Numbers continue from the size of the book, so the second call starts at 101 and
            // both ids of an order stay equal and unique.
            cnfm.clOrdId = static_cast<int64_t>(book.orders().size()) + 1;
            cnfm.clSeqNo = static_cast<int32_t>(cnfm.clOrdId);
            std::string body(reinterpret_cast<const char *>(&rptHead), sizeof(rptHead));
            body.append(reinterpret_cast<const char *>(&cnfm), sizeof(cnfm));
            // Two reports for each order, so the log is longer than the list of orders and the
            // second report has to find the existing entry.
            book.add(pev_test::wireMessage(PEV_MSGTYPE_RPT_ORDER_INSERT, body));
            book.add(pev_test::wireMessage(PEV_MSGTYPE_RPT_ORDER_REPORT, body));
        }
    };
    OrderSimQuery query;
    const SimQueryContext context{kUser, 1, 1, &book};
    addOrders(100);
    const double fewUs = medianPageUs(query, context, 50);
    addOrders(99900);
    const double manyUs = medianPageUs(query, context, 50000);
    // The fixed 2000 us absorb scheduling noise when the small page takes only microseconds: with
    // 10 us for the small book the limit is 2030 us.
    EXPECT_LE(manyUs, 3 * fewUs + 2000) << "100 orders " << fewUs << " us, 100,000 orders " << manyUs << " us";

    // A single order by its clSeqNo comes from the index, wherever it lies.
    PevQryOrdFilter filter = {};
    filter.clSeqNo = 99999;
    const Page page = pageOf(query.answer(context, PEV_MSGTYPE_QRY_ORD, request(0, &filter, sizeof(filter))));
    ASSERT_EQ(page.rspHead.itemCount, 1);
    PevOrdCnfm found;
    memcpy(&found, page.items.data(), sizeof(found));
    EXPECT_EQ(found.clOrdId, 99999);
}

// A fault skips its first requests, applies to the next ones and is then gone.
TEST(OrderSimQuery, FaultsCountOff) {
    OrderSimQuery query;
    // Skips one request, then applies to two.
    query.setFault(PEV_MSGTYPE_QRY_TRADING_DAY, {SimQueryFault::Kind::kTrafficControl, 1, 2, false, 0, 0});
    const SimQueryContext context{kUser, 1, 1, {}};
    std::vector<int32_t> statuses;
    // Four requests cover the skipped one, both faulty ones and one after the fault has run out.
    for (int i = 0; i < 4; ++i) {
        const SimQueryReply reply = query.answer(context, PEV_MSGTYPE_QRY_TRADING_DAY, "");
        ASSERT_EQ(reply.action, SimQueryReply::Action::kSend);
        // The error number is spread over two bytes of the message head, as 1026 does not fit in
        // one.
        statuses.push_back(PEV_ERROR_NUMBER(reply.bytes[2], reply.bytes[3]));
    }
    EXPECT_EQ(statuses, (std::vector<int32_t>{0, 1026, 1026, 0}));
}

TEST(OrderSimQuery, RefusesRequestsOfTheWrongSize) {
    OrderSimQuery query;
    const SimQueryContext context{kUser, 1, 1, {}};
    // The trading day query takes an empty body, so even one byte is too many.
    EXPECT_EQ(query.answer(context, PEV_MSGTYPE_QRY_TRADING_DAY, "x").action, SimQueryReply::Action::kClose);
    // The query head's 8 bytes followed by 71 bytes, which is not the size of the order filter.
    EXPECT_EQ(query.answer(context, PEV_MSGTYPE_QRY_ORD, std::string(8 + 71, '\0')).action,
            SimQueryReply::Action::kClose);
    EXPECT_TRUE(OrderSimQuery::isQuery(PEV_MSGTYPE_QRY_APPL_UPGRADE_INFO));
    EXPECT_FALSE(OrderSimQuery::isQuery(PEV_MSGTYPE_ORD_NEW_ORDER));
}

}  // namespace
