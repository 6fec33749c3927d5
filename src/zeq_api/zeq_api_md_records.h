/*
 * Lays out, byte for byte, the structs in which market data arrives: snapshots, tick trades and
 * orders, market and security status, and static security data. A snapshot is a 72-byte head
 * followed by a union of bodies; the message number selects the body, and for level-1 data
 * mdStreamType then decides between the stock and the index form. Level-2 incrementals carry
 * changes only, so a receiver has to keep the previous state of each security to apply them. The
 * tick, status and static records stand alone, with their own leading fields in place of the
 * snapshot head. Compile-time checks hold the sizes and offsets to the wire layout, and padding is
 * spelled out as filler or reserve fields, so adding, moving or widening a field changes the
 * protocol.
 */
#ifndef PEV_ZEQ_API_ZEQ_API_MD_RECORDS_H
#define PEV_ZEQ_API_ZEQ_API_MD_RECORDS_H

#include <stddef.h>
#include <stdint.h>
#include "util/export.h"
#include "zeq_api/zeq_api_session_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The records in which the servers deliver market data. The kit passes their values through:
 * prices, index values, amounts and quantities are integers as the server sends them; dates are
 * YYYYMMDD, times of day HHMMSSsss; fields named with two underscores are the servers' own
 * bookkeeping.
 */

#define ZEQ_SECURITY_ID_SIZE            9       /* code text of up to 8 characters */
/* Also the size of TradingSessionID and FinancialStatus, so a change here moves fields in the two
   status records as well. */
#define ZEQ_TRADING_PHASE_CODE_SIZE     9
/* Per side. Five entries of 16 bytes make 80 bytes for the bids and 80 for the offers of a level-1
   stock body. */
#define ZEQ_PRICE_LEVEL_COUNT           5
#define ZEQ_SECURITY_SWITCH_COUNT       40
/* Room for the largest body, the best-orders incremental: 24 bytes of fixed fields, 152 one-byte
   entries and 152 four-byte quantities give 24 + 152 + 608 = 784. */
#define ZEQ_SNAPSHOT_BODY_SIZE          784
/* bodyLength of the level-1 bodies. */
#define ZEQ_STOCK_SNAPSHOT_BODY_SIZE    248
/* Much shorter than the stock form, because an index body has no price levels. */
#define ZEQ_INDEX_SNAPSHOT_BODY_SIZE    104
/* A level-1 body is the index form when mdStreamType & 0xFB equals this (stream types 11, 15). */
#define ZEQ_INDEX_STREAM_TYPE_MASK      0xFB
/* The mask clears the bit of value 4, so 15 (0x0F) becomes 0x0B and 11 (0x0B) stays as it is. A
   neighbour such as 14 (0x0E) becomes 0x0A and does not match. */
#define ZEQ_INDEX_STREAM_TYPE           0x0B

/* The head of every snapshot message and of every ZeqL1Snapshot. */
typedef struct ZeqMktDataSnapshotHead {
    uint8_t         exchId;             /* ZeqExchId */
    uint8_t         mdProductType;      /* ZeqMdProductType */
    int8_t          __isRepeated;
    uint8_t         __origMdSource;
    int32_t         tradeDate;
    int32_t         updateTime;
    /* Being a number, it loses the leading zeros of the code: the text 000123 would give 123. The
       level-1 and full level-2 security bodies carry the text in SecurityID. */
    int32_t         instrId;            /* numeric value of the security's code */
    /* Tells the stock form from the index form by length. It is not the size of the union, which
       is 784 bytes whatever the body. */
    int16_t         bodyLength;         /* 248 stock or option body, 104 index body */
    uint8_t         mdStreamType;       /* 11 and 15 are index streams */
    /* A single byte of the servers' own bookkeeping, not the exchange channel that the tick
       records carry in ChannelNo. */
    uint8_t         __channelNo;
    uint32_t        __dataVersion;
    uint32_t        __origTickSeq;
    uint32_t        __directSourceId;
    ZeqTimespec32   __origNetTime;
    ZeqTimespec32   __recvTime;
    ZeqTimespec32   __collectedTime;
    ZeqTimespec32   __processedTime;
    ZeqTimespec32   __pushingTime;
} ZeqMktDataSnapshotHead;
/* 32 bytes of plain fields and five 8-byte timestamps make 72. The bodies start right after, at a
   multiple of 8, which their 64-bit fields need. */
PEV_STATIC_ASSERT(sizeof(ZeqMktDataSnapshotHead) == 72, "wire layout");
PEV_ASSERT_OFFSET(ZeqMktDataSnapshotHead, tradeDate, 4);
PEV_ASSERT_OFFSET(ZeqMktDataSnapshotHead, updateTime, 8);
PEV_ASSERT_OFFSET(ZeqMktDataSnapshotHead, instrId, 12);
PEV_ASSERT_OFFSET(ZeqMktDataSnapshotHead, bodyLength, 16);
PEV_ASSERT_OFFSET(ZeqMktDataSnapshotHead, mdStreamType, 18);
PEV_ASSERT_OFFSET(ZeqMktDataSnapshotHead, __channelNo, 19);
PEV_ASSERT_OFFSET(ZeqMktDataSnapshotHead, __dataVersion, 20);
PEV_ASSERT_OFFSET(ZeqMktDataSnapshotHead, __origTickSeq, 24);
PEV_ASSERT_OFFSET(ZeqMktDataSnapshotHead, __directSourceId, 28);
PEV_ASSERT_OFFSET(ZeqMktDataSnapshotHead, __origNetTime, 32);
PEV_ASSERT_OFFSET(ZeqMktDataSnapshotHead, __recvTime, 40);
PEV_ASSERT_OFFSET(ZeqMktDataSnapshotHead, __collectedTime, 48);
PEV_ASSERT_OFFSET(ZeqMktDataSnapshotHead, __processedTime, 56);
PEV_ASSERT_OFFSET(ZeqMktDataSnapshotHead, __pushingTime, 64);

/* One price level. */
typedef struct ZeqPriceLevelEntry {
    /* Two 4-byte fields ahead of the 8-byte quantity leave no gap, so arrays of entries are packed
       at 16 bytes each. The level-1 and level-2 bodies share this type, and a change to it would
       shift all of them. */
    int32_t         Price;
    int32_t         NumberOfOrders;
    uint64_t        OrderQty;
} ZeqPriceLevelEntry;
PEV_STATIC_ASSERT(sizeof(ZeqPriceLevelEntry) == 16, "wire layout");
PEV_ASSERT_OFFSET(ZeqPriceLevelEntry, NumberOfOrders, 4);
PEV_ASSERT_OFFSET(ZeqPriceLevelEntry, OrderQty, 8);

