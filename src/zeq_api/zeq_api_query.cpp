// API functions log under mask 0.
#define SLOG_THIS_MASK 0
#define SLOG_SOURCE_NAME "zeq_api"

#include "zeq_api/zeq_api_query.h"

#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <new>
#include <cstring>

#include "log/nuv_log.h"
#include "pev_api/_pev_api_send.hpp"
#include "pev_api/pev_api_log.hpp"
#include "pev_api/pev_api_query.hpp"
#include "util/result.hpp"
#include "zeq_api/zeq_api_channel.h"
#include "util/des.h"
#include "zeq_api/zeq_api_msg_types.h"
#include "zeq_api/zeq_api_query_keys.h"
#include "zeq_api/zeq_api_session.hpp"
#include "zeq_api/zeq_api_settings.h"
#include "zeq_api/zeq_api_settings.hpp"
#include "zeq_api/zeq_api_subscribe.h"
#include "zeq_api/zeq_code_list.hpp"

namespace {

// The wait before a request is repeated after a traffic-control rejection, in the microseconds
// usleep takes: 50 * 1000 is 50 ms.
constexpr useconds_t kTrafficControlPauseUs = 50 * 1000;
constexpr int32_t kEncryptMethodPlain = 0;
// The encryptMethod of an upgrade source whose password is DES-enciphered. Once deciphered in
// place, the source is set to kEncryptMethodPlain, so the record describes what it now holds.
constexpr int32_t kEncryptMethodDes = 16;

// The logon user name of the channel, for the log lines.
struct QryUsername {
    char text[ZEQ_USERNAME_SIZE];
    // The precision limits the read to the size of senderCompId, so the field needs no terminating
    // NUL, and snprintf cuts the result to fit text.
    explicit QryUsername(const SSessionInfo *pChannel) {
        snprintf(text, sizeof(text), "%.*s", static_cast<int>(sizeof(pChannel->senderCompId)),
                pChannel->senderCompId);
    }
};

// One request of the query channel: its function (for the log lines), its message and how its
// traffic-control line begins.
struct QryCall {
    // The requests hold this structure by reference through the whole exchange, so it must outlive
    // every page and batch of its query.
    const char *pFunction;
    SSessionInfo *pChannel;
    uint8_t msgId;
    const char *pWhat;
};

// Common end of the transport failures: logs, sets the last error and returns the negated errno.
// err must be positive, while ret is the raw result and is only logged. Returning a negative value
// here keeps positive results of qryExchange free for the server's own error numbers.
int32_t qryFailed(const QryCall &call, const char *pWhat, int32_t ret, int32_t err) {
    const SSocketChannelInfo &ch = call.pChannel->channelInfo;
    PEV_API_LOG_AT(call.pFunction, SLOG_LEVEL_ERROR, "%s failure! server[%s:%d], ret[%d], error[%d - %s]", pWhat,
            ch.remoteAddr, ch.remotePort, ret, err, strerror(err));
    pev::zeqSetLastError(err);
    return -err;
}

/*
 * Sends the request and receives its reply into the page, sending the same request again after
 * each traffic-control rejection. 0 with the reply's head; the server's error number (> 0) for
 * any other rejection, set as last error; or a negative errno for a transport failure.
 */
int32_t qryExchange(const QryCall &call, const void *pReq, int32_t reqSize, void *pPage, int32_t pageSize,
        SMsgHead &outHead, bool clearsTail = true) {
    SSessionInfo *pChannel = call.pChannel;
    // Only a traffic-control rejection comes round again, and there is no retry count, so the
    // calling thread stays here until the server gives another answer or the transport fails.
    for (;;) {
        // A nonzero result is already a positive errno, which is why it serves both as the logged
        // result and as the error number.
        const int32_t sendErr = pev::send::sendMessage(pChannel, call.msgId, reqSize, pReq, reqSize);
        if (unlikely(sendErr != 0)) {
            return qryFailed(call, "Send query request", sendErr, sendErr);
        }
        // Counted only after a successful send, so a request repeated after traffic control is
        // counted again.
        pev::send::sendCountMessage(pChannel);

        // A failure may come back with either sign; the error is made positive for qryFailed. A
        // rejection by the server is not a failure here: it gives 0 and is recognised below from
        // the reply's head.
        const int32_t rc = pev::qryRecvReply(pChannel, call.msgId, pPage, pageSize, true, outHead, clearsTail);
        if (unlikely(rc != 0)) {
            return qryFailed(call, "Recv query response", rc, rc > 0 ? rc : -rc);
        }
        if (outHead.status == 0 && outHead.detailStatus == 0) {
            return 0;
        }

        // The same number as ZEQ_ERROR_NUMBER: status 10 with detail status 9 gives 1009.
        const int32_t code = outHead.status * 100 + outHead.detailStatus;
        const SSocketChannelInfo &ch = pChannel->channelInfo;
        // No data is an ordinary outcome of a query, so it is returned like the other rejections
        // but without a log line.
        if (code == pev::kQryNoDataCode) {
            pev::zeqSetLastError(code);
            return code;
        }
        if (code != pev::kQryTrafficControlCode) {
            PEV_API_LOG_AT(call.pFunction, SLOG_LEVEL_WARN, "Query execute failure! server[%s:%d], username[%s], "
                    "errCode[%d], errMsg[%s]", ch.remoteAddr, ch.remotePort, QryUsername(pChannel).text, code,
                    ZeqApi_GetErrorMsg(code));
            pev::zeqSetLastError(code);
            return code;
        }
        PEV_API_LOG_AT(call.pFunction, SLOG_LEVEL_DEBUG, "%s exceed traffic control! server[%s:%d], username[%s], "
                "errCode[%d], errMsg[%s]", call.pWhat, ch.remoteAddr, ch.remotePort, QryUsername(pChannel).text,
                code, ZeqApi_GetErrorMsg(code));
        // Reached only after a traffic-control rejection. The pause comes before the loop sends
        // the unchanged request again.
        usleep(kTrafficControlPauseUs);
    }
}

// Common end of the parameter checks. The callers log the details first, since this sets and
// returns nothing but EINVAL.
int32_t qryRefuse() {
    pev::zeqSetLastError(EINVAL);
    return -EINVAL;
}

// The single-record queries receive straight into the caller's record, which is not cleared
// first: whatever body a reply carries (a rejection's too) lands in it, and the bytes behind the
// body stay the caller's.
template <typename Record>
int32_t qryGetRecord(const QryCall &call, const void *pReq, int32_t reqSize, Record *pOutRecord) {
    // Checked before anything is sent, so a refused call leaves the caller's record as it was.
    if (unlikely(!ZeqApi_IsValidQryChannel(call.pChannel) || !pOutRecord)) {
        PEV_API_LOG_AT(call.pFunction, SLOG_LEVEL_ERROR, "Invalid params! pQryChannel[%p], channelType[%hhu], "
                "pRspBuf[%p]", static_cast<void *>(call.pChannel), pev::send::sendChannelType(call.pChannel),
                static_cast<void *>(pOutRecord));
        return qryRefuse();
    }
    SMsgHead head;
    const int32_t rc = qryExchange(call, pReq, reqSize, pOutRecord, static_cast<int32_t>(sizeof(Record)), head,
            false);
    if (rc != 0) {
        // Every rejection by the server becomes -ENOENT, with its own number left in the last
        // error. Code 1009, for example, returns -ENOENT while the last error reads 1009.
        // Transport failures pass through as they are.
        return rc > 0 ? -ENOENT : rc;
    }
    pev::zeqSetLastError(0);
    return 0;
}

// The paged exchange: every page of one request, each item to the callback. The request's
// lastPosition (offset 4 of every paged request) follows the pages.
struct PagedQuery {
    // A reference, not a copy: the call must stay alive as long as this structure is used.
    const QryCall &call;
    // Not const because qryRunPaged writes the page position into the request, at offset 4, before
    // each send.
    void *pReq;
    int32_t reqSize;
    int64_t userInfo;
    // The distance between items in a page. It must not exceed the size of ZeqStockStaticInfo, for
    // which the page buffer is dimensioned.
    int32_t itemSize;
    ZeqQryMsgCallback fnCallback;
    void *pCallbackParams;
};

constexpr int32_t kRspHeadSize = static_cast<int32_t>(sizeof(ZeqQryRspHead));
// The largest page of the paged queries, used to size the stack buffer in qryRunPaged. A query
// with larger items would need this constant raised with it.
constexpr int32_t kMaxPageSize = kRspHeadSize + ZEQ_QRY_MAX_PAGE_ITEMS * static_cast<int32_t>(sizeof(ZeqStockStaticInfo));
static_assert(kMaxPageSize == 45272, "a page of 101 static-information items");
static_assert(sizeof(PevQryRspHead) == sizeof(ZeqQryRspHead), "both sides page alike");

// Returns the number of items handed to the callback, 0 when the server rejects the request, or a
// negative value from the transport, a malformed page or the callback. The item pointer given to
// the callback points into the local page, so it holds only until the callback returns; the next
// page overwrites it.
int32_t qryRunPaged(const PagedQuery &q) {
    // The receive limit follows the item size of this query, so a page of smaller items uses only
    // the front of the buffer.
    const int32_t pageSize = kRspHeadSize + ZEQ_QRY_MAX_PAGE_ITEMS * q.itemSize;
    alignas(8) char page[kMaxPageSize];
    memset(page, 0, static_cast<size_t>(pageSize));
    int32_t lastPosition = 0;
    // The position has to be reset because a list query reuses one request for all its batches,
    // and the previous batch may have left its last page position there. The write goes by offset
    // since the request's type is not known here.
    memcpy(static_cast<char *>(q.pReq) + 4, &lastPosition, sizeof(lastPosition));
    ZeqQryCursor cursor = {};
    cursor.userInfo = q.userInfo;
    // Numbering starts anew with every call. A list of 120 codes runs as three requests of 50, 50
    // and 20 codes, and the first item of each one has seqNo 1.
    int32_t count = 0;
    for (;;) {
        SMsgHead head;
        const int32_t rc = qryExchange(q.call, q.pReq, q.reqSize, page, pageSize, head);
        if (rc != 0) {
            // A server rejection, no data included, ends the request with 0 instead of the count
            // so far. The reason stays in the last error, which tells it apart from an empty
            // answer.
            return rc > 0 ? 0 : rc;
        }
        // A page claiming more items than its body holds is refused whole.
        PevQryRspHead rspHead;
        const int32_t itemCount = pev::qryPageItemCount(page, head.msgSize, q.itemSize, rspHead);
        // The negative item count is an errno, reported like a failed receive. The check precedes
        // the callbacks, so no item of such a page is delivered.
        if (itemCount < 0) {
            return qryFailed(q.call, "Recv query response", itemCount, -itemCount);
        }
        // An empty page ends the request whatever its isEnd says, so a reply without items cannot
        // keep the loop asking.
        if (itemCount == 0) {
            return count;
        }
        for (int32_t i = 0; i < itemCount; ++i) {
            cursor.seqNo = ++count;
            // Only the last item of a page can carry the end mark, and only if the page itself is
            // the last. Three items on a final page with isEnd 1 get 0, 0 and 1; on an earlier
            // page all three get 0.
            cursor.isEnd = static_cast<int8_t>(i == itemCount - 1 ? rspHead.isEnd : 0);
            const int32_t ret = q.fnCallback(q.call.pChannel, &head, page + kRspHeadSize + i * q.itemSize, &cursor,
                    q.pCallbackParams);
            // Zero and positive results continue. A negative one stops the query at once,
            // remaining pages included, and reaches the caller unchanged, without the last error
            // being set here.
            if (unlikely(ret < 0)) {
                const SSocketChannelInfo &ch = q.call.pChannel->channelInfo;
                PEV_API_LOG_AT(q.call.pFunction, SLOG_LEVEL_DEBUG, "Callback execute failure! server[%s:%d], "
                        "username[%s], ret[%d]", ch.remoteAddr, ch.remotePort, QryUsername(q.call.pChannel).text,
                        ret);
                return ret;
            }
        }
        if (rspHead.isEnd) {
            return count;
        }
        // The next page is asked for with the same request, moved on to the position this page
        // reported.
        memcpy(static_cast<char *>(q.pReq) + 4, &rspHead.lastPosition, sizeof(rspHead.lastPosition));
    }
}

// The first step of every callback query. It only reports the result; the caller turns false into
// -EINVAL through qryRefuse.
bool qryCheckCallback(const QryCall &call, ZeqQryMsgCallback fnCallback) {
    if (unlikely(!ZeqApi_IsValidQryChannel(call.pChannel) || !fnCallback)) {
        PEV_API_LOG_AT(call.pFunction, SLOG_LEVEL_ERROR, "Invalid params! pQryChannel[%p], channelType[%hhu], "
                "fnQryMsgCallback[%p]", static_cast<void *>(call.pChannel), pev::send::sendChannelType(call.pChannel),
                reinterpret_cast<void *>(fnCallback));
        return false;
    }
    // Cleared before the query runs, so that after a result of 0 the last error shows whether the
    // server rejected the request or simply had no items.
    pev::zeqSetLastError(0);
    return true;
}

// A list query's codes, sent 50 a request: the request (86 or 89) with its count and entries.
struct CodeBatches {
    // Its pReq is the request that pCodeCnt and pEntries point into, so codes are written directly
    // where they will be sent from.
    PagedQuery paged;
    // With no entries this is the whole request size, as used for a list without codes.
    int32_t headSize;                   // the request before its entries
    int32_t *pCodeCnt;
    ZeqQrySecurityCodeEntry *pEntries;
    // Handed to the parser of each code as the default exchange. It comes from the filter and is 0
    // when the caller gave none.
    uint8_t defaultExchId;
    uint8_t mdProductType;
    // Entries written to the request but not yet sent; also the index of the next free one.
    int32_t pending = 0;
    int32_t total = 0;
    // Tells a list whose codes have all been sent from one without a valid code. Exactly 50 codes
    // leave pending at 0 after the full batch, and only this flag then lets finish return the
    // total.
    bool hasRun = false;

