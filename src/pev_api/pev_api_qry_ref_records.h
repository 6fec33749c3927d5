/*
 * Fixes the byte layout of the reference records that the queries receive, and declares a test on
 * a stock's status bits. The static assertions stop the build when an edit or a compiler's padding
 * would move a checked field, because the reply's bytes are read through these structs without any
 * conversion. Fillers are written out so that 4-byte and 8-byte integers fall on their natural
 * boundaries. The items of the paged queries arrive as arrays behind a page head and reach the
 * callback in place, so each size is also the step from one item to the next. The client overview
 * and the upgrade information are single records that nest further structs in fixed slots.
 */
#ifndef PEV_PEV_API_PEV_API_QRY_REF_RECORDS_H
#define PEV_PEV_API_PEV_API_QRY_REF_RECORDS_H

#include <stdint.h>
#include "util/export.h"
#include "pev_api/pev_api_base_records.h"
#include "pev_api/pev_api_qry_items.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Reference data (issues, securities, ETFs and their components), the client overview, the
 * broker's parameters and the application-upgrade information. The kit passes them on byte for
 * byte, except that the upgrade query deciphers the download passwords. Where a field has two
 * names, both name the same bytes. A security name runs from its offset to the end of the record;
 * the server ends it with a NUL when it is shorter.
 */

/* Item of query 0x57. */
typedef struct PevIssueItem {
    /* The id takes bytes 0 to 15 and eight one-byte fields follow at 16 to 23, which puts
       securityAttribute at 24 without padding. A new flag has to be taken out of __filler, since
       one more byte among these eight would shift what follows. */
    char            securityId[PEV_SECURITY_ID_SIZE];
    uint8_t         mktId;
    uint8_t         securityType;
    uint8_t         subSecurityType;
    uint8_t         productType;
    uint8_t         issueType;
    uint8_t         isCancelAble;
    uint8_t         isReApplyAble;
    uint8_t         suspFlag;
    uint32_t        securityAttribute;  /* bit set */
    uint8_t         isRegistration;
    uint8_t         isNoProfit;
    uint8_t         isWeightedVotingRights;
    uint8_t         isVie;
    /* Bytes 32 to 39. They follow the four flags at 28 to 31 and bring startDate to offset 40. */
    uint8_t         __filler[8];
    int32_t         startDate;
    int32_t         endDate;
    int32_t         issuePrice;
    /* The union takes 4 bytes, not 8: both names are at offset 52 and the next pair is at 56. A
       value written through one name is read back through the other. */
    union {
        int32_t     upperLimitPrice;
        int32_t     ceilPrice;
    };
    union {
        int32_t     lowerLimitPrice;
        int32_t     floorPrice;
    };
    int32_t         ordMaxQty;
    int32_t         ordMinQty;
    int32_t         qtyUnit;
    /* An 8-byte integer needs an offset divisible by 8. The three quantities at 60, 64 and 68 end
       at 72, so no hidden padding comes before it. */
    int64_t         issueQty;
    int32_t         alotRecordDay;
    int32_t         alotExRightsDay;
    char            underlyingSecurityId[PEV_SECURITY_ID_SIZE];
    /* 104 + 144 = 248, so the name reaches the last byte of the item. A name of the full 144 bytes
       has no NUL, and a reader has to bound it by the field's size. */
    char            securityName[144];
} PevIssueItem;
/* The page size of the issue query depends on this figure: a 24-byte head and 30 items of 248
   bytes make 7464, which the query code asserts as well. */
PEV_STATIC_ASSERT(sizeof(PevIssueItem) == 248, "wire layout");
PEV_ASSERT_OFFSET(PevIssueItem, mktId, 16);
PEV_ASSERT_OFFSET(PevIssueItem, suspFlag, 23);
PEV_ASSERT_OFFSET(PevIssueItem, securityAttribute, 24);
PEV_ASSERT_OFFSET(PevIssueItem, isVie, 31);
PEV_ASSERT_OFFSET(PevIssueItem, __filler, 32);
PEV_ASSERT_OFFSET(PevIssueItem, startDate, 40);
PEV_ASSERT_OFFSET(PevIssueItem, issuePrice, 48);
PEV_ASSERT_OFFSET(PevIssueItem, upperLimitPrice, 52);
/* Asserting the second name at the same offset keeps the union a union: split into two fields,
   ceilPrice would land at 56 and the build would stop. */