/* The level-1 body of a stock or option snapshot. The prices lie in memory in this order, not in
 * the order the codecs print them. */
typedef struct ZeqStockSnapshotBody {
    char            SecurityID[ZEQ_SECURITY_ID_SIZE];
    char            TradingPhaseCode[ZEQ_TRADING_PHASE_CODE_SIZE];
    /* The two 9-byte texts end at byte 18, and six more bytes bring NumTrades to 24, a multiple of
       8. Written out, the gap does not depend on the compiler's padding. */
    uint8_t         __filler[6];
    uint64_t        NumTrades;
    uint64_t        TotalVolumeTraded;
    int64_t         TotalValueTraded;
    /* From here eight 4-byte values run from byte 48 to 80. Code that copies or prints them by
       position must use this order, in which TradePx and ClosePx come after the high and the low. */
    int32_t         PrevClosePx;
    int32_t         OpenPx;
    int32_t         HighPx;
    int32_t         LowPx;
    int32_t         TradePx;
    int32_t         ClosePx;
    int32_t         IOPV;
    int32_t         NAV;
    uint64_t        TotalLongPosition;
    ZeqPriceLevelEntry BidLevels[ZEQ_PRICE_LEVEL_COUNT];
    ZeqPriceLevelEntry OfferLevels[ZEQ_PRICE_LEVEL_COUNT];
} ZeqStockSnapshotBody;
/* 88 bytes up to the levels, plus two sides of 80 bytes each, give 248. The array length comes
   from ZEQ_PRICE_LEVEL_COUNT, so changing that macro alone stops the build here. */
PEV_STATIC_ASSERT(sizeof(ZeqStockSnapshotBody) == ZEQ_STOCK_SNAPSHOT_BODY_SIZE, "wire layout");
PEV_ASSERT_OFFSET(ZeqStockSnapshotBody, TradingPhaseCode, 9);
PEV_ASSERT_OFFSET(ZeqStockSnapshotBody, __filler, 18);
PEV_ASSERT_OFFSET(ZeqStockSnapshotBody, NumTrades, 24);
PEV_ASSERT_OFFSET(ZeqStockSnapshotBody, TotalVolumeTraded, 32);
PEV_ASSERT_OFFSET(ZeqStockSnapshotBody, TotalValueTraded, 40);
PEV_ASSERT_OFFSET(ZeqStockSnapshotBody, PrevClosePx, 48);
PEV_ASSERT_OFFSET(ZeqStockSnapshotBody, OpenPx, 52);
PEV_ASSERT_OFFSET(ZeqStockSnapshotBody, HighPx, 56);
PEV_ASSERT_OFFSET(ZeqStockSnapshotBody, LowPx, 60);
PEV_ASSERT_OFFSET(ZeqStockSnapshotBody, TradePx, 64);
PEV_ASSERT_OFFSET(ZeqStockSnapshotBody, ClosePx, 68);
PEV_ASSERT_OFFSET(ZeqStockSnapshotBody, IOPV, 72);
PEV_ASSERT_OFFSET(ZeqStockSnapshotBody, NAV, 76);
PEV_ASSERT_OFFSET(ZeqStockSnapshotBody, TotalLongPosition, 80);
PEV_ASSERT_OFFSET(ZeqStockSnapshotBody, BidLevels, 88);
PEV_ASSERT_OFFSET(ZeqStockSnapshotBody, OfferLevels, 168);

/* The level-1 body of an index snapshot. */
typedef struct ZeqIndexSnapshotBody {
    char            SecurityID[ZEQ_SECURITY_ID_SIZE];
    char            TradingPhaseCode[ZEQ_TRADING_PHASE_CODE_SIZE];
    uint8_t         __filler1[6];
    uint64_t        NumTrades;          /* where the stock body has it; the index forms do not print it */
    uint64_t        TotalVolumeTraded;
    int64_t         TotalValueTraded;
    /* Up to here the layout equals the stock body, but index values are 8 bytes wide where stock
       prices take 4. Read through the wrong union member, PrevCloseIdx at 48 would cover both
       PrevClosePx and OpenPx, so the stream type must be tested first. */
    int64_t         PrevCloseIdx;
    int64_t         OpenIdx;
    int64_t         HighIdx;
    int64_t         LowIdx;
    int64_t         LastIdx;
    int64_t         CloseIdx;
    int32_t         StockNum;
    /* StockNum ends at byte 100. These four bytes round the record up to 104, a multiple of 8, and
       make the tail padding visible. */
    uint8_t         __filler2[4];
} ZeqIndexSnapshotBody;
/* 24 bytes of texts and filler, nine 8-byte values and the last 8 bytes give 24 + 72 + 8 = 104. */
PEV_STATIC_ASSERT(sizeof(ZeqIndexSnapshotBody) == ZEQ_INDEX_SNAPSHOT_BODY_SIZE, "wire layout");
PEV_ASSERT_OFFSET(ZeqIndexSnapshotBody, NumTrades, 24);
PEV_ASSERT_OFFSET(ZeqIndexSnapshotBody, TotalValueTraded, 40);
PEV_ASSERT_OFFSET(ZeqIndexSnapshotBody, PrevCloseIdx, 48);
PEV_ASSERT_OFFSET(ZeqIndexSnapshotBody, OpenIdx, 56);
PEV_ASSERT_OFFSET(ZeqIndexSnapshotBody, HighIdx, 64);
PEV_ASSERT_OFFSET(ZeqIndexSnapshotBody, LowIdx, 72);
PEV_ASSERT_OFFSET(ZeqIndexSnapshotBody, LastIdx, 80);
PEV_ASSERT_OFFSET(ZeqIndexSnapshotBody, CloseIdx, 88);
PEV_ASSERT_OFFSET(ZeqIndexSnapshotBody, StockNum, 96);
PEV_ASSERT_OFFSET(ZeqIndexSnapshotBody, __filler2, 100);

