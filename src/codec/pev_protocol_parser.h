#ifndef PEV_CODEC_PEV_PROTOCOL_PARSER_H
#define PEV_CODEC_PEV_PROTOCOL_PARSER_H

#include <stdint.h>
#include "util/export.h"
#include "net/socket_message/socket_message.h"
#include "pev_api/pev_api_rpt_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The order side's dispatchers, as the market-data side's (zeq_protocol_parser.h): format nibble 0
 * binary, 1 JSON (the PevJsonParser_ codecs), anything else refused with an ERROR line naming
 * pRemotePeer and NULL. A binary copy that would not fit pBuf is refused whole (NULL, logged).
 */

/* Binary: pMsgText itself. JSON: PevJsonParser_DecodeReq into pReqBody. */
PEV_API void *PevParser_DecodeReq(SMsgHead *pReqHead, char *pMsgText, void *pReqBody, const char *pRemotePeer);

/* Binary: pRspBody itself, or with isCopy its msgSize bytes copied into pBuf. JSON:
 * PevJsonParser_EncodeRsp into pBuf. */
PEV_API char *PevParser_EncodeRsp(SMsgHead *pRspHead, const void *pRspBody, char *pBuf, int32_t bufSize,
        const char *pRemotePeer, int32_t isCopy);

/*
 * A report whose 16-byte head and record sit apart; msgSize counts both. Binary: the report head
 * pointer itself, or with isCopy the head and msgSize - 16 bytes of the record written into pBuf
 * (pBuf also when msgSize is 0 or less; NULL, logged, when msgSize is 1 to 15 or the copy would not
 * fit). JSON: PevJsonParser_EncodeRptSpecial into pBuf.
 */
PEV_API char *PevParser_EncodeRptSpecial(SMsgHead *pRspHead, const PevRptHead *pRptHead, const void *pRptBody,
        char *pBuf, int32_t bufSize, const char *pRemotePeer, int32_t isCopy);

/* Binary: pMsgText itself. JSON: PevJsonParser_DecodeQueryReq into pQryReq. */
PEV_API void *PevParser_DecodeQueryReq(SMsgHead *pReqHead, char *pMsgText, void *pQryReq, const char *pRemotePeer);

/* Binary: always a copy of msgSize bytes into pBuf (pBuf also when msgSize is 0 or less). JSON:
 * PevJsonParser_EncodeQueryRsp into pBuf. */
PEV_API char *PevParser_EncodeQueryRsp(SMsgHead *pRspHead, const void *pRspBody, char *pBuf, int32_t bufSize,
        const char *pRemotePeer);

#ifdef __cplusplus
}
#endif
#endif /* PEV_CODEC_PEV_PROTOCOL_PARSER_H */
