// The dispatch shared by the two sides' protocol parsers: the low four bits of a head's msgFlag
// say whether a body is binary (passed through or copied) or JSON (handed to the side's codec).
// Each including source defines SLOG_SOURCE_NAME first, so the lines name their side.
#ifndef PEV_CODEC_PROTOCOL_PARSER_HPP
#define PEV_CODEC_PROTOCOL_PARSER_HPP

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "log/nuv_log.h"
#include "net/socket_message/socket_message.h"

namespace {

constexpr uint8_t kFormatMask = 0x0F;
constexpr uint8_t kFormatBinary = 0;
constexpr uint8_t kFormatJson = 1;

// Whether a message is a request or a response (reports included): the invalid-flag line shows
// requests with "<===" and responses with "===>", whichever way the dispatcher codes them.
enum class MsgKind { kRequest, kResponse };

void logDispatchError(const char *pFunc, const char *pFmt, ...) __attribute__((format(printf, 2, 3)));
void logDispatchError(const char *pFunc, const char *pFmt, ...) {
    if (SLOG_MAY_PASS(SLOG_LEVEL_ERROR)) {
        char text[512];
        va_list ap;
        va_start(ap, pFmt);
        vsnprintf(text, sizeof(text), pFmt, ap);
        va_end(ap);
        _SLog_LogImpl(SLOG_SOURCE_NAME, static_cast<int32_t>(sizeof(SLOG_SOURCE_NAME)), __LINE__, pFunc,
                SLOG_THIS_MASK, &__NUV_slogLevels[SLOG_LEVEL_ERROR], "%s", text);
    }
}

void logInvalidFlag(const char *pFunc, const SMsgHead &head, const char *pPeer, MsgKind kind) {
    logDispatchError(pFunc, "Invalid message flag! [flg: 0x%X, id: 0x%X, siz: %d]  %s  [cli: %s]", head.msgFlag,
            head.msgId, head.msgSize, kind == MsgKind::kRequest ? "<===" : "===>", pPeer != nullptr ? pPeer : "NULL");
}

// A decoder: binary bytes are the body already; JSON goes to the codec.
template <typename Json>
void *dispatchDecode(const char *pFunc, SMsgHead *pHead, char *pText, const char *pPeer, MsgKind kind,
        Json json) {
    if (pHead == nullptr) {
        logDispatchError(pFunc, "Invalid params! pHead[NULL]");
        return nullptr;
    }
    switch (pHead->msgFlag & kFormatMask) {
    case kFormatBinary:
        return pText;
    case kFormatJson:
        return json();
    default:
        logInvalidFlag(pFunc, *pHead, pPeer, kind);
        return nullptr;
    }
}

// A binary copy of the pieces (pointer, length) into the buffer; one that would not fit is refused
// whole, since a cut binary body is a corrupt one.
bool copyBinary(const char *pFunc, const SMsgHead &head, char *pBuf, int32_t bufSize, const void *pFirst,
        int64_t firstLen, const void *pSecond = nullptr, int64_t secondLen = 0) {
    const bool hasBytes = pFirst != nullptr && (secondLen == 0 || pSecond != nullptr);
    if (pBuf == nullptr || !hasBytes || firstLen + secondLen > bufSize) {
        logDispatchError(pFunc, "Binary message larger than the buffer! [id: 0x%X, siz: %d, bufSize: %d]",
                head.msgId, head.msgSize, bufSize);
        return false;
    }
    memcpy(pBuf, pFirst, static_cast<size_t>(firstLen));
    if (secondLen > 0) {
        memcpy(pBuf + firstLen, pSecond, static_cast<size_t>(secondLen));
    }
    return true;
}

// An encoder: a binary body is passed through, or copied when asked; JSON goes to the codec.
template <typename Json>
char *dispatchEncode(const char *pFunc, SMsgHead *pHead, const void *pBody, char *pBuf, int32_t bufSize,
        const char *pPeer, MsgKind kind, bool isCopy, Json json) {
    if (pHead == nullptr) {
        logDispatchError(pFunc, "Invalid params! pHead[NULL]");
        return nullptr;
    }
    switch (pHead->msgFlag & kFormatMask) {
    case kFormatBinary:
        if (!isCopy) {
            return static_cast<char *>(const_cast<void *>(pBody));
        }
        if (pHead->msgSize > 0 && !copyBinary(pFunc, *pHead, pBuf, bufSize, pBody, pHead->msgSize)) {
            return nullptr;
        }
        return pBuf;
    case kFormatJson:
        return json();
    default:
        logInvalidFlag(pFunc, *pHead, pPeer, kind);
        return nullptr;
    }
}

} // namespace

#endif // PEV_CODEC_PROTOCOL_PARSER_HPP