#define ZEQ_L2_PRICE_LEVEL_COUNT        10
#define ZEQ_L2_BEST_ORDERS_COUNT        50
/* Shared by both sides of one message, not a limit for each side. */
#define ZEQ_L2_INCREMENTAL_LEVEL_COUNT  40
/* Chosen together with the 24 fixed bytes to fill the 784-byte body exactly, so raising it would
   enlarge each ZeqMktDataSnapshot. */
#define ZEQ_L2_BEST_ORDERS_INCR_COUNT   152

/* The level-2 ten-level snapshot body (message 20). The first 88 bytes lie as in the level-1
 * stock body. */
typedef struct ZeqL2StockSnapshotBody {
    char            SecurityID[ZEQ_SECURITY_ID_SIZE];
    char            TradingPhaseCode[ZEQ_TRADING_PHASE_CODE_SIZE];
    uint8_t         __filler[6];
    uint64_t        NumTrades;
    uint64_t        TotalVolumeTraded;
    int64_t         TotalValueTraded;
    int32_t         PrevClosePx;
    int32_t         OpenPx;
    int32_t         HighPx;
    int32_t         LowPx;
    int32_t         TradePx;
    int32_t         ClosePx;
    int32_t         IOPV;
    int32_t         NAV;
    uint64_t        TotalLongPosition;
    /* The level-2 form departs from the level-1 stock body here, at byte 88, where that one starts
       its bid levels. Code shared by the two may read only what lies before this field. */
    int64_t         TotalBidQty;
    int64_t         TotalOfferQty;
    int32_t         WeightedAvgBidPx;
    int32_t         WeightedAvgOfferPx;
    int32_t         BidPriceLevel;      /* bid price levels of the book, not of this record */
    /* The same for the offer side. It describes the depth of the book and may exceed ten, so it
       must not serve as a loop bound over OfferLevels. */
    int32_t         OfferPriceLevel;
    ZeqPriceLevelEntry BidLevels[ZEQ_L2_PRICE_LEVEL_COUNT];     /* best bid first */
    ZeqPriceLevelEntry OfferLevels[ZEQ_L2_PRICE_LEVEL_COUNT];   /* best offer first */
} ZeqL2StockSnapshotBody;
/* The levels begin at byte 120, and two sides of ten 16-byte entries add 320, which gives 440. The
   rest of the 784-byte union is not part of this body. */
PEV_STATIC_ASSERT(sizeof(ZeqL2StockSnapshotBody) == 440, "wire layout");
PEV_ASSERT_OFFSET(ZeqL2StockSnapshotBody, TradingPhaseCode, 9);
PEV_ASSERT_OFFSET(ZeqL2StockSnapshotBody, __filler, 18);
PEV_ASSERT_OFFSET(ZeqL2StockSnapshotBody, NumTrades, 24);
PEV_ASSERT_OFFSET(ZeqL2StockSnapshotBody, TotalVolumeTraded, 32);
PEV_ASSERT_OFFSET(ZeqL2StockSnapshotBody, TotalValueTraded, 40);
PEV_ASSERT_OFFSET(ZeqL2StockSnapshotBody, PrevClosePx, 48);
PEV_ASSERT_OFFSET(ZeqL2StockSnapshotBody, OpenPx, 52);
PEV_ASSERT_OFFSET(ZeqL2StockSnapshotBody, HighPx, 56);
PEV_ASSERT_OFFSET(ZeqL2StockSnapshotBody, LowPx, 60);
PEV_ASSERT_OFFSET(ZeqL2StockSnapshotBody, TradePx, 64);
PEV_ASSERT_OFFSET(ZeqL2StockSnapshotBody, ClosePx, 68);
PEV_ASSERT_OFFSET(ZeqL2StockSnapshotBody, IOPV, 72);
PEV_ASSERT_OFFSET(ZeqL2StockSnapshotBody, NAV, 76);
PEV_ASSERT_OFFSET(ZeqL2StockSnapshotBody, TotalLongPosition, 80);
PEV_ASSERT_OFFSET(ZeqL2StockSnapshotBody, TotalBidQty, 88);
PEV_ASSERT_OFFSET(ZeqL2StockSnapshotBody, TotalOfferQty, 96);
PEV_ASSERT_OFFSET(ZeqL2StockSnapshotBody, WeightedAvgBidPx, 104);
PEV_ASSERT_OFFSET(ZeqL2StockSnapshotBody, WeightedAvgOfferPx, 108);
PEV_ASSERT_OFFSET(ZeqL2StockSnapshotBody, BidPriceLevel, 112);
PEV_ASSERT_OFFSET(ZeqL2StockSnapshotBody, OfferPriceLevel, 116);
PEV_ASSERT_OFFSET(ZeqL2StockSnapshotBody, BidLevels, 120);
PEV_ASSERT_OFFSET(ZeqL2StockSnapshotBody, OfferLevels, 280);

/* The level-2 best-orders body (message 21): the order quantities queued at the best prices. */
typedef struct ZeqL2BestOrdersSnapshotBody {
    char            SecurityID[ZEQ_SECURITY_ID_SIZE];
    uint8_t         __filler[5];
    /* The byte could hold up to 255, so a loop over BestBidOrders also needs the array's 50 as its
       upper bound. Entries from this count on carry no meaning. */
    uint8_t         NoBidOrders;        /* valid entries of BestBidOrders, at most 50 */
    uint8_t         NoOfferOrders;      /* valid entries of BestOfferOrders, at most 50 */
    uint64_t        TotalVolumeTraded;
    /* The one price to which the quantities in BestBidOrders belong; the array holds single
       orders, not price levels. */
    int32_t         BestBidPrice;
    int32_t         BestOfferPrice;
    int32_t         BestBidOrders[ZEQ_L2_BEST_ORDERS_COUNT];
    int32_t         BestOfferOrders[ZEQ_L2_BEST_ORDERS_COUNT];
} ZeqL2BestOrdersSnapshotBody;
/* 32 bytes of fixed fields and two arrays of 50 four-byte quantities give 32 + 200 + 200 = 432. */
PEV_STATIC_ASSERT(sizeof(ZeqL2BestOrdersSnapshotBody) == 432, "wire layout");
PEV_ASSERT_OFFSET(ZeqL2BestOrdersSnapshotBody, __filler, 9);
PEV_ASSERT_OFFSET(ZeqL2BestOrdersSnapshotBody, NoBidOrders, 14);
PEV_ASSERT_OFFSET(ZeqL2BestOrdersSnapshotBody, NoOfferOrders, 15);
PEV_ASSERT_OFFSET(ZeqL2BestOrdersSnapshotBody, TotalVolumeTraded, 16);
PEV_ASSERT_OFFSET(ZeqL2BestOrdersSnapshotBody, BestBidPrice, 24);
PEV_ASSERT_OFFSET(ZeqL2BestOrdersSnapshotBody, BestOfferPrice, 28);
PEV_ASSERT_OFFSET(ZeqL2BestOrdersSnapshotBody, BestBidOrders, 32);
PEV_ASSERT_OFFSET(ZeqL2BestOrdersSnapshotBody, BestOfferOrders, 232);