    // The pending codes' exchange: its negative result, or 0 with the items added to the total.
    int32_t flush() {
        *pCodeCnt = pending;
        // Only the filled entries go out: 20 pending codes make the request headSize plus 20
        // entries long, whatever older batches left behind them.
        paged.reqSize = headSize + pending * static_cast<int32_t>(sizeof(ZeqQrySecurityCodeEntry));
        pending = 0;
        hasRun = true;
        const int32_t rc = qryRunPaged(paged);
        // Only a negative result ends the list. A batch the server rejects gives 0, so it adds
        // nothing to the total and the following batches are still sent.
        if (rc < 0) {
            return rc;
        }
        total += rc;
        return 0;
    }

    // One piece of the list: a code is appended (a refused one is logged and skipped).
    int32_t add(const char *pPiece) {
        uint8_t exchId = 0;
        int32_t instrId = 0;
        // A code that cannot be parsed takes no entry and returns 0, so one bad code does not stop
        // the others.
        if (!__ZeqApi_ParsePostfixedSecurityId(pPiece, defaultExchId, &exchId, &instrId)) {
            PEV_API_LOG_AT(paged.call.pFunction, SLOG_LEVEL_ERROR, "Invalid security code! securityId['%s']", pPiece);
            return 0;
        }
        ZeqQrySecurityCodeEntry &entry = pEntries[pending++];
        // The entry may still hold a code of the previous batch, so it is cleared before its
        // fields are set.
        memset(&entry, 0, sizeof(entry));
        entry.instrId = instrId;
        entry.exchId = exchId;
        entry.mdProductType = mdProductType;
        // Sending as soon as the batch is full keeps pending below the entry limit whenever add is
        // entered. With 120 codes the 50th and the 100th trigger a send, and finish sends the last
        // 20.
        return pending == ZEQ_QRY_MAX_CODES_PER_REQ ? flush() : 0;
    }

