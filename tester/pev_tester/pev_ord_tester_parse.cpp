// The input lines of the order sub-command: a request as its message id and JSON body, or a
// sleep or print directive; and the -F file that holds them, one per line.
#define SLOG_THIS_MASK      0
#define SLOG_SOURCE_NAME    "pev_ord_tester"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "codec/pev_json_parser.h"
#include "log/nuv_log.h"
#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_ord_records.h"
#include "pev_tester/pev_tester.hpp"
#include "pev_tester/pev_tester_internal.hpp"
#include "util/nuv_file_loader.h"
#include "util/string_convert.h"

namespace {

bool isLineBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The terminating NUL does not count as a blank, so the walk stops at the end of the text at the
// latest; a text of blanks gives a pointer to its NUL, not NULL.
char *skipBlanks(char *p) {
    while (isLineBlank(*p)) {
        ++p;
    }
    return p;
}

// The first blank or tab of the text, or NULL.
char *findSeparator(char *p) {
    for (; *p; ++p) {
        if (*p == ' ' || *p == '\t') {
            return p;
        }
    }
    return nullptr;
}

// A word of the line for a log line: at most its first 32 characters, up to a blank.
struct LoggedWord {
    char text[33];
    explicit LoggedWord(const char *p) {
        size_t n = 0;
        // The bound keeps the last of the 33 bytes for the NUL, so a longer word is cut to 32
        // characters. Built as a temporary inside a log call, the struct keeps its text alive
        // until that call returns.
        while (p[n] && !isLineBlank(p[n]) && n < sizeof(text) - 1) {
            ++n;
        }
        memcpy(text, p, n);
        text[n] = '\0';
    }
};

// An ERROR line under the source and function names of the sub-command that parses.
#define PARSE_LOG_ERROR(pSource, pFunction, ...)                                                    \
    (SLOG_MAY_PASS(SLOG_LEVEL_ERROR)                                                                 \
            ? _SLog_LogImpl((pSource), static_cast<int32_t>(strlen(pSource) + 1), __LINE__, (pFunction), \
                    SLOG_THIS_MASK, &__NUV_slogLevels[SLOG_LEVEL_ERROR], __VA_ARGS__)                \
            : (void) 0)

}  // namespace

// One parser serves both sub-commands, and these sets decide under which source and function names
// its errors are logged. The strings are positional: source, line parser, body parser, file
// parser.
const PevTesterParseNames kPevOrdTesterParseNames = {SLOG_SOURCE_NAME, "_PevOrdTester_ParseMsgData",
        "_PevOrdTester_ParseMsgBody", "_PevOrdTester_ParseDataFile"};
const PevTesterParseNames kPevAsyncOrdTesterParseNames = {"pev_async_ord_tester", "_PevAsyncOrdTester_ParseMsgData",
        "_PevAsyncOrdTester_ParseMsgBody", "_PevAsyncOrdTester_ParseDataFile"};

// Each place that logs a refused body or line asks here first, so a new message type whose body
// holds a password has to be added here to stay out of the log.
bool PevTester_IsSecretMsgId(int32_t msgId) {
    return msgId == PEV_MSGTYPE_NONTRD_FUND_TRSF || msgId == PEV_MSGTYPE_NONTRD_CHANGE_PASSWORD
            || msgId == PEV_MSGTYPE_SESS_LOGON;
}

// Cuts the text in place, so it must be writable: "49 {}" becomes "49" and "{}", with 49 in
// *pOutMsgId and *ppOutBody at the brace. On success the NUL stays in the text, and the caller's
// pointer then reads as the id alone. On failure neither output is written. pBadIdFormat must take
// exactly one string argument.
int32_t PevTester_SplitMsgId(char *pText, int32_t *pOutMsgId, char **ppOutBody, const char *pBadIdFormat,
        const char *pSource, const char *pFunction) {
    pSource = pSource ? pSource : SLOG_SOURCE_NAME;
    pFunction = pFunction ? pFunction : __func__;
    char *pSep = findSeparator(pText);
    if (!pSep) {
        PARSE_LOG_ERROR(pSource, pFunction, "Invalid msg format (usage: 'msgId msgBody')!");
        return -22;
    }
    *pSep = '\0';
    int32_t msgId = 0;
    if (SStr_Strtoi(pText, &msgId) != 0 || msgId < 1) {
        PARSE_LOG_ERROR(pSource, pFunction, pBadIdFormat, LoggedWord(pText).text);
        *pSep = ' ';
        // The separator is put back before a bad id is reported, so that the caller can still log
        // the whole line; a tab comes back as a blank.
        return -22;
    }
    *pOutMsgId = msgId;
    *ppOutBody = skipBlanks(pSep + 1);
    return 0;
}

