#ifndef PEV_PEV_API_PEV_API_ORD_RECORDS_H
#define PEV_PEV_API_PEV_API_ORD_RECORDS_H

#include <stdint.h>
#include "util/export.h"
#include "pev_api/pev_api_base_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The 72 bytes of an order request. Confirmations and rejections of an order begin with the same
 * bytes, so they share this field list instead of a nested record: the codecs and the report
 * helpers then name every field the same way on each of them.
 */
#define PEV_ORD_REQ_FIELDS \
    int32_t         clSeqNo;            /* the client's sequence number of the request */ \
    uint8_t         mktId;              /* 1 Shanghai, 2 Shenzhen; the order-type table knows 1 to 3 */ \
    uint8_t         ordType;            /* 0 to 31, allowed per market by the order-type table */ \
    uint8_t         bsType;             /* buy/sell type 1 to 30; 30 needs no security id or quantity */ \
    uint8_t         __ordReqFiller; \
    char            invAcctId[PEV_INV_ACCT_ID_SIZE];    /* may be empty */ \
    char            securityId[PEV_SECURITY_ID_SIZE]; \
    int32_t         ordQty; \
    int32_t         ordPrice;           /* in the order system's price unit */ \
    int64_t         origClOrdId;        /* the order this request refers to; 0 when unused */ \
    uint64_t        userInfo;           /* the caller's data, echoed in reports */ \
    PevTimespec32   __ordReqOrigSendTime    /* stamped by the sender right before the write */

/* The offsets of the request fields, checked on every record that begins with them. */
#define PEV_ASSERT_ORD_REQ_FIELDS(type) \
    PEV_ASSERT_OFFSET(type, clSeqNo, 0); \
    PEV_ASSERT_OFFSET(type, mktId, 4); \
    PEV_ASSERT_OFFSET(type, ordType, 5); \
    PEV_ASSERT_OFFSET(type, bsType, 6); \
    PEV_ASSERT_OFFSET(type, __ordReqFiller, 7); \
    PEV_ASSERT_OFFSET(type, invAcctId, 8); \
    PEV_ASSERT_OFFSET(type, securityId, 24); \
    PEV_ASSERT_OFFSET(type, ordQty, 40); \
    PEV_ASSERT_OFFSET(type, ordPrice, 44); \
    PEV_ASSERT_OFFSET(type, origClOrdId, 48); \
    PEV_ASSERT_OFFSET(type, userInfo, 56); \
    PEV_ASSERT_OFFSET(type, __ordReqOrigSendTime, 64)

/* Body of message 0x01, a new order. */
typedef struct PevOrdReq {
    PEV_ORD_REQ_FIELDS;
} PevOrdReq;
PEV_STATIC_ASSERT(sizeof(PevOrdReq) == 72, "wire layout");
PEV_ASSERT_ORD_REQ_FIELDS(PevOrdReq);

/* Body of message 0x02, the cancel of an earlier order. */
typedef struct PevOrdCancelReq {
    int32_t         clSeqNo;            /* the sequence number of this cancel request */
    uint8_t         mktId;              /* market of the order to cancel */
    uint8_t         __filler1[3];
    char            invAcctId[PEV_INV_ACCT_ID_SIZE];    /* may be empty */
    char            securityId[PEV_SECURITY_ID_SIZE];   /* may be empty */
    int32_t         origClSeqNo;        /* clSeqNo of the order to cancel */
    int8_t          origClEnvId;        /* client environment the order was sent under */
    uint8_t         __filler2[3];
    int64_t         origClOrdId;        /* order-system id of the order to cancel */
    uint64_t        userInfo;
    PevTimespec32   __ordReqOrigSendTime;   /* stamped by the sender, as in PevOrdReq */
} PevOrdCancelReq;
PEV_STATIC_ASSERT(sizeof(PevOrdCancelReq) == 72, "wire layout");
PEV_ASSERT_OFFSET(PevOrdCancelReq, clSeqNo, 0);
PEV_ASSERT_OFFSET(PevOrdCancelReq, mktId, 4);
PEV_ASSERT_OFFSET(PevOrdCancelReq, __filler1, 5);
PEV_ASSERT_OFFSET(PevOrdCancelReq, invAcctId, 8);
PEV_ASSERT_OFFSET(PevOrdCancelReq, securityId, 24);
PEV_ASSERT_OFFSET(PevOrdCancelReq, origClSeqNo, 40);
PEV_ASSERT_OFFSET(PevOrdCancelReq, origClEnvId, 44);
PEV_ASSERT_OFFSET(PevOrdCancelReq, __filler2, 45);
PEV_ASSERT_OFFSET(PevOrdCancelReq, origClOrdId, 48);
PEV_ASSERT_OFFSET(PevOrdCancelReq, userInfo, 56);
PEV_ASSERT_OFFSET(PevOrdCancelReq, __ordReqOrigSendTime, 64);

