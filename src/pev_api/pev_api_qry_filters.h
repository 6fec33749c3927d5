/*
 * Lays out the criteria blocks that go with the query requests, one struct per query number. The
 * structs hold no logic: the caller fills one and its bytes travel in the order declared here, so
 * field order, width and padding are part of the protocol. Gaps before wider fields are spelled
 * out as __filler instead of being left to the compiler, and the compile-time checks after each
 * struct stop the build when an edit changes its size or moves a field they name.
 */
#ifndef PEV_PEV_API_PEV_API_QRY_FILTERS_H
#define PEV_PEV_API_PEV_API_QRY_FILTERS_H

#include <stdint.h>
#include "util/export.h"
#include "pev_api/pev_api_base_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The criteria of the paged and single-item queries, sent right behind the request's paging head.
 * A criterion left 0 or empty is not applied. Texts hold at most 15 characters and a NUL. Every
 * filter ends with userInfo, which comes back in the cursor of each item the query delivers.
 * Reserved bytes are sent as the caller left them; the kit's own filters have them zero.
 */
#define PEV_QRY_ID_SIZE             16

/* With query 0x31 (orders). */
typedef struct PevQryOrdFilter {
    char            custId[PEV_QRY_ID_SIZE];
    char            invAcctId[PEV_INV_ACCT_ID_SIZE];
    uint8_t         mktId;
    uint8_t         isUnclosedOnly;     /* non-zero: only orders not yet closed */
    int8_t          clEnvId;
    uint8_t         securityType;
    uint8_t         bsType;
    /* Bytes 37 to 39. They bring clOrdId to offset 40, a multiple of its own width, and give the
       gap a name so that a caller can zero it. */
    uint8_t         __filler[3];
    int64_t         clOrdId;            /* the order system's id */
    int64_t         clSeqNo;            /* the client's sequence number, 64-bit here */
    /* The digits are read as one number: 09:30:00.000 is 93000000 and 14:57:00.000 is 145700000;
       the largest, 235959999, fits in 32 bits. In C source drop the leading zero, since a literal
       such as 010000000 is octal and means 2097152, not one o'clock. */
    int32_t         startTime;          /* HHMMSSsss */
    int32_t         endTime;            /* HHMMSSsss */
    int64_t         userInfo;
} PevQryOrdFilter;
/* 32 bytes of ids, 8 of single bytes with filler, 16 for the two 64-bit numbers, 8 for the times
   and 8 for userInfo. The size alone would not notice two fields of equal width changing places;
   the offset checks below do. */
PEV_STATIC_ASSERT(sizeof(PevQryOrdFilter) == 72, "wire layout");
PEV_ASSERT_OFFSET(PevQryOrdFilter, custId, 0);
PEV_ASSERT_OFFSET(PevQryOrdFilter, invAcctId, 16);
PEV_ASSERT_OFFSET(PevQryOrdFilter, mktId, 32);
PEV_ASSERT_OFFSET(PevQryOrdFilter, isUnclosedOnly, 33);
PEV_ASSERT_OFFSET(PevQryOrdFilter, clEnvId, 34);
PEV_ASSERT_OFFSET(PevQryOrdFilter, securityType, 35);
PEV_ASSERT_OFFSET(PevQryOrdFilter, bsType, 36);
PEV_ASSERT_OFFSET(PevQryOrdFilter, __filler, 37);
PEV_ASSERT_OFFSET(PevQryOrdFilter, clOrdId, 40);
PEV_ASSERT_OFFSET(PevQryOrdFilter, clSeqNo, 48);
PEV_ASSERT_OFFSET(PevQryOrdFilter, startTime, 56);
PEV_ASSERT_OFFSET(PevQryOrdFilter, endTime, 60);
PEV_ASSERT_OFFSET(PevQryOrdFilter, userInfo, 64);

/* With query 0x32 (trades). No isUnclosedOnly: clEnvId and the two types sit one byte earlier
 * than in the order filter. */
