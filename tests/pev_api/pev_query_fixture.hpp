// A query channel logged on to the order-server simulator, and a callback that keeps every item a
// query hands out with its cursor.
#ifndef PEV_TESTS_PEV_API_PEV_QUERY_FIXTURE_HPP
#define PEV_TESTS_PEV_API_PEV_QUERY_FIXTURE_HPP

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "net/general_client_env/general_client_env.h"
#include "pev_api/pev_api_logon.h"
#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_query.h"
#include "pev_api/pev_api_settings.h"
#include "support/pev_order_sim.hpp"

namespace pev_query_test {

inline constexpr char kUser[] = "customer1";
inline constexpr char kPassword[] = "pass123";

// What a paged query handed to its callback.
struct Delivered {
    struct Item {
        std::string bytes;          // the item, as many bytes as the test asked to keep
        PevQryCursor cursor;
        SMsgHead head;
        std::chrono::steady_clock::time_point at;
    };
    size_t itemSize = 0;
    int stopAtSeqNo = 0;            // the callback returns -1 on this item
    std::vector<Item> items;

    static int32_t onItem(SSessionInfo *, SMsgHead *pHead, void *pItem, PevQryCursor *pCursor, void *pParams) {
        auto *pSelf = static_cast<Delivered *>(pParams);
        pSelf->items.push_back({std::string(static_cast<const char *>(pItem), pSelf->itemSize), *pCursor, *pHead,
                std::chrono::steady_clock::now()});
        return pCursor->seqNo == pSelf->stopAtSeqNo ? -1 : 0;
    }
};

// n order items whose clSeqNo runs from 1, as loaded data.
inline std::vector<PevOrdCnfm> orderItems(int n) {
    std::vector<PevOrdCnfm> items(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        memset(&items[static_cast<size_t>(i)], 0, sizeof(PevOrdCnfm));
        items[static_cast<size_t>(i)].clSeqNo = i + 1;
        items[static_cast<size_t>(i)].clOrdId = 500000 + i;
    }
    return items;
}

inline int32_t clSeqNoOf(const std::string &orderBytes) {
    int32_t clSeqNo = 0;
    memcpy(&clSeqNo, orderBytes.data(), sizeof(clSeqNo));
    return clSeqNo;
}

class QueryTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(PevApi_SetCustomizedIpAndMac("10.20.30.40", "02:11:22:33:44:55"), 1);
        ASSERT_EQ(PevApi_Logon(&qry_, PEV_CHANNEL_TYPE_QUERY, sim_.uri().c_str(), kUser, kPassword, 2, 30, nullptr),
                1);
    }
    void TearDown() override { SGeneralClient_Destory(&qry_); }

    // The paging heads of the queries of one msgId the simulator received.
    std::vector<PevQryReqHead> reqHeads(uint8_t msgId) {
        std::vector<PevQryReqHead> heads;
        for (const auto &req : sim_.query().requests()) {
            if (req.msgId == msgId && req.body.size() >= sizeof(PevQryReqHead)) {
                PevQryReqHead head;
                memcpy(&head, req.body.data(), sizeof(head));
                heads.push_back(head);
            }
        }
        return heads;
    }

    pev_test::OrderSim sim_;
    SSessionInfo qry_ = {};
};

}  // namespace pev_query_test

#endif  // PEV_TESTS_PEV_API_PEV_QUERY_FIXTURE_HPP
