// The order side's protocol dispatchers.
#define SLOG_THIS_MASK 2
#define SLOG_SOURCE_NAME "_pev_protocol_parser"

#include "codec/pev_protocol_parser.h"

#include "codec/_protocol_parser.hpp"
#include "codec/pev_json_parser.h"
#include "codec/pev_query_json_parser.h"

extern "C" {

// The JSON call travels as a lambda, so dispatchDecode decides whether it runs. Only the JSON
// codec is given pReqBody here, so callers must read the request through the returned pointer.
void *PevParser_DecodeReq(SMsgHead *pReqHead, char *pMsgText, void *pReqBody, const char *pRemotePeer) {
    return dispatchDecode("__PevParser_DecodeReq", pReqHead, pMsgText, pRemotePeer, MsgKind::kRequest,
            [&] { return PevJsonParser_DecodeReq(pReqHead, pMsgText, pReqBody); });
}

char *PevParser_EncodeRsp(SMsgHead *pRspHead, const void *pRspBody, char *pBuf, int32_t bufSize,
        const char *pRemotePeer, int32_t isCopy) {
    return dispatchEncode("__PevParser_EncodeRsp", pRspHead, pRspBody, pBuf, bufSize, pRemotePeer, MsgKind::kResponse,
            isCopy != 0, [&] { return PevJsonParser_EncodeRsp(pRspHead, pRspBody, pBuf, bufSize, pRemotePeer); });
}

char *PevParser_EncodeRptSpecial(SMsgHead *pRspHead, const PevRptHead *pRptHead, const void *pRptBody, char *pBuf,
        int32_t bufSize, const char *pRemotePeer, int32_t isCopy) {
    static constexpr char kFunc[] = "__PevParser_EncodeRptSpecial";
    // This function does not go through dispatchEncode, because the report comes as two separate
    // buffers, so it has to check the head itself before reading msgFlag.
    if (pRspHead == nullptr) {
        logDispatchError(kFunc, "Invalid params! pHead[NULL]");
        return nullptr;
    }
    // Only the masked bits choose the format; whatever else msgFlag carries does not affect the
    // choice.
    const uint8_t format = pRspHead->msgFlag & kFormatMask;
    if (format == kFormatJson) {
        return PevJsonParser_EncodeRptSpecial(pRspHead, pRptHead, pRptBody, pBuf, bufSize);
    }
    if (format != kFormatBinary) {
        logInvalidFlag(kFunc, *pRspHead, pRemotePeer, MsgKind::kResponse);
        return nullptr;
    }
    // Without isCopy pBuf stays untouched and the result points into the caller's own head. The
    // record is not joined to it, so the caller still has to handle pRptBody itself.
    if (isCopy == 0) {
        return reinterpret_cast<char *>(const_cast<PevRptHead *>(pRptHead));
    }
    const int64_t size = pRspHead->msgSize;
    if (size <= 0) {
        return pBuf;
    }
    // The size counts the report head: a smaller one cannot be a report.
    const int64_t headSize = sizeof(PevRptHead);
    if (size < headSize) {
        logDispatchError(kFunc, "Report smaller than its head! [id: 0x%X, siz: %d, head: %d]", pRspHead->msgId,
                pRspHead->msgSize, static_cast<int32_t>(headSize));
        return nullptr;
    }
    // The record's length is what remains after the head: msgSize 100 copies 16 + 84 bytes, and
    // msgSize 16 copies the head with a record of 0 bytes.
    return copyBinary(kFunc, *pRspHead, pBuf, bufSize, pRptHead, headSize, pRptBody, size - headSize) ? pBuf
                                                                                                     : nullptr;
}

void *PevParser_DecodeQueryReq(SMsgHead *pReqHead, char *pMsgText, void *pQryReq, const char *pRemotePeer) {
    return dispatchDecode("__PevParser_DecodeQueryReq", pReqHead, pMsgText, pRemotePeer, MsgKind::kRequest,
            [&] { return PevJsonParser_DecodeQueryReq(pReqHead, pMsgText, pQryReq); });
}

char *PevParser_EncodeQueryRsp(SMsgHead *pRspHead, const void *pRspBody, char *pBuf, int32_t bufSize,
        const char *pRemotePeer) {
    // The constant true stands where PevParser_EncodeRsp passes isCopy, which this signature does
    // not have.
    return dispatchEncode("__PevParser_EncodeQueryRsp", pRspHead, pRspBody, pBuf, bufSize, pRemotePeer,
            MsgKind::kResponse, true,
            [&] { return PevJsonParser_EncodeQueryRsp(pRspHead, pRspBody, pBuf, bufSize, pRemotePeer); });
}

} // extern "C"