    // The end of the list: the result of the whole query, or -1 when no code was valid.
    int32_t finish() {
        // Sends the incomplete last batch, if there is one.
        if (pending > 0) {
            const int32_t rc = flush();
            return rc < 0 ? rc : total;
        }
        return hasRun ? total : -1;
    }
};

// The text variant: split at any delimiter, every piece a code.
int32_t qryRunListText(CodeBatches &batches, const char *pSecurityListStr, const char *pDelim) {
    // A blank list is not an error: one request goes out with a code count of 0, carrying only the
    // filter.
    if (pev::zeqIsBlankText(pSecurityListStr)) {
        *batches.pCodeCnt = 0;
        batches.paged.reqSize = batches.headSize;
        return qryRunPaged(batches.paged);
    }
    // strtok_r writes into the text it splits, so it works on a copy and the caller's string stays
    // intact. The nothrow form turns a failed allocation into -ENOMEM instead of an exception
    // leaving the API, and the pointer frees the copy on every return.
    std::unique_ptr<char[]> text(new (std::nothrow) char[pev::kZeqCodeListTextSize]);
    if (!text) {
        pev::zeqSetLastError(ENOMEM);
        return -ENOMEM;
    }
    const char *pDelims = pev::zeqCodeListDelims(pDelim);
    pev::zeqCopyCodeList(text.get(), pSecurityListStr, pDelims, batches.paged.call.pFunction);
    char *pSave = nullptr;
    // strtok_r treats a run of delimiters as one, so doubled delimiters yield no empty pieces.
    // Pieces made only of blanks are dropped by the check on pCode.
    for (char *pPiece = strtok_r(text.get(), pDelims, &pSave); pPiece; pPiece = strtok_r(nullptr, pDelims, &pSave)) {
        const char *pCode = pev::zeqSkipBlanks(pPiece);
        if (*pCode) {
            const int32_t rc = batches.add(pCode);
            // A failed batch ends the query; the codes after it are neither parsed nor sent.
            if (rc < 0) {
                return rc;
            }
        }
    }
    const int32_t rc = batches.finish();
    if (rc == -1) {
        PEV_API_LOG_AT(batches.paged.call.pFunction, SLOG_LEVEL_ERROR,
                "Invalid security list string! pSecurityListStr[%s]", pSecurityListStr);
        return qryRefuse();
    }
    return rc;
}

// The array variant: NULL and blank elements are skipped.
int32_t qryRunListArray(CodeBatches &batches, const char *ppSecurityArray[], int32_t securityCount) {
    // No array, or a count below 1, asks with the filter alone. An array whose elements are all
    // blank is a different case: it has no valid code and is refused after finish.
    if (!ppSecurityArray || securityCount < 1) {
        *batches.pCodeCnt = 0;
        batches.paged.reqSize = batches.headSize;
        return qryRunPaged(batches.paged);
    }
    for (int32_t i = 0; i < securityCount; ++i) {
        // Tested before the blanks are skipped, so that NULL elements never reach the parser.
        if (pev::zeqIsBlankText(ppSecurityArray[i])) {
            continue;
        }
        const int32_t rc = batches.add(pev::zeqSkipBlanks(ppSecurityArray[i]));
        if (rc < 0) {
            return rc;
        }
    }
    const int32_t rc = batches.finish();
    if (rc == -1) {
        PEV_API_LOG_AT(batches.paged.call.pFunction, SLOG_LEVEL_ERROR,
                "Invalid security code array! ppSecurityArray[%p], securityCount[%d]",
                static_cast<const void *>(ppSecurityArray), securityCount);
        return qryRefuse();
    }
    return rc;
}

// The highest values of ZeqExchId and ZeqMdProductType bound the filter checks below. 0, the
// undefined value, passes them.
constexpr uint8_t kMaxExchId = 2;
constexpr uint8_t kMaxMdProductType = 3;

// The snapshot-list request of a checked filter; false (logged) for a filter out of range.
bool snapshotListBatches(const QryCall &call, const ZeqQrySnapshotListFilter *pFilter, ZeqQrySnapshotListReq &req,
        ZeqQryMsgCallback fnCallback, void *pCallbackParams, CodeBatches *pOut) {
    // Clearing the request first makes a NULL filter equal to a filter of zeros, and leaves the
    // code count and page position at 0.
    memset(&req, 0, sizeof(req));
    if (pFilter) {
        req.qryFilter = *pFilter;
    }
    // The check reads the copy in the request, so it covers a missing filter too and tests exactly
    // the values that will be sent.
    if (req.qryFilter.exchId > kMaxExchId || req.qryFilter.mdProductType > kMaxMdProductType) {
        PEV_API_LOG_AT(call.pFunction, SLOG_LEVEL_ERROR, "Invalid query filter! exchId[%hhu], mdProductType[%hhu]",
                req.qryFilter.exchId, req.qryFilter.mdProductType);
        return false;
    }
    // Constructed in the caller's raw storage, and only once the filter has passed. The batches
    // keep pointers into req and a reference to call, so both must outlive them. The request size
    // of 0 is a placeholder that is set before each run.
    new (pOut) CodeBatches{{call, &req, 0, req.qryFilter.userInfo, static_cast<int32_t>(sizeof(ZeqL1Snapshot)),
            fnCallback, pCallbackParams}, static_cast<int32_t>(offsetof(ZeqQrySnapshotListReq, securityCodeList)),
            &req.securityCodeCnt, req.securityCodeList, req.qryFilter.exchId, req.qryFilter.mdProductType};
    return true;
}

// Works like snapshotListBatches for the static-information request. The product type is not taken
// from the filter: every entry is marked as stock, so only the exchange is checked.
bool staticInfoListBatches(const QryCall &call, const ZeqQryStockStaticInfoListFilter *pFilter,
        ZeqQryStockStaticInfoListReq &req, ZeqQryMsgCallback fnCallback, void *pCallbackParams, CodeBatches *pOut) {
    memset(&req, 0, sizeof(req));
    if (pFilter) {
        req.qryFilter = *pFilter;
    }
    if (req.qryFilter.exchId > kMaxExchId) {
        PEV_API_LOG_AT(call.pFunction, SLOG_LEVEL_ERROR, "Invalid query filter! exchId[%hhu]", req.qryFilter.exchId);
        return false;
    }
    new (pOut) CodeBatches{{call, &req, 0, req.qryFilter.userInfo, static_cast<int32_t>(sizeof(ZeqStockStaticInfo)),
            fnCallback, pCallbackParams}, static_cast<int32_t>(offsetof(ZeqQryStockStaticInfoListReq, securityCodeList)),
            &req.securityCodeCnt, req.securityCodeList, req.qryFilter.exchId, ZEQ_MD_PRODUCT_TYPE_STOCK};
    return true;
}

// The four list queries: the checks, the request, then the codes of either form.
template <typename Filter, typename Req, typename Build, typename Run>
int32_t qryList(const QryCall &call, const Filter *pFilter, ZeqQryMsgCallback fnCallback, void *pCallbackParams,
        Build fnBuild, Run fnRun) {
    if (!qryCheckCallback(call, fnCallback)) {
        return qryRefuse();
    }
    // Left uninitialised here because the builder clears it before reading or filling it.
    Req req;
    // CodeBatches holds a reference and has no default constructor, so it cannot be declared first
    // and filled later. Raw storage lets the builder create it or refuse. Its members need no
    // cleanup, so no destructor is called.
    alignas(CodeBatches) unsigned char storage[sizeof(CodeBatches)];
    auto *pBatches = reinterpret_cast<CodeBatches *>(storage);
    if (!fnBuild(call, pFilter, req, fnCallback, pCallbackParams, pBatches)) {
        return qryRefuse();
    }
    // Runs while the request and the batches are still in this frame, since the batches point into
    // the request.
    return fnRun(*pBatches);
}

// Deciphers the passwords of one upgrade item in place; sources not DES-enciphered stay as they are.
void _ZeqApi_DecryptApplUpgradeItem(SSessionInfo *pQryChannel, ZeqApplUpgradeItem *pItem) {
    // The key depends on the session's id and its pre-logon client id, so an item must be
    // deciphered with the channel that received it.
    const ZeqApiSessionData &data = pev::zeqSessionData(pQryChannel);
    ZeqApiQryKeys keys;
    ZeqApi_GetQryKeys(&keys);
    char key[pev::kApplUpgradeKeyTextSize];
    pev::applUpgradeKeyText(key, data.sessionId, data.preLogonClientId, keys.applUpgradeKeyConstant);
    for (ZeqApplUpgradeSource *pSource : {&pItem->primarySource, &pItem->secondarySource}) {
        // Both sources share the key, but each is judged by its own method, so one item can mix
        // plain and enciphered passwords.
        if (pSource->encryptMethod == kEncryptMethodDes) {
            SDes_DecryptBytes(pSource->password, sizeof(pSource->password), key);
            // Marks the password as readable for the caller, and keeps a second pass from
            // deciphering it again.
            pSource->encryptMethod = kEncryptMethodPlain;
        }
    }
    // explicit_bzero is used because a plain memset of a local that is not read again may be
    // optimised away, leaving the key on the stack.
    explicit_bzero(key, sizeof(key));
    explicit_bzero(&keys, sizeof(keys));
}

// The queries 80 and 81 ask about one security with the same request.
template <typename Record>
int32_t qrySecurityRecord(const QryCall &call, uint8_t exchId, uint8_t mdProductType, int32_t instrId,
        Record *pRspBuf) {
    // Zeroed first, so any field not set below is sent as 0.
    ZeqQryMktDataSnapshotReq req = {};
    req.exchId = exchId;
    req.mdProductType = mdProductType;
    req.instrId = instrId;
    return qryGetRecord(call, &req, static_cast<int32_t>(sizeof(req)), pRspBuf);
}

}  // namespace