/* Start of the body of message 0x03; itemCount PevOrdReq records follow without gaps. */
typedef struct PevBatchOrdersHead {
    int32_t         itemCount;          /* 1 to 500 */
    int32_t         __filler;
} PevBatchOrdersHead;
PEV_STATIC_ASSERT(sizeof(PevBatchOrdersHead) == 8, "wire layout");
PEV_ASSERT_OFFSET(PevBatchOrdersHead, itemCount, 0);
PEV_ASSERT_OFFSET(PevBatchOrdersHead, __filler, 4);
PEV_STATIC_ASSERT(sizeof(PevBatchOrdersHead) + 500 * sizeof(PevOrdReq) == 36008, "largest batch body");

/*
 * Order confirmation: the record after the report head of reports 0x13 and 0x14, and the item of
 * the order query. Times of day are HHMMSSsss, dates YYYYMMDD, amounts in the order system's unit.
 */
typedef struct PevOrdCnfm {
    PEV_ORD_REQ_FIELDS;
    int64_t         clOrdId;            /* the order system's order id */
    int16_t         clientId;
    int8_t          clEnvId;
    int8_t          origClEnvId;        /* of the cancelled order (cancel confirmations) */
    int32_t         origClSeqNo;        /* of the cancelled order */
    int32_t         ordDate;
    int32_t         ordTime;
    int32_t         ordCnfmTime;
    uint8_t         ordStatus;
    uint8_t         ordCnfmSts;
    uint8_t         securityType;
    uint8_t         subSecurityType;
    uint8_t         __platformId;       /* the trade's platform when extracted from a trade */
    uint8_t         __passThroughFlag;  /* carried from a trade's byte at 88; never interpreted */
    uint8_t         __filler1;
    uint8_t         productType;
    char            exchOrdId[PEV_EXCH_ORD_ID_SIZE];    /* the exchange's order id */
    uint8_t         __declareFlag;
    uint8_t         __latencyExcludeFlag;   /* non-zero: the latency statistics skip its samples */
    uint8_t         ownerType;
    int64_t         frzAmt;             /* frozen amount */
    int64_t         frzInterest;
    int64_t         frzFee;
    int64_t         cumAmt;             /* cumulative traded amount */
    int64_t         cumInterest;
    int64_t         cumFee;
    int32_t         cumQty;             /* cumulative traded quantity */
    int32_t         canceledQty;
    int32_t         ordRejReason;
    int32_t         exchErrCode;
    int32_t         pbuId;
    int32_t         branchId;
    int32_t         __rowNum;
    int32_t         __filler2;
    PevTimespec32   __ordReqOrigRecvTime;
    uint8_t         __filler3[16];
    PevTimespec32   __ordReqProcessedTime;
    PevTimespec32   __ordCnfmOrigRecvTime;
    PevTimespec32   __ordCnfmCollectedTime;
    uint8_t         __filler4[8];
    PevTimespec32   __ordCnfmProcessedTime;
    PevTimespec32   __ordDeclareTime;
    PevTimespec32   __ordDeclareDoneTime;
    PevTimespec32   __pushingTime;
} PevOrdCnfm;
PEV_STATIC_ASSERT(sizeof(PevOrdCnfm) == 296, "wire layout");
PEV_ASSERT_ORD_REQ_FIELDS(PevOrdCnfm);
PEV_ASSERT_OFFSET(PevOrdCnfm, clOrdId, 72);
PEV_ASSERT_OFFSET(PevOrdCnfm, clientId, 80);
PEV_ASSERT_OFFSET(PevOrdCnfm, clEnvId, 82);
PEV_ASSERT_OFFSET(PevOrdCnfm, origClEnvId, 83);
PEV_ASSERT_OFFSET(PevOrdCnfm, origClSeqNo, 84);
PEV_ASSERT_OFFSET(PevOrdCnfm, ordDate, 88);
PEV_ASSERT_OFFSET(PevOrdCnfm, ordTime, 92);
PEV_ASSERT_OFFSET(PevOrdCnfm, ordCnfmTime, 96);
PEV_ASSERT_OFFSET(PevOrdCnfm, ordStatus, 100);
PEV_ASSERT_OFFSET(PevOrdCnfm, ordCnfmSts, 101);
PEV_ASSERT_OFFSET(PevOrdCnfm, securityType, 102);
PEV_ASSERT_OFFSET(PevOrdCnfm, subSecurityType, 103);
PEV_ASSERT_OFFSET(PevOrdCnfm, __platformId, 104);
PEV_ASSERT_OFFSET(PevOrdCnfm, __passThroughFlag, 105);
PEV_ASSERT_OFFSET(PevOrdCnfm, __filler1, 106);
PEV_ASSERT_OFFSET(PevOrdCnfm, productType, 107);
PEV_ASSERT_OFFSET(PevOrdCnfm, exchOrdId, 108);
PEV_ASSERT_OFFSET(PevOrdCnfm, __declareFlag, 125);
PEV_ASSERT_OFFSET(PevOrdCnfm, __latencyExcludeFlag, 126);
PEV_ASSERT_OFFSET(PevOrdCnfm, ownerType, 127);
PEV_ASSERT_OFFSET(PevOrdCnfm, frzAmt, 128);
PEV_ASSERT_OFFSET(PevOrdCnfm, frzInterest, 136);
PEV_ASSERT_OFFSET(PevOrdCnfm, frzFee, 144);
PEV_ASSERT_OFFSET(PevOrdCnfm, cumAmt, 152);
PEV_ASSERT_OFFSET(PevOrdCnfm, cumInterest, 160);
PEV_ASSERT_OFFSET(PevOrdCnfm, cumFee, 168);
PEV_ASSERT_OFFSET(PevOrdCnfm, cumQty, 176);
PEV_ASSERT_OFFSET(PevOrdCnfm, canceledQty, 180);
PEV_ASSERT_OFFSET(PevOrdCnfm, ordRejReason, 184);
PEV_ASSERT_OFFSET(PevOrdCnfm, exchErrCode, 188);
PEV_ASSERT_OFFSET(PevOrdCnfm, pbuId, 192);
PEV_ASSERT_OFFSET(PevOrdCnfm, branchId, 196);
PEV_ASSERT_OFFSET(PevOrdCnfm, __rowNum, 200);
PEV_ASSERT_OFFSET(PevOrdCnfm, __filler2, 204);
PEV_ASSERT_OFFSET(PevOrdCnfm, __ordReqOrigRecvTime, 208);
PEV_ASSERT_OFFSET(PevOrdCnfm, __filler3, 216);
PEV_ASSERT_OFFSET(PevOrdCnfm, __ordReqProcessedTime, 232);
PEV_ASSERT_OFFSET(PevOrdCnfm, __ordCnfmOrigRecvTime, 240);
PEV_ASSERT_OFFSET(PevOrdCnfm, __ordCnfmCollectedTime, 248);
PEV_ASSERT_OFFSET(PevOrdCnfm, __filler4, 256);
PEV_ASSERT_OFFSET(PevOrdCnfm, __ordCnfmProcessedTime, 264);
PEV_ASSERT_OFFSET(PevOrdCnfm, __ordDeclareTime, 272);
PEV_ASSERT_OFFSET(PevOrdCnfm, __ordDeclareDoneTime, 280);
PEV_ASSERT_OFFSET(PevOrdCnfm, __pushingTime, 288);