bool PevTester_DecodeReq(int32_t msgId, char *pBody, void *pOutRecord) {
    SMsgHead head = {};
    head.msgId = static_cast<uint8_t>(msgId);
    head.msgSize = static_cast<int32_t>(strlen(pBody));
    // The head holds the id in one byte, where 305 would turn into 49 and be decoded as another
    // message. The range test runs before the decoder, so such an id is refused instead. The
    // caller has to rule out ids below 1.
    return msgId <= 0xFF && PevJsonParser_DecodeReq(&head, pBody, pOutRecord) != nullptr;
}

namespace {

int32_t _PevOrdTester_ParseMsgBody(int32_t msgId, char *pBody, void *pOutRecord, const PevTesterParseNames &names) {
    const int32_t msgSize = static_cast<int32_t>(strlen(pBody));
    if (PevTester_DecodeReq(msgId, pBody, pOutRecord)) {
        return 0;
    }
    // Fund transfers, password changes and log-ons carry passwords: only id and length are told.
    if (PevTester_IsSecretMsgId(msgId)) {
        PARSE_LOG_ERROR(names.pSource, names.pParseMsgBody, "解析待发送的输入消息失败! msgId[%d], msgSize[%d]", msgId,
                msgSize);
    } else {
        PARSE_LOG_ERROR(names.pSource, names.pParseMsgBody, "解析待发送的输入消息失败! msgId[%d], msgSize[%d], MSG[%s]",
                msgId, msgSize, pBody);
    }
    return -22;
}

}  // namespace

// The first character picks the form: a digit starts an explicit id, a brace means a new order
// without an id, and otherwise the line must begin with sleep or print in either case. Returns the
// item's type, or -22. *ppCursor moves along to the part being read, so after a failure the caller
// can show where parsing stood.
int32_t _PevOrdTester_ParseMsgData(char *pText, char **ppCursor, PevTesterMsgItem *pItem, int32_t isFromFile,
        const PevTesterParseNames &names) {
    char *p = skipBlanks(pText);
    *ppCursor = p;
    int32_t msgId = 0;
    char *pBody = p;
    if (*p >= '0' && *p <= '9') {
        if (PevTester_SplitMsgId(p, &msgId, &pBody, "Invalid msgId! MsgId[%s]", names.pSource, names.pParseMsgData) != 0) {
            return -22;
        }
    } else if (*p == '{') {
        msgId = PEV_MSGTYPE_ORD_NEW_ORDER;
    } else if (strncasecmp(p, "sleep", 5) == 0) {
        char *pSep = findSeparator(p);
        if (!pSep) {
            PARSE_LOG_ERROR(names.pSource, names.pParseMsgData, "Invalid command format (usage: 'sleep ms')!");
            return -22;
        }
        char *pParam = skipBlanks(pSep);
        *ppCursor = pParam;
        const long ms = strtol(pParam, nullptr, 10);
        // Text without digits gives 0 and is refused like a negative time. Reading stops at the
        // first character that is no digit, so "100ms" gives 100.
        if (ms <= 0 || ms > INT32_MAX) {
            PARSE_LOG_ERROR(names.pSource, names.pParseMsgData, "Invalid command format! command[%s], param[%s]",
                    LoggedWord(p).text, LoggedWord(pParam).text);
            return -22;
        }
        pItem->msgType = PEV_TESTER_MSGTYPE_SLEEP;
        pItem->param = static_cast<int32_t>(ms);
        return pItem->msgType;
    } else if (strncasecmp(p, "print", 5) == 0) {
        char *pSep = findSeparator(p);
        if (!pSep) {
            PARSE_LOG_ERROR(names.pSource, names.pParseMsgData, "Invalid command format (usage: 'print message')!");
            return -22;
        }
        // One separator is skipped, not all blanks, so further indentation of the message is kept.
        // A longer message is cut to PEV_TESTER_MAX_PRINT_LEN, and body must have room for one
        // byte more.
        char *pMessage = pSep + 1;
        *ppCursor = pMessage;
        const size_t len = strnlen(pMessage, PEV_TESTER_MAX_PRINT_LEN);
        memcpy(pItem->body, pMessage, len);
        pItem->body[len] = '\0';
        pItem->msgType = PEV_TESTER_MSGTYPE_PRINT;
        pItem->param = 0;
        return pItem->msgType;
    } else {
        PARSE_LOG_ERROR(names.pSource, names.pParseMsgData, "Invalid msgId! MsgId[%s]", LoggedWord(p).text);
        return -22;
    }

    *ppCursor = pBody;
    // The record is decoded straight into the item, and type and parameter are set after that
    // succeeds; a failed item is therefore half filled and must not be used.
    if (_PevOrdTester_ParseMsgBody(msgId, pBody, pItem->body, names) != 0) {
        return -22;
    }
    pItem->msgType = msgId;
    pItem->param = 0;
    // A cancel request read from a file keeps a negative origClSeqNo in param as well; for other
    // requests, and for a cancel that is not from a file, param is 0.
    if (isFromFile && msgId == PEV_MSGTYPE_ORD_CANCEL_REQUEST) {
        const auto *pCancel = reinterpret_cast<const PevOrdCancelReq *>(pItem->body);
        if (pCancel->origClSeqNo < 0) {
            pItem->param = pCancel->origClSeqNo;
        }
    }
    return msgId;
}