PEV_ASSERT_OFFSET(PevIssueItem, ceilPrice, 52);
PEV_ASSERT_OFFSET(PevIssueItem, lowerLimitPrice, 56);
PEV_ASSERT_OFFSET(PevIssueItem, floorPrice, 56);
PEV_ASSERT_OFFSET(PevIssueItem, qtyUnit, 68);
PEV_ASSERT_OFFSET(PevIssueItem, issueQty, 72);
PEV_ASSERT_OFFSET(PevIssueItem, alotExRightsDay, 84);
PEV_ASSERT_OFFSET(PevIssueItem, underlyingSecurityId, 88);
PEV_ASSERT_OFFSET(PevIssueItem, securityName, 104);

/* Item of query 0x58. */
typedef struct PevStockItem {
    char            securityId[PEV_SECURITY_ID_SIZE];
    uint8_t         mktId;
    /* productType comes before securityType here, while PevIssueItem has securityType at 17 and
       productType at 19. The two items cannot be cast or block-copied onto each other, although
       mktId is at 16 in both. */
    uint8_t         productType;
    uint8_t         securityType;
    uint8_t         subSecurityType;
    uint8_t         securityLevel;
    uint8_t         securityRiskLevel;
    uint8_t         currType;
    uint8_t         qualificationClass;
    uint32_t        securityStatus;     /* status bits, see PevApi_HasStockStatus */
    uint32_t        securityAttribute;  /* bit set */
    uint8_t         suspFlag;
    uint8_t         temporarySuspFlag;
    uint8_t         isDayTrading;
    uint8_t         isRegistration;
    uint8_t         isCrdCollateral;
    uint8_t         isCrdMarginTradeUnderlying;
    uint8_t         isCrdShortSellUnderlying;
    uint8_t         isNoProfit;
    uint8_t         isWeightedVotingRights;
    uint8_t         isVie;
    /* The flags end with isVie at 41, and 14 bytes from 42 bring upperLimitPrice to 56. */
    uint8_t         __filler1[14];
    int32_t         upperLimitPrice;
    int32_t         lowerLimitPrice;
    uint8_t         __filler2[8];
    int32_t         priceTick;
    int32_t         prevClose;
    /* Twelve quantities run from 80 to 127, first the buy side and then the sell side, each with
       three lmt values followed by three mkt values. The second names belong to the lmt values:
       buyOrdMaxQty reads offset 80, while mktBuyMaxQty is a value of its own at 92. */
    union {
        int32_t     lmtBuyMaxQty;
        int32_t     buyOrdMaxQty;
    };
    union {
        int32_t     lmtBuyMinQty;
        int32_t     buyOrdMinQty;
    };
    union {
        int32_t     lmtBuyQtyUnit;
        int32_t     buyQtyUnit;
    };
    int32_t         mktBuyMaxQty;
    int32_t         mktBuyMinQty;
    int32_t         mktBuyQtyUnit;
    union {
        int32_t     lmtSellMaxQty;
        int32_t     sellOrdMaxQty;
    };
    union {
        int32_t     lmtSellMinQty;
        int32_t     sellOrdMinQty;
    };
    union {
        int32_t     lmtSellQtyUnit;
        int32_t     sellQtyUnit;
    };
    int32_t         mktSellMaxQty;
    int32_t         mktSellMinQty;
    int32_t         mktSellQtyUnit;
    int64_t         bondInterest;
    union {
        int64_t     parValue;
        int64_t     parPrice;
    };
    int32_t         repoExpirationDays;
    int32_t         cashHoldDays;
    uint8_t         auctionLimitType;
    uint8_t         auctionReferPriceType;
    /* Together with the two one-byte fields at 152 and 153 these bytes fill a group of four, so
       that auctionUpDownRange starts at 156. */
    uint8_t         __filler3[2];
    int32_t         auctionUpDownRange;
    int32_t         listDate;
    int32_t         maturityDate;
    int64_t         outstandingShare;
    int64_t         publicFloatShare;
    char            underlyingSecurityId[PEV_SECURITY_ID_SIZE];
    char            fundId[PEV_SECURITY_ID_SIZE];
    /* The name fields differ in width between the records: 168 bytes here, 144 in PevIssueItem and
       120 in PevEtfComponentItem. A copy from one to another has to be limited to the smaller
       field. */
    char            securityName[168];
} PevStockItem;
/* This size sets the page buffer that the paged and the single-item queries keep on the stack: 24
   + 30 * 384 = 11544 bytes. Enlarging the item enlarges the buffer for the other queries too. */
