// Subscriptions by code list: the four cores, which turn a list into batches for any send
// function, and the synchronous API's functions over them.
#define SLOG_THIS_MASK 0
// Turns a list of security codes, given as one delimited text or as an array, into market-data
// subscription batches and hands each to a send function. The four cores pack their arguments for
// runCore, which allocates one CoreCall, checks the arguments, fills the request head, splits the
// prefixes when they are needed and then walks the list. Codes pass through addCode and
// addSecurity into one shared request buffer, which is sent and reused when full; finishCore sends
// the rest. The synchronous functions add a channel check before a core and a short pause after
// it.
#define SLOG_SOURCE_NAME "zeq_api"

#include "zeq_api/zeq_api_subscribe_by.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "log/nuv_log.h"
#include "pev_api/pev_api_log.hpp"
#include "util/multi_field_string.h"
#include "util/nuv_errno.h"
#include "util/result.hpp"
#include "zeq_api/zeq_api_channel.h"
#include "zeq_api/zeq_api_msg_types.h"
#include "zeq_api/zeq_api_settings.hpp"
#include "zeq_api/zeq_api_subscribe.h"
#include "zeq_api/zeq_api_subscribe_by.hpp"
#include "zeq_api/zeq_code_list.hpp"

namespace pev {

// A negative default means the thread has not set it and leaves the field of the request alone,
// while 0 is a set value and is stored. The defaults are those of the calling thread, so this has
// to run on the thread that made the settings.
void zeqApplyThreadSubscribeDefaults(ZeqMktDataRequestReq *pReq) noexcept {
    const ZeqThreadDefaults &d = zeqThreadDefaults();
    if (d.tickTypeOnSubByString >= 0) {
        ZeqHelper_SetSubscribeRequestTickType(pReq, d.tickTypeOnSubByString);
    }
    if (d.tickRebuildFlagOnSubByString >= 0) {
        ZeqHelper_SetSubscribeRequestTickRebuildFlag(pReq, d.tickRebuildFlagOnSubByString);
    }
    if (d.tickExpireTypeOnSubByString >= 0) {
        ZeqHelper_SetSubscribeRequestTickExpireType(pReq, d.tickExpireTypeOnSubByString);
    }
    if (d.requireInitMdOnSubByString >= 0) {
        ZeqHelper_SetSubscribeRequestRequireInitMd(pReq, d.requireInitMdOnSubByString);
    }
    // The setter has already turned HHMMSS into HHMMSSsss; the builder would do it a second time
    // for the early hours.
    if (d.beginTime != kZeqBeginTimeUnset) {
        // For example 00:00:30 is set as 30 and kept as 30000; passed through the builder again it
        // would look like HHMMSS and become 30000000, which is 03:00:00.000.
        pReq->beginTime = d.beginTime;
    }
}

// The full 32-bit value is tested, before the mode is narrowed to the single byte of the head:
// 256, whose low byte is 0, is refused instead of passing as mode 0.
bool zeqIsValidSubscribeMode(int32_t subMode) noexcept {
    return (subMode >= ZEQ_SUB_MODE_SET && subMode <= ZEQ_SUB_MODE_DELETE)
            || (subMode >= ZEQ_SUB_MODE_BATCH_BEGIN && subMode <= ZEQ_SUB_MODE_BATCH_END);
}

namespace {

constexpr useconds_t kAfterSubscribeUs = 10 * 1000;
constexpr size_t kPrefixTextSize = 512;

enum class CoreKind : uint8_t { kPlain, kPrefixes };

// The prefixes of one exchange, split in a copy of their text.
struct CodePrefixes {
    char text[kPrefixTextSize] = {};
    // These point into text above, so a plain copy of the struct would still refer to the
    // original's buffer; it is filled in place and passed by reference.
    char *fields[ZEQ_SUBSCRIBE_MAX_CODE_PREFIXES] = {};
    int32_t count = 0;

