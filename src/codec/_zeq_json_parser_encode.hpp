// What the market-data JSON encoders share: the piecewise printer of the long arrays, the
// snapshot head, and log lines that carry the name of the step they report.
#ifndef PEV_CODEC_ZEQ_JSON_PARSER_ENCODE_HPP
#define PEV_CODEC_ZEQ_JSON_PARSER_ENCODE_HPP

#include <charconv>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "codec/json_text_writer.hpp"
#include "log/nuv_log.h"
#include "net/socket_message/socket_message.h"
#include "zeq_api/zeq_api_md_records.h"
#include "zeq_api/zeq_api_msg_types.h"

// An ERROR line under the name of the step that failed, as the encoders' own steps are named in
// the log, not after the C++ helper that happens to print it.
#define ZEQ_CODEC_LOG_ERROR_AS(pFunc, ...)                                                          \
    do {                                                                                            \
        if (SLOG_MAY_PASS(SLOG_LEVEL_ERROR)) {                                                      \
            _SLog_LogImpl(SLOG_SOURCE_NAME, static_cast<int32_t>(sizeof(SLOG_SOURCE_NAME)), __LINE__, \
                    (pFunc), SLOG_THIS_MASK, &__NUV_slogLevels[SLOG_LEVEL_ERROR], __VA_ARGS__);     \
        }                                                                                           \
    } while (0)

namespace pev::codec::zeq {

// A text built in pieces, each printed with the room left like snprintf at the text's end. Once a
// piece reaches the buffer's end no further piece is printed; the length is then the sum of the
// printed lengths, which is what a caller sees as msgSize of a cut message.
class PieceText {
public:
    PieceText(char *pBuf, int32_t bufSize, int64_t len) : pBuf_(pBuf), cap_(bufSize > 0 ? bufSize : 0), len_(len) {}

    bool put(const char *p, size_t n) {
        if (len_ >= cap_) {
            return false;
        }
        const int64_t room = cap_ - len_;
        const size_t k = static_cast<int64_t>(n) < room ? n : static_cast<size_t>(room - 1);
        memcpy(pBuf_ + len_, p, k);
        pBuf_[len_ + static_cast<int64_t>(k)] = '\0';
        len_ += static_cast<int64_t>(n);
        return len_ < cap_;
    }

    bool print(const char *pFmt, ...) __attribute__((format(printf, 2, 3))) {
        char tmp[256];
        va_list ap;
        va_start(ap, pFmt);
        const int n = vsnprintf(tmp, sizeof(tmp), pFmt, ap);
        va_end(ap);
        return put(tmp, n > 0 ? static_cast<size_t>(n) : 0);
    }

    // After a non-empty array the next piece overwrites its last comma.
    void dropComma() { --len_; }

    // Ends the text with its closing piece; a text that did not fit ends at the buffer's last byte.
    int64_t close(const char *pClosing) {
        if (!put(pClosing, strlen(pClosing)) && cap_ > 0) {
            pBuf_[cap_ - 1] = '\0';
        }
        return len_;
    }

    int64_t length() const { return len_; }

private:
    char *pBuf_;
    int64_t cap_;
    int64_t len_;
};

// Appends n list items at the text's end (length len), each printed by print(i, pBuf, room)
// with the room left and so ending with its own NUL, and joined by commas. False as soon as fewer
// than 5 bytes of room remain behind an item (or none is left for the next one); the text then
// ends with the last item printed, never with a separator or bytes the buffer held before.
template <typename Print>
bool appendListItems(char *pBuf, int32_t bufSize, int64_t &len, int64_t n, Print print) {
    for (int64_t i = 0; i < n; ++i) {
        if (len >= bufSize) {
            return false;
        }
        len += print(i, pBuf + len, static_cast<int32_t>(bufSize - len));
        if (bufSize - len < 5) {
            return false;
        }
        if (i + 1 < n) {
            pBuf[len++] = ',';
        }
    }
    return bufSize - len >= 5;
}

inline int32_t clampLength(int64_t len) {
    return len > INT32_MAX ? INT32_MAX : static_cast<int32_t>(len);
}

inline int32_t errCodOf(const SMsgHead &head) {
    return static_cast<int32_t>(static_cast<uint16_t>(head.status * 100 + head.detailStatus));
}

// One character field as a one-character text; a NUL prints as the empty text, so that the text
// stays one C string and reads back as 0.
inline void putChar(JsonTextWriter &w, const char *pKey, const char &c) {
    w.text(pKey, &c, 1);
}

// An array of plain integers under pKey.
template <typename Get>
void putValues(JsonTextWriter &w, const char *pKey, int32_t count, Get get) {
    w.beginArray(pKey);
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0) {
            w.raw(",", 1);
        }
        w.value(get(i));
    }
    w.end(']');
}

// Appends an integer and a comma to a scratch text; the position behind them.
template <typename T>
char *putIntComma(char *p, T v) {
    p = std::to_chars(p, p + 24, v).ptr;
    *p++ = ',';
    return p;
}

inline void putHead(JsonTextWriter &w, const ZeqMktDataSnapshotHead &h, bool simplify) {
    w.beginObject("head");
    w.u8("exchId", h.exchId);
    w.u8("mdProductType", h.mdProductType);
    w.i32("tradeDate", h.tradeDate);
    w.i32("updateTime", h.updateTime);
    w.u8("mdStreamType", h.mdStreamType);
    if (!simplify) {
        w.u8("__origMdSource", h.__origMdSource);
        w.i8("__isRepeated", h.__isRepeated);
        w.u32("__dataVersion", h.__dataVersion);
        w.u32("__origTickSeq", h.__origTickSeq);
        w.u32("__directSourceId", h.__directSourceId);
        w.u8("__channelNo", h.__channelNo);
        w.time("__origNetTime", h.__origNetTime);
        w.time("__recvTime", h.__recvTime);
        w.time("__collectedTime", h.__collectedTime);
        w.time("__processedTime", h.__processedTime);
        w.time("__pushingTime", h.__pushingTime);
    }
    w.end('}');
}

// The five internal times of the status and tick records, in their printed order.
template <typename R>
void putInternalTimes(JsonTextWriter &w, const R &r) {
    w.time("__origNetTime", r.__origNetTime);
    w.time("__recvTime", r.__recvTime);
    w.time("__collectedTime", r.__collectedTime);
    w.time("__processedTime", r.__processedTime);
    w.time("__pushingTime", r.__pushingTime);
}

inline bool isIndexStream(uint8_t mdStreamType) {
    return (mdStreamType & ZEQ_INDEX_STREAM_TYPE_MASK) == ZEQ_INDEX_STREAM_TYPE;
}

// The level-1 snapshot (head and stock or index body) into w, which is left open after the body.
void putL1Snapshot(JsonTextWriter &w, const ZeqL1Snapshot &r, bool simplify);

// The market data proper (level-1 and level-2 messages, status messages and their query replies).
bool isMarketDataMsg(uint8_t msgId);
// Prints one of them from a body of bodyLen bytes; the msgSize its length rule gives.
int32_t encodeMarketData(uint8_t msgId, const void *pBody, int64_t bodyLen, char *pBuf, int32_t bufSize,
        bool simplify);

} // namespace pev::codec::zeq

#endif // PEV_CODEC_ZEQ_JSON_PARSER_ENCODE_HPP