PEV_STATIC_ASSERT(sizeof(PevStockItem) == 384, "wire layout");
PEV_ASSERT_OFFSET(PevStockItem, productType, 17);
PEV_ASSERT_OFFSET(PevStockItem, qualificationClass, 23);
PEV_ASSERT_OFFSET(PevStockItem, securityStatus, 24);
PEV_ASSERT_OFFSET(PevStockItem, securityAttribute, 28);
PEV_ASSERT_OFFSET(PevStockItem, suspFlag, 32);
PEV_ASSERT_OFFSET(PevStockItem, isVie, 41);
PEV_ASSERT_OFFSET(PevStockItem, __filler1, 42);
PEV_ASSERT_OFFSET(PevStockItem, upperLimitPrice, 56);
PEV_ASSERT_OFFSET(PevStockItem, lowerLimitPrice, 60);
PEV_ASSERT_OFFSET(PevStockItem, __filler2, 64);
PEV_ASSERT_OFFSET(PevStockItem, priceTick, 72);
PEV_ASSERT_OFFSET(PevStockItem, prevClose, 76);
PEV_ASSERT_OFFSET(PevStockItem, lmtBuyMaxQty, 80);
PEV_ASSERT_OFFSET(PevStockItem, buyOrdMaxQty, 80);
PEV_ASSERT_OFFSET(PevStockItem, buyQtyUnit, 88);
PEV_ASSERT_OFFSET(PevStockItem, mktBuyQtyUnit, 100);
PEV_ASSERT_OFFSET(PevStockItem, sellOrdMaxQty, 104);
PEV_ASSERT_OFFSET(PevStockItem, sellQtyUnit, 112);
PEV_ASSERT_OFFSET(PevStockItem, mktSellQtyUnit, 124);
PEV_ASSERT_OFFSET(PevStockItem, bondInterest, 128);
PEV_ASSERT_OFFSET(PevStockItem, parPrice, 136);
PEV_ASSERT_OFFSET(PevStockItem, repoExpirationDays, 144);
PEV_ASSERT_OFFSET(PevStockItem, auctionLimitType, 152);
PEV_ASSERT_OFFSET(PevStockItem, auctionUpDownRange, 156);
PEV_ASSERT_OFFSET(PevStockItem, maturityDate, 164);
PEV_ASSERT_OFFSET(PevStockItem, outstandingShare, 168);
PEV_ASSERT_OFFSET(PevStockItem, underlyingSecurityId, 184);
PEV_ASSERT_OFFSET(PevStockItem, fundId, 200);
PEV_ASSERT_OFFSET(PevStockItem, securityName, 216);

