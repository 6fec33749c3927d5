/*
 * Answers one query at a time under a single mutex, which also covers the data sets, settings and
 * request list. answer() records the request, finds its row in kRows, counts off a fault, builds
 * the normal reply with pageBody() or recordBody(), and only then bends that reply to the fault.
 * Pages join the order book's items, picked by selectLogItems(), with the loaded ones into one
 * numbering, so a client pages through both with the same lastPosition. The private methods take
 * no lock and rely on answer() holding it.
 */
#include "support/pev_order_sim_query.hpp"

#include <algorithm>

#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_query.hpp"
#include "pev_api/pev_api_rpt_records.h"
#include "support/framed_peer.hpp"
#include "support/sim_server.hpp"
#include "util/des.h"

namespace pev_test {
namespace {

constexpr uint8_t kStatusSession = 10;
constexpr uint8_t kDetailNoData = 6;
constexpr uint8_t kDetailTrafficControl = 26;
constexpr int32_t kEncryptMethodDes = 16;
constexpr int32_t kWrongLastPosition = 9999;

template <typename T>
T recordAt(const std::string &bytes, size_t offset = 0) {
    // Works on a zeroed copy, so a short input gives zero fields and the bytes need no alignment.
    // The inner min keeps the length at 0 for an offset past the end, where the unsigned
    // subtraction would otherwise wrap.
    T record;
    memset(&record, 0, sizeof(record));
    memcpy(&record, bytes.data() + offset, std::min(sizeof(record), bytes.size() - std::min(offset, bytes.size())));
    return record;
}

template <size_t N>
bool idMatches(const char (&criterion)[N], const char (&field)[N]) {
    // An empty criterion keeps every item. The comparison stops after N characters, so a field
    // that fills its array without a terminator is not read past its end.
    return criterion[0] == '\0' || strncmp(criterion, field, N) == 0;
}

// Filters by the keys the single-item queries send; other criteria are not applied.
bool matchOrder(const std::string &filter, const std::string &item) {
    const auto f = recordAt<PevQryOrdFilter>(filter);
    // clSeqNo 0 means the filter names none, and every order passes.
    return f.clSeqNo == 0 || f.clSeqNo == recordAt<PevOrdCnfm>(item).clSeqNo;
}

bool matchTrade(const std::string &filter, const std::string &item) {
    const auto f = recordAt<PevQryTrdFilter>(filter);
    return f.clSeqNo == 0 || f.clSeqNo == recordAt<PevTrdCnfm>(item).clSeqNo;
}

bool matchCashAsset(const std::string &filter, const std::string &item) {
    return idMatches(recordAt<PevQryCashAssetFilter>(filter).cashAcctId, recordAt<PevCashAssetItem>(item).cashAcctId);
}

bool matchHolding(const std::string &filter, const std::string &item) {
    const auto f = recordAt<PevQryStkHoldingFilter>(filter);
    const auto h = recordAt<PevStkHoldingItem>(item);
    // Both criteria must hold; leaving securityId empty gives all holdings of the account.
    return idMatches(f.invAcctId, h.invAcctId) && idMatches(f.securityId, h.securityId);
}

bool matchFundTransfer(const std::string &filter, const std::string &item) {
    const auto f = recordAt<PevQryFundTransferSerialFilter>(filter);
    const auto r = recordAt<PevFundTrsfReport>(item);
    return (f.clSeqNo == 0 || f.clSeqNo == r.clSeqNo) && idMatches(f.cashAcctId, r.cashAcctId);
}

// The clSeqNo the filter of a query of the log's items names; 0: none.
int32_t filterClSeqNo(uint8_t msgId, const std::string &filter) {
    switch (msgId) {
    case PEV_MSGTYPE_QRY_ORD:
        return recordAt<PevQryOrdFilter>(filter).clSeqNo;
    case PEV_MSGTYPE_QRY_TRD:
        return recordAt<PevQryTrdFilter>(filter).clSeqNo;
    case PEV_MSGTYPE_QRY_FUND_TRANSFER_SERIAL:
        return recordAt<PevQryFundTransferSerialFilter>(filter).clSeqNo;
    default:
        return 0;
    }
}

// The log's items a filter keeps: all of them, or those at the positions listed.
struct LogSelection {
    // While this is true, positions stays empty and item i of the selection is item i of the book,
    // which spares a list as long as the book.
    bool isAll = true;
    size_t count = 0;
    std::vector<size_t> positions;
};

// Looks up a named clSeqNo in the book's index, so that neither a whole page nor a single-item
// query walks the log; only a fund-transfer query by cash account alone goes through the transfers.
LogSelection selectLogItems(uint8_t msgId, bool (*match)(const std::string &, const std::string &),
        const SimOrderBook &book, const std::string &filter) {
    LogSelection selection;
    const size_t total = book.itemCount(msgId);
    const int32_t clSeqNo = filterClSeqNo(msgId, filter);
    const bool isByAccount = msgId == PEV_MSGTYPE_QRY_FUND_TRANSFER_SERIAL
            && recordAt<PevQryFundTransferSerialFilter>(filter).cashAcctId[0] != '\0';
    // No key to narrow by: only the count is taken, and no item is read.
    if (clSeqNo == 0 && !isByAccount) {
        selection.count = total;
        return selection;
    }
    selection.isAll = false;
    // A named clSeqNo limits the loop to the positions listed for it; otherwise pListed is null
    // and the loop runs over all the transfers. The list belongs to the book, so the book must not
    // change meanwhile.
    const std::vector<size_t> *pListed = clSeqNo != 0 ? &book.itemsOfClSeqNo(msgId, clSeqNo) : nullptr;
    const size_t end = pListed ? pListed->size() : total;
    for (size_t i = 0; i < end; ++i) {
        const size_t at = pListed ? (*pListed)[i] : i;
        // Still needed for listed items: a fund-transfer filter may name a cash account besides
        // the clSeqNo, and the index knows only the latter.
        if (!match || match(filter, book.item(msgId, at))) {
            selection.positions.push_back(at);
        }
    }
    selection.count = selection.positions.size();
    return selection;
}

// The passwords of sources marked DES, enciphered as the server sends them.
void encipherUpgradePasswords(std::string &record, const SimQueryContext &context, uint64_t keyConstant) {
    auto info = recordAt<PevApplUpgradeInfo>(record);
    char key[pev::kApplUpgradeKeyTextSize];
    // The key text depends on the session and client ids, so the same stored record gives
    // different password bytes on another connection.
    pev::applUpgradeKeyText(key, context.sessionId, context.clientId, keyConstant);
    for (PevApplUpgradeItem &item : info.applUpgradeItems) {
        for (PevApplUpgradeSource *pSource : {&item.primarySource, &item.secondarySource}) {
            if (pSource->encryptMethod == kEncryptMethodDes) {
                // Enciphers the whole field, padding included, and not just the characters of the
                // password.
                SDes_EncryptBytes(pSource->password, sizeof(pSource->password), key);
            }
        }
    }
    // The caller passes its own copy of the record, so the stored one stays plain for the next
    // query. The result has the full record size even if a shorter one was loaded.
    record.assign(reinterpret_cast<const char *>(&info), sizeof(info));
}

}  // namespace

// One row per query: the request size the kit sends, its item or record, the kit's page buffer,
// where the items come from besides the loaded ones, and the filter the simulator applies.
struct OrderSimQuery::Row {
    uint8_t msgId;
    size_t requestSize;
    size_t itemSize;
    int pageItems;          // the kit's page; 0 for a whole record
    uint8_t logMsgId;       // report whose records are items too; 0 none
    bool (*match)(const std::string &filter, const std::string &item);

