/*
 * Checks that the order-side record headers mean the same in C and C++, and that the error-number
 * macro and the order-type map give the expected values. The layout test walks an array built by
 * the C compiler alongside one built here, pairing entries by index, so both lists must keep the
 * same order. The map test compares the whole table, cell by cell, with a hand-written list of
 * allowed pairs, and a last test probes the lookup function with values outside that list. The
 * tests share no mutable state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pev_api/pev_api_fund_records.h"
#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_ord_records.h"
#include "pev_api/pev_api_session_data.h"
#include "pev_api/pev_api_session_records.h"
#include "pev_api/pev_errors.h"
#include "pev_api/pev_ord_type_map.hpp"

extern "C" {
// Declared with no bound, so only the separate count tells how far it may be read.
extern const int64_t pevRecordsCLayout[];
extern const int32_t pevRecordsCLayoutCount;
const char *pevRecordsCErrorText(int32_t index);
}

namespace {

// The same list as the C side, so a header whose layout differs between C and C++ (an enum of
// another width, a field under a language guard) shows up here.
const std::vector<int64_t> kCxxLayout = {
    sizeof(PevOrdReq), sizeof(PevOrdCancelReq), sizeof(PevBatchOrdersHead),
    sizeof(PevOrdCnfm), sizeof(PevTrdCnfm), sizeof(PevFundTrsfReq),
    sizeof(PevChangePasswordReq), sizeof(PevChangePasswordRsp),
    sizeof(PevTestRequestReq), sizeof(PevTestRequestRsp), sizeof(PevRptSyncReq),
    sizeof(PevApiAssignedClient), sizeof(PevApiSessionData), sizeof(SErrMsg),
    offsetof(PevOrdCnfm, exchOrdId), offsetof(PevTrdCnfm, __downstreamEndTime),
    offsetof(PevApiSessionData, assignedClient), sizeof(PevMsgType),
    PEV_ERROR_NUMBER(10, 14), PEV_ERROR_NUMBER(255, 255),
};

TEST(PevRecords, CAndCxxAgreeOnLayouts) {
    // Has to be fatal: the loop below is bounded by the C++ list and would read past a shorter C
    // array.
    ASSERT_EQ(pevRecordsCLayoutCount, static_cast<int32_t>(kCxxLayout.size()));
    for (size_t i = 0; i < kCxxLayout.size(); ++i) {
        EXPECT_EQ(pevRecordsCLayout[i], kCxxLayout[i]) << "item " << i;
    }
    // Reads the error table through C code, so a table whose element layout differed between the
    // languages would show here as a wrong text.
    EXPECT_STREQ(pevRecordsCErrorText(13), "客户端密码不正确");
}

// The number is status * 100 + detail: 10 and 9 give 1009.
TEST(PevRecords, ErrorNumberOfStatusAndDetail) {
    EXPECT_EQ(PEV_ERROR_NUMBER(10, 9), 1009);
    EXPECT_EQ(PEV_ERROR_NUMBER(10, 14), 1014);
    // Status and detail are unsigned bytes however the caller holds them.
    const int8_t status = -1, detail = -1;
    // As unsigned bytes both -1 values are 255, so 255 * 100 + 255 = 25755; sign extension would
    // give -101 instead.
    EXPECT_EQ(PEV_ERROR_NUMBER(status, detail), 25755);
}

struct OrdTypeCase { uint8_t mktId; uint8_t ordType; uint8_t entry; };
// Each row is market, order type and the exact value the map must hold there; a pair not listed
// must hold 0.
const OrdTypeCase kOrdTypeCases[] = {
    {1, 0, 1}, {1, 10, 2}, {1, 11, 2}, {1, 12, 2}, {1, 20, 2},
    {2, 0, 1}, {2, 11, 2}, {2, 12, 2}, {2, 20, 2}, {2, 21, 2}, {2, 30, 2},
    {3, 0, 1}, {3, 1, 1}, {3, 13, 2}, {3, 21, 2}, {3, 30, 2},
};

// Each cell is checked twice, by its stored value and by the lookup's yes or no, since the map
// distinguishes entries 1 and 2 while the lookup only tells zero from non-zero.
TEST(PevRecords, OrderTypeMapHoldsExactlyTheAllowedPairs) {
    int nonZero = 0;
    for (int m = 0; m < pev::kOrdTypeMapMarkets; ++m) {
        for (int t = 0; t < pev::kOrdTypeMapOrdTypes; ++t) {
            uint8_t expected = 0;
            for (const auto &c : kOrdTypeCases) {
                if (c.mktId == m && c.ordType == t) expected = c.entry;
            }
            EXPECT_EQ(pev::__PEVAPI_ORD_TYPE_MAP[m][t], expected) << m << "/" << t;
            EXPECT_EQ(pev::ordTypeIsAllowed(static_cast<uint8_t>(m), static_cast<uint8_t>(t)),
                      expected != 0) << m << "/" << t;
            nonZero += pev::__PEVAPI_ORD_TYPE_MAP[m][t] != 0;
        }
    }
    // The loops visit only cells inside the table, so a listed pair that lies outside it or is
    // listed twice would go unnoticed without this count.
    EXPECT_EQ(nonZero, static_cast<int>(std::size(kOrdTypeCases)));
}

TEST(PevRecords, OrderTypeOutsideTheTableIsRefused) {
    // Order type 1 is allowed on market 3 only; values past the table's bounds allow nothing.
    EXPECT_FALSE(pev::ordTypeIsAllowed(1, 1));
    EXPECT_FALSE(pev::ordTypeIsAllowed(2, 1));
    EXPECT_TRUE(pev::ordTypeIsAllowed(3, 1));
    // Order type 0 is allowed on markets 1 to 3, so it is the market alone that gets this pair
    // refused.
    EXPECT_FALSE(pev::ordTypeIsAllowed(8, 0));
    EXPECT_FALSE(pev::ordTypeIsAllowed(255, 0));
    // Market 1 is valid here, so the refusal comes from the order type.
    EXPECT_FALSE(pev::ordTypeIsAllowed(1, 32));
    EXPECT_FALSE(pev::ordTypeIsAllowed(3, 255));
}

}  // namespace