// Loads the whole file, sizes one array for it and parses line by line into that array. The first
// bad line fails the file and releases everything. On success the caller owns *ppOutItems and must
// free() it; on failure the outputs stay NULL and 0.
int32_t _PevOrdTester_ParseDataFile(const char *pFilePath, PevTesterMsgItem **ppOutItems, int32_t *pOutCount,
        const PevTesterParseNames &names) {
    *ppOutItems = nullptr;
    *pOutCount = 0;
    const char *p = pFilePath;
    while (*p == ' ' || *p == '\t') {
        ++p;
    }
    if (!*p) {
        PARSE_LOG_ERROR(names.pSource, names.pParseDataFile, "参数错误, 配置文件路径为空! pFilePath[%s]", pFilePath);
        return -22;
    }
    char *pBuf = nullptr;
    const int32_t loaded = SFile_LoadFileToBuffer(&pBuf, pFilePath);
    if (loaded < 0) {
        PARSE_LOG_ERROR(names.pSource, names.pParseDataFile, "加载数据文件失败! pFilePath[%s]", pFilePath);
        return -22;
    }
    if (loaded == 0 || !pBuf) {
        PARSE_LOG_ERROR(names.pSource, names.pParseDataFile, "数据文件长度为0! pFilePath[%s]", pFilePath);
        free(pBuf);
        return -22;
    }
    // Starting at 1 counts a last line without a newline: "a\nb" has one newline and gets two
    // slots. Lines that yield no item leave slots unused, so this is an upper bound and not the
    // item count.
    int64_t lineCount = 1;
    for (const char *q = pBuf; *q; ++q) {
        lineCount += *q == '\n';
    }
    const size_t size = static_cast<size_t>(lineCount) * sizeof(PevTesterMsgItem);
    auto *pItems = static_cast<PevTesterMsgItem *>(malloc(size));
    if (!pItems) {
        PARSE_LOG_ERROR(names.pSource, names.pParseDataFile, "malloc failure! size[%lld], error[%d]",
                static_cast<long long>(size), errno);
        free(pBuf);
        return -22;
    }
    int32_t count = 0;
    int32_t linesCut = 0;
    char *pCursor = pBuf;
    int32_t ret = 0;
    for (char *pLine = nullptr; (pLine = SFile_NextBufferedConfigItem3(&pCursor, nullptr, &linesCut)) != nullptr;) {
        const int32_t row = linesCut - 1;
        char *pBody = pLine;
        // The count is tested first, so no write can pass the end of the array however the reader
        // cuts the lines. Failure shows as a negative result, which is why the sleep and print
        // types must not be negative.
        if (count >= lineCount || _PevOrdTester_ParseMsgData(pLine, &pBody, &pItems[count], 1, names) < 0) {
            int32_t msgId = 0;
            // The line is told only when it cannot hold a password; its id is read as the line
            // parser reads it ("034" is 34 there, not octal), so no spelling of a secret id slips by.
            const bool isSecret = SStr_Strtoi(LoggedWord(pLine).text, &msgId) == 0 && PevTester_IsSecretMsgId(msgId);
            if (isSecret) {
                PARSE_LOG_ERROR(names.pSource, names.pParseDataFile,
                        "解析数据失败! file[%s], row[%d], msgId[%d], length[%d]", pFilePath, row, msgId,
                        static_cast<int32_t>(strlen(pLine)));
            } else {
                PARSE_LOG_ERROR(names.pSource, names.pParseDataFile,
                        "解析数据失败! file[%s], row[%d], pItem[%s], pBody[%s]", pFilePath, row, pLine, pBody);
            }
            ret = -22;
            break;
        }
        ++count;
    }
    free(pBuf);
    // A file without a single item is a failure too, so a result of 0 means at least one item.
    if (ret != 0 || count == 0) {
        free(pItems);
        return -22;
    }
    *ppOutItems = pItems;
    *pOutCount = count;
    return 0;
}