/* The changes of a level-2 snapshot since the previous one of the same security (message 24); the
 * security is the head's instrId. The first NoBidLevel entries of PriceLevelOperator and
 * PriceLevels are the bid side, the next NoOfferLevel the offer side, 40 at most in all. */
typedef struct ZeqL2StockSnapshotIncremental {
    /* Unlike the full body, this one has no SecurityID, PrevClosePx, NAV or TotalLongPosition. A
       receiver that needs them has to keep them from an earlier full snapshot of the same instrId. */
    uint64_t        NumTrades;
    uint64_t        TotalVolumeTraded;
    int64_t         TotalValueTraded;
    int32_t         OpenPx;
    int32_t         HighPx;
    int32_t         LowPx;
    int32_t         TradePx;
    int32_t         ClosePx;
    int32_t         IOPV;
    int64_t         TotalBidQty;
    int64_t         TotalOfferQty;
    int32_t         WeightedAvgBidPx;
    int32_t         WeightedAvgOfferPx;
    int32_t         BidPriceLevel;
    int32_t         OfferPriceLevel;
    int32_t         BestBidPrice;
    uint8_t         HasContainedBestBidLevel;
    /* Also the index at which the offer side starts. With NoBidLevel 3 and NoOfferLevel 2, entries
       0 to 2 are bids and entries 3 and 4 are offers. */
    uint8_t         NoBidLevel;
    uint8_t         __filler1[2];
    int32_t         BestOfferPrice;
    uint8_t         HasContainedBestOfferLevel;
    /* Counted from the end of the bid entries, not from index 0. Each count fits its byte well
       beyond 40, so it is the sum of both that has to be held against the array length. */
    uint8_t         NoOfferLevel;
    uint8_t         __filler2[2];
    /* Runs parallel to PriceLevels: element i here tells what to do with element i there. Both
       arrays must be walked with the same index. */
    uint8_t         PriceLevelOperator[ZEQ_L2_INCREMENTAL_LEVEL_COUNT];
    /* Starts at 136, a multiple of 8, because the 40 one-byte operators end exactly there. Another
       number of operators could call for filler in between. */
    ZeqPriceLevelEntry PriceLevels[ZEQ_L2_INCREMENTAL_LEVEL_COUNT];
} ZeqL2StockSnapshotIncremental;
/* 136 + 640 = 776, so this body leaves the last 8 bytes of the 784-byte union unused. Only the
   best-orders incremental reaches the end. */
PEV_STATIC_ASSERT(sizeof(ZeqL2StockSnapshotIncremental) == 136 + 40 * 16, "wire layout");
PEV_ASSERT_OFFSET(ZeqL2StockSnapshotIncremental, TotalVolumeTraded, 8);
PEV_ASSERT_OFFSET(ZeqL2StockSnapshotIncremental, TotalValueTraded, 16);
PEV_ASSERT_OFFSET(ZeqL2StockSnapshotIncremental, OpenPx, 24);
PEV_ASSERT_OFFSET(ZeqL2StockSnapshotIncremental, HighPx, 28);
PEV_ASSERT_OFFSET(ZeqL2StockSnapshotIncremental, LowPx, 32);
PEV_ASSERT_OFFSET(ZeqL2StockSnapshotIncremental, TradePx, 36);
PEV_ASSERT_OFFSET(ZeqL2StockSnapshotIncremental, ClosePx, 40);
PEV_ASSERT_OFFSET(ZeqL2StockSnapshotIncremental, IOPV, 44);
PEV_ASSERT_OFFSET(ZeqL2StockSnapshotIncremental, TotalBidQty, 48);
PEV_ASSERT_OFFSET(ZeqL2StockSnapshotIncremental, TotalOfferQty, 56);
PEV_ASSERT_OFFSET(ZeqL2StockSnapshotIncremental, WeightedAvgBidPx, 64);
PEV_ASSERT_OFFSET(ZeqL2StockSnapshotIncremental, WeightedAvgOfferPx, 68);
PEV_ASSERT_OFFSET(ZeqL2StockSnapshotIncremental, BidPriceLevel, 72);
PEV_ASSERT_OFFSET(ZeqL2StockSnapshotIncremental, OfferPriceLevel, 76);
PEV_ASSERT_OFFSET(ZeqL2StockSnapshotIncremental, BestBidPrice, 80);
PEV_ASSERT_OFFSET(ZeqL2StockSnapshotIncremental, HasContainedBestBidLevel, 84);
PEV_ASSERT_OFFSET(ZeqL2StockSnapshotIncremental, NoBidLevel, 85);
PEV_ASSERT_OFFSET(ZeqL2StockSnapshotIncremental, __filler1, 86);
PEV_ASSERT_OFFSET(ZeqL2StockSnapshotIncremental, BestOfferPrice, 88);
PEV_ASSERT_OFFSET(ZeqL2StockSnapshotIncremental, HasContainedBestOfferLevel, 92);
PEV_ASSERT_OFFSET(ZeqL2StockSnapshotIncremental, NoOfferLevel, 93);
PEV_ASSERT_OFFSET(ZeqL2StockSnapshotIncremental, __filler2, 94);
PEV_ASSERT_OFFSET(ZeqL2StockSnapshotIncremental, PriceLevelOperator, 96);
PEV_ASSERT_OFFSET(ZeqL2StockSnapshotIncremental, PriceLevels, 136);

/* The changes of the best-orders queues (message 25). The first NoBidOrders entries of both arrays
 * are the bid side, the next NoOfferOrders the offer side, 152 at most in all. */