/* Item of query 0x3B. */
typedef struct PevEtfItem {
    /* The fund's id comes first and the trading code second, so mktId is at 32 here and not at 16
       as in the issue and stock items. Code that takes the first 16 bytes of an item for its
       securityId would get the fundId. */
    char            fundId[PEV_SECURITY_ID_SIZE];
    char            securityId[PEV_SECURITY_ID_SIZE];  /* the trading code */
    uint8_t         mktId;
    uint8_t         securityType;
    uint8_t         subSecurityType;
    uint8_t         isPublishIOPV;
    uint8_t         isCreationAble;
    uint8_t         isRedemptionAble;
    uint8_t         isDisabled;
    /* Seven one-byte fields occupy 32 to 38, and this byte completes the group of eight before
       componentCnt at 40. */
    uint8_t         __filler;
    int32_t         componentCnt;
    int32_t         creRdmUnit;
    int32_t         maxCashRatio;
    int32_t         nav;
    /* The amounts from here on are 64 bits wide, unlike nav just above. Storing one in an int32_t
       could cut it off. */
    int64_t         navPerCU;
    int64_t         dividendPerCU;
    int32_t         tradingDay;
    int32_t         preTradingDay;
    int64_t         estiCashCmpoent;
    int64_t         cashCmpoent;
    int64_t         creationLimit;
    int64_t         redemLimit;
    int64_t         netCreationLimit;
    int64_t         netRedemLimit;
} PevEtfItem;
PEV_STATIC_ASSERT(sizeof(PevEtfItem) == 128, "wire layout");
PEV_ASSERT_OFFSET(PevEtfItem, mktId, 32);
PEV_ASSERT_OFFSET(PevEtfItem, isDisabled, 38);
PEV_ASSERT_OFFSET(PevEtfItem, componentCnt, 40);
PEV_ASSERT_OFFSET(PevEtfItem, navPerCU, 56);
PEV_ASSERT_OFFSET(PevEtfItem, tradingDay, 72);
PEV_ASSERT_OFFSET(PevEtfItem, estiCashCmpoent, 80);
PEV_ASSERT_OFFSET(PevEtfItem, netRedemLimit, 120);

/* Item of query 0x59. */
typedef struct PevEtfComponentItem {
    /* The fundId is repeated in each item, so a callback can tell which fund a component belongs
       to without looking at the filter of the query. */
    char            fundId[PEV_SECURITY_ID_SIZE];
    char            securityId[PEV_SECURITY_ID_SIZE];
    uint8_t         mktId;              /* the component's market */
    uint8_t         fundMktId;
    uint8_t         subFlag;            /* substitution flag */
    uint8_t         securityType;
    uint8_t         subSecurityType;
    uint8_t         isTrdComponent;
    /* Six one-byte fields end at 37, and two more bytes bring prevClose to 40. */
    uint8_t         __filler[2];
    int32_t         prevClose;
    int32_t         qty;
    int32_t         premiumRatio;
    int32_t         discountRatio;
    int64_t         creationSubCash;
    int64_t         redemptionSubCash;
    char            securityName[120];
} PevEtfComponentItem;
PEV_STATIC_ASSERT(sizeof(PevEtfComponentItem) == 192, "wire layout");
PEV_ASSERT_OFFSET(PevEtfComponentItem, fundMktId, 33);
PEV_ASSERT_OFFSET(PevEtfComponentItem, isTrdComponent, 37);
PEV_ASSERT_OFFSET(PevEtfComponentItem, prevClose, 40);
PEV_ASSERT_OFFSET(PevEtfComponentItem, discountRatio, 52);
PEV_ASSERT_OFFSET(PevEtfComponentItem, creationSubCash, 56);
PEV_ASSERT_OFFSET(PevEtfComponentItem, redemptionSubCash, 64);
PEV_ASSERT_OFFSET(PevEtfComponentItem, securityName, 72);