// Returns 0 with the record filled, -ENOENT when the server rejects the query, or another negative
// errno. The last error then holds the server's own number or the errno.
int32_t ZeqApi_QueryMktDataSnapshot(SSessionInfo *pQryChannel, uint8_t exchId, uint8_t mdProductType,
        int32_t instrId, ZeqMktDataSnapshot *pRspBuf) {
    return qrySecurityRecord({"ZeqApi_QueryMktDataSnapshot", pQryChannel, ZEQ_MSGTYPE_QRY_MARKET_DATA_SNAPSHOT,
            "Query level-1 snapshot"}, exchId, mdProductType, instrId, pRspBuf);
}

// Differs from the snapshot query only in the message id and the record type, which also sets how
// many bytes may be received.
int32_t ZeqApi_QuerySecurityStatus(SSessionInfo *pQryChannel, uint8_t exchId, uint8_t mdProductType,
        int32_t instrId, ZeqSecurityStatus *pRspBuf) {
    return qrySecurityRecord({"ZeqApi_QuerySecurityStatus", pQryChannel, ZEQ_MSGTYPE_QRY_SECURITY_STATUS,
            "Query security status"}, exchId, mdProductType, instrId, pRspBuf);
}

// Asks about an exchange and product type as a whole, so it has its own request without an
// instrument.
int32_t ZeqApi_QueryTrdSessionStatus(SSessionInfo *pQryChannel, uint8_t exchId, uint8_t mdProductType,
        ZeqTrdSessionStatus *pRspBuf) {
    const QryCall call = {"ZeqApi_QueryTrdSessionStatus", pQryChannel, ZEQ_MSGTYPE_QRY_TRD_SESSION_STATUS,
            "Query trd-session status"};
    ZeqQryTrdSessionStatusReq req = {};
    req.exchId = exchId;
    req.mdProductType = mdProductType;
    return qryGetRecord(call, &req, static_cast<int32_t>(sizeof(req)), pRspBuf);
}