    // Compares text, not numbers, so leading zeros count: "000001" starts with the prefix "00"
    // although its parsed code is 1. With a count of 0, as after a NULL prefix text, nothing
    // matches.
    bool matches(const char *pCode) const noexcept {
        for (int32_t i = 0; i < count; ++i) {
            const size_t len = strlen(fields[i]);
            // An empty prefix (two delimiters in a row) would claim every code.
            if (len > 0 && strncmp(pCode, fields[i], len) == 0) {
                return true;
            }
        }
        return false;
    }
};

// One core call: its arguments, the request being built and the working copy of a list.
struct CoreCall {
    const char *pFunction = nullptr;
    CoreKind kind = CoreKind::kPlain;
    SSessionInfo *pSessionInfo = nullptr;
    int32_t exchangeId = 0;
    int32_t mdProductType = 0;
    int32_t subMode = 0;
    int32_t dataTypes = 0;
    ZeqApiSubscribeSendFunc fnSubscribe = nullptr;
    // Counts securities over all batches, not those now in the buffer, and a code placed on both
    // exchanges counts twice. finishCore uses it to tell whether there is anything to send.
    int32_t appended = 0;
    CodePrefixes sse;
    CodePrefixes szse;
    ZeqApiSubscribeInfo info;
    char text[kZeqCodeListTextSize];
};

int32_t refused() noexcept {
    zeqSetLastError(EINVAL);
    return 0;
}

// Leaves the last error as the send function set it, so callers return 0 without touching it. A
// head without entries is sent with a NULL entry pointer.
bool sendBatch(CoreCall &c) {
    ZeqMktDataRequestReq *pReq = &c.info.head;
    const ZeqMktDataRequestEntry *pEntries = pReq->subSecurityCnt > 0 ? c.info.entries : nullptr;
    if (c.fnSubscribe(c.pSessionInfo, pReq, pEntries)) {
        return true;
    }
    PEV_API_LOG_AT(c.pFunction, SLOG_LEVEL_ERROR, "Subscribe market data failure! subMode[%hhu], subSecurityCnt[%d]",
            pReq->subMode, pReq->subSecurityCnt);
    return false;
}

// The last error is reset because a successful run can leave one behind: a skipped bad code sets
// 22, and the append that finds the buffer full sets 11.
int32_t succeeded() noexcept {
    zeqSetLastError(0);
    return 1;
}

// Steps shared by the four cores before any code is read: argument checks and the head.
bool beginCore(CoreCall &c) {
    if (unlikely(!c.pSessionInfo || !c.fnSubscribe)) {
        PEV_API_LOG_AT(c.pFunction, SLOG_LEVEL_ERROR, "Invalid params! pSessionInfo[%p]",
                static_cast<void *>(c.pSessionInfo));
        return false;
    }
    const bool isProductValid = c.mdProductType >= ZEQ_MD_PRODUCT_TYPE_STOCK
            && c.mdProductType <= ZEQ_MD_PRODUCT_TYPE_OPTION;
    if (c.kind == CoreKind::kPlain && unlikely(!isProductValid
                || (c.exchangeId != ZEQ_EXCH_SSE && c.exchangeId != ZEQ_EXCH_SZSE))) {
        PEV_API_LOG_AT(c.pFunction, SLOG_LEVEL_ERROR,
                "Invalid exchange-id or product-type! exchangeId[%d], mdProductType[%d]", c.exchangeId,
                c.mdProductType);
        return false;
    }
    if (c.kind == CoreKind::kPrefixes && unlikely(!isProductValid)) {
        PEV_API_LOG_AT(c.pFunction, SLOG_LEVEL_ERROR, "Invalid product-type! mdProductType[%d]", c.mdProductType);
        return false;
    }
    if (unlikely(!zeqIsValidSubscribeMode(c.subMode))) {
        PEV_API_LOG_AT(c.pFunction, SLOG_LEVEL_ERROR, "Invalid sub-mode! subMode[%d]", c.subMode);
        return false;
    }
    memset(&c.info, 0, sizeof(c.info));
    ZeqHelper_SetSubscribeRequestMode(&c.info.head, c.subMode);
    ZeqHelper_SetSubscribeRequestDataTypes(&c.info.head, c.dataTypes);
    zeqApplyThreadSubscribeDefaults(&c.info.head);
    return true;
}

// A head alone that subscribes all (flag 1) or none (flag 0) of the exchange's product type.
int32_t sendHeadAlone(CoreCall &c, int8_t flag) {
    if (c.kind == CoreKind::kPlain) {
        ZeqHelper_SetSubscribeRequestSubFlag(&c.info.head, c.exchangeId, c.mdProductType, flag);
    } else {
        ZeqHelper_SetSubscribeRequestSubFlag(&c.info.head, ZEQ_EXCH_SSE, c.mdProductType, flag);
        ZeqHelper_SetSubscribeRequestSubFlag(&c.info.head, ZEQ_EXCH_SZSE, c.mdProductType, flag);
    }
    return sendBatch(c) ? succeeded() : 0;
}

// A NULL text is accepted and leaves the count at 0, so codes without a postfix never go to that
// exchange. The text is copied first because the split stores pointers into the buffer it is
// given. isSse only selects the wording of the log line.
bool splitPrefixes(CodePrefixes &prefixes, const char *pText, const char *pFunction, bool isSse) {
    if (!pText) {
        return true;
    }
    snprintf(prefixes.text, sizeof(prefixes.text), "%s", pText);
    const int32_t rc = SStr_ParseMFStringToArray(prefixes.fields, ZEQ_SUBSCRIBE_MAX_CODE_PREFIXES, prefixes.text,
            ZEQ_SUBSCRIBE_DEFAULT_DELIMS);
    if (unlikely(rc < 0)) {
        if (isSse) {
            PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Invalid sse code prefixes! ret[%d], pSseCodePrefixes[%s]", rc,
                    pText);
        } else {
            PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Invalid szse code prefixes! ret[%d], pSzseCodePrefixes[%s]",
                    rc, pText);
        }
        // The splitter's negative result becomes the last error here, and runCore returns 0
        // directly instead of through refused(), which would overwrite it with 22.
        zeqSetLastError(-rc);
        return false;
    }
    prefixes.count = rc;
    return true;
}