/* A cash account of the client overview; isValid 0 marks an empty slot. */
typedef struct PevCashAcctOverview {
    /* The overview is cleared before the reply is received, so a slot that the reply does not
       reach also reads as isValid 0. */
    char            cashAcctId[PEV_CASH_ACCT_ID_SIZE];
    char            custId[16];
    char            bankId[8];
    uint8_t         isValid;
    uint8_t         cashType;
    uint8_t         cashAcctStatus;
    uint8_t         currType;
    uint8_t         isFundTrsfDisabled;
    /* No member is wider than one byte, so the compiler would add no padding of its own. These 11
       bytes make the size 45 + 11 = 56, the step between the slots of cashAcctItems. */
    uint8_t         __filler[11];
} PevCashAcctOverview;
PEV_STATIC_ASSERT(sizeof(PevCashAcctOverview) == 56, "wire layout");
PEV_ASSERT_OFFSET(PevCashAcctOverview, bankId, 32);
PEV_ASSERT_OFFSET(PevCashAcctOverview, isValid, 40);
PEV_ASSERT_OFFSET(PevCashAcctOverview, isFundTrsfDisabled, 44);
PEV_ASSERT_OFFSET(PevCashAcctOverview, __filler, 45);

/* An investor account of the client overview; behind pbuId not laid out like PevInvAcctItem. */
typedef struct PevInvAcctOverview {
    /* The shared fields fill bytes 0 to 43, which puts subscriptionQuota at 44. A change to the
       macro moves what follows, and the assertions below would catch it. */
    PEV_INV_ACCT_BASE_FIELDS;
    int32_t         subscriptionQuota;
    char            custId[16];
    /* Marks a used slot, as in PevCashAcctOverview, but at offset 64 here. Test it before reading
       the quotas and counters of the slot. The three filler bytes then bring kcSubscriptionQuota
       to 68. */
    uint8_t         isValid;
    uint8_t         __filler1[3];
    int32_t         kcSubscriptionQuota;
    int32_t         trdOrdCnt;
    int32_t         nonTrdOrdCnt;
    int32_t         cancelOrdCnt;
    int32_t         pevRejectOrdCnt;    /* orders the order server rejected */
    int32_t         exchRejectOrdCnt;   /* orders the exchange rejected */
    int32_t         trdCnt;
    uint8_t         __filler2[8];
} PevInvAcctOverview;
PEV_STATIC_ASSERT(sizeof(PevInvAcctOverview) == 104, "wire layout");
PEV_ASSERT_INV_ACCT_BASE_FIELDS(PevInvAcctOverview);
PEV_ASSERT_OFFSET(PevInvAcctOverview, subscriptionQuota, 44);
PEV_ASSERT_OFFSET(PevInvAcctOverview, custId, 48);
PEV_ASSERT_OFFSET(PevInvAcctOverview, isValid, 64);
PEV_ASSERT_OFFSET(PevInvAcctOverview, kcSubscriptionQuota, 68);
PEV_ASSERT_OFFSET(PevInvAcctOverview, trdCnt, 92);
PEV_ASSERT_OFFSET(PevInvAcctOverview, __filler2, 96);

/* The customer of the client overview. */
typedef struct PevCustOverview {
    PEV_CUST_BASE_FIELDS;
    char            custName[64];
    /* Fixed slots rather than lists: 96 + 3 * 56 = 264 is where the investor accounts start, and
       264 + 4 * 104 = 680 is where they end. Whether a slot is in use is told by its own isValid. */
    PevCashAcctOverview cashAcctItems[3];
    PevInvAcctOverview  invAcctItems[4];
    uint8_t         __filler[8];
} PevCustOverview;
PEV_STATIC_ASSERT(sizeof(PevCustOverview) == 688, "wire layout");
PEV_ASSERT_CUST_BASE_FIELDS(PevCustOverview);
PEV_ASSERT_OFFSET(PevCustOverview, custName, 32);
PEV_ASSERT_OFFSET(PevCustOverview, cashAcctItems, 96);
PEV_ASSERT_OFFSET(PevCustOverview, invAcctItems, 264);
PEV_ASSERT_OFFSET(PevCustOverview, __filler, 680);

