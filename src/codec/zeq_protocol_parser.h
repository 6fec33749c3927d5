#ifndef PEV_CODEC_ZEQ_PROTOCOL_PARSER_H
#define PEV_CODEC_ZEQ_PROTOCOL_PARSER_H

#include <stdint.h>
#include "util/export.h"
#include "net/socket_message/socket_message.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The market-data side's dispatchers for programs whose peer may send binary or JSON bodies. The
 * low four bits of pHead->msgFlag choose: 0 binary (passed through, or copied), 1 JSON (the
 * ZeqJsonParser_ codec of the same direction, with its rules for msgSize); any other value is
 * refused with an ERROR line that names pRemotePeer (any text describing the peer, or NULL) and
 * NULL. The high bits (compression, batch) are the transport's and are not looked at.
 */

/* Binary: pReqBody itself. JSON: ZeqJsonParser_EncodeReq into pBuf. */
PEV_API char *ZeqParser_EncodeReq(SMsgHead *pReqHead, const void *pReqBody, char *pBuf, int32_t bufSize,
        const char *pRemotePeer);

/* Binary: pMsgText itself (the bytes are the record). JSON: ZeqJsonParser_DecodeReq into pReqBody. */
PEV_API void *ZeqParser_DecodeReq(SMsgHead *pReqHead, char *pMsgText, void *pReqBody, const char *pRemotePeer);

/*
 * Binary: pRspBody itself when isCopy is 0; otherwise msgSize bytes copied into pBuf (nothing when
 * msgSize is 0 or less) and pBuf, or NULL when they would not fit (logged, nothing copied). JSON:
 * ZeqJsonParser_EncodeRsp into pBuf.
 */
PEV_API char *ZeqParser_EncodeRsp(SMsgHead *pRspHead, const void *pRspBody, char *pBuf, int32_t bufSize,
        const char *pRemotePeer, int32_t isCopy);

/* Binary: pMsgText itself. JSON: ZeqJsonParser_DecodeRsp into pRspBody. */
PEV_API void *ZeqParser_DecodeRsp(SMsgHead *pRspHead, char *pMsgText, void *pRspBody, const char *pRemotePeer);

/*
 * The exchange's identifier of the market-data stream a snapshot came from: exchange 2 (Shenzhen)
 * has its own codes, every other exchange the Shanghai ones. An unknown stream type gives "".
 */
PEV_API const char *ZeqParser_GetMdStreamIdString(uint8_t exchId, uint8_t mdStreamType);

#ifdef __cplusplus
}
#endif
#endif /* PEV_CODEC_ZEQ_PROTOCOL_PARSER_H */
