// The market-data side's protocol dispatchers and the exchanges' stream identifiers.
#define SLOG_THIS_MASK 2
#define SLOG_SOURCE_NAME "_zeq_protocol_parser"

#include "codec/zeq_protocol_parser.h"

#include "codec/_protocol_parser.hpp"
#include "codec/zeq_json_parser.h"

extern "C" {

// For a binary body the result is pReqBody itself, so it lives only as long as the request does
// and pBuf stays unused.
char *ZeqParser_EncodeReq(SMsgHead *pReqHead, const void *pReqBody, char *pBuf, int32_t bufSize,
        const char *pRemotePeer) {
    // The codec call travels as a lambda so that it runs only when the dispatcher picks JSON; it
    // captures the arguments by reference.
    return dispatchEncode("__ZeqParser_EncodeReq", pReqHead, pReqBody, pBuf, bufSize, pRemotePeer, MsgKind::kRequest,
            false, [&] { return ZeqJsonParser_EncodeReq(pReqHead, pReqBody, pBuf, bufSize); });
}

void *ZeqParser_DecodeReq(SMsgHead *pReqHead, char *pMsgText, void *pReqBody, const char *pRemotePeer) {
    return dispatchDecode("__ZeqParser_DecodeReq", pReqHead, pMsgText, pRemotePeer, MsgKind::kRequest,
            [&] { return ZeqJsonParser_DecodeReq(pReqHead, pMsgText, pReqBody); });
}

char *ZeqParser_EncodeRsp(SMsgHead *pRspHead, const void *pRspBody, char *pBuf, int32_t bufSize,
        const char *pRemotePeer, int32_t isCopy) {
    // Any non-zero isCopy asks for the copy. Unlike the other three codec calls, this one also
    // receives pRemotePeer.
    return dispatchEncode("__ZeqParser_EncodeRsp", pRspHead, pRspBody, pBuf, bufSize, pRemotePeer, MsgKind::kResponse,
            isCopy != 0, [&] { return ZeqJsonParser_EncodeRsp(pRspHead, pRspBody, pBuf, bufSize, pRemotePeer); });
}

void *ZeqParser_DecodeRsp(SMsgHead *pRspHead, char *pMsgText, void *pRspBody, const char *pRemotePeer) {
    return dispatchDecode("__ZeqParser_DecodeRsp", pRspHead, pMsgText, pRemotePeer, MsgKind::kResponse,
            [&] { return ZeqJsonParser_DecodeRsp(pRspHead, pMsgText, pRspBody); });
}

// The results are string literals: the caller must not free them. Stream type 12 gives "040" for
// exchange 2 and "M0301" for exchange 1.
const char *ZeqParser_GetMdStreamIdString(uint8_t exchId, uint8_t mdStreamType) {
    struct StreamIds {
        uint8_t mdStreamType;
        const char *pSzse;
        const char *pOther;
    };
    // Types 10 and 20 share their identifiers, and 15 to 17 read the same for every exchange.
    static constexpr StreamIds kStreamIds[] = {
        {10, "010", "MD002"}, {11, "900", "MD001"}, {12, "040", "M0301"}, {15, "910", "910"},
        {16, "MD003", "MD003"}, {17, "MD004", "MD004"}, {20, "010", "MD002"},
    };
    for (const StreamIds &s : kStreamIds) {
        if (s.mdStreamType == mdStreamType) {
            return exchId == 2 ? s.pSzse : s.pOther;
        }
    }
    // Types outside the table, such as 13, end here with a text rather than NULL, so callers can
    // print the result directly.
    return "";
}

} // extern "C"