typedef struct PevQryTrdFilter {
    char            custId[PEV_QRY_ID_SIZE];
    char            invAcctId[PEV_INV_ACCT_ID_SIZE];
    uint8_t         mktId;
    int8_t          clEnvId;
    uint8_t         securityType;
    uint8_t         bsType;
    /* Needed for more than tidiness: the single bytes end at 36, and an ABI that aligns 64-bit
       integers in structs to 4 bytes, such as 32-bit x86 Linux, would put clOrdId there instead of
       at 40. */
    uint8_t         __filler[4];
    int64_t         clOrdId;
    int64_t         clSeqNo;
    int32_t         startTime;
    int32_t         endTime;
    int64_t         userInfo;
} PevQryTrdFilter;
/* The order filter is 72 bytes too, so the size cannot tell the two apart. Order-filter bytes read
   as this struct would turn isUnclosedOnly 1 into clEnvId 1 and the real clEnvId into
   securityType. */
PEV_STATIC_ASSERT(sizeof(PevQryTrdFilter) == 72, "wire layout");
PEV_ASSERT_OFFSET(PevQryTrdFilter, mktId, 32);
PEV_ASSERT_OFFSET(PevQryTrdFilter, clEnvId, 33);
PEV_ASSERT_OFFSET(PevQryTrdFilter, securityType, 34);
PEV_ASSERT_OFFSET(PevQryTrdFilter, bsType, 35);
PEV_ASSERT_OFFSET(PevQryTrdFilter, __filler, 36);
PEV_ASSERT_OFFSET(PevQryTrdFilter, clOrdId, 40);
PEV_ASSERT_OFFSET(PevQryTrdFilter, clSeqNo, 48);
PEV_ASSERT_OFFSET(PevQryTrdFilter, startTime, 56);
PEV_ASSERT_OFFSET(PevQryTrdFilter, endTime, 60);
PEV_ASSERT_OFFSET(PevQryTrdFilter, userInfo, 64);

/* With query 0x33 (cash assets). */
typedef struct PevQryCashAssetFilter {
    char            custId[PEV_QRY_ID_SIZE];
    char            cashAcctId[PEV_CASH_ACCT_ID_SIZE];
    /* The two 16-byte texts end at 32, already a multiple of 8, so no filler is needed. */
    int64_t         userInfo;
} PevQryCashAssetFilter;
PEV_STATIC_ASSERT(sizeof(PevQryCashAssetFilter) == 40, "wire layout");
PEV_ASSERT_OFFSET(PevQryCashAssetFilter, cashAcctId, 16);
PEV_ASSERT_OFFSET(PevQryCashAssetFilter, userInfo, 32);

/* With query 0x34 (stock holdings). */
typedef struct PevQryStkHoldingFilter {
    char            custId[PEV_QRY_ID_SIZE];
    char            invAcctId[PEV_INV_ACCT_ID_SIZE];
    char            securityId[PEV_SECURITY_ID_SIZE];
    uint8_t         mktId;
    uint8_t         securityType;
    uint8_t         productType;
    /* The texts take 48 bytes, the type bytes 3 and these 5, which makes 56. A further one-byte
       criterion has to come out of this filler if userInfo and the size are to stay put. */
    uint8_t         __filler[5];
    int64_t         userInfo;
} PevQryStkHoldingFilter;
PEV_STATIC_ASSERT(sizeof(PevQryStkHoldingFilter) == 64, "wire layout");
PEV_ASSERT_OFFSET(PevQryStkHoldingFilter, invAcctId, 16);
PEV_ASSERT_OFFSET(PevQryStkHoldingFilter, securityId, 32);
PEV_ASSERT_OFFSET(PevQryStkHoldingFilter, mktId, 48);
PEV_ASSERT_OFFSET(PevQryStkHoldingFilter, securityType, 49);
PEV_ASSERT_OFFSET(PevQryStkHoldingFilter, productType, 50);
PEV_ASSERT_OFFSET(PevQryStkHoldingFilter, __filler, 51);
PEV_ASSERT_OFFSET(PevQryStkHoldingFilter, userInfo, 56);

