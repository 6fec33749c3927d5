/*
 * Defines the fixed-layout records in which account, holding, transfer, fee and market data reach
 * the caller. Nothing is converted on the way, so a reader works directly on these bytes and must
 * apply the server's integer units itself. Some records serve both as query items and as report
 * bodies, so one layout change touches both paths. The customer and investor-account prefixes are
 * macros, which lets other types start with the same fields, and paired check macros pin their
 * offsets wherever they are used.
 */
#ifndef PEV_PEV_API_PEV_API_QRY_ITEMS_H
#define PEV_PEV_API_PEV_API_QRY_ITEMS_H

#include <stdint.h>
#include "util/export.h"
#include "pev_api/pev_api_base_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The account data the queries deliver. The cash-asset, holding, fund-transfer and market-state
 * records are also the bodies of the matching execution reports. The kit passes them on byte for
 * byte; amounts, prices and quantities are the server's integers, times HHMMSSsss, dates YYYYMMDD.
 */

/* Item of query 0x33; body of the cash-asset change report. */
typedef struct PevCashAssetItem {
    /* The account comes first and the customer second, the reverse of PevQryCashAssetFilter. Both
       texts are 16 bytes wide, so copying the leading 32 bytes from one struct to the other would
       silently swap the ids. */
    char            cashAcctId[PEV_CASH_ACCT_ID_SIZE];
    char            custId[16];
    uint8_t         currType;
    uint8_t         cashType;
    uint8_t         cashAcctStatus;
    uint8_t         isFundTrsfDisabled;
    uint8_t         __filler[4];
    /* From here on come nineteen 8-byte amounts without a gap: 40 + 19 * 8 = 192, the full size. */
    int64_t         beginningBal;
    int64_t         beginningAvailableBal;
    int64_t         beginningDrawableBal;
    int64_t         disableBal;
    int64_t         reversalAmt;
    int64_t         manualFrzAmt;
    int64_t         totalDepositAmt;
    int64_t         totalWithdrawAmt;
    int64_t         withdrawFrzAmt;
    int64_t         totalSellAmt;
    int64_t         totalBuyAmt;
    int64_t         buyFrzAmt;
    int64_t         totalFeeAmt;
    int64_t         feeFrzAmt;
    int64_t         marginAmt;
    int64_t         marginFrzAmt;
    int64_t         currentTotalBal;
    int64_t         currentAvailableBal;
    int64_t         currentDrawableBal;
} PevCashAssetItem;
PEV_STATIC_ASSERT(sizeof(PevCashAssetItem) == 192, "wire layout");
PEV_ASSERT_OFFSET(PevCashAssetItem, custId, 16);
PEV_ASSERT_OFFSET(PevCashAssetItem, currType, 32);
PEV_ASSERT_OFFSET(PevCashAssetItem, isFundTrsfDisabled, 35);
PEV_ASSERT_OFFSET(PevCashAssetItem, beginningBal, 40);
/* The ninth amount: 40 + 8 * 8 = 104. Only some amounts are pinned, so exchanging two unpinned
   neighbours, such as reversalAmt and manualFrzAmt, would still compile; their order has to be
   kept by hand. */
PEV_ASSERT_OFFSET(PevCashAssetItem, withdrawFrzAmt, 104);
PEV_ASSERT_OFFSET(PevCashAssetItem, marginFrzAmt, 160);
PEV_ASSERT_OFFSET(PevCashAssetItem, currentDrawableBal, 184);

