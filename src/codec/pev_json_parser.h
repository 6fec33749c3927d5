#ifndef PEV_CODEC_PEV_JSON_PARSER_H
#define PEV_CODEC_PEV_JSON_PARSER_H

#include <stdint.h>
#include "util/export.h"
#include "net/socket_message/socket_message.h"
#include "pev_api/pev_api_base_records.h"
#include "pev_api/pev_api_rpt_records.h"
#include "pev_api/pev_api_ord_records.h"
#include "pev_api/pev_api_fund_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The record of report 0x12 behind its PevRptHead: the rejected order request's 72 bytes, then the
 * order system's view of it. Only the codecs read it.
 */
typedef struct PevOrdReject {
    PEV_ORD_REQ_FIELDS;
    int32_t         origClSeqNo;
    int8_t          origClEnvId;
    int8_t          clEnvId;
    int16_t         clientId;
    int32_t         ordDate;            /* YYYYMMDD */
    int32_t         ordTime;            /* HHMMSSsss */
    int32_t         ordRejReason;       /* may differ from the report head's */
} PevOrdReject;
PEV_STATIC_ASSERT(sizeof(PevOrdReject) == 96, "wire layout");
PEV_ASSERT_ORD_REQ_FIELDS(PevOrdReject);
PEV_ASSERT_OFFSET(PevOrdReject, origClSeqNo, 72);
PEV_ASSERT_OFFSET(PevOrdReject, origClEnvId, 76);
PEV_ASSERT_OFFSET(PevOrdReject, clEnvId, 77);
PEV_ASSERT_OFFSET(PevOrdReject, clientId, 78);
PEV_ASSERT_OFFSET(PevOrdReject, ordDate, 80);
PEV_ASSERT_OFFSET(PevOrdReject, ordTime, 84);
PEV_ASSERT_OFFSET(PevOrdReject, ordRejReason, 88);

/*
 * The record of report 0x16 behind its PevRptHead: the rejected transfer request's 120 bytes (the
 * passwords are never read by the codecs), then the rejection. errorInfo runs to the end of the body; the
 * 64 bytes here are the room a sender normally uses, the head's msgSize gives the real end.
 */
typedef struct PevFundTrsfReject {
    PEV_FUND_TRSF_REQ_FIELDS;
    int32_t         ordDate;            /* YYYYMMDD */
    int32_t         ordTime;            /* HHMMSSsss */
    int16_t         clientId;
    int8_t          clEnvId;
    uint8_t         __filler2;
    int32_t         rejReason;
    char            errorInfo[64];
} PevFundTrsfReject;
PEV_STATIC_ASSERT(sizeof(PevFundTrsfReject) == 200, "wire layout");
PEV_ASSERT_FUND_TRSF_REQ_FIELDS(PevFundTrsfReject);
PEV_ASSERT_OFFSET(PevFundTrsfReject, ordDate, 120);
PEV_ASSERT_OFFSET(PevFundTrsfReject, ordTime, 124);
PEV_ASSERT_OFFSET(PevFundTrsfReject, clientId, 128);
PEV_ASSERT_OFFSET(PevFundTrsfReject, clEnvId, 130);
PEV_ASSERT_OFFSET(PevFundTrsfReject, rejReason, 132);
PEV_ASSERT_OFFSET(PevFundTrsfReject, errorInfo, 136);

/*
 * Writes one order-side response or report (0x10 to 0x19, 0x22, 0xCA, 0xFA, 0xFB) as a JSON object
 * followed by one blank and a NUL. On entry pRspHead->msgSize is the body length (a body shorter
 * than its record reads as zeros behind its end); on return it is the length of the whole text,
 * which is bufSize or more when the text was cut to fit. A heartbeat writes nothing and sets 0; a
 * msgSize of 0 or less returns pBuf untouched. Texts are printed as the server sent them, without
 * escaping, each bounded by its field. NULL for a msgId without a template. pUnused is not read.
 */
PEV_API char *PevJsonParser_EncodeRsp(SMsgHead *pRspHead, const void *pRspBody, char *pBuf,
        int32_t bufSize, const char *pUnused);

/*
 * The same for the reports 0x12 to 0x19 when the report head and the record sit apart;
 * pRspHead->msgSize is still the whole body's length (16 + record).
 */
PEV_API char *PevJsonParser_EncodeRptSpecial(SMsgHead *pRspHead, const PevRptHead *pRptHead,
        const void *pRptBody, char *pBuf, int32_t bufSize);

/* Room a request body needs: the largest is a batch of 500 orders. */
#define PEV_JSON_REQ_BODY_MAX_SIZE      36008

/*
 * Turns the JSON text of one order-side request (0x01, 0x02, 0x03, 0x11, 0x21, 0x22, 0xCA, 0xFA,
 * 0xFB) into its request record. pReqHead->msgSize is the text's length on entry and the record's
 * on success. The text ends in ';' or a blank (replaced by NUL), or its byte at index msgSize is
 * a NUL, so the text needs one readable byte behind it. pReqBody needs the record's room
 * (PEV_JSON_REQ_BODY_MAX_SIZE covers every request). A heartbeat yields msgSize 0 and an
 * untouched body; a msgSize below 1 returns pReqBody untouched. NULL on any failure (logged;
 * texts of requests with passwords are never logged); msgSize then keeps the text's length.
 */
PEV_API void *PevJsonParser_DecodeReq(SMsgHead *pReqHead, char *pMsgText, void *pReqBody);

#ifdef __cplusplus
}
#endif
#endif /* PEV_CODEC_PEV_JSON_PARSER_H */