// Appends one security; a full batch is sent first and the following ones add to it.
bool addSecurity(CoreCall &c, uint8_t exchId, int32_t instrId) {
    ZeqMktDataRequestReq *pReq = &c.info.head;
    // Product type, exchange and code are already valid at this point, so a refusal can only mean
    // that the buffer holds its 4000 entries. The security that did not fit is appended again
    // after the send.
    if (ZeqHelper_AddSubscribeRequestEntry(pReq, exchId, c.mdProductType, instrId) < 0) {
        if (!sendBatch(c)) {
            return false;
        }
        ZeqHelper_ClearSubscribeRequestEntries(pReq);
        // Without the change from 0 to 1 or 10 to 11, each further batch would replace the one
        // before. 9000 codes in mode 0 go out as 4000 in mode 0, 4000 in mode 1 and 1000 in mode
        // 1.
        if (pReq->subMode == ZEQ_SUB_MODE_SET || pReq->subMode == ZEQ_SUB_MODE_BATCH_BEGIN) {
            pReq->subMode = static_cast<uint8_t>(pReq->subMode + 1);
        }
        ZeqHelper_AddSubscribeRequestEntry(pReq, exchId, c.mdProductType, instrId);
    }
    ++c.appended;
    return true;
}

// One code of the list; false only when a batch could not be sent.
bool addCode(CoreCall &c, const char *pCode) {
    pCode = zeqSkipBlanks(pCode);
    if (*pCode == '\0') {
        return true;
    }
    uint8_t exchId = 0;
    int32_t instrId = 0;
    // In the prefix kind the undefined exchange acts as a marker: if it comes back from the
    // parser, the code had no postfix and the prefixes decide. A postfixed code skips the
    // prefixes.
    const uint8_t defaultExchId = c.kind == CoreKind::kPlain ? static_cast<uint8_t>(c.exchangeId)
                                                                      : static_cast<uint8_t>(ZEQ_EXCH_UNDEFINE);
    if (!__ZeqApi_ParsePostfixedSecurityId(pCode, defaultExchId, &exchId, &instrId)) {
        PEV_API_LOG_AT(c.pFunction, SLOG_LEVEL_ERROR, "Invalid security code! securityId['%s']", pCode);
        // A bad code is reported as handled, so the rest of the list is still subscribed.
        return true;
    }
    if (exchId != ZEQ_EXCH_UNDEFINE) {
        return addSecurity(c, exchId, instrId);
    }
    // Both exchanges are tried, so a code matching prefixes of each is added twice with the same
    // number. A failed send on the first one ends the run before the second is tried.
    if (c.sse.matches(pCode) && !addSecurity(c, ZEQ_EXCH_SSE, instrId)) {
        return false;
    }
    return !c.szse.matches(pCode) || addSecurity(c, ZEQ_EXCH_SZSE, instrId);
}