    // The size a full reply has at the kit's own page size, whatever setPageSize() says; the
    // oversized-body fault builds on it.
    size_t kitPageSize() const { return pageItems > 0 ? sizeof(PevQryRspHead) + pageItems * itemSize : itemSize; }
};

// The values follow the field order of Row. The request size is head plus filter, and answer()
// accepts no other length.
#define SIM_PAGED(msgId, Filter, Item, pageItems, logMsgId, match) \
    {msgId, sizeof(PevQryReqHead) + sizeof(Filter), sizeof(Item), pageItems, logMsgId, match}
// pageItems 0 is what sends a query to recordBody() instead of pageBody().
#define SIM_RECORD(msgId, requestSize, Record) {msgId, requestSize, sizeof(Record), 0, 0, nullptr}

// Rows are found by msgId, so their order does not matter. Where match is nullptr the filter is
// ignored and all loaded items are delivered.
const OrderSimQuery::Row OrderSimQuery::kRows[] = {
    SIM_PAGED(PEV_MSGTYPE_QRY_ORD, PevQryOrdFilter, PevOrdCnfm, 30, PEV_MSGTYPE_RPT_ORDER_REPORT, matchOrder),
    SIM_PAGED(PEV_MSGTYPE_QRY_TRD, PevQryTrdFilter, PevTrdCnfm, 30, PEV_MSGTYPE_RPT_TRADE_REPORT, matchTrade),
    SIM_PAGED(PEV_MSGTYPE_QRY_CASH_ASSET, PevQryCashAssetFilter, PevCashAssetItem, 30, 0, matchCashAsset),
    SIM_PAGED(PEV_MSGTYPE_QRY_STK_HOLDING, PevQryStkHoldingFilter, PevStkHoldingItem, 30, 0, matchHolding),
    SIM_PAGED(PEV_MSGTYPE_QRY_LOT_WINNING, PevQryLotWinningFilter, PevLotWinningItem, 30, 0, nullptr),
    SIM_PAGED(PEV_MSGTYPE_QRY_CUST_INFO, PevQryCustFilter, PevCustItem, 30, 0, nullptr),
    SIM_PAGED(PEV_MSGTYPE_QRY_INV_ACCT, PevQryInvAcctFilter, PevInvAcctItem, 30, 0, nullptr),
    SIM_PAGED(PEV_MSGTYPE_QRY_COMMISSION_RATE, PevQryCommissionRateFilter, PevCommissionRateItem, 50, 0, nullptr),
    SIM_PAGED(PEV_MSGTYPE_QRY_FUND_TRANSFER_SERIAL, PevQryFundTransferSerialFilter, PevFundTrsfReport, 30,
            PEV_MSGTYPE_RPT_FUND_TRSF_REPORT, matchFundTransfer),
    SIM_PAGED(PEV_MSGTYPE_QRY_ISSUE, PevQryIssueFilter, PevIssueItem, 30, 0, nullptr),
    SIM_PAGED(PEV_MSGTYPE_QRY_STOCK, PevQryStockFilter, PevStockItem, 30, 0, nullptr),
    SIM_PAGED(PEV_MSGTYPE_QRY_ETF, PevQryEtfFilter, PevEtfItem, 30, 0, nullptr),
    SIM_PAGED(PEV_MSGTYPE_QRY_ETF_COMPONENT, PevQryEtfComponentFilter, PevEtfComponentItem, 30, 0, nullptr),
    SIM_PAGED(PEV_MSGTYPE_QRY_MARKET_STATE, PevQryMktStateFilter, PevMktStateItem, 30, 0, nullptr),
    SIM_RECORD(PEV_MSGTYPE_QRY_TRADING_DAY, 0, pev::QryTradingDayRsp),
    SIM_RECORD(PEV_MSGTYPE_QRY_CLIENT_OVERVIEW, 0, PevClientOverview),
    SIM_RECORD(PEV_MSGTYPE_QRY_COUNTER_CASH, sizeof(pev::QryCounterCashReq), PevCounterCashItem),
    SIM_RECORD(PEV_MSGTYPE_QRY_BROKER_PARAMS, 0, PevBrokerParams),
    SIM_RECORD(PEV_MSGTYPE_QRY_APPL_UPGRADE_INFO, 0, PevApplUpgradeInfo),
};

#undef SIM_PAGED
#undef SIM_RECORD

void OrderSimQuery::setItems(const std::string &username, uint8_t msgId, std::vector<std::string> items) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces the user's earlier items for this query, so an empty vector clears them.
    items_[username][msgId] = std::move(items);
}