typedef struct ZeqL2BestOrdersSnapshotIncremental {
    uint64_t        TotalVolumeTraded;
    /* Names the bid queue after the change. The full body in message 21 has the same field at
       another offset, so the two best-orders forms cannot be read through one another. */
    int32_t         BestBidPrice;
    uint8_t         HasContainedBestBidLevel;
    uint8_t         ContinualDeletedBidOrders;
    /* Splits both arrays: with NoBidOrders 4 and NoOfferOrders 3, indexes 0 to 3 are bids and 4 to
       6 are offers. */
    uint8_t         NoBidOrders;
    uint8_t         __filler1;
    int32_t         BestOfferPrice;
    uint8_t         HasContainedBestOfferLevel;
    uint8_t         ContinualDeletedOfferOrders;
    /* Relative to the end of the bid entries. The two counts together may not pass 152, although
       each byte alone could hold 255. */
    uint8_t         NoOfferOrders;
    uint8_t         __filler2;
    /* Signed, whereas PriceLevelOperator in the level incremental is unsigned. Element i belongs
       to OrderQty[i]. */
    int8_t          OperatorEntryID[ZEQ_L2_BEST_ORDERS_INCR_COUNT];
    /* Begins at 24 + 152 = 176, which is a multiple of 4, so no filler is needed between the
       arrays. */
    int32_t         OrderQty[ZEQ_L2_BEST_ORDERS_INCR_COUNT];
} ZeqL2BestOrdersSnapshotIncremental;
/* Compared with the macro and not with a literal, which ties the union's size to this record:
   changing either the array count or the body size alone fails to compile. */
PEV_STATIC_ASSERT(sizeof(ZeqL2BestOrdersSnapshotIncremental) == ZEQ_SNAPSHOT_BODY_SIZE, "wire layout");
PEV_ASSERT_OFFSET(ZeqL2BestOrdersSnapshotIncremental, BestBidPrice, 8);
PEV_ASSERT_OFFSET(ZeqL2BestOrdersSnapshotIncremental, HasContainedBestBidLevel, 12);
PEV_ASSERT_OFFSET(ZeqL2BestOrdersSnapshotIncremental, ContinualDeletedBidOrders, 13);
PEV_ASSERT_OFFSET(ZeqL2BestOrdersSnapshotIncremental, NoBidOrders, 14);
PEV_ASSERT_OFFSET(ZeqL2BestOrdersSnapshotIncremental, __filler1, 15);
PEV_ASSERT_OFFSET(ZeqL2BestOrdersSnapshotIncremental, BestOfferPrice, 16);
PEV_ASSERT_OFFSET(ZeqL2BestOrdersSnapshotIncremental, HasContainedBestOfferLevel, 20);
PEV_ASSERT_OFFSET(ZeqL2BestOrdersSnapshotIncremental, ContinualDeletedOfferOrders, 21);
PEV_ASSERT_OFFSET(ZeqL2BestOrdersSnapshotIncremental, NoOfferOrders, 22);
PEV_ASSERT_OFFSET(ZeqL2BestOrdersSnapshotIncremental, __filler2, 23);
PEV_ASSERT_OFFSET(ZeqL2BestOrdersSnapshotIncremental, OperatorEntryID, 24);
PEV_ASSERT_OFFSET(ZeqL2BestOrdersSnapshotIncremental, OrderQty, 176);

/* The level-2 market overview (message 26). */
typedef struct ZeqL2MarketOverview {
    int32_t         OrigDate;           /* the exchange's date, YYYYMMDD */
    /* As an integer it loses a leading zero: 93015250 is 09:30:15.250. Dividing by 10000000 gives
       the hour 9, and the remainder 3015250 holds minutes, seconds and milliseconds. */
    int32_t         OrigTime;           /* the exchange's time, HHMMSSsss */
    int32_t         __exchSendingTime;
    int32_t         __zeqRecvTime;
} ZeqL2MarketOverview;
/* Four 4-byte fields, with no security among them. Just 16 of the 784 body bytes belong to this
   form. */
PEV_STATIC_ASSERT(sizeof(ZeqL2MarketOverview) == 16, "wire layout");
PEV_ASSERT_OFFSET(ZeqL2MarketOverview, OrigTime, 4);
PEV_ASSERT_OFFSET(ZeqL2MarketOverview, __exchSendingTime, 8);
PEV_ASSERT_OFFSET(ZeqL2MarketOverview, __zeqRecvTime, 12);

/* A tick-by-tick trade (message 22); a complete record without snapshot head. */
typedef struct ZeqL2Trade {
    uint8_t         exchId;             /* ZeqExchId */
    uint8_t         mdProductType;      /* ZeqMdProductType */
    int8_t          __isRepeated;
    uint8_t         __origMdSource;
    int32_t         tradeDate;
    int32_t         TransactTime;       /* time of the trade */
    int32_t         instrId;
    int32_t         ChannelNo;          /* the exchange's channel */
    /* Means something only together with ChannelNo, because two channels may use the same number.
       Gap checks therefore need a separate counter for each channel. */
    int32_t         ApplSeqNum;         /* sequence number within ChannelNo */
    char            SecurityID[ZEQ_SECURITY_ID_SIZE];
    char            ExecType;
    char            TradeBSFlag;
    /* Not the same as ChannelNo above, which is the exchange's and four bytes wide. Sequence
       checks must use that one. */
    uint8_t         __channelNo;
    uint32_t        SseBizIndex;
    uint8_t         __filler[8];        /* where a tick order has SseOrderNo */
    /* Price and quantity lie at bytes 48 and 52, where a tick order has its own, because the
       filler above takes up the room of SseOrderNo. */
    int32_t         TradePrice;
    int32_t         TradeQty;
    int64_t         TradeMoney;
    /* Eight bytes wide, while ApplSeqNum has four, so a comparison between them takes place in 64
       bits. */
    int64_t         BidApplSeqNum;
    int64_t         OfferApplSeqNum;
    /* The timestamps start at byte 80 here but at 56 in a tick order. Code that stamps or reads
       times has to know which of the two records it holds. */
    ZeqTimespec32   __origNetTime;
    ZeqTimespec32   __recvTime;
    ZeqTimespec32   __collectedTime;
    ZeqTimespec32   __processedTime;
    ZeqTimespec32   __pushingTime;
} ZeqL2Trade;
/* 80 bytes of trade data and five 8-byte timestamps give 120. */
PEV_STATIC_ASSERT(sizeof(ZeqL2Trade) == 120, "wire layout");
PEV_ASSERT_OFFSET(ZeqL2Trade, tradeDate, 4);
PEV_ASSERT_OFFSET(ZeqL2Trade, TransactTime, 8);
PEV_ASSERT_OFFSET(ZeqL2Trade, instrId, 12);
PEV_ASSERT_OFFSET(ZeqL2Trade, ChannelNo, 16);
PEV_ASSERT_OFFSET(ZeqL2Trade, ApplSeqNum, 20);
PEV_ASSERT_OFFSET(ZeqL2Trade, SecurityID, 24);
PEV_ASSERT_OFFSET(ZeqL2Trade, ExecType, 33);
PEV_ASSERT_OFFSET(ZeqL2Trade, TradeBSFlag, 34);
PEV_ASSERT_OFFSET(ZeqL2Trade, __channelNo, 35);
PEV_ASSERT_OFFSET(ZeqL2Trade, SseBizIndex, 36);
PEV_ASSERT_OFFSET(ZeqL2Trade, __filler, 40);
PEV_ASSERT_OFFSET(ZeqL2Trade, TradePrice, 48);
PEV_ASSERT_OFFSET(ZeqL2Trade, TradeQty, 52);
PEV_ASSERT_OFFSET(ZeqL2Trade, TradeMoney, 56);
PEV_ASSERT_OFFSET(ZeqL2Trade, BidApplSeqNum, 64);
PEV_ASSERT_OFFSET(ZeqL2Trade, OfferApplSeqNum, 72);
PEV_ASSERT_OFFSET(ZeqL2Trade, __origNetTime, 80);
PEV_ASSERT_OFFSET(ZeqL2Trade, __recvTime, 88);
PEV_ASSERT_OFFSET(ZeqL2Trade, __collectedTime, 96);
PEV_ASSERT_OFFSET(ZeqL2Trade, __processedTime, 104);
PEV_ASSERT_OFFSET(ZeqL2Trade, __pushingTime, 112);