// The last batch, if any security was taken at all.
int32_t finishCore(CoreCall &c) {
    // Codes were given but none was usable. Sending the empty head would be a different request,
    // the one that stands for no securities, so nothing is sent.
    if (c.appended == 0) {
        return succeeded();
    }
    // The buffer is never empty here: addSecurity sends a full batch only when another security is
    // waiting. Exactly 4000 securities therefore make one batch, sent from this line.
    return sendBatch(c) ? succeeded() : 0;
}

bool beginWithPrefixes(CoreCall &c, const char *pSseCodePrefixes, const char *pSzseCodePrefixes) {
    return splitPrefixes(c.sse, pSseCodePrefixes, c.pFunction, true)
            && splitPrefixes(c.szse, pSzseCodePrefixes, c.pFunction, false);
}

int32_t runText(CoreCall &c, const char *pSecurityListStr, const char *pDelim) {
    if (!pSecurityListStr) {
        return sendHeadAlone(c, 1);
    }
    if (zeqIsBlankText(pSecurityListStr)) {
        return sendHeadAlone(c, 0);
    }
    const char *pDelims = zeqCodeListDelims(pDelim);
    // strtok_r writes terminators into the text it splits, so it works on the copy and the
    // caller's list stays unchanged. It also steps over runs of delimiters, so "1,,2" gives two
    // codes.
    zeqCopyCodeList(c.text, pSecurityListStr, pDelims, c.pFunction);
    char *pSave = nullptr;
    for (char *p = strtok_r(c.text, pDelims, &pSave); p; p = strtok_r(nullptr, pDelims, &pSave)) {
        if (!addCode(c, p)) {
            return 0;
        }
    }
    return finishCore(c);
}

int32_t runArray(CoreCall &c, const char *ppSecurityArray[], int32_t securityCount) {
    // NULL is tested before the count, so a NULL array means all securities whatever count comes
    // with it.
    if (!ppSecurityArray) {
        return sendHeadAlone(c, 1);
    }
    if (securityCount < 0) {
        return succeeded();
    }
    if (securityCount == 0) {
        return sendHeadAlone(c, 0);
    }
    for (int32_t i = 0; i < securityCount; ++i) {
        // NULL elements are skipped, and addCode skips blank ones. Elements are not split at
        // delimiters, so each one yields at most one code.
        if (ppSecurityArray[i] && !addCode(c, ppSecurityArray[i])) {
            return 0;
        }
    }
    return finishCore(c);
}

// The arguments of a core call.
struct CoreArgs {
    const char *pFunction;
    CoreKind kind;
    SSessionInfo *pSessionInfo;
    int32_t exchangeId;
    int32_t mdProductType;
    int32_t subMode;
    int32_t dataTypes;
    ZeqApiSubscribeSendFunc fnSubscribe;
};