// Returns the number of items delivered over all batches, or a negative value. The filter's
// exchange and product type are also applied to the codes of the list.
int32_t ZeqApi_QuerySnapshotList(SSessionInfo *pQryChannel, const char *pSecurityListStr, const char *pDelim,
        const ZeqQrySnapshotListFilter *pQryFilter, ZeqQryMsgCallback fnQryMsgCallback, void *pCallbackParams) {
    const QryCall call = {"ZeqApi_QuerySnapshotList", pQryChannel, ZEQ_MSGTYPE_QRY_SNAPSHOT_LIST,
            "Query snapshot list"};
    return qryList<ZeqQrySnapshotListFilter, ZeqQrySnapshotListReq>(call, pQryFilter, fnQryMsgCallback,
            pCallbackParams, snapshotListBatches,
            [&](CodeBatches &batches) { return qryRunListText(batches, pSecurityListStr, pDelim); });
}

// The same query as ZeqApi_QuerySnapshotList with one code per array element, so no delimiter is
// involved.
int32_t ZeqApi_QuerySnapshotList2(SSessionInfo *pQryChannel, const char *ppSecurityArray[], int32_t securityCount,
        const ZeqQrySnapshotListFilter *pQryFilter, ZeqQryMsgCallback fnQryMsgCallback, void *pCallbackParams) {
    const QryCall call = {"ZeqApi_QuerySnapshotList2", pQryChannel, ZEQ_MSGTYPE_QRY_SNAPSHOT_LIST,
            "Query snapshot list"};
    return qryList<ZeqQrySnapshotListFilter, ZeqQrySnapshotListReq>(call, pQryFilter, fnQryMsgCallback,
            pCallbackParams, snapshotListBatches,
            [&](CodeBatches &batches) { return qryRunListArray(batches, ppSecurityArray, securityCount); });
}