void OrderSimQuery::setRecord(const std::string &username, uint8_t msgId, std::string record) {
    std::lock_guard<std::mutex> lock(mutex_);
    records_[username][msgId] = std::move(record);
}

void OrderSimQuery::setPageSize(uint8_t msgId, int pageSize) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Takes the place of the kit's page size for this query, for all users; a request's
    // maxPageSize can still lower it.
    pageSizes_[msgId] = pageSize;
}

void OrderSimQuery::setCompressed(uint8_t msgId, bool isCompressed) {
    std::lock_guard<std::mutex> lock(mutex_);
    compressed_[msgId] = isCompressed;
}

void OrderSimQuery::setFault(uint8_t msgId, SimQueryFault fault) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces a fault still pending for the query, along with what was left of its skip and
    // count.
    faults_[msgId] = fault;
}

void OrderSimQuery::setApplUpgradeKeyConstant(std::optional<uint64_t> keyConstant) {
    std::lock_guard<std::mutex> lock(mutex_);
    applUpgradeKeyConstant_ = keyConstant;
}

std::vector<SimQueryRequest> OrderSimQuery::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy, so the caller can read it without the lock while more queries arrive.
    return requests_;
}

bool OrderSimQuery::isQuery(uint8_t msgId) {
    // Reads only the constant table, so it needs no lock.
    return std::any_of(std::begin(kRows), std::end(kRows), [msgId](const Row &row) { return row.msgId == msgId; });
}