/* The record of query 0x30. It holds one customer even when associatedCustCnt is larger. */
typedef struct PevClientOverview {
    /* The 2-byte id and the six one-byte fields behind it fill exactly 8 bytes, so logonTime is
       aligned at 8. */
    int16_t         clientId;
    uint8_t         clientType;
    uint8_t         clientStatus;
    uint8_t         isApiForbidden;
    uint8_t         isBlockTrader;
    uint8_t         businessScope;
    uint8_t         __filler1;
    int64_t         logonTime;
    char            clientName[32];
    char            clientMemo[32];
    /* Two blocks of the same shape follow, 16 bytes each, at 80 and at 96: two 4-byte ids, the
       qualification class and seven filler bytes. */
    int32_t         sseStkPbuId;
    int32_t         sseOptPbuId;
    uint8_t         sseQualificationClass;
    uint8_t         __filler2[7];
    int32_t         szseStkPbuId;
    int32_t         szseOptPbuId;
    uint8_t         szseQualificationClass;
    uint8_t         __filler3[7];
    /* The three current counts stand in the order ord, rpt, qry, and the three maxima repeat that
       order 12 bytes further on: currQryConnected at 120 belongs to maxQryConnect at 132. */
    int32_t         currOrdConnected;
    int32_t         currRptConnected;
    int32_t         currQryConnected;
    int32_t         maxOrdConnect;
    int32_t         maxRptConnect;
    int32_t         maxQryConnect;
    int32_t         ordTrafficLimit;
    int32_t         qryTrafficLimit;
    int32_t         maxOrdCount;
    uint8_t         __filler4[4];
    /* Do not use this as the loop bound over custItems. With a count of 2, custItems[1] would
       begin at 160 + 688 = 848, which is already the end of the record. */
    int32_t         associatedCustCnt;
    uint8_t         __filler5[4];
    PevCustOverview custItems[1];
} PevClientOverview;
PEV_STATIC_ASSERT(sizeof(PevClientOverview) == 848, "wire layout");
PEV_ASSERT_OFFSET(PevClientOverview, isApiForbidden, 4);
PEV_ASSERT_OFFSET(PevClientOverview, businessScope, 6);
PEV_ASSERT_OFFSET(PevClientOverview, logonTime, 8);
PEV_ASSERT_OFFSET(PevClientOverview, clientName, 16);
PEV_ASSERT_OFFSET(PevClientOverview, clientMemo, 48);
PEV_ASSERT_OFFSET(PevClientOverview, sseStkPbuId, 80);
PEV_ASSERT_OFFSET(PevClientOverview, sseQualificationClass, 88);
PEV_ASSERT_OFFSET(PevClientOverview, szseStkPbuId, 96);
PEV_ASSERT_OFFSET(PevClientOverview, szseQualificationClass, 104);
PEV_ASSERT_OFFSET(PevClientOverview, currOrdConnected, 112);
PEV_ASSERT_OFFSET(PevClientOverview, maxOrdCount, 144);
PEV_ASSERT_OFFSET(PevClientOverview, associatedCustCnt, 152);
PEV_ASSERT_OFFSET(PevClientOverview, custItems, 160);

/* The record of query 0x48. */
typedef struct PevBrokerParams {
    char            brokerName[128];
    char            brokerPhone[32];
    char            brokerWebsite[256];
    char            apiVersion[40];
    char            apiMinVersion[40];
    char            clientVersion[40];
    int32_t         changePwdLimitTime;
    int32_t         minClientPasswordLen;
    int32_t         clientPasswordStrength;
    /* 548 + 260 = 808. The query receives at most sizeof(PevBrokerParams) bytes, so new parameters
       have to take their room from here to keep the size. */
    uint8_t         __filler[260];
} PevBrokerParams;
PEV_STATIC_ASSERT(sizeof(PevBrokerParams) == 808, "wire layout");
PEV_ASSERT_OFFSET(PevBrokerParams, brokerPhone, 128);
PEV_ASSERT_OFFSET(PevBrokerParams, brokerWebsite, 160);
PEV_ASSERT_OFFSET(PevBrokerParams, apiVersion, 416);
PEV_ASSERT_OFFSET(PevBrokerParams, apiMinVersion, 456);
PEV_ASSERT_OFFSET(PevBrokerParams, clientVersion, 496);
PEV_ASSERT_OFFSET(PevBrokerParams, changePwdLimitTime, 536);
PEV_ASSERT_OFFSET(PevBrokerParams, clientPasswordStrength, 544);
PEV_ASSERT_OFFSET(PevBrokerParams, __filler, 548);

