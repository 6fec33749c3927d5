// Queries of the order API on the built-in query channel of a channel's server: each member against
// its synchronous query on the same data, the refusals, the one reopening and retry, a query from
// inside another's callback, and a query channel lock that cannot be taken.
#include <pthread.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "net/net_test_util.hpp"
#include "pev_api/pev_api_logon.h"
#include "pev_api/pev_api_query.hpp"
#include "pev_api/pev_async_fixture.hpp"
#include "pev_api/pev_query_fixture.hpp"
#include "support/sim_server.hpp"

namespace pev_async_test {
namespace {

using pev_query_test::Delivered;

// Runs the order API's queries through asynchronous channels, compares them with the same queries
// on a plain session, and checks how they fail. Each entry of kCases wraps both forms as functions
// that return the result code and leave the answer's bytes in a string, so one loop can compare
// them all. A test calls startContext first, which loads the simulator's data and brings up an
// order and a report channel. Both reach one query channel guarded by a lock; later tests drop
// that channel, inject faults or ruin the lock to follow the reopening and retry.
constexpr char kUser[] = "customer1";

// A query run on either kind of channel; the items or the record it gave in out.
template <typename Fn>
auto pagedRun(Fn fn, size_t itemSize) {
    // The generic pointer lets one wrapper serve both a plain session and an asynchronous channel.
    return [fn, itemSize](auto *pChannel, std::string &out) {
        Delivered got;
        got.itemSize = itemSize;
        const int32_t ret = fn(pChannel, nullptr, Delivered::onItem, &got);
        out.clear();
        // Items are joined in the order they came, so a difference in order, number or content
        // shows up in the string.
        for (const auto &item : got.items) {
            out += item.bytes;
        }
        return ret;
    };
}

template <typename Channel, typename Record>
auto recordRun(int32_t (*fn)(Channel *, Record *)) {
    // Channel and record types are both deduced from the function pointer, so the caller names
    // only the function.
    return [fn](Channel *pChannel, std::string &out) {
        Record rec;
        // Clears padding as well as fields; the whole record is compared as bytes, and leftovers
        // from the stack would make equal answers differ.
        memset(&rec, 0, sizeof(rec));
        const int32_t ret = fn(pChannel, &rec);
        out.assign(reinterpret_cast<const char *>(&rec), sizeof(rec));
        return ret;
    };
}

// The member and its synchronous query, called alike.
#define PAGED(name, size) pagedRun(PevApi_##name, size), pagedRun(PevAsyncApi_##name, size)
// Expands to two initializers, synchronous form first, to match the order of the members in
// QueryCase.
#define RECORD(name) recordRun(PevApi_##name), recordRun(PevAsyncApi_##name)
// For queries that take keys before the record: WITH_ARGS(QuerySingleOrder, PevOrdCnfm, 2) calls
// PevApi_QuerySingleOrder(p, 2, &rec) and its asynchronous twin. The record is copied out even
// when the query fails, so what a failure leaves in it is compared too.
#define WITH_ARGS(name, Record, ...)                                                            \
    [](SSessionInfo *p, std::string &out) {                                                     \
        Record rec = {};                                                                        \
        const int32_t ret = PevApi_##name(p, __VA_ARGS__, &rec);                                 \
        out.assign(reinterpret_cast<const char *>(&rec), sizeof(rec));                          \
        return ret;                                                                             \
    },                                                                                          \
    [](SAsyncChannel *p, std::string &out) {                                                    \
        Record rec = {};                                                                        \
        const int32_t ret = PevAsyncApi_##name(p, __VA_ARGS__, &rec);                            \
        out.assign(reinterpret_cast<const char *>(&rec), sizeof(rec));                          \
        return ret;                                                                             \
    }

// Both functions put the answer's bytes in the string; the result code is their return value.
struct QueryCase {
    const char *name;
    std::function<int32_t(SSessionInfo *, std::string &)> sync;
    std::function<int32_t(SAsyncChannel *, std::string &)> async;
};

// The number given to PAGED is the item size in bytes and has to agree with what loadData stores,
// as with trade: 192 here and 192 for 0x32 there. The trading day leaves the string alone, since
// its return value is the whole answer.
const QueryCase kCases[] = {
    {"trading day", [](SSessionInfo *p, std::string &) { return PevApi_GetTradingDay(p); },
            [](SAsyncChannel *p, std::string &) { return PevAsyncApi_GetTradingDay(p); }},
    {"client overview", RECORD(GetClientOverview)},
    {"single cash asset", WITH_ARGS(QuerySingleCashAsset, PevCashAssetItem, "CA0002")},
    {"single holding", WITH_ARGS(QuerySingleStkHolding, PevStkHoldingItem, "A000000001", "600002")},
    {"single order", WITH_ARGS(QuerySingleOrder, PevOrdCnfm, 2)},
    {"order", PAGED(QueryOrder, 296)},
    {"trade", PAGED(QueryTrade, 192)},
    {"cash asset", PAGED(QueryCashAsset, 192)},
    {"stock holding", PAGED(QueryStkHolding, 232)},
    {"lot winning", PAGED(QueryLotWinning, 88)},
    {"customer", PAGED(QueryCustInfo, 32)},
    {"investor account", PAGED(QueryInvAcct, 104)},
    {"commission rate", PAGED(QueryCommissionRate, 56)},
    {"fund transfer", PAGED(QueryFundTransferSerial, 208)},
    {"issue", PAGED(QueryIssue, 248)},
    {"stock", PAGED(QueryStock, 384)},
    {"ETF", PAGED(QueryEtf, 128)},
    {"ETF component", PAGED(QueryEtfComponent, 192)},
    {"market state", PAGED(QueryMarketState, 8)},
    {"counter cash", WITH_ARGS(QueryCounterCash, PevCounterCashItem, "CA0001")},
    {"broker params", RECORD(QueryBrokerParamsInfo)},
};

std::string pattern(size_t size, uint8_t seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        // The cast keeps the low 8 bits. Seed 11 gives 12, 19, 26 and so on, and at index 35 the
        // sum 257 wraps to 1. Neighbouring seeds differ in every byte, so swapped items cannot
        // compare equal.
        bytes[i] = static_cast<char>(seed + 7 * i + 1);
    }
    return bytes;
}

// Three items of each paged query, keyed so that the single queries find the second.
void loadData(pev_test::OrderSimQuery &query) {
    // Message type and item size of the queries whose items are opaque bytes here; orders, cash
    // assets and holdings follow with real fields because the single queries look them up by key.
    const std::pair<uint8_t, size_t> kPaged[] = {
        {0x32, 192}, {0x3F, 88}, {0x36, 32}, {0x51, 104}, {0x38, 56}, {0x39, 208}, {0x57, 248}, {0x58, 384},
        {0x3B, 128}, {0x59, 192}, {0x41, 8},
    };
    uint8_t seed = 10;
    for (const auto &[msgId, size] : kPaged) {
        // A braced list is evaluated left to right, so the three increments are well defined: the
        // first type gets seeds 11, 12, 13 and the eleventh 41, 42, 43. The records further down
        // start at 90 and share none of them.
        query.setItems(kUser, msgId, std::vector<std::string>{pattern(size, ++seed), pattern(size, ++seed),
                pattern(size, ++seed)});
    }
    query.setItems(kUser, 0x31, pev_query_test::orderItems(3));
    std::vector<PevCashAssetItem> cash(3);
    std::vector<PevStkHoldingItem> holdings(3);
    for (int i = 0; i < 3; ++i) {
        memset(&cash[static_cast<size_t>(i)], 0, sizeof(PevCashAssetItem));
        memset(&holdings[static_cast<size_t>(i)], 0, sizeof(PevStkHoldingItem));
        // Gives CA0001 to CA0003 with balances 1000, 2000 and 3000; the single cash query asks for
        // CA0002.
        snprintf(cash[static_cast<size_t>(i)].cashAcctId, sizeof(cash[0].cashAcctId), "CA000%d", i + 1);
        cash[static_cast<size_t>(i)].beginningBal = 1000 * (i + 1);
        snprintf(holdings[static_cast<size_t>(i)].invAcctId, sizeof(holdings[0].invAcctId), "A000000001");
        // All three holdings share one account and differ by security, so the single holding query
        // finds the second only if it uses both keys.
        snprintf(holdings[static_cast<size_t>(i)].securityId, sizeof(holdings[0].securityId), "60000%d", i + 1);
        holdings[static_cast<size_t>(i)].originalHld = 100 * (i + 1);
    }
    query.setItems(kUser, 0x33, cash);
    query.setItems(kUser, 0x34, holdings);
    query.setRecord(kUser, 0x30, pattern(848, 90));
    query.setRecord(kUser, 0x42, pattern(168, 91));
    query.setRecord(kUser, 0x48, pattern(808, 92));
    // The day in this record is what the trading day query hands back as its return value.
    const pev::QryTradingDayRsp day = {20261217, {}};
    query.setRecord(kUser, PEV_MSGTYPE_QRY_TRADING_DAY, day);
}

class PevAsyncQuery : public AsyncApiTest {
protected:
    void startContext(bool isBuiltinQuery = true) {
        pev_test::OrderSimConfig config;
        config.users = {{"customer1", "pass123"}, {"customer2", "pass123"}};
        // The simulator serves queries on its own port, which is read here from the running
        // instance. The users are given again because the update passes a whole configuration.
        config.queryServerPort = static_cast<uint32_t>(sim->port());
        sim->updateConfig(config);
        loadData(sim->query());
        create(1000, false, isBuiltinQuery);
        pOrd = addApiChannel(PEV_CHANNEL_TYPE_ORDER, kUser, *sim, "ord");
        pRpt = addApiChannel(PEV_CHANNEL_TYPE_REPORT, kUser, *sim, "rpt");
        // A failed ASSERT returns from this helper only, not from the test that called it.
        ASSERT_EQ(PevAsyncApi_Start(ctx), 1);
        ASSERT_TRUE(waitReady(pOrd));
        ASSERT_TRUE(waitReady(pRpt));
    }