// Takes codes like the snapshot list, but the callback receives ZeqStockStaticInfo items.
int32_t ZeqApi_QueryStockStaticInfoList(SSessionInfo *pQryChannel, const char *pSecurityListStr,
        const char *pDelim, const ZeqQryStockStaticInfoListFilter *pQryFilter, ZeqQryMsgCallback fnQryMsgCallback,
        void *pCallbackParams) {
    const QryCall call = {"ZeqApi_QueryStockStaticInfoList", pQryChannel, ZEQ_MSGTYPE_QRY_STOCK_STATIC_INFO_LIST,
            "Query stock static list"};
    return qryList<ZeqQryStockStaticInfoListFilter, ZeqQryStockStaticInfoListReq>(call, pQryFilter,
            fnQryMsgCallback, pCallbackParams, staticInfoListBatches,
            [&](CodeBatches &batches) { return qryRunListText(batches, pSecurityListStr, pDelim); });
}

// The array form of the static-information list; batching, paging and results are those of the
// text form.
int32_t ZeqApi_QueryStockStaticInfoList2(SSessionInfo *pQryChannel, const char *ppSecurityArray[],
        int32_t securityCount, const ZeqQryStockStaticInfoListFilter *pQryFilter,
        ZeqQryMsgCallback fnQryMsgCallback, void *pCallbackParams) {
    const QryCall call = {"ZeqApi_QueryStockStaticInfoList2", pQryChannel, ZEQ_MSGTYPE_QRY_STOCK_STATIC_INFO_LIST,
            "Query stock static list"};
    return qryList<ZeqQryStockStaticInfoListFilter, ZeqQryStockStaticInfoListReq>(call, pQryFilter,
            fnQryMsgCallback, pCallbackParams, staticInfoListBatches,
            [&](CodeBatches &batches) { return qryRunListArray(batches, ppSecurityArray, securityCount); });
}