// The fault that applies to this request, counted off.
SimQueryFault OrderSimQuery::takeFault(uint8_t msgId) {
    auto found = faults_.find(msgId);
    if (found == faults_.end() || found->second.kind == SimQueryFault::Kind::kNone) {
        return {};
    }
    SimQueryFault &fault = found->second;
    // Skipped requests are used up first. With skip 2 and count 1, requests one and two are
    // answered normally, the third gets the fault, and the entry is then erased.
    if (fault.skip > 0) {
        --fault.skip;
        return {};
    }
    // Copied before the countdown because fault refers into the map and erase() would leave it
    // dangling. A count of 0 is not counted down, so that fault stays until it is replaced.
    const SimQueryFault applied = fault;
    if (fault.count > 0 && --fault.count == 0) {
        faults_.erase(found);
    }
    return applied;
}

// The page the request asks for: its items from the request's lastPosition on, the log's first,
// then the loaded ones. Only the page's own items are copied.
std::string OrderSimQuery::pageBody(const Row &row, const SimQueryContext &context, const std::string &body,
        int *pOutCount) {
    const auto reqHead = recordAt<PevQryReqHead>(body);
    // answer() has checked the body length against the row, so the head is complete and the rest
    // is exactly the filter.
    const std::string filter = body.substr(sizeof(PevQryReqHead));
    LogSelection fromLog;
    if (context.pBook && row.logMsgId != 0) {
        fromLog = selectLogItems(row.msgId, row.match, *context.pBook, filter);
    }
    // Pointers into items_, valid because the mutex is held until the page is built.
    std::vector<const std::string *> loaded;
    const auto found = items_[context.username].find(row.msgId);
    if (found != items_[context.username].end()) {
        for (const std::string &item : found->second) {
            if (!row.match || row.match(filter, item)) {
                loaded.push_back(&item);
            }
        }
    }

    const auto size = pageSizes_.find(row.msgId);
    int pageItems = size != pageSizes_.end() ? size->second : row.pageItems;
    if (reqHead.maxPageSize > 0) {
        // The client can only make the page smaller: with 30 set, asking for 50 still gives 30.
        pageItems = std::min(pageItems, reqHead.maxPageSize);
    }
    const int total = static_cast<int>(fromLog.count + loaded.size());
    // Clamping turns a negative position into 0 and one past the end into total, which gives an
    // empty page marked as the end.
    const int first = std::clamp(reqHead.lastPosition, 0, total);
    const int count = std::min(pageItems, total - first);
    PevQryRspHead rspHead = {};
    rspHead.itemCount = count;
    // With 70 items and pages of 30, position 0 returns lastPosition 30, 30 returns 60, and 60
    // gives the last 10 items with lastPosition 70 and isEnd 1.
    rspHead.lastPosition = first + count;
    rspHead.isEnd = first + count >= total ? 1 : 0;
    // Echoes the client's userInfo, taken from the last bytes of the filter, so a paged filter
    // must end with that field.
    memcpy(&rspHead.userInfo, filter.data() + filter.size() - sizeof(rspHead.userInfo), sizeof(rspHead.userInfo));
    std::string page(reinterpret_cast<const char *>(&rspHead), sizeof(rspHead));
    for (size_t i = static_cast<size_t>(first); i < static_cast<size_t>(first + count); ++i) {
        // Log items take the low numbers. With 40 of them, item 45 is loaded[5]. New orders
        // arriving between two pages therefore shift the loaded items up.
        if (i < fromLog.count) {
            page += context.pBook->item(row.msgId, fromLog.isAll ? i : fromLog.positions[i]);
        } else {
            page += *loaded[i - fromLog.count];
        }
    }
    *pOutCount = count;
    return page;
}