/* Item of query 0x34; body of the holding change report. */
typedef struct PevStkHoldingItem {
    /* The record names no customer, although the query's filter accepts a custId. Holdings of
       several customers can be told apart only through this account id. */
    char            invAcctId[PEV_INV_ACCT_ID_SIZE];
    char            securityId[PEV_SECURITY_ID_SIZE];
    uint8_t         mktId;
    uint8_t         securityType;
    uint8_t         subSecurityType;
    uint8_t         productType;
    uint8_t         __filler1[4];
    /* Twenty-one 8-byte values start here, with quantities (Hld) and money (Amt, Fee) interleaved.
       They share one type, so the compiler does not notice when a quantity is used as an amount. */
    int64_t         originalHld;
    int64_t         originalCostAmt;
    int64_t         totalBuyHld;
    int64_t         totalSellHld;
    int64_t         sellFrzHld;
    int64_t         manualFrzHld;
    int64_t         totalBuyAmt;
    int64_t         totalSellAmt;
    int64_t         totalBuyFee;
    int64_t         totalSellFee;
    int64_t         totalTrsfInHld;
    int64_t         totalTrsfOutHld;
    int64_t         trsfOutFrzHld;
    int64_t         originalLockHld;
    int64_t         totalLockHld;
    int64_t         totalUnlockHld;
    int64_t         originalAvlHld;
    int64_t         maxReduceQuota;
    int64_t         sellAvlHld;
    int64_t         trsfOutAvlHld;
    int64_t         lockAvlHld;
    /* Not alignment padding, since 40 + 21 * 8 = 208 is already a multiple of 8. It holds a place
       in the wire layout: dropping it would move sumHld from 216 to 208 and shrink the record to
       224 bytes. */
    uint8_t         __filler2[8];
    int64_t         sumHld;
    int64_t         costPrice;
} PevStkHoldingItem;
PEV_STATIC_ASSERT(sizeof(PevStkHoldingItem) == 232, "wire layout");
PEV_ASSERT_OFFSET(PevStkHoldingItem, securityId, 16);
PEV_ASSERT_OFFSET(PevStkHoldingItem, mktId, 32);
PEV_ASSERT_OFFSET(PevStkHoldingItem, productType, 35);
PEV_ASSERT_OFFSET(PevStkHoldingItem, originalHld, 40);
PEV_ASSERT_OFFSET(PevStkHoldingItem, originalLockHld, 144);
PEV_ASSERT_OFFSET(PevStkHoldingItem, originalAvlHld, 168);
PEV_ASSERT_OFFSET(PevStkHoldingItem, lockAvlHld, 200);
PEV_ASSERT_OFFSET(PevStkHoldingItem, __filler2, 208);
PEV_ASSERT_OFFSET(PevStkHoldingItem, sumHld, 216);
PEV_ASSERT_OFFSET(PevStkHoldingItem, costPrice, 224);

