#include "zeq_tester/zeq_tester_line.hpp"

#include <cstdio>
#include <cstring>

#include "codec/zeq_csv_parser.h"
#include "codec/zeq_json_parser.h"
#include "codec/zeq_poc_encoder.h"

namespace {

// The encoder's text length: what it left in the head's msgSize. A text that reached the room's
// end was cut (the encoders report the full length) and would not read back: it counts as refused.
int32_t encodedLength(const char *pText, const SMsgHead &out) {
    if (!pText || out.msgSize <= 0 || out.msgSize >= ZEQ_TESTER_LINE_ENCODE_ROOM) {
        return 0;
    }
    return static_cast<int32_t>(strnlen(pText, static_cast<size_t>(out.msgSize)));
}

bool isRefused(const char *pText, const SMsgHead &out) {
    return !pText || out.msgSize >= ZEQ_TESTER_LINE_ENCODE_ROOM;
}

}  // namespace

ZeqTesterLine ZeqTesterLine_Append(char *pBuf, int32_t format, int32_t isSimplify, const SMsgHead &head,
        const void *pBody, int32_t recvSec, int32_t recvNsec, int32_t *pPocLineNo) {
    ZeqTesterLine line = {0, false};
    SMsgHead out = head;
    if (format == 3) {
        memcpy(pBuf, &head, sizeof(head));
        if (head.msgSize > 0) {
            memcpy(pBuf + sizeof(head), pBody, static_cast<size_t>(head.msgSize));
        }
        line.length = static_cast<int32_t>(sizeof(head)) + (head.msgSize > 0 ? head.msgSize : 0);
        return line;
    }
    if (format == 4) {
        const ZeqTimespec32 recv = {recvSec, recvNsec};
        pBuf[0] = '\0';
        const char *pText = ZeqPocEncoder_EncodeRsp(&out, pBody, pBuf, ZEQ_TESTER_LINE_ENCODE_ROOM, *pPocLineNo,
                &recv);
        line.isRefused = isRefused(pText, out);
        const int32_t len = encodedLength(pText, out);
        if (len > 0 && !line.isRefused) {
            ++*pPocLineNo;
            pBuf[len] = '\n';
            line.length = len + 1;
        }
        return line;
    }
    if (format != 1 && format != 2) {
        return line;
    }
    int32_t pos = 0;
    if (format == 1) {
        pos = isSimplify ? sprintf(pBuf, "{\"msgType\":0x%02X,\"msgData\":", head.msgId)
                : sprintf(pBuf, "{\"msgType\":0x%02X,\"clRecvTime\":%d.%09d,\"msgData\":", head.msgId, recvSec,
                        recvNsec);
    } else {
        pos = isSimplify ? sprintf(pBuf, "0x%02X,", head.msgId)
                : sprintf(pBuf, "0x%02X,%d%09d,", head.msgId, recvSec, recvNsec);
    }
    char *pText = pBuf + pos;
    pText[0] = '\0';
    const char *pEncoded = nullptr;
    if (format == 1) {
        pEncoded = isSimplify ? ZeqJsonParser_EncodeRspSimplify(&out, pBody, pText, ZEQ_TESTER_LINE_ENCODE_ROOM,
                        nullptr)
                : ZeqJsonParser_EncodeRsp(&out, pBody, pText, ZEQ_TESTER_LINE_ENCODE_ROOM, nullptr);
    } else {
        pEncoded = ZeqCsvParser_EncodeRsp(&out, pBody, pText, ZEQ_TESTER_LINE_ENCODE_ROOM, nullptr);
    }
    line.isRefused = isRefused(pEncoded, out);
    if (line.isRefused && format == 2) {
        // A CSV line of a type without columns would read back as another type: none is written.
        return line;
    }
    int32_t len = encodedLength(pEncoded, out);
    if (format == 1 && len == 0) {
        // An empty or refused encoding stands as null, so that every line stays one JSON object.
        memcpy(pText, "null", 4);
        len = 4;
    }
    pos += len;
    if (format == 1) {
        pBuf[pos++] = '}';
    }
    pBuf[pos++] = '\n';
    line.length = pos;
    return line;
}