    // Reads the entry that the order channel refers to, with an atomic load because other threads
    // share the field. Its callers start the context with built-in queries on.
    PevBuiltinQryEntry *entry() {
        return static_cast<PevBuiltinQryEntry *>(__atomic_load_n(&pOrd->partnerSessionRef, __ATOMIC_ACQUIRE));
    }

    // Counts the requests the simulator received; comparing it before and after a call shows
    // whether anything was sent.
    size_t queryCount() const { return sim->query().requests().size(); }

    SAsyncChannel *pOrd = nullptr;
    SAsyncChannel *pRpt = nullptr;
};

TEST_F(PevAsyncQuery, EveryMemberAnswersAsItsSynchronousQuery) {
    startContext();
    SSessionInfo qry = {};
    // A session of its own for the synchronous side, so the expected answers do not pass through
    // the channel under test.
    ASSERT_EQ(PevApi_Logon(&qry, PEV_CHANNEL_TYPE_QUERY, sim->uri().c_str(), kUser, "pass123", 2, 30, nullptr), 1);
    for (const QueryCase &c : kCases) {
        SCOPED_TRACE(c.name);
        std::string expected;
        std::string got;
        const int32_t syncRet = c.sync(&qry, expected);
        // Read at once, before the asynchronous calls can replace the last error.
        const int32_t syncError = PevApi_GetLastError();
        // The report channel reaches the same server's query channel as the order channel.
        for (SAsyncChannel *pChannel : {pOrd, pRpt}) {
            EXPECT_EQ(c.async(pChannel, got), syncRet);
            EXPECT_EQ(PevApi_GetLastError(), syncError);
            EXPECT_EQ(got, expected);
        }
        // Without this, two forms that fail in the same way would pass as equal.
        EXPECT_GE(syncRet, 0);
    }
    SGeneralClient_Destory(&qry);
}

TEST_F(PevAsyncQuery, RefusedWhenOffOrStoppedWithNothingSent) {
    for (bool isStopped : {false, true}) {
        SCOPED_TRACE(isStopped);
        // The one flag sets up both refusals: false runs a context with built-in queries off, true
        // has them on and then stops the context.
        startContext(isStopped);
        if (isStopped) {
            PevAsyncApi_Stop(ctx);
        }
        const size_t before = queryCount();
        for (const QueryCase &c : kCases) {
            std::string got;
            EXPECT_EQ(c.async(pOrd, got), -1) << c.name;
            EXPECT_EQ(PevApi_GetLastError(), EPERM) << c.name;
        }
        EXPECT_EQ(queryCount(), before);
        // The next pass stores a new context in ctx, so this one must be released first.
        PevAsyncApi_ReleaseContext(ctx);
        ctx = nullptr;
    }
    std::string got;
    // A null channel is reported as an invalid argument and not as a refusal, and it needs no
    // context: the last one has just been released.
    EXPECT_EQ(kCases[0].async(nullptr, got), -EINVAL);
    EXPECT_EQ(PevApi_GetLastError(), EINVAL);
}

TEST_F(PevAsyncQuery, DroppedQueryChannelIsReopenedAndTheQueryRetriedOnce) {
    startContext();
    // Taken before the drop. The expected total is one higher, so the count does not fall when
    // connections are dropped, and exactly one was opened again.
    const size_t connections = sim->connectionCount();
    sim->dropConnections(PEV_CHANNEL_TYPE_QUERY);
    net_test::LogCapture capture;
    Delivered got;
    got.itemSize = sizeof(PevOrdCnfm);
    EXPECT_EQ(PevAsyncApi_QueryOrder(pOrd, nullptr, Delivered::onItem, &got), 3);
    // Three items and not more: the failed first attempt delivered none that the retry then
    // repeated.
    EXPECT_EQ(got.items.size(), 3u);
    const std::string text = capture.text();
    EXPECT_NE(text.find("PevAsyncApi_QueryOrder> - Query failure, try reconnect query channel! ret["),
            std::string::npos) << text;
    EXPECT_NE(text.find("Reinit builtin query channel success."), std::string::npos);
    EXPECT_EQ(sim->connectionCount(), connections + 1);
    EXPECT_TRUE(PevAsyncApi_IsChannelConnected(pOrd));
}

TEST_F(PevAsyncQuery, FailedReopeningGivesTheFirstResultAfterAPause) {
    startContext();
    sim->dropConnections(PEV_CHANNEL_TYPE_QUERY);
    // Rejecting the log-on makes the reopening fail, so the query is left with the result of its
    // first attempt.
    sim->setFault(pev_test::SimStep::kLogon, {pev_test::SimFault::Kind::kReject, 10, 9});
    const auto start = std::chrono::steady_clock::now();
    const int32_t ret = PevAsyncApi_GetTradingDay(pOrd);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(ret, 0);
    EXPECT_GE(ret, -1000);
    // Only a lower bound is checked for the pause, so a slow machine cannot fail the test.
    EXPECT_GE(elapsed, 150ms);
    sim->setFault(pev_test::SimStep::kLogon, {});
    // The next query reopens the channel and succeeds.
    EXPECT_EQ(PevAsyncApi_GetTradingDay(pOrd), 20261217);
}

TEST_F(PevAsyncQuery, RejectionsAndEmptyAnswersAreNotRetried) {
    startContext();
    pev_test::SimQueryFault reject;
    reject.kind = pev_test::SimQueryFault::Kind::kReject;
    reject.status = 10;
    reject.detailStatus = 12;
    sim->query().setFault(0x32, reject);
    const size_t before = queryCount();
    Delivered got;
    // A rejected paged query returns 0, just as one with no items would; only the last error, 1012
    // for status 10 and detail 12, tells them apart.
    EXPECT_EQ(PevAsyncApi_QueryTrade(pRpt, nullptr, Delivered::onItem, &got), 0);
    EXPECT_EQ(PevApi_GetLastError(), 1012);
    PevCashAssetItem cash;
    memset(&cash, 0x5A, sizeof(cash));
    EXPECT_EQ(PevAsyncApi_QuerySingleCashAsset(pRpt, "NOSUCH", &cash), -2);
    EXPECT_EQ(PevApi_GetLastError(), 1006);
    // One request for the trade query and one for the cash query; a retry would have made it more.
    EXPECT_EQ(queryCount(), before + 2);
    // A callback that stops the query: its value comes back; the last error is not its errno, so no retry.
    got.stopAtSeqNo = 2;
    EXPECT_EQ(PevAsyncApi_QueryOrder(pOrd, nullptr, Delivered::onItem, &got), -1);
    EXPECT_EQ(queryCount(), before + 3);
    // A missing callback fails as the channel's own failure would (-22, last error 22): the channel
    // is reopened and the query refused again, nothing sent either time.
    const size_t connections = sim->connectionCount();
    EXPECT_EQ(PevAsyncApi_QueryOrder(pOrd, nullptr, nullptr, nullptr), -EINVAL);
    EXPECT_EQ(PevApi_GetLastError(), EINVAL);
    EXPECT_EQ(sim->connectionCount(), connections + 1);
    EXPECT_EQ(queryCount(), before + 3);
}

// A query from inside another's callback on the same channel runs in the outer query's hold.
struct Nested {
    SAsyncChannel *pChannel;
    int32_t innerResult = 0;
    static int32_t onItem(SSessionInfo *, SMsgHead *, void *, PevQryCursor *pCursor, void *pParams) {
        auto *self = static_cast<Nested *>(pParams);
        // Runs the inner query once, on the item that ends the outer one, while the outer query is
        // still inside its callback. The inner result goes into the struct because the callback's
        // return value steers the outer query.
        if (pCursor->isEnd) {
            self->innerResult = PevAsyncApi_GetTradingDay(self->pChannel);
        }
        return 0;
    }
};

TEST_F(PevAsyncQuery, QueryInsideAnotherQuerysCallbackRuns) {
    startContext();
    // innerResult starts at 0, so a callback that never reached the inner query fails the check
    // below.
    Nested nested{pOrd};
    EXPECT_EQ(PevAsyncApi_QueryOrder(pOrd, nullptr, Nested::onItem, &nested), 3);
    EXPECT_EQ(nested.innerResult, 20261217);
    // Released once: another thread takes the lock at once.
    std::thread other([&] {
        // This has to be another thread, since the one that ran the queries could retake a lock it
        // still held and hide a missing release. Trylock reports a held lock instead of hanging.
        EXPECT_EQ(pthread_mutex_trylock(&entry()->mutex.mutex), 0);
        pthread_mutex_unlock(&entry()->mutex.mutex);
    });
    other.join();
    EXPECT_EQ(PevAsyncApi_GetTradingDay(pRpt), 20261217);
}

// The owner of the entry's lock died, and the next owner unlocked it without repairing it: the
// lock is gone for good, and a query must say so rather than look like an empty answer.
TEST_F(PevAsyncQuery, UnrecoverableLockFailsTheQueryWithNothingSent) {
    startContext();
    pthread_mutex_t *pMutex = &entry()->mutex.mutex;
    // The join makes sure the thread has ended with the lock held; the next locker of a robust
    // mutex is then told EOWNERDEAD instead of waiting forever.
    std::thread([pMutex] { pthread_mutex_lock(pMutex); }).join();
    std::thread([pMutex] {
        // EOWNERDEAD still grants the lock. Unlocking without pthread_mutex_consistent makes later
        // attempts fail with ENOTRECOVERABLE.
        EXPECT_EQ(pthread_mutex_lock(pMutex), EOWNERDEAD);
        pthread_mutex_unlock(pMutex);
    }).join();
    const size_t before = queryCount();
    Delivered got;
    EXPECT_EQ(PevAsyncApi_QueryOrder(pOrd, nullptr, Delivered::onItem, &got), -ENOTRECOVERABLE);
    EXPECT_EQ(PevApi_GetLastError(), ENOTRECOVERABLE);
    PevClientOverview overview;
    memset(&overview, 0x5A, sizeof(overview));
    EXPECT_EQ(PevAsyncApi_GetClientOverview(pOrd, &overview), -ENOTRECOVERABLE);
    // The fill byte is still there, so the failed call did not clear or write the start of the
    // caller's record.
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(&overview)[0], 0x5A);
    EXPECT_EQ(queryCount(), before);
    EXPECT_TRUE(got.items.empty());
}

}  // namespace
}  // namespace pev_async_test