// One core: the working data, the checks, the prefixes when there are codes, then the codes.
template <class Run>
int32_t runCore(const CoreArgs &a, bool hasCodes, const char *pSseCodePrefixes, const char *pSzseCodePrefixes,
        Run &&run) {
    std::unique_ptr<CoreCall> c(new (std::nothrow) CoreCall);
    if (unlikely(!c)) {
        PEV_API_LOG_AT(a.pFunction, SLOG_LEVEL_ERROR, "malloc memory failure! bufSize[%d], error[%d - %s]",
                static_cast<int32_t>(sizeof(CoreCall)), ENOMEM, NuvErrno_Strerror(ENOMEM));
        // ENOMEM is set explicitly, since a nothrow new reports failure only by a null pointer.
        zeqSetLastError(ENOMEM);
        return 0;
    }
    c->pFunction = a.pFunction;
    c->kind = a.kind;
    c->pSessionInfo = a.pSessionInfo;
    c->exchangeId = a.exchangeId;
    c->mdProductType = a.mdProductType;
    c->subMode = a.subMode;
    c->dataTypes = a.dataTypes;
    c->fnSubscribe = a.fnSubscribe;
    if (!beginCore(*c)) {
        return refused();
    }
    // Prefixes only matter for codes; a request without codes does not read them.
    if (c->kind == CoreKind::kPrefixes && hasCodes && !beginWithPrefixes(*c, pSseCodePrefixes, pSzseCodePrefixes)) {
        return 0;
    }
    return run(*c);
}

// The synchronous API's checks around a core.
bool isTcpChannel(const char *pFunction, SSessionInfo *pTcpChannel) {
    if (unlikely(!ZeqApi_IsValidTcpChannel(pTcpChannel))) {
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Invalid params! pTcpChannel[%p], channelType[%hhu]",
                static_cast<void *>(pTcpChannel), pTcpChannel ? pTcpChannel->channelType : static_cast<uint8_t>(0));
        return false;
    }
    return true;
}

// The pause follows any success, including one where no code was valid and nothing was sent. A
// failure returns at once.
int32_t afterSubscribe(int32_t rc) {
    if (rc) {
        usleep(kAfterSubscribeUs);
    }
    return rc;
}

}  // namespace
}  // namespace pev

