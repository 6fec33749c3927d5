// API functions log under mask 0.
#define SLOG_THIS_MASK 0
#define SLOG_SOURCE_NAME "zeq_api"

#include "zeq_api/zeq_api_subscribe.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "log/nuv_log.h"
#include "net/socket_message/socket_message_helper.h"
#include "pev_api/_pev_api_send.hpp"
#include "pev_api/pev_api_log.hpp"
#include "util/nuv_errno.h"
#include "util/result.hpp"
#include "zeq_api/zeq_api_channel.h"
#include "zeq_api/zeq_api_msg_types.h"
#include "zeq_api/zeq_api_settings.h"
#include "zeq_api/zeq_api_settings.hpp"

namespace pev {
namespace {

constexpr int32_t kHeadSize = static_cast<int32_t>(sizeof(ZeqMktDataRequestReq));
constexpr int32_t kEntrySize = static_cast<int32_t>(sizeof(ZeqMktDataRequestEntry));
// Longest wait for the server's answer to a synchronous subscription, 15 seconds.
constexpr int32_t kReplyTimeoutMs = 15000;
// The three pauses are in microseconds and block the calling thread: 1 us between writes, 1 ms
// after the last write, 50 ms after an accepted reply.
constexpr useconds_t kBetweenWritesUs = 1;
constexpr useconds_t kAfterLastWriteUs = 1000;
constexpr useconds_t kAfterReplyUs = 50 * 1000;

// Two separate ranges are allowed, and the values between ZEQ_SUB_MODE_DELETE and
// ZEQ_SUB_MODE_BATCH_BEGIN are refused. The mode is unsigned, so the first range needs no lower
// bound.
bool isValidMode(uint8_t subMode) noexcept {
    return subMode <= ZEQ_SUB_MODE_DELETE || (subMode >= ZEQ_SUB_MODE_BATCH_BEGIN && subMode <= ZEQ_SUB_MODE_BATCH_END);
}

// Takes int32_t so that both the byte fields of a finished entry and the wider arguments of the
// add helpers can be tested before any narrowing. Only a positive instrId passes.
bool isValidEntry(int32_t exchId, int32_t mdProductType, int32_t instrId) noexcept {
    return (exchId == ZEQ_EXCH_SSE || exchId == ZEQ_EXCH_SZSE) && mdProductType >= ZEQ_MD_PRODUCT_TYPE_STOCK
            && mdProductType <= ZEQ_MD_PRODUCT_TYPE_OPTION && instrId > 0;
}

// The mode of the writes after the first: a replacement is made by the first write only.
uint8_t followingMode(uint8_t subMode) noexcept {
    return subMode == ZEQ_SUB_MODE_SET           ? static_cast<uint8_t>(ZEQ_SUB_MODE_APPEND)
            : subMode == ZEQ_SUB_MODE_BATCH_BEGIN ? static_cast<uint8_t>(ZEQ_SUB_MODE_BATCH_APPEND)
                                                  : subMode;
}

// Sets EINVAL and hands back the API's failure value, so a caller can refuse and return in one
// statement.
int32_t refuse() noexcept {
    zeqSetLastError(EINVAL);
    return 0;
}

// Either pointer may be null here, since that may be the very reason for the refusal; the fields
// behind a null pointer are logged as 0.
void logRefusedChannel(const char *pFunction, const SSessionInfo *pTcpChannel, const ZeqMktDataRequestReq *pReq) {
    PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR,
            "Invalid params! pTcpChannel[%p], channelType[%hhu], pMktDataRequestReq[%p], subSecurityCnt[%d]",
            static_cast<const void *>(pTcpChannel), pTcpChannel ? pTcpChannel->channelType : static_cast<uint8_t>(0),
            static_cast<const void *>(pReq), pReq ? pReq->subSecurityCnt : 0);
}

// Every check before the first write: true when the request may go out.
bool checkRequest(const SSessionInfo *pTcpChannel, const ZeqMktDataRequestReq *pReq,
        const ZeqMktDataRequestEntry *pEntries) {
    constexpr char kFunction[] = "ZeqApi_SubscribeMarketData";
    if (unlikely(!ZeqApi_IsValidTcpChannel(pTcpChannel) || !pReq || pReq->subSecurityCnt < 0)) {
        logRefusedChannel(kFunction, pTcpChannel, pReq);
        return false;
    }
    const int32_t count = pReq->subSecurityCnt;
    // With a count of 0 the entries pointer is not looked at and may be null; such a request
    // carries just its head.
    if (count > 0) {
        if (unlikely(!pEntries)) {
            PEV_API_LOG_AT(kFunction, SLOG_LEVEL_ERROR,
                    "Invalid params, entries pointer is null! subSecurityCnt[%d], pEntries[%p]", count,
                    static_cast<const void *>(pEntries));
            return false;
        }
        if (unlikely(count > ZEQ_MAX_SUBSCRIBE_TOTAL_COUNT)) {
            PEV_API_LOG_AT(kFunction, SLOG_LEVEL_ERROR, "Invalid params, too many securities! subSecurityCnt[%d]",
                    count);
            return false;
        }
    }
    if (unlikely(!isValidMode(pReq->subMode))) {
        PEV_API_LOG_AT(kFunction, SLOG_LEVEL_ERROR, "Invalid sub-mode! subMode[%hhu]", pReq->subMode);
        return false;
    }
    // Stops at the first invalid entry and logs its index, which counts from 0 in the caller's
    // array.
    for (int32_t i = 0; i < count; ++i) {
        const ZeqMktDataRequestEntry &e = pEntries[i];
        if (unlikely(!isValidEntry(e.exchId, e.mdProductType, e.instrId))) {
            PEV_API_LOG_AT(kFunction, SLOG_LEVEL_ERROR,
                    "Invalid security info! index[%d], exchId[%hhu], mdProductType[%hhu], instrId[%d]", i, e.exchId,
                    e.mdProductType, e.instrId);
            return false;
        }
    }
    return true;
}

// Logs the mode this write carried and, in brackets, the mode the caller asked for; they differ on
// later writes of a split replacement. The sent count includes the write being logged.
void logWrite(const SSessionInfo *pTcpChannel, const ZeqMktDataRequestReq &sent, uint8_t askedMode, int32_t sentCount,
        int32_t total) {
    const SSocketChannelInfo &ch = pTcpChannel->channelInfo;
    PEV_API_LOG_AT("ZeqApi_SubscribeMarketData", SLOG_LEVEL_DEBUG,
            "Send market data request success! server[%s:%d], socketFd[%lld], subMode[%hhu (%hhu)], tickType[%hhu], "
            "sseStockFlag[%hhd], sseIndexFlag[%hhd], sseOptionFlag[%hhd], szseStockFlag[%hhd], szseIndexFlag[%hhd], "
            "szseOptionFlag[%hhd], dataTypes[0x%X], beginTime[%d], isRequireInitialMktData[%hhu], __channelNos[%hhu], "
            "tickExpireType[%hhu], tickRebuildFlag[%hhu], subSecurityCnt[%d (sent:%d, total:%d)]",
            ch.remoteAddr, ch.remotePort, static_cast<long long>(pTcpChannel->socketFd), sent.subMode, askedMode,
            sent.tickType, sent.sseStockFlag, sent.sseIndexFlag, sent.sseOptionFlag, sent.szseStockFlag,
            sent.szseIndexFlag, sent.szseOptionFlag, static_cast<unsigned>(sent.dataTypes), sent.beginTime,
            sent.isRequireInitialMktData, sent.__channelNos, sent.tickExpireType, sent.tickRebuildFlag,
            sent.subSecurityCnt, sentCount, total);
}

// Clamps a pass-through option byte: 128 and above (negative values too, compared unsigned) give 127.
uint8_t optionByte(int32_t value) noexcept {
    return static_cast<uint32_t>(value) >= 128 ? 127 : static_cast<uint8_t>(value);
}

// The code parser's lines belong to the API's inline part, whichever function calls it.
constexpr char kParserSource[] = "_zeq_api";
// These names are arrays, not pointers, because the logging macro takes sizeof the source name,
// which counts the closing NUL: 9 for "_zeq_api".
constexpr char kParserName[] = "__ZeqApi_ParsePostfixedSecurityId";
// Names the pev constants in full because the macro is used outside that namespace.
#define ZEQ_PARSER_LOG_DEBUG(...)                                                                            \
    _SLog_LogImpl(pev::kParserSource, (int32_t) sizeof(pev::kParserSource), __LINE__, pev::kParserName, SLOG_MASK_CONSOLE, \
            &__NUV_slogLevels[SLOG_LEVEL_DEBUG], __VA_ARGS__)

// Converts ASCII letters only and does not depend on the locale, so "sh" and "SH" match alike;
// other characters come back unchanged.
int32_t upper(char c) noexcept {
    return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
}

}  // namespace
}  // namespace pev