// Selects by filter alone, so it skips the code batches and runs a single paged request of fixed
// size.
int32_t ZeqApi_QueryStockStaticInfo(SSessionInfo *pQryChannel, const ZeqQryStockStaticInfoFilter *pQryFilter,
        ZeqQryMsgCallback fnQryMsgCallback, void *pCallbackParams) {
    const QryCall call = {"ZeqApi_QueryStockStaticInfo", pQryChannel, ZEQ_MSGTYPE_QRY_STOCK_STATIC_INFO,
            "Query stock static info"};
    if (!qryCheckCallback(call, fnQryMsgCallback)) {
        return qryRefuse();
    }
    ZeqQryStockStaticInfoReq req = {};
    // Without a filter the request keeps its zeros, and the callback's userInfo is 0 as well.
    if (pQryFilter) {
        req.qryFilter = *pQryFilter;
    }
    return qryRunPaged({call, &req, static_cast<int32_t>(sizeof(req)), req.qryFilter.userInfo,
            static_cast<int32_t>(sizeof(ZeqStockStaticInfo)), fnQryMsgCallback, pCallbackParams});
}

int32_t ZeqApi_QueryApplUpgradeInfo(SSessionInfo *pQryChannel, ZeqApplUpgradeInfo *pApplUpgradeInfo) {
    const QryCall call = {"ZeqApi_QueryApplUpgradeInfo", pQryChannel, ZEQ_MSGTYPE_QRY_APPL_UPGRADE_INFO,
            "Query appl upgrade info"};
    if (unlikely(!ZeqApi_IsValidQryChannel(pQryChannel) || !pApplUpgradeInfo)) {
        PEV_API_LOG_AT(call.pFunction, SLOG_LEVEL_ERROR, "Invalid params! pQryChannel[%p], channelType[%hhu], "
                "pApplUpgradeInfo[%p]", static_cast<void *>(pQryChannel), pev::send::sendChannelType(pQryChannel),
                static_cast<void *>(pApplUpgradeInfo));
        return qryRefuse();
    }
    // Received and deciphered in a buffer of the call, cleared afterwards, so that the passwords
    // reach only the caller's record.
    ZeqApplUpgradeInfo info;
    memset(&info, 0, sizeof(info));
    SMsgHead head;
    // The request has no body; the message id alone asks for the information.
    const int32_t rc = qryExchange(call, nullptr, 0, &info, static_cast<int32_t>(sizeof(info)), head);
    if (rc == 0) {
        // Goes over every slot of the array. Slots left at zero have the plain method and pass
        // through unchanged.
        for (ZeqApplUpgradeItem &item : info.applUpgradeItems) {
            _ZeqApi_DecryptApplUpgradeItem(pQryChannel, &item);
        }
        // The caller's record is written only on success, unlike in the single-record queries,
        // where a rejection's body can land in it.
        memcpy(pApplUpgradeInfo, &info, sizeof(info));
        pev::zeqSetLastError(0);
    }
    // Runs after success and failure alike, since even a rejected reply may have put bytes into
    // the buffer.
    explicit_bzero(&info, sizeof(info));
    return rc > 0 ? -ENOENT : rc;
}

// True when all the bits asked for are set. Status 5 against a security status of 7 is true,
// against 4 it is false. The record must not be NULL.
int32_t ZeqApi_HasStockStatus(const ZeqStockStaticInfo *pStockStaticInfo, int32_t status) {
    const uint32_t securityStatus = pStockStaticInfo->securityStatus;
    const auto bits = static_cast<uint32_t>(status);
    // A security without any status bit matches only the question for 0.
    if (securityStatus == 0) {
        return bits == 0;
    }
    // The test for 0 is needed because masking with 0 would equal 0 for every security, making a
    // question for no status true even where status bits are set.
    return bits != 0 && (securityStatus & bits) == bits;
}
