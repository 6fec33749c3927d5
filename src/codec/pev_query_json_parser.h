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

#ifdef __cplusplus
}
#endif
#endif /* PEV_CODEC_PEV_QUERY_JSON_PARSER_H */