/* With query 0x3F (lot-winning records). */
typedef struct PevQryLotWinningFilter {
    char            custId[PEV_QRY_ID_SIZE];
    char            invAcctId[PEV_INV_ACCT_ID_SIZE];
    uint8_t         mktId;
    uint8_t         lotType;            /* as in PevLotWinningItem */
    /* Six bytes, although the dates need only 4-byte alignment. Without them startDate would slide
       to 36 and endDate to 40, while userInfo stayed at 48 under 8-byte alignment and the size at
       56, so only the offset checks would catch it. */
    uint8_t         __filler[6];
    /* Year * 10000 + month * 100 + day, so plain integer comparison follows the calendar. */
    int32_t         startDate;          /* YYYYMMDD */
    int32_t         endDate;            /* YYYYMMDD */
    int64_t         userInfo;
} PevQryLotWinningFilter;
PEV_STATIC_ASSERT(sizeof(PevQryLotWinningFilter) == 56, "wire layout");
PEV_ASSERT_OFFSET(PevQryLotWinningFilter, mktId, 32);
PEV_ASSERT_OFFSET(PevQryLotWinningFilter, lotType, 33);
PEV_ASSERT_OFFSET(PevQryLotWinningFilter, __filler, 34);
PEV_ASSERT_OFFSET(PevQryLotWinningFilter, startDate, 40);
PEV_ASSERT_OFFSET(PevQryLotWinningFilter, endDate, 44);
PEV_ASSERT_OFFSET(PevQryLotWinningFilter, userInfo, 48);

/* With query 0x36 (customers). */
typedef struct PevQryCustFilter {
    char            custId[PEV_QRY_ID_SIZE];
    int64_t         userInfo;
} PevQryCustFilter;
PEV_STATIC_ASSERT(sizeof(PevQryCustFilter) == 24, "wire layout");
PEV_ASSERT_OFFSET(PevQryCustFilter, userInfo, 16);

/* With query 0x51 (investor accounts). */
typedef struct PevQryInvAcctFilter {
    char            custId[PEV_QRY_ID_SIZE];
    char            invAcctId[PEV_INV_ACCT_ID_SIZE];
    uint8_t         mktId;
    uint8_t         __filler[7];
    int64_t         userInfo;
} PevQryInvAcctFilter;
PEV_STATIC_ASSERT(sizeof(PevQryInvAcctFilter) == 48, "wire layout");
PEV_ASSERT_OFFSET(PevQryInvAcctFilter, invAcctId, 16);
PEV_ASSERT_OFFSET(PevQryInvAcctFilter, mktId, 32);
PEV_ASSERT_OFFSET(PevQryInvAcctFilter, __filler, 33);
PEV_ASSERT_OFFSET(PevQryInvAcctFilter, userInfo, 40);

/* With query 0x38 (commission rates). */
typedef struct PevQryCommissionRateFilter {
    /* There is no securityId criterion here, although PevCommissionRateItem carries one. A caller
       interested in a single security has to pick it out of the delivered items. */
    char            custId[PEV_QRY_ID_SIZE];
    uint8_t         mktId;
    uint8_t         securityType;
    uint8_t         bsType;
    uint8_t         __filler[5];
    int64_t         userInfo;
} PevQryCommissionRateFilter;
PEV_STATIC_ASSERT(sizeof(PevQryCommissionRateFilter) == 32, "wire layout");
PEV_ASSERT_OFFSET(PevQryCommissionRateFilter, mktId, 16);
PEV_ASSERT_OFFSET(PevQryCommissionRateFilter, securityType, 17);
PEV_ASSERT_OFFSET(PevQryCommissionRateFilter, bsType, 18);
PEV_ASSERT_OFFSET(PevQryCommissionRateFilter, __filler, 19);
PEV_ASSERT_OFFSET(PevQryCommissionRateFilter, userInfo, 24);

/* With query 0x39 (fund-transfer records). Its clSeqNo is 32-bit, unlike the order filter's. */
typedef struct PevQryFundTransferSerialFilter {
    char            custId[PEV_QRY_ID_SIZE];
    char            cashAcctId[PEV_CASH_ACCT_ID_SIZE];
    /* Same width as clSeqNo in PevFundTrsfReport. Widening it to 64 bits would push clEnvId to 40
       and userInfo to 48, and the checks below would stop the build. */
    int32_t         clSeqNo;
    int8_t          clEnvId;
    uint8_t         __filler[3];
    int64_t         userInfo;
} PevQryFundTransferSerialFilter;
PEV_STATIC_ASSERT(sizeof(PevQryFundTransferSerialFilter) == 48, "wire layout");
PEV_ASSERT_OFFSET(PevQryFundTransferSerialFilter, cashAcctId, 16);
PEV_ASSERT_OFFSET(PevQryFundTransferSerialFilter, clSeqNo, 32);
PEV_ASSERT_OFFSET(PevQryFundTransferSerialFilter, clEnvId, 36);
PEV_ASSERT_OFFSET(PevQryFundTransferSerialFilter, __filler, 37);
PEV_ASSERT_OFFSET(PevQryFundTransferSerialFilter, userInfo, 40);