/* Item of query 0x39; body of the fund-transfer report. */
typedef struct PevFundTrsfReport {
    int32_t         clSeqNo;
    int16_t         clientId;
    int8_t          clEnvId;
    uint8_t         direct;             /* direction of the transfer */
    char            cashAcctId[PEV_CASH_ACCT_ID_SIZE];
    int64_t         occurAmt;
    /* Distinct from the userInfo of PevQryFundTransferSerialFilter. When this record arrives as a
       query item, the query's own tag is in the item's cursor, while this field still holds the
       tag given with the transfer. */
    uint64_t        userInfo;           /* the transfer request's, echoed */
    int32_t         fundTrsfId;         /* the server's id of the transfer */
    int32_t         counterEntrustNo;
    int32_t         operDate;
    int32_t         operTime;
    int32_t         dclrTime;
    int32_t         doneTime;
    /* Four single bytes, 64 to 67, the last of them filler, so that rejReason starts at 68 on a
       4-byte boundary. */
    uint8_t         isAllotOnly;
    uint8_t         trsfStatus;
    uint8_t         __hasCounterTransfered;
    uint8_t         __filler1;
    int32_t         rejReason;
    int32_t         counterErrCode;
    /* The text after it needs no alignment, so nothing but this filler holds it at 80. Without it
       both texts would start 4 bytes early, at 76 and 140, and with 8-byte alignment the size
       would still round up from 204 to 208; the offset checks would be the ones to fail. */
    uint8_t         __filler2[4];
    char            allotSerialNo[64];
    char            errorInfo[64];
} PevFundTrsfReport;
PEV_STATIC_ASSERT(sizeof(PevFundTrsfReport) == 208, "wire layout");
PEV_ASSERT_OFFSET(PevFundTrsfReport, clientId, 4);
PEV_ASSERT_OFFSET(PevFundTrsfReport, clEnvId, 6);
PEV_ASSERT_OFFSET(PevFundTrsfReport, direct, 7);
PEV_ASSERT_OFFSET(PevFundTrsfReport, cashAcctId, 8);
PEV_ASSERT_OFFSET(PevFundTrsfReport, occurAmt, 24);
PEV_ASSERT_OFFSET(PevFundTrsfReport, userInfo, 32);
PEV_ASSERT_OFFSET(PevFundTrsfReport, fundTrsfId, 40);
PEV_ASSERT_OFFSET(PevFundTrsfReport, doneTime, 60);
PEV_ASSERT_OFFSET(PevFundTrsfReport, isAllotOnly, 64);
PEV_ASSERT_OFFSET(PevFundTrsfReport, __hasCounterTransfered, 66);
PEV_ASSERT_OFFSET(PevFundTrsfReport, rejReason, 68);
PEV_ASSERT_OFFSET(PevFundTrsfReport, counterErrCode, 72);
PEV_ASSERT_OFFSET(PevFundTrsfReport, allotSerialNo, 80);
PEV_ASSERT_OFFSET(PevFundTrsfReport, errorInfo, 144);

/* Item of query 0x3F. */
typedef struct PevLotWinningItem {
    char            invAcctId[PEV_INV_ACCT_ID_SIZE];
    char            securityId[PEV_SECURITY_ID_SIZE];
    uint8_t         mktId;
    uint8_t         lotType;            /* assigned numbers or winning lots */
    /* One byte wide here, but a 32-bit field in PevFundTrsfReport. */
    uint8_t         rejReason;
    uint8_t         __filler;
    int32_t         lotDate;
    char            securityName[24];
    int64_t         assignNum;
    int32_t         lotQty;
    /* Quantity and price are both 32-bit, while lotAmt is 64-bit. Code that multiplies them must
       widen one first: 1000 * 2500000 is 2500000000, beyond the 32-bit maximum of 2147483647. */
    int32_t         lotPrice;
    int64_t         lotAmt;
} PevLotWinningItem;
PEV_STATIC_ASSERT(sizeof(PevLotWinningItem) == 88, "wire layout");
PEV_ASSERT_OFFSET(PevLotWinningItem, mktId, 32);
PEV_ASSERT_OFFSET(PevLotWinningItem, rejReason, 34);
PEV_ASSERT_OFFSET(PevLotWinningItem, lotDate, 36);
PEV_ASSERT_OFFSET(PevLotWinningItem, securityName, 40);
PEV_ASSERT_OFFSET(PevLotWinningItem, assignNum, 64);
PEV_ASSERT_OFFSET(PevLotWinningItem, lotQty, 72);
PEV_ASSERT_OFFSET(PevLotWinningItem, lotPrice, 76);
PEV_ASSERT_OFFSET(PevLotWinningItem, lotAmt, 80);

/* The first 32 bytes of a customer; the client overview's customer begins with them too. */
#define PEV_CUST_BASE_FIELDS \
    char            custId[16]; \
    uint8_t         custType; \
    uint8_t         status; \
    uint8_t         riskLevel; \
    uint8_t         originRiskLevel; \
    uint8_t         institutionFlag; \
    uint8_t         investorClass; \
    uint8_t         __custFiller1[2]; \
    int32_t         branchId; \
    uint8_t         __custFiller2[4]