// The user's record of the query; *pOutDetail 6 (no data) when there is none.
std::string OrderSimQuery::recordBody(const Row &row, const SimQueryContext &context, uint8_t *pOutDetail) {
    const auto found = records_[context.username].find(row.msgId);
    if (found == records_[context.username].end()) {
        // The trading day is the one record with a built-in default, so it never gives "no data".
        if (row.msgId == PEV_MSGTYPE_QRY_TRADING_DAY) {
            const pev::QryTradingDayRsp today = {simTradingDay(), {}};
            return std::string(reinterpret_cast<const char *>(&today), sizeof(today));
        }
        *pOutDetail = kDetailNoData;
        return {};
    }
    // A copy, since the enciphering below changes it and must start from plain passwords each
    // time.
    std::string record = found->second;
    if (row.msgId == PEV_MSGTYPE_QRY_APPL_UPGRADE_INFO) {
        // The kit's value is read only when the simulator has none of its own.
        encipherUpgradePasswords(record, context,
                applUpgradeKeyConstant_ ? *applUpgradeKeyConstant_ : pev::applUpgradeKeyConstant());
    }
    return record;
}

SimQueryReply OrderSimQuery::answer(const SimQueryContext &context, uint8_t msgId, const std::string &body) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before any check, so requests() also shows queries that were refused or left
    // unanswered.
    requests_.push_back({msgId, body});
    const Row *pRow = std::find_if(std::begin(kRows), std::end(kRows), [msgId](const Row &r) { return r.msgId == msgId; });
    // An unknown msgId or a wrong body length closes the connection. This comes before
    // takeFault(), so such a request uses up no fault.
    if (pRow == std::end(kRows) || body.size() != pRow->requestSize) {
        return {SimQueryReply::Action::kClose, {}};
    }
    const SimQueryFault fault = takeFault(msgId);
    using Kind = SimQueryFault::Kind;
    if (fault.kind == Kind::kSilent) {
        return {SimQueryReply::Action::kNothing, {}};
    }

    HeadFields head{0, msgId, 0, 0};
    std::string reply;
    int itemCount = 0;
    if (pRow->pageItems > 0) {
        reply = pageBody(*pRow, context, body, &itemCount);
    } else {
        reply = recordBody(*pRow, context, &head.detailStatus);
        // recordBody() sets the detail only when there is no record; a detail of 0 means success
        // and leaves the status 0 as well.
        head.status = head.detailStatus != 0 ? kStatusSession : 0;
    }

    if (fault.kind == Kind::kTrafficControl || fault.kind == Kind::kReject) {
        head.status = fault.kind == Kind::kReject ? fault.status : kStatusSession;
        head.detailStatus = fault.kind == Kind::kReject ? fault.detailStatus : kDetailTrafficControl;
        // A rejection drops the normal reply; withBody puts in a bare reply head whose
        // lastPosition a client must not take over as its next position.
        reply.clear();
        if (fault.withBody) {
            const PevQryRspHead wrong = {0, kWrongLastPosition, 0, {}, 0};
            reply.assign(reinterpret_cast<const char *>(&wrong), sizeof(wrong));
        }
    } else if (fault.kind == Kind::kOtherMsgId) {
        head.msgId = static_cast<uint8_t>(msgId + 1);
    } else if (fault.kind == Kind::kOversizedBody) {
        // Cuts or pads the reply with zero bytes to exactly one byte more than the page buffer
        // holds.
        reply.resize(pRow->kitPageSize() + 1, '\0');
    } else if (fault.kind == Kind::kOverClaimedCount) {
        // Only the count in the head changes: a page of 30 items then claims 31 while its bytes
        // stay the same.
        PevQryRspHead rspHead = recordAt<PevQryRspHead>(reply);
        rspHead.itemCount = itemCount + 1;
        memcpy(reply.data(), &rspHead, sizeof(rspHead));
    } else if (fault.kind == Kind::kBadCompressedBody) {
        head.flag = kFlagCompressed;
        // Returns at once, so that the compression setting below cannot turn the broken bytes into
        // a valid compressed body.
        return {SimQueryReply::Action::kSend, wireMessage(head, std::string(16, '\xFF'))};
    }

    const auto compressed = compressed_.find(msgId);
    SimQueryReply out;
    out.bytes = compressed != compressed_.end() && compressed->second ? wireCompressed(head, reply)
                                                                       : wireMessage(head, reply);
    if (fault.kind == Kind::kCloseMidReply) {
        out.action = SimQueryReply::Action::kSendHalfAndClose;
        // Halves the finished wire bytes, after any compression, so the client sees a message
        // break off rather than a short but complete one.
        out.bytes.resize(out.bytes.size() / 2);
    }
    return out;
}

}  // namespace pev_test