/* With query 0x57 (issues). */
typedef struct PevQryIssueFilter {
    /* Unlike the filters above, this one has no custId: the text at offset 0 is a security id. */
    char            securityId[PEV_SECURITY_ID_SIZE];
    uint8_t         mktId;
    uint8_t         productType;
    uint8_t         __filler[6];
    int64_t         userInfo;
} PevQryIssueFilter;
PEV_STATIC_ASSERT(sizeof(PevQryIssueFilter) == 32, "wire layout");
PEV_ASSERT_OFFSET(PevQryIssueFilter, mktId, 16);
PEV_ASSERT_OFFSET(PevQryIssueFilter, productType, 17);
PEV_ASSERT_OFFSET(PevQryIssueFilter, __filler, 18);
PEV_ASSERT_OFFSET(PevQryIssueFilter, userInfo, 24);

/* With query 0x58 (securities). */
typedef struct PevQryStockFilter {
    char            securityId[PEV_SECURITY_ID_SIZE];
    uint8_t         mktId;
    uint8_t         securityType;
    uint8_t         subSecurityType;
    uint8_t         __filler[5];
    int64_t         userInfo;
} PevQryStockFilter;
PEV_STATIC_ASSERT(sizeof(PevQryStockFilter) == 32, "wire layout");
PEV_ASSERT_OFFSET(PevQryStockFilter, mktId, 16);
PEV_ASSERT_OFFSET(PevQryStockFilter, securityType, 17);
PEV_ASSERT_OFFSET(PevQryStockFilter, subSecurityType, 18);
PEV_ASSERT_OFFSET(PevQryStockFilter, __filler, 19);
PEV_ASSERT_OFFSET(PevQryStockFilter, userInfo, 24);

/* With query 0x3B (ETFs). */
typedef struct PevQryEtfFilter {
    char            fundId[PEV_SECURITY_ID_SIZE];
    uint8_t         mktId;
    uint8_t         __filler[7];
    int64_t         userInfo;
} PevQryEtfFilter;
PEV_STATIC_ASSERT(sizeof(PevQryEtfFilter) == 32, "wire layout");
PEV_ASSERT_OFFSET(PevQryEtfFilter, mktId, 16);
PEV_ASSERT_OFFSET(PevQryEtfFilter, __filler, 17);
PEV_ASSERT_OFFSET(PevQryEtfFilter, userInfo, 24);

/* With query 0x59 (ETF components). */
typedef struct PevQryEtfComponentFilter {
    char            fundId[PEV_SECURITY_ID_SIZE];
    /* Same offset and width as mktId in PevQryEtfFilter. The two structs match byte for byte, so
       the bytes alone do not show which query a filter was filled for. */
    uint8_t         fundMktId;          /* the fund's market */
    uint8_t         __filler[7];
    int64_t         userInfo;
} PevQryEtfComponentFilter;
PEV_STATIC_ASSERT(sizeof(PevQryEtfComponentFilter) == 32, "wire layout");
PEV_ASSERT_OFFSET(PevQryEtfComponentFilter, fundMktId, 16);
PEV_ASSERT_OFFSET(PevQryEtfComponentFilter, __filler, 17);
PEV_ASSERT_OFFSET(PevQryEtfComponentFilter, userInfo, 24);

/* With query 0x41 (market states). */
typedef struct PevQryMktStateFilter {
    /* Narrows by exchange and platform only. The item also has a mktId, which the caller must look
       at to tell markets apart. */
    uint8_t         exchId;
    uint8_t         platformId;         /* trading platform */
    uint8_t         __filler[6];
    int64_t         userInfo;
} PevQryMktStateFilter;
PEV_STATIC_ASSERT(sizeof(PevQryMktStateFilter) == 16, "wire layout");
PEV_ASSERT_OFFSET(PevQryMktStateFilter, platformId, 1);
PEV_ASSERT_OFFSET(PevQryMktStateFilter, __filler, 2);
PEV_ASSERT_OFFSET(PevQryMktStateFilter, userInfo, 8);

#ifdef __cplusplus
}
#endif
#endif /* PEV_PEV_API_PEV_API_QRY_FILTERS_H */
