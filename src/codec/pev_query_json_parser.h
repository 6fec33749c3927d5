#ifndef PEV_CODEC_PEV_QUERY_JSON_PARSER_H
#define PEV_CODEC_PEV_QUERY_JSON_PARSER_H

#include <stdint.h>
#include "util/export.h"
#include "net/socket_message/socket_message.h"
#include "pev_api/pev_api_ord_records.h"
#include "pev_api/pev_api_qry_items.h"
#include "pev_api/pev_api_qry_ref_records.h"
#include "pev_api/pev_api_query.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Room a query request body needs: the order and trade queries' head and filter. */
#define PEV_JSON_QRY_REQ_BODY_MAX_SIZE  80

/*
 * Turns the JSON text of one order-side query into its request body: the PevQryReqHead from the
 * member "qryHead" (absent: zero) and the filter from the member "qryFilter", or from the top
 * level when that member is absent. The counter-cash query (0x42) reads only a top-level
 * "cashAcctId". Queries without a body (0x30, 0x40, 0x48, 0x73) yield msgSize 0 and an untouched
 * buffer. msgSize is the text's length on entry and the body's on success; the end-of-text rule
 * is PevJsonParser_DecodeReq's (the text needs one readable byte behind it). pQryReq holds
 * PEV_JSON_QRY_REQ_BODY_MAX_SIZE bytes. NULL on failure (logged).
 */
PEV_API void *PevJsonParser_DecodeQueryReq(SMsgHead *pReqHead, char *pMsgText, void *pQryReq);

/*
 * Writes one whole query response as JSON: a page (0x31 to 0x59 list queries) as its "qryHead"
 * and a "qryItems" array, the trading day (0x40), broker parameters (0x48) or upgrade information
 * (0x73). On entry msgSize is the body's length (only the items the body holds are read); on
 * return the text's length. A rejected query (status not 0) writes "errCod" (and, but for 0x40,
 * the page head). A page that does not fit is cut at the buffer's last byte, logged, and msgSize
 * keeps the body's length, so take such a text's length from its NUL. NULL for 0x30, 0x42 and
 * ids without a template. Arguments after bufSize are not read.
 */
PEV_API char *PevJsonParser_EncodeQueryRsp(SMsgHead *pRspHead, const void *pRspBody, char *pBuf,
        int32_t bufSize, ...);

/*
 * Writes one query item, as a query's callback receives it, as a JSON object (0x30 the client
 * overview holding one customer, 0x42 the counter cash, 0x40 the trading day as {"tradingDay":n}).
 * msgSize is neither read nor written; the text's length is up to its NUL.
 */
PEV_API char *PevJsonParser_EncodeQueryRspItem(const SMsgHead *pRspHead, const void *pItem, char *pBuf,
        int32_t bufSize);

/*
 * The building blocks of the two encoders above, for callers that write their own envelope.
 * Each writes one record as a JSON object into pBuf, within bufSize bytes and NUL-terminated, and
 * returns the length the whole text would have (a result >= bufSize means the text was cut).
 * The stock-holding and fund-transfer items end with one blank, the others with the brace.
 */
PEV_API int32_t JsonParser_EncodeOrdItem(const PevOrdCnfm *pItem, char *pBuf, int32_t bufSize);
PEV_API int32_t JsonParser_EncodeTrdItem(const PevTrdCnfm *pItem, char *pBuf, int32_t bufSize);
PEV_API int32_t JsonParser_EncodeCashAssetItem(const PevCashAssetItem *pItem, char *pBuf, int32_t bufSize);
PEV_API int32_t JsonParser_EncodeStkHoldingItem(const PevStkHoldingItem *pItem, char *pBuf, int32_t bufSize);
PEV_API int32_t JsonParser_EncodeCustItem(const PevCustItem *pItem, char *pBuf, int32_t bufSize);
PEV_API int32_t JsonParser_EncodeCommissionRateItem(const PevCommissionRateItem *pItem, char *pBuf,
        int32_t bufSize);
PEV_API int32_t JsonParser_EncodeFundTransferSerialItem(const PevFundTrsfReport *pItem, char *pBuf,
        int32_t bufSize);
PEV_API int32_t JsonParser_EncodeEtfItem(const PevEtfItem *pItem, char *pBuf, int32_t bufSize);
PEV_API int32_t JsonParser_EncodeLotWinningItem(const PevLotWinningItem *pItem, char *pBuf, int32_t bufSize);
PEV_API int32_t JsonParser_EncodeMktStatusItem(const PevMktStateItem *pItem, char *pBuf, int32_t bufSize);
PEV_API int32_t JsonParser_EncodeCounterCashItem(const PevCounterCashItem *pItem, char *pBuf, int32_t bufSize);
PEV_API int32_t JsonParser_EncodeBrokerParams(const PevBrokerParams *pItem, char *pBuf, int32_t bufSize);
PEV_API int32_t JsonParser_EncodeInvAcctItem(const PevInvAcctItem *pItem, char *pBuf, int32_t bufSize);
PEV_API int32_t JsonParser_EncodeIssueItem(const PevIssueItem *pItem, char *pBuf, int32_t bufSize);
PEV_API int32_t JsonParser_EncodeStockItem(const PevStockItem *pItem, char *pBuf, int32_t bufSize);
PEV_API int32_t JsonParser_EncodeEtfComponentItem(const PevEtfComponentItem *pItem, char *pBuf, int32_t bufSize);
PEV_API int32_t JsonParser_EncodeCashAcctOverview(const PevCashAcctOverview *pItem, char *pBuf, int32_t bufSize);
PEV_API int32_t JsonParser_EncodeInvAcctOverview(const PevInvAcctOverview *pItem, char *pBuf, int32_t bufSize);
PEV_API int32_t _JsonParser_EncodeApplUpgradeItem(const PevApplUpgradeItem *pItem, char *pBuf, int32_t bufSize);

/* The opening part of a page: the "qryHead" object and the opening of "qryItems". */
PEV_API int32_t _JsonParser_EncodeQryRspHead(const PevQryRspHead *pQryRspHead, char *pBuf, int32_t bufSize);

/*
 * The nested overview and upgrade encoders: the text's length, or 0 after an overflow (the text
 * cut at the buffer's last byte and logged). The client overview writes at most the customer
 * entries the record holds, whatever associatedCustCnt says.
 */
PEV_API int32_t JsonParser_EncodeCustOverview(const PevCustOverview *pItem, char *pBuf, int32_t bufSize);
PEV_API int32_t JsonParser_EncodeClientOverview(const PevClientOverview *pItem, char *pBuf, int32_t bufSize);
PEV_API int32_t JsonParser_EncodeApplUpgradeInfo(const PevApplUpgradeInfo *pItem, char *pBuf, int32_t bufSize);

#ifdef __cplusplus
}
#endif
#endif /* PEV_CODEC_PEV_QUERY_JSON_PARSER_H */