/* A tick-by-tick order (messages 23 and 28); up to byte 39 it lies as ZeqL2Trade. */
typedef struct ZeqL2Order {
    uint8_t         exchId;
    uint8_t         mdProductType;
    int8_t          __isRepeated;
    uint8_t         __origMdSource;
    int32_t         tradeDate;
    int32_t         TransactTime;       /* time of the order */
    int32_t         instrId;
    int32_t         ChannelNo;
    int32_t         ApplSeqNum;
    char            SecurityID[ZEQ_SECURITY_ID_SIZE];
    /* Side and OrderType take the two bytes that hold ExecType and TradeBSFlag in a trade. The
       offsets agree but the meanings do not. */
    char            Side;
    char            OrderType;
    uint8_t         __channelNo;
    uint32_t        SseBizIndex;
    /* Lies on the trade's filler at byte 40. That filler keeps the price and quantity of both tick
       records at the same offsets. */
    int64_t         SseOrderNo;
    int32_t         Price;
    int32_t         OrderQty;
    ZeqTimespec32   __origNetTime;
    ZeqTimespec32   __recvTime;
    ZeqTimespec32   __collectedTime;
    ZeqTimespec32   __processedTime;
    ZeqTimespec32   __pushingTime;
} ZeqL2Order;
/* 56 bytes of order data and 40 of timestamps give 96, which is 24 less than a trade: an order has
   no money amount and no pair of bid and offer sequence numbers. */
PEV_STATIC_ASSERT(sizeof(ZeqL2Order) == 96, "wire layout");
PEV_ASSERT_OFFSET(ZeqL2Order, tradeDate, 4);
PEV_ASSERT_OFFSET(ZeqL2Order, TransactTime, 8);
PEV_ASSERT_OFFSET(ZeqL2Order, instrId, 12);
PEV_ASSERT_OFFSET(ZeqL2Order, ChannelNo, 16);
PEV_ASSERT_OFFSET(ZeqL2Order, ApplSeqNum, 20);
PEV_ASSERT_OFFSET(ZeqL2Order, SecurityID, 24);
PEV_ASSERT_OFFSET(ZeqL2Order, Side, 33);
PEV_ASSERT_OFFSET(ZeqL2Order, OrderType, 34);
PEV_ASSERT_OFFSET(ZeqL2Order, __channelNo, 35);
PEV_ASSERT_OFFSET(ZeqL2Order, SseBizIndex, 36);
PEV_ASSERT_OFFSET(ZeqL2Order, SseOrderNo, 40);
PEV_ASSERT_OFFSET(ZeqL2Order, Price, 48);
PEV_ASSERT_OFFSET(ZeqL2Order, OrderQty, 52);
PEV_ASSERT_OFFSET(ZeqL2Order, __origNetTime, 56);
PEV_ASSERT_OFFSET(ZeqL2Order, __recvTime, 64);
PEV_ASSERT_OFFSET(ZeqL2Order, __collectedTime, 72);
PEV_ASSERT_OFFSET(ZeqL2Order, __processedTime, 80);
PEV_ASSERT_OFFSET(ZeqL2Order, __pushingTime, 88);

/*
 * A snapshot message: the head and a 784-byte body whose member follows from the msgId and, for a
 * level-1 body, from mdStreamType. The best-orders incremental fills the body to its last byte and
 * so fixes the union's size.
 */
typedef struct ZeqMktDataSnapshot {
    /* Comes first so that instrId and mdStreamType can be read before it is known which member of
       the union applies. */
    ZeqMktDataSnapshotHead head;
    union {
        ZeqStockSnapshotBody stock;
        ZeqIndexSnapshotBody index;
        ZeqL2StockSnapshotBody l2Stock;
        ZeqL2BestOrdersSnapshotBody l2BestOrders;
        ZeqL2StockSnapshotIncremental l2StockIncremental;
        ZeqL2BestOrdersSnapshotIncremental l2BestOrdersIncremental;
        ZeqL2MarketOverview l2MarketOverview;
    } body;
} ZeqMktDataSnapshot;
/* 72 + 784 = 856 bytes in memory for any snapshot, however short its body is. */
PEV_STATIC_ASSERT(sizeof(ZeqMktDataSnapshot) == 72 + ZEQ_SNAPSHOT_BODY_SIZE, "wire layout");
PEV_ASSERT_OFFSET(ZeqMktDataSnapshot, body, 72);

