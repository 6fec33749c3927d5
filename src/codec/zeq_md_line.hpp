// The text of one recorded market-data message in each data format, as the asynchronous API's
// output thread and the market-data tester's writer write it. It is inline so that the tester,
// which links the kit's shared library, compiles it in without the library exporting a name.
#ifndef PEV_CODEC_ZEQ_MD_LINE_HPP
#define PEV_CODEC_ZEQ_MD_LINE_HPP

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "codec/zeq_csv_parser.h"
#include "codec/zeq_json_parser.h"
#include "codec/zeq_poc_encoder.h"
#include "net/socket_message/socket_message.h"
#include "zeq_api/zeq_api_session_records.h"

// Room an encoder gets for one message's text.
inline constexpr int32_t ZEQ_MD_LINE_ENCODE_ROOM = 8192;
// Room of a line's prefix (type and times).
inline constexpr int32_t ZEQ_MD_LINE_PREFIX_ROOM = 128;
// The most a text line takes: prefix, encoding and the closing "}\n". A binary record takes the
// head and its body.
inline constexpr int32_t ZEQ_MD_LINE_MAX_TEXT = ZEQ_MD_LINE_PREFIX_ROOM + ZEQ_MD_LINE_ENCODE_ROOM + 2;

// What formatting one message left behind.
struct ZeqMdLine {
    int32_t length;         // bytes appended (0: nothing)
    bool isRefused;         // the encoder has no form for the type (JSON still wrote a null line)
};

// The encoder's text length: what it left in the head's msgSize. A text that reached the room's
// end was cut (the encoders report the full length) and would not read back: it counts as refused.
inline bool __ZeqMdLine_IsRefused(const char *pText, const SMsgHead &out) {
    return !pText || out.msgSize >= ZEQ_MD_LINE_ENCODE_ROOM;
}

inline int32_t __ZeqMdLine_EncodedLength(const char *pText, const SMsgHead &out) {
    if (__ZeqMdLine_IsRefused(pText, out) || out.msgSize <= 0) {
        return 0;
    }
    return static_cast<int32_t>(strnlen(pText, static_cast<size_t>(out.msgSize)));
}

// Appends the message at pBuf, which has room for ZEQ_MD_LINE_MAX_TEXT (binary: 8 + msgSize).
// format 1 JSON, 2 CSV, 3 binary (head and body as received), 4 POC (*pPocLineNo counts its
// lines), any other nothing. With isSimplify the JSON and CSV lines leave the times out and JSON
// leaves the servers' internal keys out. pPickTime, when given, follows the receive time in the
// full JSON line as "ioPickTime" (the asynchronous output thread's pick of the record). Types of
// 6 and below under isSimplify, and logging a refusal, are left to the caller.
inline ZeqMdLine ZeqMdLine_Append(char *pBuf, int32_t format, int32_t isSimplify, const SMsgHead &head,
        const void *pBody, const ZeqTimespec32 &recvTime, const ZeqTimespec32 *pPickTime, int32_t *pPocLineNo) {
    ZeqMdLine line = {0, false};
    SMsgHead out = head;
    if (format == 3) {
        const int32_t bodyLen = head.msgSize > 0 ? head.msgSize : 0;
        memcpy(pBuf, &head, sizeof(head));
        if (bodyLen > 0) {
            memcpy(pBuf + sizeof(head), pBody, static_cast<size_t>(bodyLen));
        }
        line.length = static_cast<int32_t>(sizeof(head)) + bodyLen;
        return line;
    }
    if (format == 4) {
        pBuf[0] = '\0';
        const char *pText = ZeqPocEncoder_EncodeRsp(&out, pBody, pBuf, ZEQ_MD_LINE_ENCODE_ROOM, *pPocLineNo,
                &recvTime);
        line.isRefused = __ZeqMdLine_IsRefused(pText, out);
        const int32_t len = __ZeqMdLine_EncodedLength(pText, out);
        if (len > 0) {
            ++*pPocLineNo;
            pBuf[len] = '\n';
            line.length = len + 1;
        }
        return line;
    }
    if (format != 1 && format != 2) {
        return line;
    }
    int n = 0;
    if (format == 1 && isSimplify) {
        n = snprintf(pBuf, ZEQ_MD_LINE_PREFIX_ROOM, "{\"msgType\":0x%02X,\"msgData\":", head.msgId);
    } else if (format == 1 && pPickTime) {
        n = snprintf(pBuf, ZEQ_MD_LINE_PREFIX_ROOM, "{\"msgType\":0x%02X,\"clRecvTime\":%d.%09d,\"ioPickTime\":%d.%09d,"
                "\"msgData\":", head.msgId, recvTime.tv_sec, recvTime.tv_nsec, pPickTime->tv_sec, pPickTime->tv_nsec);
    } else if (format == 1) {
        n = snprintf(pBuf, ZEQ_MD_LINE_PREFIX_ROOM, "{\"msgType\":0x%02X,\"clRecvTime\":%d.%09d,\"msgData\":",
                head.msgId, recvTime.tv_sec, recvTime.tv_nsec);
    } else if (isSimplify) {
        n = snprintf(pBuf, ZEQ_MD_LINE_PREFIX_ROOM, "0x%02X,", head.msgId);
    } else {
        n = snprintf(pBuf, ZEQ_MD_LINE_PREFIX_ROOM, "0x%02X,%d%09d,", head.msgId, recvTime.tv_sec, recvTime.tv_nsec);
    }
    int32_t pos = n < 0 ? 0 : n;
    char *pText = pBuf + pos;
    pText[0] = '\0';
    const char *pEncoded = nullptr;
    if (format == 1) {
        pEncoded = isSimplify ? ZeqJsonParser_EncodeRspSimplify(&out, pBody, pText, ZEQ_MD_LINE_ENCODE_ROOM, nullptr)
                              : ZeqJsonParser_EncodeRsp(&out, pBody, pText, ZEQ_MD_LINE_ENCODE_ROOM, nullptr);
    } else {
        pEncoded = ZeqCsvParser_EncodeRsp(&out, pBody, pText, ZEQ_MD_LINE_ENCODE_ROOM, nullptr);
    }
    line.isRefused = __ZeqMdLine_IsRefused(pEncoded, out);
    if (line.isRefused && format == 2) {
        // A CSV line of a type without columns would read back as another type: none is written.
        return line;
    }
    int32_t len = __ZeqMdLine_EncodedLength(pEncoded, out);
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

#endif  // PEV_CODEC_ZEQ_MD_LINE_HPP
