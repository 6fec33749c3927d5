// One user's report log on the order-server simulator, with the orders, trades and fund transfers
// it tells of kept up to date as reports are added and indexed by the keys that cancels and
// queries look up. A cancel and a query page then cost the same with a hundred orders or a
// hundred thousand, as on a real server, instead of a walk over the whole log.
//
// Orders are kept in their last state, in the order they were first reported: an order report
// replaces the order's record, a trade brings its traded quantity, amount and status, and a
// cancel's confirmation (bsType 30) the status and cancelled quantity of the order it names.
// Cancel requests are orders of their own.
#ifndef PEV_TESTS_SUPPORT_PEV_ORDER_SIM_BOOK_HPP
#define PEV_TESTS_SUPPORT_PEV_ORDER_SIM_BOOK_HPP

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pev_api/pev_api_ord_records.h"

namespace pev_test {

// Order states as the simulator reports them; an order ends filled or cancelled.
constexpr uint8_t kSimOrdStatusPending = 0;
constexpr uint8_t kSimOrdStatusDeclared = 1;
constexpr uint8_t kSimOrdStatusPartiallyFilled = 2;
constexpr uint8_t kSimOrdStatusFilled = 4;
constexpr uint8_t kSimOrdStatusPartiallyCanceled = 5;  // traded in part, the rest cancelled
constexpr uint8_t kSimOrdStatusCanceled = 6;
// The buy/sell type of a cancel request in the order system's records.
constexpr uint8_t kSimBsTypeCancel = 30;

class SimOrderBook {
public:
    // Appends a framed report (head, report head, record) and brings the items it tells of up to date.
    void add(std::string framedReport);

    const std::deque<std::string> &log() const { return log_; }
    const std::deque<PevOrdCnfm> &orders() const { return orders_; }

    // The order a cancel names (never a cancel request itself): by clOrdId when that is above 0,
    // else by clSeqNo within the client environment, the latest of that number; NULL when unknown.
    const PevOrdCnfm *findOrder(int64_t clOrdId, int32_t clSeqNo, int8_t clEnvId) const;

    // The items of the order (0x31), trade (0x32) and fund-transfer (0x39) queries that the log
    // gives, each as the query's item bytes; other queries have none.
    size_t itemCount(uint8_t qryMsgId) const;
    std::string item(uint8_t qryMsgId, size_t index) const;
    // The positions among those items whose clSeqNo is the one given, in order.
    const std::vector<size_t> &itemsOfClSeqNo(uint8_t qryMsgId, int32_t clSeqNo) const;

private:
    // Items kept as positions of their reports in the log, with the positions of each clSeqNo.
    struct LogItems {
        std::vector<size_t> reports;
        std::map<int32_t, std::vector<size_t>> ofClSeqNo;
    };
    PevOrdCnfm *knownOrder(int64_t clOrdId);
    void addOrder(const PevOrdCnfm &cnfm, bool isOrderReport);
    const LogItems *logItems(uint8_t qryMsgId) const;

    // Deques: a long run grows them by millions without copying what they hold.
    std::deque<std::string> log_;
    std::deque<PevOrdCnfm> orders_;
    std::unordered_map<int64_t, size_t> orderOfClOrdId_;
    std::map<std::pair<int8_t, int32_t>, size_t> orderOfClSeqNo_;  // requests other than cancels
    std::map<int32_t, std::vector<size_t>> ordersOfClSeqNo_;
    LogItems trades_;
    LogItems transfers_;
};

// Every order of a user's report log (framed reports) in its last state, as a book keeps them.
std::vector<PevOrdCnfm> simOrdersOfLog(const std::vector<std::string> &reportLog);

}  // namespace pev_test

#endif  // PEV_TESTS_SUPPORT_PEV_ORDER_SIM_BOOK_HPP