extern "C" {

// Reads a decimal code with an optional exchange postfix, so "000001.sz" gives 1 and
// ZEQ_EXCH_SZSE, while "600000" keeps defaultExchId. Both outputs are written together at the end,
// so a refused text leaves them untouched. Failure returns 0 with EINVAL; success returns 1 and
// does not reset the last error.
int32_t __ZeqApi_ParsePostfixedSecurityId(const char *pSecurityId, uint8_t defaultExchId, uint8_t *pOutExchId,
        int32_t *pOutInstrId) {
    if (unlikely(!pSecurityId || !pOutExchId || !pOutInstrId)) {
        pev::zeqSetLastError(EINVAL);
        return 0;
    }
    // Digits are summed with a bound, so that a long run of them cannot wrap into a valid code.
    int64_t value = 0;
    const char *p = pSecurityId;
    // The sum is tested before each digit, so it can pass INT32_MAX by one digit at most, which
    // int64_t holds easily: for "99999999999" the loop stops at 9999999999 and the check below
    // refuses it.
    while (*p >= '0' && *p <= '9' && value <= INT32_MAX) {
        value = value * 10 + (*p++ - '0');
    }
    // A value below 1 covers an empty text, a text that does not start with a digit and a code of
    // zeros. A sum too large for the %d is logged as -1.
    if (unlikely(value < 1 || value > INT32_MAX)) {
        ZEQ_PARSER_LOG_DEBUG("Invalid security code! securityId['%s' (%d)]", pSecurityId,
                value > INT32_MAX ? -1 : static_cast<int32_t>(value));
        pev::zeqSetLastError(EINVAL);
        return 0;
    }
    uint8_t exchId = defaultExchId;
    if (*p == '.') {
        const int32_t c1 = pev::upper(p[1]);
        // The second letter is read only when the first is 'S', so a text that ends right after
        // the dot is not read beyond its closing NUL.
        const int32_t c2 = c1 == 'S' ? pev::upper(p[2]) : 0;
        // Both ".SH" and ".SS" select the Shanghai exchange. Only these two letters are compared,
        // and an unknown postfix is refused instead of falling back to the default.
        if (c2 == 'H' || c2 == 'S') {
            exchId = ZEQ_EXCH_SSE;
        } else if (c2 == 'Z') {
            exchId = ZEQ_EXCH_SZSE;
        } else {
            ZEQ_PARSER_LOG_DEBUG("Invalid security code postfix! securityId['%s'], postfix[%s]", pSecurityId, p);
            pev::zeqSetLastError(EINVAL);
            return 0;
        }
    }
    *pOutExchId = exchId;
    *pOutInstrId = static_cast<int32_t>(value);
    return 1;
}

// Checks the whole request, then sends it as one or more messages of at most
// ZEQ_SUBSCRIBE_WRITE_ENTRY_COUNT entries each. A return of 1 means the writes succeeded; the
// server's answer is not awaited here, which is what ZeqApi_SyncSubscribeOnLogon adds. On failure
// it returns 0 with the last error set.
int32_t ZeqApi_SubscribeMarketData(SSessionInfo *pTcpChannel, const ZeqMktDataRequestReq *pMktDataRequestReq,
        const ZeqMktDataRequestEntry *pEntries) {
    if (unlikely(!pev::checkRequest(pTcpChannel, pMktDataRequestReq, pEntries))) {
        return pev::refuse();
    }
    const int32_t total = pMktDataRequestReq->subSecurityCnt;
    // Works on a copy because the count and mode change from write to write, while the caller's
    // request is const and its original mode is needed later.
    ZeqMktDataRequestReq head = *pMktDataRequestReq;
    int32_t sent = 0;
    // The exit test stands at the end, so a request with no entries still sends its head once.
    for (;;) {
        // With a limit of W, a total of 2W + 1 goes out as W, W and 1 entries.
        const int32_t n = std::min(total - sent, static_cast<int32_t>(ZEQ_SUBSCRIBE_WRITE_ENTRY_COUNT));
        head.subSecurityCnt = n;
        // The stated body size covers the head plus this write's entries, and the two parts are
        // passed separately. The entries start at the first one not yet sent, or are null when
        // there are none.
        const int32_t err = pev::send::sendMessage(pTcpChannel, ZEQ_MSGTYPE_MARKET_DATA_REQUEST,
                pev::kHeadSize + n * pev::kEntrySize, &head, pev::kHeadSize, n > 0 ? pEntries + sent : nullptr,
                n * pev::kEntrySize);
        // A failure ends the loop at once. Writes made before it are not taken back, so the server
        // may already have part of a split request.
        if (unlikely(err != 0)) {
            const SSocketChannelInfo &ch = pTcpChannel->channelInfo;
            SLOG_ERROR("Send market data request failure! server[%s:%d], ret[%d], error[%d - %s]", ch.remoteAddr,
                    ch.remotePort, -err, err, NuvErrno_Strerror(err));
            // Set after logging, so that nothing the log call does to errno can replace the
            // reported error.
            pev::zeqSetLastError(err);
            return 0;
        }
        // Counted per message written, so a split request counts once for each of its writes.
        pev::send::sendCountMessage(pTcpChannel);
        sent += n;
        pev::logWrite(pTcpChannel, head, pMktDataRequestReq->subMode, sent, total);
        if (sent >= total) {
            break;
        }
        // Must come after the first write and its log line, since that write has to carry the mode
        // the caller asked for.
        head.subMode = pev::followingMode(pMktDataRequestReq->subMode);
        usleep(pev::kBetweenWritesUs);
    }
    usleep(pev::kAfterLastWriteUs);
    // Cleared after the pause because an interrupted usleep can set errno.
    pev::zeqSetLastError(0);
    return 1;
}

// Sends the subscription and then blocks until the server's reply arrives or the wait fails. It
// returns 1 only when the reply's status is 0; otherwise it returns 0, and the last error holds
// either an errno value or the server's error number.
int32_t ZeqApi_SyncSubscribeOnLogon(SSessionInfo *pTcpChannel, const ZeqMktDataRequestReq *pMktDataRequestReq,
        const ZeqMktDataRequestEntry *pEntries) {
    // Repeats the pointer and count checks because the channel is read below, before the send runs
    // its own. Mode, count limit and entries are left to ZeqApi_SubscribeMarketData.
    if (unlikely(!ZeqApi_IsValidTcpChannel(pTcpChannel) || !pMktDataRequestReq
                || pMktDataRequestReq->subSecurityCnt < 0 || (pMktDataRequestReq->subSecurityCnt > 0 && !pEntries))) {
        pev::logRefusedChannel(__func__, pTcpChannel, pMktDataRequestReq);
        return pev::refuse();
    }
    const SSocketChannelInfo &ch = pTcpChannel->channelInfo;
    // Copied before sending, so that later log lines show the descriptor the request was sent on,
    // whatever happens to the session meanwhile.
    const long long fd = pTcpChannel->socketFd;
    if (!ZeqApi_SubscribeMarketData(pTcpChannel, pMktDataRequestReq, pEntries)) {
        SLOG_ERROR("Send market data request failure! server[%s:%d], socketFd[%lld]", ch.remoteAddr, ch.remotePort,
                fd);
        // The last error is already set by the failed call and must not be overwritten here.
        return 0;
    }
    SMsgHead head = {};
    ZeqMktDataRequestRsp rsp = {};
    // Asks for the reply with the same message type as the request. The head receives the server's
    // verdict and rsp the settings it reports.
    const int32_t rc = SMsg_WaitRecvAllMessage(pTcpChannel, pev::kReplyTimeoutMs, &head, &rsp,
            static_cast<int32_t>(sizeof(rsp)), ZEQ_MSGTYPE_MARKET_DATA_REQUEST);
    if (unlikely(rc != 0)) {
        // Accepts a code of either sign and makes it positive, as the last error requires: -11 and
        // 11 both give 11.
        const int32_t err = rc < 0 ? -rc : rc;
        SLOG_ERROR("Recv market data request response failure! server[%s:%d], socketFd[%lld], ret[%d], "
                "error[%d - %s]", ch.remoteAddr, ch.remotePort, fd, rc, err, NuvErrno_Strerror(err));
        pev::zeqSetLastError(err);
        return 0;
    }
    // The exchange of messages worked but the server refused the request. Status 2 with detail 7
    // is logged as 0207 and stored as error number 207.
    if (unlikely(head.status != 0)) {
        SLOG_ERROR("Market data request rejected by server! server[%s:%d], socketFd[%lld], errCode[%02hhu%02hhu]",
                ch.remoteAddr, ch.remotePort, fd, head.status, head.detailStatus);
        pev::zeqSetLastError(ZEQ_ERROR_NUMBER(head.status, head.detailStatus));
        return 0;
    }
    // The logged settings come from the server's reply, not from the request; only
    // REQ.subSecurityCnt is the caller's own count.
    SLOG_DEBUG("Market data request success! server[%s:%d], socketFd[%lld], subMode[%hhu], tickType[%hhu], "
            "isRequireInitialMktData[%hhu], __channelNos[%hhu], tickExpireType[%hhu], tickRebuildFlag[%hhu], "
            "dataTypes[0x%X], beginTime[%d], sseStockSubscribed[%d], sseIndexSubscribed[%d], "
            "sseOptionSubscribed[%d], szseStockSubscribed[%d], szseIndexSubscribed[%d], szseOptionSubscribed[%d], "
            "REQ.subSecurityCnt[%d]",
            ch.remoteAddr, ch.remotePort, fd, rsp.subMode, rsp.tickType, rsp.isRequireInitialMktData, rsp.__channelNos,
            rsp.tickExpireType, rsp.tickRebuildFlag, static_cast<unsigned>(rsp.dataTypes), rsp.beginTime,
            rsp.sseStockSubscribed, rsp.sseIndexSubscribed, rsp.sseOptionSubscribed, rsp.szseStockSubscribed,
            rsp.szseIndexSubscribed, rsp.szseOptionSubscribed, pMktDataRequestReq->subSecurityCnt);
    usleep(pev::kAfterReplyUs);
    pev::zeqSetLastError(0);
    return 1;
}

// Resets the count alone. The old entries stay in memory behind the head until new ones overwrite
// them, and the other request settings are kept.
void ZeqHelper_ClearSubscribeRequestEntries(ZeqMktDataRequestReq *pSubscribeInfo) {
    pSubscribeInfo->subSecurityCnt = 0;
}

// An unknown mode is only warned about and still stored, cut to its low byte, so 260 becomes 4.
// The refusal comes later, when checkRequest tests the stored byte.
void ZeqHelper_SetSubscribeRequestMode(ZeqMktDataRequestReq *pSubscribeInfo, int32_t subMode) {
    // Unsigned, a negative mode becomes a very large number, so the upper bound below catches it
    // too.
    const auto mode = static_cast<uint32_t>(subMode);
    if ((mode >= 3 && mode <= 9) || mode > ZEQ_SUB_MODE_BATCH_END) {
        SLOG_WARN("Invalid sub-mode! subMode[%d]", subMode);
    }
    pSubscribeInfo->subMode = static_cast<uint8_t>(subMode);
}

// Through optionByte, 0 to 127 are kept, while 200 and -1 both become 127. The rebuild flag and
// expire type below follow the same rule.
void ZeqHelper_SetSubscribeRequestTickType(ZeqMktDataRequestReq *pSubscribeInfo, int32_t tickType) {
    pSubscribeInfo->tickType = pev::optionByte(tickType);
}

void ZeqHelper_SetSubscribeRequestTickRebuildFlag(ZeqMktDataRequestReq *pSubscribeInfo, int32_t tickRebuildFlag) {
    pSubscribeInfo->tickRebuildFlag = pev::optionByte(tickRebuildFlag);
}

void ZeqHelper_SetSubscribeRequestTickExpireType(ZeqMktDataRequestReq *pSubscribeInfo, int32_t tickExpireType) {
    pSubscribeInfo->tickExpireType = pev::optionByte(tickExpireType);
}

// Any non-zero value counts as yes, negative ones included, whereas the thread default set by
// ZeqApi_SetThreadSubscribeRequireInitMd takes only values above 0.
void ZeqHelper_SetSubscribeRequestRequireInitMd(ZeqMktDataRequestReq *pSubscribeInfo,
        int32_t isRequireInitialMktData) {
    pSubscribeInfo->isRequireInitialMktData = isRequireInitialMktData != 0 ? 1 : 0;
}

// Follows the same rule as the thread default: 93000 is scaled to 93000000, and a value already in
// HHMMSSsss form is stored unchanged.
void ZeqHelper_SetSubscribeRequestBeginTime(ZeqMktDataRequestReq *pSubscribeInfo, int32_t beginTime) {
    if (beginTime >= 1 && beginTime <= 999999) {
        pSubscribeInfo->beginTime = beginTime * 1000;
        return;
    }
    // Seven digits are too many for HHMMSS, and as HHMMSSsss they fall in the hour after midnight,
    // so the value is reported but still stored as given.
    if (beginTime >= 1000000 && beginTime <= 9999999) {
        SLOG_WARN("Invalid begin-time (HHMMSS / HHMMSSsss)! beginTime[%d]", beginTime);
    }
    pSubscribeInfo->beginTime = beginTime;
}

void ZeqHelper_SetSubscribeRequestDataTypes(ZeqMktDataRequestReq *pSubscribeInfo, int32_t dataTypes) {
    pSubscribeInfo->dataTypes = dataTypes;
}

// Picks the exchange's group of three flags, then the flag of the product type within it. An
// unknown exchange is ignored without a log line, while an unknown product type is logged; neither
// changes the request.
void ZeqHelper_SetSubscribeRequestSubFlag(ZeqMktDataRequestReq *pSubscribeInfo, int32_t exchangeId,
        int32_t mdProductType, int32_t subFlag) {
    int8_t *flags = nullptr;
    if (exchangeId == ZEQ_EXCH_SSE) {
        flags = &pSubscribeInfo->sseStockFlag;
    } else if (exchangeId == ZEQ_EXCH_SZSE) {
        flags = &pSubscribeInfo->szseStockFlag;
    } else {
        return;
    }
    // Must precede the indexing below, which would otherwise reach fields outside the three flags.
    if (mdProductType < ZEQ_MD_PRODUCT_TYPE_STOCK || mdProductType > ZEQ_MD_PRODUCT_TYPE_OPTION) {
        SLOG_ERROR("Invalid product type [%d]", mdProductType);
        return;
    }
    // The flags are separate fields indexed as if they were an array, so the build must fail if a
    // field is ever put between them.
    static_assert(offsetof(ZeqMktDataRequestReq, sseOptionFlag) - offsetof(ZeqMktDataRequestReq, sseStockFlag) == 2
            && offsetof(ZeqMktDataRequestReq, szseOptionFlag) - offsetof(ZeqMktDataRequestReq, szseStockFlag) == 2,
            "stock, index and option flags follow each other");
    // Subtracting the stock type makes stock index 0. The flag is narrowed to int8_t without a
    // range check.
    flags[mdProductType - ZEQ_MD_PRODUCT_TYPE_STOCK] = static_cast<int8_t>(subFlag);
}

// A count outside 0..capacity (a negative one would place the entry in front of the array) is
// refused as a full buffer.
int32_t ZeqHelper_AddSubscribeRequestEntry2(ZeqMktDataRequestReq *pSubscribeInfo, int32_t capacity,
        int32_t exchangeId, int32_t mdProductType, int32_t securityId) {
    const int32_t count = pSubscribeInfo->subSecurityCnt;
    // An invalid security gets the same -EAGAIN as a full buffer, and in both cases the request is
    // unchanged. The count is compared before adding, so with a capacity of 3 a count of 2 still
    // accepts one entry and a count of 3 does not.
    if (unlikely(!pev::isValidEntry(exchangeId, mdProductType, securityId) || count < 0 || count >= capacity)) {
        pev::zeqSetLastError(EAGAIN);
        return -EAGAIN;
    }
    // Entries lie directly behind the head, so the caller must supply one block with room for the
    // head and capacity entries. A count of 2 selects the third slot.
    auto *pEntry = reinterpret_cast<ZeqMktDataRequestEntry *>(pSubscribeInfo + 1) + count;
    pEntry->exchId = static_cast<uint8_t>(exchangeId);
    pEntry->mdProductType = static_cast<uint8_t>(mdProductType);
    pEntry->instrId = securityId;
    pSubscribeInfo->subSecurityCnt = count + 1;
    pev::zeqSetLastError(0);
    // Success returns the new number of entries, which is at least 1, so a negative result alone
    // marks failure.
    return count + 1;
}

// Assumes room for ZEQ_MAX_SUBSCRIBE_ENTRY_COUNT entries behind the head; a smaller buffer needs
// ZeqHelper_AddSubscribeRequestEntry2 with its real capacity.
int32_t ZeqHelper_AddSubscribeRequestEntry(ZeqMktDataRequestReq *pSubscribeInfo, int32_t exchangeId,
        int32_t mdProductType, int32_t securityId) {
    return ZeqHelper_AddSubscribeRequestEntry2(pSubscribeInfo, ZEQ_MAX_SUBSCRIBE_ENTRY_COUNT, exchangeId,
            mdProductType, securityId);
}

// Changes the calling thread's default, not a request, so it must be called on the thread that
// will subscribe by string.
void ZeqHelper_SetTickTypeOnSubscribeByString(int32_t tickType) {
    ZeqApi_SetThreadSubscribeTickType(tickType);
}

}  // extern "C"