extern "C" {

int32_t __ZeqApi_SubscribeByString_Unified(SSessionInfo *pSessionInfo, const char *pSecurityListStr,
        const char *pDelim, int32_t exchangeId, int32_t mdProductType, int32_t subMode, int32_t dataTypes,
        ZeqApiSubscribeSendFunc fnSubscribe) {
    // __func__ is evaluated outside the lambda, so the log lines of the run carry this function's
    // name, also when a synchronous function made the call.
    return pev::runCore({__func__, pev::CoreKind::kPlain, pSessionInfo, exchangeId, mdProductType, subMode, dataTypes,
            fnSubscribe}, false, nullptr, nullptr,
            [&](pev::CoreCall &c) { return pev::runText(c, pSecurityListStr, pDelim); });
}

int32_t __ZeqApi_SubscribeByString2_Unified(SSessionInfo *pSessionInfo, const char *ppSecurityArray[],
        int32_t securityCount, int32_t exchangeId, int32_t mdProductType, int32_t subMode, int32_t dataTypes,
        ZeqApiSubscribeSendFunc fnSubscribe) {
    return pev::runCore({__func__, pev::CoreKind::kPlain, pSessionInfo, exchangeId, mdProductType, subMode, dataTypes,
            fnSubscribe}, false, nullptr, nullptr,
            [&](pev::CoreCall &c) { return pev::runArray(c, ppSecurityArray, securityCount); });
}

int32_t __ZeqApi_SubscribeByStringAndPrefixes_Unified(SSessionInfo *pSessionInfo, const char *pSecurityListStr,
        const char *pDelim, const char *pSseCodePrefixes, const char *pSzseCodePrefixes, int32_t mdProductType,
        int32_t subMode, int32_t dataTypes, ZeqApiSubscribeSendFunc fnSubscribe) {
    // The 0 for exchangeId is never used: beginCore does not check it for this kind, and addCode
    // starts from the undefined exchange.
    return pev::runCore({__func__, pev::CoreKind::kPrefixes, pSessionInfo, 0, mdProductType, subMode, dataTypes,
            fnSubscribe}, !pev::zeqIsBlankText(pSecurityListStr), pSseCodePrefixes, pSzseCodePrefixes,
            [&](pev::CoreCall &c) { return pev::runText(c, pSecurityListStr, pDelim); });
}

int32_t __ZeqApi_SubscribeByStringAndPrefixes2_Unified(SSessionInfo *pSessionInfo, const char *ppSecurityArray[],
        int32_t securityCount, const char *pSseCodePrefixes, const char *pSzseCodePrefixes, int32_t mdProductType,
        int32_t subMode, int32_t dataTypes, ZeqApiSubscribeSendFunc fnSubscribe) {
    // hasCodes is true in exactly the case where runArray walks the elements; in the others a
    // malformed prefix text cannot fail the request.
    return pev::runCore({__func__, pev::CoreKind::kPrefixes, pSessionInfo, 0, mdProductType, subMode, dataTypes,
            fnSubscribe}, ppSecurityArray && securityCount > 0, pSseCodePrefixes, pSzseCodePrefixes,
            [&](pev::CoreCall &c) { return pev::runArray(c, ppSecurityArray, securityCount); });
}

int32_t ZeqApi_SubscribeByString(SSessionInfo *pTcpChannel, const char *pSecurityListStr, const char *pDelim,
        int32_t exchangeId, int32_t mdProductType, int32_t subMode, int32_t dataTypes) {
    // The channel type has to be checked here because the core only refuses a NULL session.
    if (!pev::isTcpChannel(__func__, pTcpChannel)) {
        return pev::refused();
    }
    return pev::afterSubscribe(__ZeqApi_SubscribeByString_Unified(pTcpChannel, pSecurityListStr, pDelim, exchangeId,
            mdProductType, subMode, dataTypes, ZeqApi_SubscribeMarketData));
}

int32_t ZeqApi_SubscribeByString2(SSessionInfo *pTcpChannel, const char *ppSecurityArray[], int32_t securityCount,
        int32_t exchangeId, int32_t mdProductType, int32_t subMode, int32_t dataTypes) {
    if (!pev::isTcpChannel(__func__, pTcpChannel)) {
        return pev::refused();
    }
    return pev::afterSubscribe(__ZeqApi_SubscribeByString2_Unified(pTcpChannel, ppSecurityArray, securityCount,
            exchangeId, mdProductType, subMode, dataTypes, ZeqApi_SubscribeMarketData));
}

int32_t ZeqApi_SubscribeByStringAndPrefixes(SSessionInfo *pTcpChannel, const char *pSecurityListStr,
        const char *pDelim, const char *pSseCodePrefixes, const char *pSzseCodePrefixes, int32_t mdProductType,
        int32_t subMode, int32_t dataTypes) {
    if (!pev::isTcpChannel(__func__, pTcpChannel)) {
        return pev::refused();
    }
    return pev::afterSubscribe(__ZeqApi_SubscribeByStringAndPrefixes_Unified(pTcpChannel, pSecurityListStr, pDelim,
            pSseCodePrefixes, pSzseCodePrefixes, mdProductType, subMode, dataTypes, ZeqApi_SubscribeMarketData));
}

int32_t ZeqApi_SubscribeByStringAndPrefixes2(SSessionInfo *pTcpChannel, const char *ppSecurityArray[],
        int32_t securityCount, const char *pSseCodePrefixes, const char *pSzseCodePrefixes, int32_t mdProductType,
        int32_t subMode, int32_t dataTypes) {
    if (!pev::isTcpChannel(__func__, pTcpChannel)) {
        return pev::refused();
    }
    return pev::afterSubscribe(__ZeqApi_SubscribeByStringAndPrefixes2_Unified(pTcpChannel, ppSecurityArray,
            securityCount, pSseCodePrefixes, pSzseCodePrefixes, mdProductType, subMode, dataTypes,
            ZeqApi_SubscribeMarketData));
}

}  // extern "C"