/* The item of the snapshot-list query: the first 320 bytes of a level-1 ZeqMktDataSnapshot. */
typedef struct ZeqL1Snapshot {
    ZeqMktDataSnapshotHead head;
    /* Only the two level-1 forms, so the larger of them, the stock body, sets the size. The member
       is chosen by mdStreamType in the head, as in the full message. */
    union {
        ZeqStockSnapshotBody stock;
        ZeqIndexSnapshotBody index;
    } body;
} ZeqL1Snapshot;
/* 72 + 248 = 320. An index item has the same size although its body ends at byte 176, so stepping
   through an array is uniform. */
PEV_STATIC_ASSERT(sizeof(ZeqL1Snapshot) == 320, "wire layout");
PEV_ASSERT_OFFSET(ZeqL1Snapshot, body, 72);

/* The trading-session status of a market (message 0x0D, 88 bytes). */
typedef struct ZeqTrdSessionStatus {
    uint8_t         exchId;
    uint8_t         mdProductType;
    int8_t          __isRepeated;
    uint8_t         __origMdSource;
    int32_t         tradeDate;
    int32_t         updateTime;
    /* Stands at byte 12, where the snapshot head has instrId. This record is about a market, and
       its start must not be read as a ZeqMktDataSnapshotHead. */
    int32_t         __exchSendingTime;  /* HHMMSSsss */
    int32_t         __zeqRecvTime;      /* HHMMSSsss */
    int32_t         TotNoRelatedSym;    /* securities of the market */
    char            TradingSessionID[ZEQ_TRADING_PHASE_CODE_SIZE];
    /* The 9-byte text ends at byte 33; three more bytes bring __dataVersion to 36. */
    uint8_t         __filler[3];
    uint32_t        __dataVersion;
    /* 64 bits wide here, but 32 bits in the snapshot head. */
    uint64_t        __origTickSeq;
    ZeqTimespec32   __origNetTime;
    ZeqTimespec32   __recvTime;
    ZeqTimespec32   __collectedTime;
    ZeqTimespec32   __processedTime;
    ZeqTimespec32   __pushingTime;
} ZeqTrdSessionStatus;
/* 48 bytes of fields and 40 of timestamps give 88. */
PEV_STATIC_ASSERT(sizeof(ZeqTrdSessionStatus) == 88, "wire layout");
PEV_ASSERT_OFFSET(ZeqTrdSessionStatus, __exchSendingTime, 12);
PEV_ASSERT_OFFSET(ZeqTrdSessionStatus, __zeqRecvTime, 16);
PEV_ASSERT_OFFSET(ZeqTrdSessionStatus, TotNoRelatedSym, 20);
PEV_ASSERT_OFFSET(ZeqTrdSessionStatus, TradingSessionID, 24);
PEV_ASSERT_OFFSET(ZeqTrdSessionStatus, __filler, 33);
PEV_ASSERT_OFFSET(ZeqTrdSessionStatus, __dataVersion, 36);
PEV_ASSERT_OFFSET(ZeqTrdSessionStatus, __origTickSeq, 40);
PEV_ASSERT_OFFSET(ZeqTrdSessionStatus, __origNetTime, 48);
PEV_ASSERT_OFFSET(ZeqTrdSessionStatus, __pushingTime, 80);

/* One switch of a security; its index in ZeqSecurityStatus.switches is its switch type. */
typedef struct ZeqSecuritySwitch {
    /* Tells whether the entry applies at all. When it is 0, a switchStatus of 0 does not mean that
       the switch is off. */
    uint8_t         switchFlag;         /* non-zero when present */
    uint8_t         switchStatus;       /* 1 on, 0 off */
} ZeqSecuritySwitch;
PEV_STATIC_ASSERT(sizeof(ZeqSecuritySwitch) == 2, "wire layout");

/* The status of one security (message 0x0E, 184 bytes). */
typedef struct ZeqSecurityStatus {
    uint8_t         exchId;
    uint8_t         mdProductType;
    int8_t          __isRepeated;
    uint8_t         __origMdSource;
    int32_t         tradeDate;
    int32_t         updateTime;
    int32_t         __exchSendingTime;
    int32_t         __zeqRecvTime;
    /* Follows the two server times at byte 20, not at 12 as in the snapshot head and the tick
       records. */
    int32_t         instrId;
    char            SecurityID[ZEQ_SECURITY_ID_SIZE];
    char            FinancialStatus[ZEQ_TRADING_PHASE_CODE_SIZE];
    uint8_t         __filler1;
    uint8_t         __channelNo;
    uint32_t        __dataVersion;
    uint64_t        __origTickSeq;
    /* A count, not the end of the filled part of the array, since the index is the switch type.
       With NoSwitch 2 and types 3 and 7 present, a loop that stops at 2 misses both. Walk all 40
       entries and test switchFlag. */
    int32_t         NoSwitch;           /* switches present */
    /* Alignment does not call for these bytes, as the switches are pairs of single bytes. They
       belong to the wire layout and put the array at byte 64. */
    uint8_t         __filler2[4];
    ZeqSecuritySwitch switches[ZEQ_SECURITY_SWITCH_COUNT];
    ZeqTimespec32   __origNetTime;
    ZeqTimespec32   __recvTime;
    ZeqTimespec32   __collectedTime;
    ZeqTimespec32   __processedTime;
    ZeqTimespec32   __pushingTime;
} ZeqSecurityStatus;
/* 64 bytes ahead of the switches, 80 bytes of switches and 40 of timestamps give 184. */
PEV_STATIC_ASSERT(sizeof(ZeqSecurityStatus) == 184, "wire layout");
PEV_ASSERT_OFFSET(ZeqSecurityStatus, __zeqRecvTime, 16);
PEV_ASSERT_OFFSET(ZeqSecurityStatus, instrId, 20);
PEV_ASSERT_OFFSET(ZeqSecurityStatus, SecurityID, 24);
PEV_ASSERT_OFFSET(ZeqSecurityStatus, FinancialStatus, 33);
PEV_ASSERT_OFFSET(ZeqSecurityStatus, __filler1, 42);
PEV_ASSERT_OFFSET(ZeqSecurityStatus, __channelNo, 43);
PEV_ASSERT_OFFSET(ZeqSecurityStatus, __dataVersion, 44);
PEV_ASSERT_OFFSET(ZeqSecurityStatus, __origTickSeq, 48);
PEV_ASSERT_OFFSET(ZeqSecurityStatus, NoSwitch, 56);
PEV_ASSERT_OFFSET(ZeqSecurityStatus, switches, 64);
PEV_ASSERT_OFFSET(ZeqSecurityStatus, __origNetTime, 144);
PEV_ASSERT_OFFSET(ZeqSecurityStatus, __pushingTime, 176);