/* To be invoked once for each struct that opens with PEV_CUST_BASE_FIELDS. It fails to compile if
   a member is put in front of the prefix or a width inside it changes. Like the field macro, it
   ends without a semicolon, which the place of use supplies. */
#define PEV_ASSERT_CUST_BASE_FIELDS(type) \
    PEV_ASSERT_OFFSET(type, custType, 16); \
    PEV_ASSERT_OFFSET(type, investorClass, 21); \
    PEV_ASSERT_OFFSET(type, branchId, 24); \
    PEV_ASSERT_OFFSET(type, __custFiller2, 28)

/* Item of query 0x36. */
typedef struct PevCustItem {
    /* The fields are pasted in, not nested, so they are reached directly, as in item.custId. */
    PEV_CUST_BASE_FIELDS;
} PevCustItem;
/* The widest member is 4 bytes, so without __custFiller2 the record would end at 28 instead of 32. */
PEV_STATIC_ASSERT(sizeof(PevCustItem) == 32, "wire layout");
PEV_ASSERT_CUST_BASE_FIELDS(PevCustItem);

/* The first 44 bytes of an investor account; the client overview's entries begin with them too. */
#define PEV_INV_ACCT_BASE_FIELDS \
    char            invAcctId[PEV_INV_ACCT_ID_SIZE]; \
    uint8_t         mktId; \
    uint8_t         acctType; \
    uint8_t         status; \
    uint8_t         ownerType; \
    uint8_t         optInvLevel; \
    uint8_t         isTradeDisabled; \
    uint8_t         __invAcctFiller[2]; \
    uint64_t        limits;             /* bit set of restrictions */ \
    uint64_t        permissions;        /* bit set of permissions */ \
    int32_t         pbuId

/* The prefix ends at 44, which is not a multiple of 8, so whatever the enclosing struct declares
   next decides what happens at that offset. The filler in the prefix has its own name, which
   leaves __filler free for the enclosing struct. */
#define PEV_ASSERT_INV_ACCT_BASE_FIELDS(type) \
    PEV_ASSERT_OFFSET(type, mktId, 16); \
    PEV_ASSERT_OFFSET(type, isTradeDisabled, 21); \
    PEV_ASSERT_OFFSET(type, limits, 24); \
    PEV_ASSERT_OFFSET(type, permissions, 32); \
    PEV_ASSERT_OFFSET(type, pbuId, 40)

/* Item of query 0x51. */
typedef struct PevInvAcctItem {
    /* Pasting the fields matters for the layout here: stkPositionLimitRatio follows pbuId directly
       at 44. A nested struct holding the same fields would be padded to 48 under 8-byte alignment
       and shift what comes after it. */
    PEV_INV_ACCT_BASE_FIELDS;
    int32_t         stkPositionLimitRatio;
    int32_t         subscriptionQuota;
    int32_t         kcSubscriptionQuota;
    uint8_t         __filler[32];
    /* The customer id stands at the end, at 88, because the front of the record is taken by the
       shared prefix. */
    char            custId[16];
} PevInvAcctItem;
PEV_STATIC_ASSERT(sizeof(PevInvAcctItem) == 104, "wire layout");
PEV_ASSERT_INV_ACCT_BASE_FIELDS(PevInvAcctItem);
PEV_ASSERT_OFFSET(PevInvAcctItem, stkPositionLimitRatio, 44);
PEV_ASSERT_OFFSET(PevInvAcctItem, kcSubscriptionQuota, 52);
PEV_ASSERT_OFFSET(PevInvAcctItem, __filler, 56);
PEV_ASSERT_OFFSET(PevInvAcctItem, custId, 88);