/* Trade confirmation: the record after the report head of report 0x15, and the item of the trade query. */
typedef struct PevTrdCnfm {
    int64_t         exchTrdNum;         /* the exchange's trade number */
    uint8_t         mktId;
    uint8_t         trdSide;
    uint8_t         __platformId;
    uint8_t         __trdCnfmType;
    uint32_t        __etfTrdCnfmSeq;
    char            invAcctId[PEV_INV_ACCT_ID_SIZE];
    char            securityId[PEV_SECURITY_ID_SIZE];
    int32_t         trdDate;
    int32_t         trdTime;
    int32_t         trdQty;
    int32_t         trdPrice;
    int64_t         trdAmt;
    int64_t         clOrdId;            /* the order's id in the order system */
    int32_t         cumQty;             /* the order's cumulative traded quantity */
    int32_t         __rowNum;           /* never interpreted; becomes the extracted order's __rowNum */
    uint8_t         __passThroughFlag;  /* never interpreted; becomes the extracted order's byte at 105 */
    uint8_t         __filler1[2];
    uint8_t         productType;
    int32_t         origOrdQty;         /* the order's quantity */
    int32_t         pbuId;
    int32_t         branchId;
    int32_t         clSeqNo;            /* the order's clSeqNo */
    int16_t         clientId;
    int8_t          clEnvId;
    uint8_t         subSecurityType;
    uint8_t         ordStatus;          /* the order's status after this trade */
    uint8_t         ordType;
    uint8_t         ordBuySellType;     /* the order's bsType */
    uint8_t         securityType;
    int32_t         origOrdPrice;       /* the order's price */
    int64_t         cumAmt;
    int64_t         cumInterest;
    int64_t         cumFee;
    uint64_t        userInfo;           /* the order's userInfo */
    PevTimespec32   __downstreamStartTime;  /* read only by the latency statistics */
    uint8_t         __filler2[16];
    PevTimespec32   __downstreamEndTime;    /* read only by the latency statistics */
    uint8_t         __filler3[8];
} PevTrdCnfm;
PEV_STATIC_ASSERT(sizeof(PevTrdCnfm) == 192, "wire layout");
PEV_ASSERT_OFFSET(PevTrdCnfm, exchTrdNum, 0);
PEV_ASSERT_OFFSET(PevTrdCnfm, mktId, 8);
PEV_ASSERT_OFFSET(PevTrdCnfm, trdSide, 9);
PEV_ASSERT_OFFSET(PevTrdCnfm, __platformId, 10);
PEV_ASSERT_OFFSET(PevTrdCnfm, __trdCnfmType, 11);
PEV_ASSERT_OFFSET(PevTrdCnfm, __etfTrdCnfmSeq, 12);
PEV_ASSERT_OFFSET(PevTrdCnfm, invAcctId, 16);
PEV_ASSERT_OFFSET(PevTrdCnfm, securityId, 32);
PEV_ASSERT_OFFSET(PevTrdCnfm, trdDate, 48);
PEV_ASSERT_OFFSET(PevTrdCnfm, trdTime, 52);
PEV_ASSERT_OFFSET(PevTrdCnfm, trdQty, 56);
PEV_ASSERT_OFFSET(PevTrdCnfm, trdPrice, 60);
PEV_ASSERT_OFFSET(PevTrdCnfm, trdAmt, 64);
PEV_ASSERT_OFFSET(PevTrdCnfm, clOrdId, 72);
PEV_ASSERT_OFFSET(PevTrdCnfm, cumQty, 80);
PEV_ASSERT_OFFSET(PevTrdCnfm, __rowNum, 84);
PEV_ASSERT_OFFSET(PevTrdCnfm, __passThroughFlag, 88);
PEV_ASSERT_OFFSET(PevTrdCnfm, __filler1, 89);
PEV_ASSERT_OFFSET(PevTrdCnfm, productType, 91);
PEV_ASSERT_OFFSET(PevTrdCnfm, origOrdQty, 92);
PEV_ASSERT_OFFSET(PevTrdCnfm, pbuId, 96);
PEV_ASSERT_OFFSET(PevTrdCnfm, branchId, 100);
PEV_ASSERT_OFFSET(PevTrdCnfm, clSeqNo, 104);
PEV_ASSERT_OFFSET(PevTrdCnfm, clientId, 108);
PEV_ASSERT_OFFSET(PevTrdCnfm, clEnvId, 110);
PEV_ASSERT_OFFSET(PevTrdCnfm, subSecurityType, 111);
PEV_ASSERT_OFFSET(PevTrdCnfm, ordStatus, 112);
PEV_ASSERT_OFFSET(PevTrdCnfm, ordType, 113);
PEV_ASSERT_OFFSET(PevTrdCnfm, ordBuySellType, 114);
PEV_ASSERT_OFFSET(PevTrdCnfm, securityType, 115);
PEV_ASSERT_OFFSET(PevTrdCnfm, origOrdPrice, 116);
PEV_ASSERT_OFFSET(PevTrdCnfm, cumAmt, 120);
PEV_ASSERT_OFFSET(PevTrdCnfm, cumInterest, 128);
PEV_ASSERT_OFFSET(PevTrdCnfm, cumFee, 136);
PEV_ASSERT_OFFSET(PevTrdCnfm, userInfo, 144);
PEV_ASSERT_OFFSET(PevTrdCnfm, __downstreamStartTime, 152);
PEV_ASSERT_OFFSET(PevTrdCnfm, __filler2, 160);
PEV_ASSERT_OFFSET(PevTrdCnfm, __downstreamEndTime, 176);
PEV_ASSERT_OFFSET(PevTrdCnfm, __filler3, 184);

#ifdef __cplusplus
}
#endif
#endif /* PEV_PEV_API_PEV_API_ORD_RECORDS_H */