/* The static information of one security (items of the queries 0x58 and 0x59, 448 bytes). */
typedef struct ZeqStockStaticInfo {
    /* This record begins with the code text, so exchId lies at byte 9 and not at 0 as in the
       market data records. */
    char            securityId[ZEQ_SECURITY_ID_SIZE];
    uint8_t         exchId;
    uint8_t         mdProductType;
    uint8_t         pevSecurityType;    /* the order side's security type code */
    uint8_t         subSecurityType;
    uint8_t         currType;
    uint8_t         qualificationClass;
    uint8_t         __reserve1[5];
    int32_t         instrId;
    /* Several bits may be set at once, so test single ones with & and do not compare the whole
       value. */
    uint32_t        securityStatus;     /* bit set */
    uint32_t        securityAttribute;  /* bit set */
    /* Starts a run of nine one-byte flags, bytes 32 to 40. __reserve2 fills up to 48, where the
       4-byte prices begin. */
    uint8_t         suspFlag;
    uint8_t         isDayTrading;
    uint8_t         isRegistration;
    uint8_t         isCrdCollateral;
    uint8_t         isCrdMarginTradeUnderlying;
    uint8_t         isCrdShortSellUnderlying;
    uint8_t         isNoProfit;
    uint8_t         isWeightedVotingRights;
    uint8_t         isVie;
    uint8_t         __reserve2[7];
    int32_t         upperLimitPrice;
    int32_t         lowerLimitPrice;
    int32_t         priceTick;
    int32_t         prevClose;
    /* The limit-order fields run maximum, minimum, unit, but the market-order ones below run unit,
       maximum, minimum. Copying one group onto the other by position would mix them up; go by
       field name. */
    int32_t         lmtBuyMaxQty;
    int32_t         lmtBuyMinQty;
    int32_t         lmtBuyQtyUnit;
    int32_t         mktBuyQtyUnit;
    int32_t         mktBuyMaxQty;
    int32_t         mktBuyMinQty;
    /* The sell side repeats the buy side's order, again with the unit first in the market group.
       Each side takes 24 bytes, so a sell field lies 24 bytes after its buy counterpart. */
    int32_t         lmtSellMaxQty;
    int32_t         lmtSellMinQty;
    int32_t         lmtSellQtyUnit;
    int32_t         mktSellQtyUnit;
    int32_t         mktSellMaxQty;
    int32_t         mktSellMinQty;
    int64_t         bondInterest;
    int64_t         parValue;
    uint8_t         auctionLimitType;
    uint8_t         auctionReferPriceType;
    /* Brings auctionUpDownRange from byte 130 to 132, a multiple of 4. */
    uint8_t         __filler1[2];
    int32_t         auctionUpDownRange;
    int32_t         listDate;
    int32_t         maturityDate;
    int64_t         outstandingShare;
    int64_t         publicFloatShare;
    /* At 16 bytes longer than securityId at the top, so an underlying code may not fit a buffer of
       ZEQ_SECURITY_ID_SIZE. */
    char            underlyingSecurityId[16];
    /* From here on the texts have fixed sizes, and their lengths are counted in bytes; a name in a
       multi-byte encoding holds fewer characters than that. */
    char            securityName[40];
    char            securityLongName[80];
    char            securityEnglishName[48];
    char            securityIsinCode[16];   /* a NUL-terminated ISIN (12 characters) */
    /* Runs from byte 360 to the end at 448. A new field can take its place without changing the
       size only if this array shrinks by the same number of bytes. */
    uint8_t         __reserve3[88];
} ZeqStockStaticInfo;
PEV_STATIC_ASSERT(sizeof(ZeqStockStaticInfo) == 448, "wire layout");
PEV_ASSERT_OFFSET(ZeqStockStaticInfo, exchId, 9);
PEV_ASSERT_OFFSET(ZeqStockStaticInfo, qualificationClass, 14);
PEV_ASSERT_OFFSET(ZeqStockStaticInfo, instrId, 20);
PEV_ASSERT_OFFSET(ZeqStockStaticInfo, securityStatus, 24);
PEV_ASSERT_OFFSET(ZeqStockStaticInfo, securityAttribute, 28);
PEV_ASSERT_OFFSET(ZeqStockStaticInfo, suspFlag, 32);
PEV_ASSERT_OFFSET(ZeqStockStaticInfo, isVie, 40);
PEV_ASSERT_OFFSET(ZeqStockStaticInfo, upperLimitPrice, 48);
PEV_ASSERT_OFFSET(ZeqStockStaticInfo, lmtBuyMaxQty, 64);
PEV_ASSERT_OFFSET(ZeqStockStaticInfo, mktBuyQtyUnit, 76);
PEV_ASSERT_OFFSET(ZeqStockStaticInfo, lmtSellMaxQty, 88);
PEV_ASSERT_OFFSET(ZeqStockStaticInfo, mktSellMinQty, 108);
PEV_ASSERT_OFFSET(ZeqStockStaticInfo, bondInterest, 112);
PEV_ASSERT_OFFSET(ZeqStockStaticInfo, parValue, 120);
PEV_ASSERT_OFFSET(ZeqStockStaticInfo, auctionLimitType, 128);
PEV_ASSERT_OFFSET(ZeqStockStaticInfo, auctionUpDownRange, 132);
PEV_ASSERT_OFFSET(ZeqStockStaticInfo, listDate, 136);
PEV_ASSERT_OFFSET(ZeqStockStaticInfo, maturityDate, 140);
PEV_ASSERT_OFFSET(ZeqStockStaticInfo, outstandingShare, 144);
PEV_ASSERT_OFFSET(ZeqStockStaticInfo, publicFloatShare, 152);
PEV_ASSERT_OFFSET(ZeqStockStaticInfo, underlyingSecurityId, 160);
PEV_ASSERT_OFFSET(ZeqStockStaticInfo, securityName, 176);
PEV_ASSERT_OFFSET(ZeqStockStaticInfo, securityLongName, 216);
PEV_ASSERT_OFFSET(ZeqStockStaticInfo, securityEnglishName, 296);
PEV_ASSERT_OFFSET(ZeqStockStaticInfo, securityIsinCode, 344);

#ifdef __cplusplus
}
#endif
#endif /* PEV_ZEQ_API_ZEQ_API_MD_RECORDS_H */