/* Item of query 0x38. */
typedef struct PevCommissionRateItem {
    char            custId[16];
    char            securityId[PEV_SECURITY_ID_SIZE];
    uint8_t         mktId;
    uint8_t         securityType;
    uint8_t         subSecurityType;
    uint8_t         bsType;
    uint8_t         feeType;
    uint8_t         currType;
    uint8_t         calcFeeMode;        /* how the fee is computed */
    uint8_t         __filler;
    int64_t         feeRate;
    /* Both bounds are 32-bit, while feeRate is 64-bit. Keep a computed fee in 64 bits until it has
       been compared with them. */
    int32_t         minFee;
    int32_t         maxFee;
} PevCommissionRateItem;
PEV_STATIC_ASSERT(sizeof(PevCommissionRateItem) == 56, "wire layout");
PEV_ASSERT_OFFSET(PevCommissionRateItem, securityId, 16);
PEV_ASSERT_OFFSET(PevCommissionRateItem, mktId, 32);
PEV_ASSERT_OFFSET(PevCommissionRateItem, calcFeeMode, 38);
PEV_ASSERT_OFFSET(PevCommissionRateItem, feeRate, 40);
PEV_ASSERT_OFFSET(PevCommissionRateItem, minFee, 48);
PEV_ASSERT_OFFSET(PevCommissionRateItem, maxFee, 52);

/* Item of query 0x41; body of the market-state report. */
typedef struct PevMktStateItem {
    uint8_t         exchId;
    uint8_t         platformId;         /* trading platform */
    uint8_t         mktId;
    uint8_t         mktState;
    /* The members are single bytes, so alignment adds nothing; without this filler the record
       would be 4 bytes, and stepping through an array of items would use the wrong stride. */
    uint8_t         __filler[4];
} PevMktStateItem;
PEV_STATIC_ASSERT(sizeof(PevMktStateItem) == 8, "wire layout");
PEV_ASSERT_OFFSET(PevMktStateItem, mktId, 2);
PEV_ASSERT_OFFSET(PevMktStateItem, mktState, 3);
PEV_ASSERT_OFFSET(PevMktStateItem, __filler, 4);

/* The record of query 0x42: the counter's cash of one account. cashType comes before currType
 * here, unlike in PevCashAssetItem. */
typedef struct PevCounterCashItem {
    char            cashAcctId[PEV_CASH_ACCT_ID_SIZE];
    char            custId[16];
    char            custName[64];
    char            bankId[8];
    /* Copy these four bytes to or from PevCashAssetItem by name. That record orders them currType,
       cashType, cashAcctStatus, isFundTrsfDisabled, so a block copy from it would put the currency
       into cashType, and only the last byte would land correctly. */
    uint8_t         cashType;
    uint8_t         cashAcctStatus;
    uint8_t         currType;
    uint8_t         isFundTrsfDisabled;
    uint8_t         __filler1[4];
    int64_t         counterAvailableBal;
    int64_t         counterDrawableBal;
    /* 64-bit, unlike the int32_t time fields of PevFundTrsfReport, so do not store it in a 32-bit
       variable. */
    int64_t         counterCashUpdateTime;
    uint8_t         __filler2[32];
} PevCounterCashItem;
PEV_STATIC_ASSERT(sizeof(PevCounterCashItem) == 168, "wire layout");
PEV_ASSERT_OFFSET(PevCounterCashItem, custName, 32);
PEV_ASSERT_OFFSET(PevCounterCashItem, bankId, 96);
PEV_ASSERT_OFFSET(PevCounterCashItem, cashType, 104);
PEV_ASSERT_OFFSET(PevCounterCashItem, currType, 106);
PEV_ASSERT_OFFSET(PevCounterCashItem, isFundTrsfDisabled, 107);
PEV_ASSERT_OFFSET(PevCounterCashItem, counterAvailableBal, 112);
PEV_ASSERT_OFFSET(PevCounterCashItem, counterCashUpdateTime, 128);
PEV_ASSERT_OFFSET(PevCounterCashItem, __filler2, 136);

#ifdef __cplusplus
}
#endif
#endif /* PEV_PEV_API_PEV_API_QRY_ITEMS_H */
