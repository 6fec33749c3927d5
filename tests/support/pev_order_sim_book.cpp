/*
 * Keeps every framed report in an append-only log and derives the rest from it: add() reads the
 * msgId byte, updates the orders, trades or transfers concerned, then stores the report. Orders
 * are copied out and changed in place, while trades and transfers stay positions in the log. The
 * indexes hold positions rather than pointers and nothing is erased, so a position once handed out
 * stays good. itemCount(), item() and itemsOfClSeqNo() share one numbering per query, starting at
 * 0 in order of first arrival.
 */
#include "support/pev_order_sim_book.hpp"

#include <algorithm>
#include <cstring>

#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_qry_items.h"
#include "pev_api/pev_api_rpt_records.h"

namespace pev_test {
namespace {

constexpr size_t kFramedRptRecordOffset = 8 + sizeof(PevRptHead);

// The record behind the report head, zero-filled where the report is shorter.
template <typename T>
T recordOf(const std::string &framedReport) {
    T record;
    memset(&record, 0, sizeof(record));
    if (framedReport.size() > kFramedRptRecordOffset) {
        memcpy(&record, framedReport.data() + kFramedRptRecordOffset,
                std::min(sizeof(record), framedReport.size() - kFramedRptRecordOffset));
    }
    return record;
}

// Lives as long as the program, so itemsOfClSeqNo() can return a reference to it when nothing
// matches.
const std::vector<size_t> kNoItems;

}  // namespace

// Also finds cancel requests, which findOrder() leaves out.
PevOrdCnfm *SimOrderBook::knownOrder(int64_t clOrdId) {
    const auto found = orderOfClOrdId_.find(clOrdId);
    return found == orderOfClOrdId_.end() ? nullptr : &orders_[found->second];
}

void SimOrderBook::addOrder(const PevOrdCnfm &cnfm, bool isOrderReport) {
    if (PevOrdCnfm *pKnown = knownOrder(cnfm.clOrdId)) {
        *pKnown = cnfm;
    } else {
        const size_t index = orders_.size();
        // The index is the slot push_back() fills below. These maps are written only at a
        // clOrdId's first report; later ones just overwrite the record.
        orderOfClOrdId_[cnfm.clOrdId] = index;
        ordersOfClSeqNo_[cnfm.clSeqNo].push_back(index);
        if (cnfm.bsType != kSimBsTypeCancel) {
            // A reused clSeqNo overwrites the entry, so it leads to the newest order, while
            // ordersOfClSeqNo_ keeps them all.
            orderOfClSeqNo_[{cnfm.clEnvId, cnfm.clSeqNo}] = index;
        }
        orders_.push_back(cnfm);
    }
    // Only the order report of a cancel touches the order it names; the insert report leaves that
    // order as it is.
    PevOrdCnfm *pCanceled = cnfm.bsType == kSimBsTypeCancel && isOrderReport ? knownOrder(cnfm.origClOrdId) : nullptr;
    if (pCanceled) {
        pCanceled->ordStatus = cnfm.ordStatus;
        pCanceled->ordCnfmSts = cnfm.ordStatus;
        pCanceled->canceledQty = cnfm.canceledQty;
    }
}

void SimOrderBook::add(std::string framedReport) {
    const size_t position = log_.size();
    const auto msgId = framedReport.size() > 1 ? static_cast<uint8_t>(framedReport[1]) : uint8_t{0};
    if (msgId == PEV_MSGTYPE_RPT_TRADE_REPORT) {
        const auto trd = recordOf<PevTrdCnfm>(framedReport);
        if (PevOrdCnfm *pTraded = knownOrder(trd.clOrdId)) {
            // Totals are replaced, not added up: cumQty 300 after cumQty 100 leaves 300, not 400.
            pTraded->cumQty = trd.cumQty;
            pTraded->cumAmt = trd.cumAmt;
            pTraded->ordStatus = trd.ordStatus;
            pTraded->ordCnfmSts = trd.ordStatus;
        }
        // With 2 trades and 5 reports held so far, the next trade puts 2 under its clSeqNo and 5
        // into reports[2]. Both sizes must be read before their push.
        trades_.ofClSeqNo[trd.clSeqNo].push_back(trades_.reports.size());
        trades_.reports.push_back(position);
    } else if (msgId == PEV_MSGTYPE_RPT_FUND_TRSF_REPORT) {
        transfers_.ofClSeqNo[recordOf<PevFundTrsfReport>(framedReport).clSeqNo].push_back(transfers_.reports.size());
        transfers_.reports.push_back(position);
    } else if (msgId == PEV_MSGTYPE_RPT_ORDER_INSERT || msgId == PEV_MSGTYPE_RPT_ORDER_REPORT) {
        addOrder(recordOf<PevOrdCnfm>(framedReport), msgId == PEV_MSGTYPE_RPT_ORDER_REPORT);
    }
    log_.push_back(std::move(framedReport));
}

const PevOrdCnfm *SimOrderBook::findOrder(int64_t clOrdId, int32_t clSeqNo, int8_t clEnvId) const {
    // A clOrdId above 0 decides alone: when it is unknown or a cancel's, the result is NULL and
    // clSeqNo is not tried.
    if (clOrdId > 0) {
        const auto found = orderOfClOrdId_.find(clOrdId);
        return found == orderOfClOrdId_.end() || orders_[found->second].bsType == kSimBsTypeCancel
                ? nullptr : &orders_[found->second];
    }
    const auto found = orderOfClSeqNo_.find({clEnvId, clSeqNo});
    return found == orderOfClSeqNo_.end() ? nullptr : &orders_[found->second];
}

const SimOrderBook::LogItems *SimOrderBook::logItems(uint8_t qryMsgId) const {
    switch (qryMsgId) {
    case PEV_MSGTYPE_QRY_TRD:
        return &trades_;
    case PEV_MSGTYPE_QRY_FUND_TRANSFER_SERIAL:
        return &transfers_;
    default:
        return nullptr;
    }
}

size_t SimOrderBook::itemCount(uint8_t qryMsgId) const {
    if (qryMsgId == PEV_MSGTYPE_QRY_ORD) {
        return orders_.size();
    }
    const LogItems *pItems = logItems(qryMsgId);
    return pItems ? pItems->reports.size() : 0;
}

std::string SimOrderBook::item(uint8_t qryMsgId, size_t index) const {
    if (qryMsgId == PEV_MSGTYPE_QRY_ORD) {
        // An order comes from its current record, a trade or transfer from the bytes first
        // reported.
        return std::string(reinterpret_cast<const char *>(&orders_.at(index)), sizeof(PevOrdCnfm));
    }
    const size_t itemSize = qryMsgId == PEV_MSGTYPE_QRY_TRD ? sizeof(PevTrdCnfm) : sizeof(PevFundTrsfReport);
    const LogItems *pItems = logItems(qryMsgId);
    return pItems ? log_[pItems->reports.at(index)].substr(kFramedRptRecordOffset, itemSize) : std::string();
}

const std::vector<size_t> &SimOrderBook::itemsOfClSeqNo(uint8_t qryMsgId, int32_t clSeqNo) const {
    const std::map<int32_t, std::vector<size_t>> *pIndex = nullptr;
    if (qryMsgId == PEV_MSGTYPE_QRY_ORD) {
        pIndex = &ordersOfClSeqNo_;
    } else if (const LogItems *pItems = logItems(qryMsgId)) {
        pIndex = &pItems->ofClSeqNo;
    }
    if (!pIndex) {
        return kNoItems;
    }
    const auto found = pIndex->find(clSeqNo);
    return found == pIndex->end() ? kNoItems : found->second;
}

std::vector<PevOrdCnfm> simOrdersOfLog(const std::vector<std::string> &reportLog) {
    SimOrderBook book;
    for (const std::string &report : reportLog) {
        book.add(report);
    }
    return std::vector<PevOrdCnfm>(book.orders().begin(), book.orders().end());
}

}  // namespace pev_test
