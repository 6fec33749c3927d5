#ifndef PEV_CODEC_PEV_QUERY_JSON_PARSER_H
#define PEV_CODEC_PEV_QUERY_JSON_PARSER_H

#include <stdint.h>
#include "util/export.h"
#include "net/socket_message/socket_message.h"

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

#ifdef __cplusplus
}
#endif
#endif /* PEV_CODEC_PEV_QUERY_JSON_PARSER_H */