/* One download source of an upgrade. */
typedef struct PevApplUpgradeSource {
    char            ipAddress[16];      /* IPv4 text */
    char            protocol[32];
    char            username[32];
    /* The field is 120 - 80 = 40 bytes, five DES blocks of 8, and it is deciphered as a whole. Its
       width therefore has to stay a multiple of 8. */
    char            password[PEV_PASSWORD_SIZE];    /* DES-enciphered on the wire when encryptMethod is 16 */
    int32_t         encryptMethod;      /* 0 plain, 16 DES; the query leaves 0 once it deciphered */
    uint8_t         __filler[4];
    char            homePath[256];
    char            fileName[256];
} PevApplUpgradeSource;
PEV_STATIC_ASSERT(sizeof(PevApplUpgradeSource) == 640, "wire layout");
PEV_ASSERT_OFFSET(PevApplUpgradeSource, protocol, 16);
PEV_ASSERT_OFFSET(PevApplUpgradeSource, username, 48);
PEV_ASSERT_OFFSET(PevApplUpgradeSource, password, 80);
PEV_ASSERT_OFFSET(PevApplUpgradeSource, encryptMethod, 120);
PEV_ASSERT_OFFSET(PevApplUpgradeSource, homePath, 128);
PEV_ASSERT_OFFSET(PevApplUpgradeSource, fileName, 384);

/* One application's upgrade information. */
typedef struct PevApplUpgradeItem {
    char            applName[32];
    char            minApplVerId[32];
    char            maxApplVerId[32];
    /* Five slots of 32 bytes, from 96 to 255. discardVerCount is passed on as the server sent it,
       so a loop over the slots should stop at five as well as at the count. */
    char            discardApplVerId[5][32];
    int32_t         discardVerCount;    /* entries used in discardApplVerId */
    int32_t         newApplVerDate;
    char            newApplVerId[32];
    char            newApplVerTag[32];
    /* Each source has its own encryptMethod, so one may arrive enciphered and the other plain. At
       640 bytes each they start at 328 and 968 and end at 1608. */
    PevApplUpgradeSource primarySource;
    PevApplUpgradeSource secondarySource;
} PevApplUpgradeItem;
PEV_STATIC_ASSERT(sizeof(PevApplUpgradeItem) == 1608, "wire layout");
PEV_ASSERT_OFFSET(PevApplUpgradeItem, discardApplVerId, 96);
PEV_ASSERT_OFFSET(PevApplUpgradeItem, discardVerCount, 256);
PEV_ASSERT_OFFSET(PevApplUpgradeItem, newApplVerDate, 260);
PEV_ASSERT_OFFSET(PevApplUpgradeItem, newApplVerId, 264);
PEV_ASSERT_OFFSET(PevApplUpgradeItem, newApplVerTag, 296);
PEV_ASSERT_OFFSET(PevApplUpgradeItem, primarySource, 328);
PEV_ASSERT_OFFSET(PevApplUpgradeItem, secondarySource, 968);

/* The record of query 0x73. */
typedef struct PevApplUpgradeInfo {
    /* Three slots without a count beside them. The query clears the record before receiving it, so
       a slot that a shorter reply leaves out is all zeros. */
    PevApplUpgradeItem applUpgradeItems[3];
} PevApplUpgradeInfo;
PEV_STATIC_ASSERT(sizeof(PevApplUpgradeInfo) == 4824, "wire layout");

/*
 * TRUE (1) when every bit of statusBits is set in the item's securityStatus; with statusBits 0,
 * TRUE only for an item whose securityStatus is 0 as well. pStockItem must not be NULL.
 */
PEV_API int32_t PevApi_HasStockStatus(const PevStockItem *pStockItem, uint32_t statusBits);

#ifdef __cplusplus
}
#endif
#endif /* PEV_PEV_API_PEV_API_QRY_REF_RECORDS_H */
