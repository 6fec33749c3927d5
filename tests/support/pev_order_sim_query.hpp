// The query side of the order-server simulator: it answers the queries of logged-on query
// channels from data sets the tests load per user, and orders, trades and fund transfers from the
// simulator's own order book (pev_order_sim_book.hpp), so that what a client ordered is what it
// queries, a page costing the same however long the book is. Paged queries come in pages of a
// settable size (the kit's 30 items, 50 for commission rates, by default) whose lastPosition is
// the index of the next item; a filter's clSeqNo, cashAcctId, invAcctId and
// securityId narrow the items, so the single-item queries find theirs. Upgrade passwords of sources
// marked 16 are DES-enciphered under the connection's session key, as a server does.
//
// Faults per query id make it answer with traffic control or another rejection, another msgId, a
// body larger than the kit's page buffer, an item count larger than the body holds, a body that
// does not decompress, half a reply and a closed connection, or nothing at all.
#ifndef PEV_TESTS_SUPPORT_PEV_ORDER_SIM_QUERY_HPP
#define PEV_TESTS_SUPPORT_PEV_ORDER_SIM_QUERY_HPP

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pev_api/pev_api_ord_records.h"
#include "support/pev_order_sim_book.hpp"

namespace pev_test {

struct SimQueryFault {
    enum class Kind : uint8_t {
        kNone,
        kTrafficControl,    // rejected with 1026 (status 10, detail 26)
        kReject,            // rejected with the status and detail status below
        kOtherMsgId,        // the reply carries msgId + 1
        kOversizedBody,     // a plain body one byte larger than the kit's page buffer
        kOverClaimedCount,  // itemCount one more than the body holds
        kBadCompressedBody, // flagged LZ4 over bytes that do not decompress
        kCloseMidReply,     // half of the reply, then the connection closes
        kSilent,            // no reply; the connection stays open
    };
    Kind kind = Kind::kNone;
    int skip = 0;           // requests of the query answered normally before the fault applies
    int count = 1;          // requests the fault then applies to; 0: every one
    bool withBody = false;  // a rejection carries a reply head whose lastPosition is wrong
    uint8_t status = 0;
    uint8_t detailStatus = 0;
};

// A query as the simulator received it.
struct SimQueryRequest {
    uint8_t msgId = 0;
    std::string body;
};

// What the simulator knows of the connection a query came on.
struct SimQueryContext {
    std::string username;
    uint64_t sessionId = 0;
    int16_t clientId = 0;
    const SimOrderBook *pBook = nullptr;    // the user's reports; NULL: none
};

// The bytes to send and what to do with the connection.
struct SimQueryReply {
    enum class Action : uint8_t { kSend, kSendHalfAndClose, kNothing, kClose };
    Action action = Action::kSend;
    std::string bytes;
};

class OrderSimQuery {
public:
    // Items of a paged query (each record's bytes) for the user, delivered after the items the
    // order log gives for orders (0x31), trades (0x32) and fund transfers (0x39).
    void setItems(const std::string &username, uint8_t msgId, std::vector<std::string> items);
    template <typename T>
    void setItems(const std::string &username, uint8_t msgId, const std::vector<T> &items) {
        std::vector<std::string> raw;
        for (const T &item : items) {
            raw.emplace_back(reinterpret_cast<const char *>(&item), sizeof(T));
        }
        setItems(username, msgId, std::move(raw));
    }
    // The record of a whole-record query for the user (0x30, 0x40, 0x42, 0x48, 0x73); without one
    // the query is answered "no data" (1006), the trading day with today's date. Upgrade passwords
    // are given plain.
    void setRecord(const std::string &username, uint8_t msgId, std::string record);
    template <typename T>
    void setRecord(const std::string &username, uint8_t msgId, const T &record) {
        setRecord(username, msgId, std::string(reinterpret_cast<const char *>(&record), sizeof(T)));
    }
    void setPageSize(uint8_t msgId, int pageSize);
    // Replies to the query LZ4-compressed.
    void setCompressed(uint8_t msgId, bool isCompressed);
    void setFault(uint8_t msgId, SimQueryFault fault);
    // The key constant of the upgrade passwords; unset: the kit's in effect.
    void setApplUpgradeKeyConstant(std::optional<uint64_t> keyConstant);

    // Every query received, in order of arrival.
    std::vector<SimQueryRequest> requests() const;

    // For the simulator: true for the msgId of a query; the answer to one.
    static bool isQuery(uint8_t msgId);
    SimQueryReply answer(const SimQueryContext &context, uint8_t msgId, const std::string &body);

private:
    struct Row;
    static const Row kRows[];

    std::string pageBody(const Row &row, const SimQueryContext &context, const std::string &body, int *pOutCount);
    std::string recordBody(const Row &row, const SimQueryContext &context, uint8_t *pOutDetail);
    SimQueryFault takeFault(uint8_t msgId);

    mutable std::mutex mutex_;
    std::map<std::string, std::map<uint8_t, std::vector<std::string>>> items_;
    std::map<std::string, std::map<uint8_t, std::string>> records_;
    std::map<uint8_t, int> pageSizes_;
    std::map<uint8_t, bool> compressed_;
    std::map<uint8_t, SimQueryFault> faults_;
    std::optional<uint64_t> applUpgradeKeyConstant_;
    std::vector<SimQueryRequest> requests_;
};

}  // namespace pev_test

#endif  // PEV_TESTS_SUPPORT_PEV_ORDER_SIM_QUERY_HPP
