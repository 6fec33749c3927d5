// Runs the blocking queries of the query channel: each public function checks its arguments, sends
// a request and waits for the reply. What differs between queries is kept in constant QrySpec
// values, and a QryCall carries the spec, the channel and the public function's name through the
// helpers. Three runners share qryExchange, which does the sending, receiving and repeating: one
// walks through pages and calls back per item, one takes the first item of the first page, and one
// receives a whole record. Results are 0, a count or a value on success and negative on failure.
// The server's own error number is left in the last error, because the return value does not carry
// it.
#define SLOG_THIS_MASK 0
#define SLOG_SOURCE_NAME "pev_api"
#include "pev_api/pev_api_query.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "log/nuv_log.h"
#include "pev_api/_pev_api_send.hpp"
#include "pev_api/pev_api_channel.h"
#include "pev_api/pev_api_log.hpp"
#include "pev_api/pev_api_query.hpp"
#include "pev_api/pev_api_session.hpp"
#include "pev_api/pev_api_settings.hpp"
#include "util/des.h"
#include "util/result.hpp"

namespace {

using pev::kQryRspHeadSize;

// What tells one query from another: its message, its filter and the record it brings back.
struct QrySpec {
    // Serves both directions: it is sent with the request and handed to the receiver of the reply.
    uint8_t msgId;
    int32_t filterSize;     // the request body behind the paging head; for whole records the body
    int32_t itemSize;       // the item, or the whole record
    int32_t pageItems;      // items the page buffer holds; 0 for whole records
    const char *pWhat;      // how its traffic-control line begins

    // For the stock query this gives 24 + 30 * 384 = 11544 bytes. For the upgrade information
    // pageItems is 0, and the result is the bare record of 4824 bytes.
    constexpr int32_t pageSize() const { return pageItems > 0 ? kQryRspHeadSize + pageItems * itemSize : itemSize; }
};

// Both sizes come from the types, so a changed struct changes the copy lengths and the item step
// with it, and nobody has to keep numbers in line by hand.
template <typename Filter, typename Item>
constexpr QrySpec pagedSpec(uint8_t msgId, int32_t pageItems, const char *pWhat) {
    return {msgId, static_cast<int32_t>(sizeof(Filter)), static_cast<int32_t>(sizeof(Item)), pageItems, pWhat};
}

// The 0 in pageItems marks a whole record: its reply has no paging head, and filterSize then means
// the complete request body, which may be 0.
template <typename Record>
constexpr QrySpec recordSpec(uint8_t msgId, int32_t bodySize, const char *pWhat) {
    return {msgId, bodySize, static_cast<int32_t>(sizeof(Record)), 0, pWhat};
}

// Must match what the server puts into one page, since the buffer is sized from it. Commission
// rates come 50 to a page: 24 + 50 * 56 = 2824 bytes.
constexpr int32_t kPageItems = 30;
constexpr int32_t kCommissionPageItems = 50;

constexpr QrySpec kQryOrder = pagedSpec<PevQryOrdFilter, PevOrdCnfm>(PEV_MSGTYPE_QRY_ORD, kPageItems, "Order query");
constexpr QrySpec kQryTrade = pagedSpec<PevQryTrdFilter, PevTrdCnfm>(PEV_MSGTYPE_QRY_TRD, kPageItems, "Trade query");
constexpr QrySpec kQryCashAsset = pagedSpec<PevQryCashAssetFilter, PevCashAssetItem>(PEV_MSGTYPE_QRY_CASH_ASSET,
        kPageItems, "Cash asset query");
constexpr QrySpec kQryStkHolding = pagedSpec<PevQryStkHoldingFilter, PevStkHoldingItem>(PEV_MSGTYPE_QRY_STK_HOLDING,
        kPageItems, "Stock holding query");
constexpr QrySpec kQryLotWinning = pagedSpec<PevQryLotWinningFilter, PevLotWinningItem>(PEV_MSGTYPE_QRY_LOT_WINNING,
        kPageItems, "Lot winning query");
constexpr QrySpec kQryCustInfo = pagedSpec<PevQryCustFilter, PevCustItem>(PEV_MSGTYPE_QRY_CUST_INFO, kPageItems,
        "Cust info query");
constexpr QrySpec kQryInvAcct = pagedSpec<PevQryInvAcctFilter, PevInvAcctItem>(PEV_MSGTYPE_QRY_INV_ACCT, kPageItems,
        "Inv acct query");
constexpr QrySpec kQryCommissionRate = pagedSpec<PevQryCommissionRateFilter, PevCommissionRateItem>(
        PEV_MSGTYPE_QRY_COMMISSION_RATE, kCommissionPageItems, "Commission rate query");
constexpr QrySpec kQryFundTransferSerial = pagedSpec<PevQryFundTransferSerialFilter, PevFundTrsfReport>(
        PEV_MSGTYPE_QRY_FUND_TRANSFER_SERIAL, kPageItems, "Fund transfer query");
constexpr QrySpec kQryIssue = pagedSpec<PevQryIssueFilter, PevIssueItem>(PEV_MSGTYPE_QRY_ISSUE, kPageItems,
        "Issue query");
constexpr QrySpec kQryStock = pagedSpec<PevQryStockFilter, PevStockItem>(PEV_MSGTYPE_QRY_STOCK, kPageItems,
        "Stock query");
constexpr QrySpec kQryEtf = pagedSpec<PevQryEtfFilter, PevEtfItem>(PEV_MSGTYPE_QRY_ETF, kPageItems, "ETF query");
constexpr QrySpec kQryEtfComponent = pagedSpec<PevQryEtfComponentFilter, PevEtfComponentItem>(
        PEV_MSGTYPE_QRY_ETF_COMPONENT, kPageItems, "ETF component query");
constexpr QrySpec kQryMarketState = pagedSpec<PevQryMktStateFilter, PevMktStateItem>(PEV_MSGTYPE_QRY_MARKET_STATE,
        kPageItems, "Market state query");
// The single-item specs repeat the message and types of their paged counterparts. They differ in
// the text, so a traffic-control line shows which kind of call was held up.
constexpr QrySpec kQrySingleOrder = pagedSpec<PevQryOrdFilter, PevOrdCnfm>(PEV_MSGTYPE_QRY_ORD, kPageItems,
        "Single order query");
constexpr QrySpec kQrySingleCashAsset = pagedSpec<PevQryCashAssetFilter, PevCashAssetItem>(PEV_MSGTYPE_QRY_CASH_ASSET,
        kPageItems, "Single cash asset query");
constexpr QrySpec kQrySingleStkHolding = pagedSpec<PevQryStkHoldingFilter, PevStkHoldingItem>(
        PEV_MSGTYPE_QRY_STK_HOLDING, kPageItems, "Single stock holding query");
constexpr QrySpec kQryTradingDay = recordSpec<pev::QryTradingDayRsp>(PEV_MSGTYPE_QRY_TRADING_DAY, 0,
        "TradingDay query");
constexpr QrySpec kQryClientOverview = recordSpec<PevClientOverview>(PEV_MSGTYPE_QRY_CLIENT_OVERVIEW, 0,
        "Client overview query");
constexpr QrySpec kQryCounterCash = recordSpec<PevCounterCashItem>(PEV_MSGTYPE_QRY_COUNTER_CASH,
        static_cast<int32_t>(sizeof(pev::QryCounterCashReq)), "Counter cash query");
constexpr QrySpec kQryBrokerParams = recordSpec<PevBrokerParams>(PEV_MSGTYPE_QRY_BROKER_PARAMS, 0,
        "Broker params query");
constexpr QrySpec kQryApplUpgradeInfo = recordSpec<PevApplUpgradeInfo>(PEV_MSGTYPE_QRY_APPL_UPGRADE_INFO, 0,
        "Appl upgrade info query");

// Guards the buffer sizes against a struct or page count being changed by accident. The order
// page, for example, is 24 + 30 * 296 = 8904.
static_assert(kQryOrder.pageSize() == 8904 && kQryTrade.pageSize() == 5784 && kQryStkHolding.pageSize() == 6984
        && kQryLotWinning.pageSize() == 2664 && kQryCustInfo.pageSize() == 984 && kQryInvAcct.pageSize() == 3144
        && kQryCommissionRate.pageSize() == 2824 && kQryFundTransferSerial.pageSize() == 6264
        && kQryIssue.pageSize() == 7464 && kQryStock.pageSize() == 11544 && kQryEtf.pageSize() == 3864
        && kQryEtfComponent.pageSize() == 5784 && kQryMarketState.pageSize() == 264
        && kQryApplUpgradeInfo.pageSize() == 4824, "page buffers of the protocol");

// The largest page and filter of any query: every call's buffers on the stack have these sizes.
constexpr int32_t kMaxPageSize = kQryStock.pageSize();
// Every paged filter is copied into a buffer of this size, so it has to be raised before a filter
// type grows beyond 72 bytes.
constexpr int32_t kMaxFilterSize = 72;
constexpr useconds_t kBetweenPagesUs = 1000;
// 50 ms, fifty times the pause between two ordinary pages.
constexpr useconds_t kTrafficControlPauseUs = 50 * 1000;
constexpr int32_t kEncryptMethodPlain = 0;
constexpr int32_t kEncryptMethodDes = 16;

// The logon user name of the channel, for the log lines.
struct QryUsername {
    char text[PEV_USERNAME_SIZE];
    explicit QryUsername(const SSessionInfo *pChannel) {
        // The precision limits the read to the field's own size, so a senderCompId that fills its
        // field without a NUL is not read past its end.
        snprintf(text, sizeof(text), "%.*s", static_cast<int>(sizeof(pChannel->senderCompId)),
                pChannel->senderCompId);
    }
};

// One query call: the function it runs for, its channel and its kind. The trading day and the
// client overview name the errno in their failure lines.
struct QryCall {
    // Helpers log under this name, so a line from shared code still shows the public function that
    // was called.
    const char *pFunction;
    SSessionInfo *pChannel;
    // A reference, so the spec has to outlive the call. The specs used here are constants at
    // namespace scope.
    const QrySpec &spec;
    bool isErrnoLogged;
};

// A transport failure: logged, the last error set; the result is its negative.
int32_t qryFailed(const QryCall &call, const char *pWhat, int32_t ret, int32_t err) {
    const QryUsername username(call.pChannel);
    if (call.isErrnoLogged) {
        PEV_API_LOG_AT(call.pFunction, SLOG_LEVEL_ERROR, "%s failure! username[%s], hostNum[%hhu], ret[%d], "
                "error[%d - %s]", pWhat, username.text, call.pChannel->remoteHostNum, ret, err, strerror(err));
    } else {
        PEV_API_LOG_AT(call.pFunction, SLOG_LEVEL_ERROR, "%s failure! username[%s], hostNum[%hhu], ret[%d]", pWhat,
                username.text, call.pChannel->remoteHostNum, ret);
    }
    pev::pevSetLastError(err);
    return -err;
}

/*
 * Sends the request and receives its reply into the page, sending the same request again after
 * each traffic-control rejection (a rejection's body never changes what is asked next). 0 with
 * the reply's head; the server's error number (> 0) for any other rejection, set as last error;
 * or a negative errno for a transport failure.
 */
int32_t qryExchange(const QryCall &call, const void *pReqPart1, int32_t part1Size, const void *pReqPart2,
        int32_t part2Size, void *pPage, int32_t pageSize, bool isCompressible, SMsgHead &outHead) {
    SSessionInfo *pChannel = call.pChannel;
    // The loop is left in three ways: a transport failure, a reply with status 0, or a rejection
    // other than traffic control. Only the traffic-control rejection goes round again.
    for (;;) {
        // The request goes out in two parts so that paging head and filter need not be joined in a
        // buffer first. Record queries put their body in the first part and leave the second
        // empty.
        const int32_t sendErr = pev::send::sendMessage(pChannel, call.spec.msgId, part1Size + part2Size, pReqPart1,
                part1Size, pReqPart2, part2Size);
        if (unlikely(sendErr != 0)) {
            return qryFailed(call, "Send query request", sendErr, sendErr);
        }
        // Reached only after a successful send, so failed sends are not counted. A request
        // repeated after traffic control is counted again.
        pev::send::sendCountMessage(pChannel);

        const int32_t rc = pev::qryRecvReply(pChannel, call.spec.msgId, pPage, pageSize, isCompressible, outHead);
        if (unlikely(rc != 0)) {
            // qryFailed needs a positive errno, while the receiver's result may have either sign.
            // Both 110 and -110 give the error 110 and the result -110, and the log keeps the
            // value as it was received.
            return qryFailed(call, "Recv query response", rc, rc > 0 ? rc : -rc);
        }
        if (outHead.status == 0) {
            return 0;
        }

        // The two status fields of the head become one number, which is compared with the
        // traffic-control code and otherwise ends up as the last error.
        const int32_t code = PEV_ERROR_NUMBER(outHead.status, outHead.detailStatus);
        const QryUsername username(pChannel);
        const SSocketChannelInfo &ch = pChannel->channelInfo;
        if (code != pev::kQryTrafficControlCode) {
            PEV_API_LOG_AT(call.pFunction, SLOG_LEVEL_DEBUG, "Query execute failure! server[%s:%d], username[%s], "
                    "errCode[%d], errMsg[%s]", ch.remoteAddr, ch.remotePort, username.text, code,
                    PevApi_GetErrorMsg(code));
            pev::pevSetLastError(code);
            return code;
        }
        PEV_API_LOG_AT(call.pFunction, SLOG_LEVEL_DEBUG, "%s exceed traffic control! server[%s:%d], username[%s], "
                "errCode[%d], errMsg[%s]", call.spec.pWhat, ch.remoteAddr, ch.remotePort, username.text, code,
                PevApi_GetErrorMsg(code));
        // Nothing in the request parts has changed, so the next round asks for the same page again
        // and none is skipped.
        usleep(kTrafficControlPauseUs);
    }
}

// A paged reply whose item count the body cannot hold: refused as a malformed reply.
int32_t qryCheckedItemCount(const QryCall &call, const void *pPage, const SMsgHead &head,
        PevQryRspHead &outRspHead) {
    // The count is checked against the body size in the reply's head before an item is touched.
    // Without this, a count too large for the body would send the item loop over bytes that were
    // not received.
    const int32_t count = pev::qryPageItemCount(pPage, head.msgSize, call.spec.itemSize, outRspHead);
    return count >= 0 ? count : qryFailed(call, "Recv query response", count, -count);
}

bool qryCheckChannel(const QryCall &call, const void *pOutput) {
    return PevApi_IsValidQryChannel(call.pChannel) && pOutput;
}

// The check and log line of a query with one output; pOutName is the parameter's name.
bool qryCheckOutput(const QryCall &call, const char *pOutName, const void *pOutput) {
    if (likely(qryCheckChannel(call, pOutput))) {
        return true;
    }
    PEV_API_LOG_AT(call.pFunction, SLOG_LEVEL_ERROR, "Invalid params! pQryChannel[%p], channelType[%hhu], %s[%p]",
            static_cast<void *>(call.pChannel), pev::send::sendChannelType(call.pChannel), pOutName, pOutput);
    return false;
}

int32_t qryRefuse() {
    pev::pevSetLastError(EINVAL);
    return -EINVAL;
}

// The paged queries: every page of the query, each item to the callback.
int32_t qryRunPaged(const QryCall &call, const void *pFilter, PevQryMsgCallback fnQryMsgCallback,
        void *pCallbackParams) {
    // The callback is passed as the required output: without it there would be nowhere to deliver
    // the items. The filter may be NULL.
    if (unlikely(!qryCheckChannel(call, reinterpret_cast<const void *>(fnQryMsgCallback)))) {
        PEV_API_LOG_AT(call.pFunction, SLOG_LEVEL_ERROR,
                "Invalid params! pQryChannel[%p], channelType[%hhu], fnQryMsgCallback[%p]",
                static_cast<void *>(call.pChannel), pev::send::sendChannelType(call.pChannel),
                reinterpret_cast<void *>(fnQryMsgCallback));
        return qryRefuse();
    }
    // Cleared first so that a result of 0 can be read together with the last error: a server
    // rejection leaves its code there, while a query without matching items sets none.
    pev::pevSetLastError(0);

    const QrySpec &spec = call.spec;
    // Zeroed, so a NULL filter is sent as a filter with all fields zero. Copying it also keeps the
    // request unchanged if a callback alters the caller's filter between pages.
    alignas(8) char filter[kMaxFilterSize] = {};
    if (pFilter) {
        memcpy(filter, pFilter, static_cast<size_t>(spec.filterSize));
    }
    PevQryCursor cursor = {};
    // The user info is taken from the last bytes of the filter, so each paged filter type has to
    // end with that field. It is read once and reaches the callback unchanged with the items of
    // all pages.
    memcpy(&cursor.userInfo, filter + spec.filterSize - sizeof(cursor.userInfo), sizeof(cursor.userInfo));
    PevQryReqHead reqHead = {0, 0};
    // The items are handed out in place and contain 8-byte integers, hence the alignment. With a
    // 24-byte head, stock items start at 24, 408 and 792, all divisible by 8.
    alignas(8) char page[kMaxPageSize];
    memset(page, 0, static_cast<size_t>(spec.pageSize()));

    int32_t count = 0;
    for (;;) {
        SMsgHead head;
        const int32_t rc = qryExchange(call, &reqHead, pev::kQryReqHeadSize, filter, spec.filterSize, page,
                spec.pageSize(), true, head);
        if (rc != 0) {
            // A rejection yields 0 even on a later page, after items have already been delivered,
            // and qryExchange has left the server's code as the last error. Transport failures
            // keep their negative errno.
            return rc > 0 ? 0 : rc;
        }
        PevQryRspHead rspHead;
        const int32_t itemCount = qryCheckedItemCount(call, page, head, rspHead);
        if (itemCount <= 0) {
            // A page without items ends the query whatever its isEnd says, and the result is the
            // number of items delivered so far.
            return itemCount < 0 ? itemCount : count;
        }
        for (int32_t i = 0; i < itemCount; ++i) {
            cursor.seqNo = ++count;
            // Only the last item of the last page carries the end mark. With pages of 30 and 12
            // items, seqNo runs from 1 to 42 and isEnd is set with number 42 alone.
            cursor.isEnd = i == itemCount - 1 ? rspHead.isEnd : 0;
            // The item pointer leads into the page buffer, which the next page overwrites and
            // which ends with the call. A callback that needs the item later has to copy it.
            const int32_t ret = fnQryMsgCallback(call.pChannel, &head, page + kQryRspHeadSize + i * spec.itemSize,
                    &cursor, pCallbackParams);
            // A negative result stops the query and is returned as it is, without being set as the
            // last error. Zero and positive results go on to the next item.
            if (unlikely(ret < 0)) {
                PEV_API_LOG_AT(call.pFunction, SLOG_LEVEL_DEBUG, "Callback execute failure! username[%s], "
                        "hostNum[%hhu], ret[%d]", QryUsername(call.pChannel).text, call.pChannel->remoteHostNum,
                        ret);
                return ret;
            }
        }
        if (rspHead.isEnd) {
            return count;
        }
        usleep(kBetweenPagesUs);
        // The server's last position becomes the start of the next request. It is updated only
        // after the whole page was delivered.
        reqHead.lastPosition = rspHead.lastPosition;
    }
}

// The single-item queries: the first item of the first page. The caller checked the parameters.
int32_t qryRunSingle(const QryCall &call, const void *pFilter, void *pOutItem) {
    const QrySpec &spec = call.spec;
    // Position 0 asks for the beginning. No second page is requested, even if the reply says that
    // more items follow.
    const PevQryReqHead reqHead = {0, 0};
    alignas(8) char page[kMaxPageSize];
    memset(page, 0, static_cast<size_t>(spec.pageSize()));
    SMsgHead head;
    const int32_t rc = qryExchange(call, &reqHead, pev::kQryReqHeadSize, pFilter, spec.filterSize, page,
            spec.pageSize(), true, head);
    if (rc != 0) {
        // A rejection and an empty page both give -ENOENT. The last error tells them apart: the
        // server's code here, kQryNoDataCode below.
        return rc > 0 ? -ENOENT : rc;
    }
    PevQryRspHead rspHead;
    const int32_t itemCount = qryCheckedItemCount(call, page, head, rspHead);
    if (itemCount <= 0) {
        if (itemCount == 0) {
            pev::pevSetLastError(pev::kQryNoDataCode);
            return -ENOENT;
        }
        return itemCount;
    }
    // The caller's item is written only here, so it keeps its old content on every failure.
    // Further items of the page are ignored.
    memcpy(pOutItem, page + kQryRspHeadSize, static_cast<size_t>(spec.itemSize));
    pev::pevSetLastError(0);
    return 0;
}

// The whole-record queries: the reply's body is the record, received into pRecord (its size the
// spec's). 0 with what the body left out zero; the server's code (> 0); or a negative errno.
int32_t qryRunRecord(const QryCall &call, const void *pReqBody, void *pRecord, bool isCompressible) {
    SMsgHead head;
    // The record itself is the receive buffer. The caller has to clear it beforehand, because
    // nothing here fills the part that a shorter body leaves out.
    const int32_t rc = qryExchange(call, pReqBody, call.spec.filterSize, nullptr, 0, pRecord, call.spec.itemSize,
            isCompressible, head);
    if (rc == 0) {
        pev::pevSetLastError(0);
    }
    return rc;
}

// A whole record received into a buffer of the call and, once complete (and finished by
// fnFinish), copied to the caller's output; the buffer is cleared again, so that deciphered
// passwords do not stay on the stack. 0; -2 for a rejection; or a negative errno.
template <typename Record, typename Finish = void (*)(Record &)>
int32_t qryGetRecord(const QryCall &call, const void *pReqBody, Record *pOutRecord, bool isCompressible,
        Finish fnFinish = [](Record &) {}) {
    Record record;
    memset(&record, 0, sizeof(record));
    // Receiving into the local record keeps a failed or partly received reply away from the
    // caller's output.
    const int32_t rc = qryRunRecord(call, pReqBody, &record, isCompressible);
    if (rc == 0) {
        fnFinish(record);
        memcpy(pOutRecord, &record, sizeof(record));
    }
    // Runs on success and on failure alike. explicit_bzero is used because a compiler may drop a
    // plain memset on a buffer that is not read afterwards.
    explicit_bzero(&record, sizeof(record));
    return rc > 0 ? -ENOENT : rc;
}

// The text of an id argument in its 16-byte field: at most 15 characters, NUL-filled.
void qryCopyId(char (&outField)[PEV_QRY_ID_SIZE], const char *pId) {
    memset(outField, 0, sizeof(outField));
    if (pId) {
        // Stopping at 15 keeps the last byte NUL from the memset above. A 20-character id is cut
        // to its first 15 characters, and a NULL id leaves the field all zeros.
        memcpy(outField, pId, strnlen(pId, sizeof(outField) - 1));
    }
}

// Deciphers the passwords of one upgrade item in place; sources not DES-enciphered stay as they are.
void _PevApi_DecryptApplUpgradeItem(SSessionInfo *pSessionInfo, PevApplUpgradeItem *pItem) {
    const PevApiSessionData &data = pev::pevSessionData(pSessionInfo);
    char key[pev::kApplUpgradeKeyTextSize];
    // The key depends on the session id and the pre-logon client id of this channel, so a reply
    // has to be deciphered with the channel that received it.
    pev::applUpgradeKeyText(key, data.sessionId, data.preLogonClientId, pev::applUpgradeKeyConstant());
    for (PevApplUpgradeSource *pSource : {&pItem->primarySource, &pItem->secondarySource}) {
        if (pSource->encryptMethod == kEncryptMethodDes) {
            SDes_DecryptBytes(pSource->password, sizeof(pSource->password), key);
            // Tells the reader that the password is plain now, and keeps a second pass over the
            // same item from deciphering it again.
            pSource->encryptMethod = kEncryptMethodPlain;
        }
    }
    // The key text would otherwise remain on the stack after the return.
    explicit_bzero(key, sizeof(key));
}

}  // namespace

extern "C" {

// __func__ is expanded inside each generated function, so the log lines carry the public name and
// not that of the shared runner.
#define PEV_QRY_PAGED_FUNCTION(name, filterType, spec)                                                         \
    int32_t name(SSessionInfo *pQryChannel, const filterType *pQryFilter, PevQryMsgCallback fnQryMsgCallback, \
            void *pCallbackParams) {                                                                          \
        return qryRunPaged(QryCall{__func__, pQryChannel, (spec), false}, pQryFilter, fnQryMsgCallback,         \
                pCallbackParams);                                                                             \
    }

PEV_QRY_PAGED_FUNCTION(PevApi_QueryOrder, PevQryOrdFilter, kQryOrder)
PEV_QRY_PAGED_FUNCTION(PevApi_QueryTrade, PevQryTrdFilter, kQryTrade)
PEV_QRY_PAGED_FUNCTION(PevApi_QueryCashAsset, PevQryCashAssetFilter, kQryCashAsset)
PEV_QRY_PAGED_FUNCTION(PevApi_QueryStkHolding, PevQryStkHoldingFilter, kQryStkHolding)
PEV_QRY_PAGED_FUNCTION(PevApi_QueryLotWinning, PevQryLotWinningFilter, kQryLotWinning)
PEV_QRY_PAGED_FUNCTION(PevApi_QueryCustInfo, PevQryCustFilter, kQryCustInfo)
PEV_QRY_PAGED_FUNCTION(PevApi_QueryInvAcct, PevQryInvAcctFilter, kQryInvAcct)
PEV_QRY_PAGED_FUNCTION(PevApi_QueryCommissionRate, PevQryCommissionRateFilter, kQryCommissionRate)
PEV_QRY_PAGED_FUNCTION(PevApi_QueryFundTransferSerial, PevQryFundTransferSerialFilter, kQryFundTransferSerial)
PEV_QRY_PAGED_FUNCTION(PevApi_QueryIssue, PevQryIssueFilter, kQryIssue)
PEV_QRY_PAGED_FUNCTION(PevApi_QueryStock, PevQryStockFilter, kQryStock)
PEV_QRY_PAGED_FUNCTION(PevApi_QueryEtf, PevQryEtfFilter, kQryEtf)
PEV_QRY_PAGED_FUNCTION(PevApi_QueryEtfComponent, PevQryEtfComponentFilter, kQryEtfComponent)
PEV_QRY_PAGED_FUNCTION(PevApi_QueryMarketState, PevQryMktStateFilter, kQryMarketState)

#undef PEV_QRY_PAGED_FUNCTION

int32_t PevApi_QuerySingleOrder(SSessionInfo *pQryChannel, int32_t clSeqNo, PevOrdCnfm *pOutOrdItem) {
    const QryCall call = {__func__, pQryChannel, kQrySingleOrder, false};
    if (unlikely(!qryCheckOutput(call, "pOutOrdItem", pOutOrdItem))) {
        return qryRefuse();
    }
    PevQryOrdFilter filter = {};
    filter.clSeqNo = clSeqNo;
    return qryRunSingle(call, &filter, pOutOrdItem);
}

int32_t PevApi_QuerySingleCashAsset(SSessionInfo *pQryChannel, const char *pCashAcctId,
        PevCashAssetItem *pOutCashAssetItem) {
    const QryCall call = {__func__, pQryChannel, kQrySingleCashAsset, false};
    if (unlikely(!qryCheckOutput(call, "pOutCashAssetItem", pOutCashAssetItem))) {
        return qryRefuse();
    }
    PevQryCashAssetFilter filter = {};
    qryCopyId(filter.cashAcctId, pCashAcctId);
    return qryRunSingle(call, &filter, pOutCashAssetItem);
}

int32_t PevApi_QuerySingleStkHolding(SSessionInfo *pQryChannel, const char *pInvAcctId, const char *pSecurityId,
        PevStkHoldingItem *pOutHoldingItem) {
    const QryCall call = {__func__, pQryChannel, kQrySingleStkHolding, false};
    // Both ids are required and must not be empty, unlike the account id of the single cash asset
    // query, which may be NULL and is then sent as zeros.
    if (unlikely(!qryCheckChannel(call, pOutHoldingItem) || !pInvAcctId || !pInvAcctId[0] || !pSecurityId
                 || !pSecurityId[0])) {
        SLOG_ERROR("Invalid params! pQryChannel[%p], channelType[%hhu], pOutHoldingItem[%p], pInvAcctId[%s], "
                   "pSecurityId[%s]",
                static_cast<void *>(pQryChannel), pev::send::sendChannelType(pQryChannel),
                static_cast<void *>(pOutHoldingItem), pInvAcctId ? pInvAcctId : "NULL",
                pSecurityId ? pSecurityId : "NULL");
        return qryRefuse();
    }
    PevQryStkHoldingFilter filter = {};
    qryCopyId(filter.invAcctId, pInvAcctId);
    qryCopyId(filter.securityId, pSecurityId);
    return qryRunSingle(call, &filter, pOutHoldingItem);
}

int32_t PevApi_GetTradingDay(SSessionInfo *pQryChannel) {
    const QryCall call = {__func__, pQryChannel, kQryTradingDay, true};
    if (unlikely(!PevApi_IsValidQryChannel(pQryChannel))) {
        SLOG_ERROR("Invalid params! pQryChannel[%p], channelType[%hhu]", static_cast<void *>(pQryChannel),
                pev::send::sendChannelType(pQryChannel));
        return qryRefuse();
    }
    // Zeroed because the record is received straight into it; a body without the day would give 0.
    pev::QryTradingDayRsp rsp = {};
    const int32_t rc = qryRunRecord(call, nullptr, &rsp, true);
    if (rc != 0) {
        // The trading day itself is the positive result, so the server's positive code must not be
        // returned. It becomes -EINVAL, and the code stays in the last error.
        return rc > 0 ? -EINVAL : rc;
    }
    return rsp.tradingDay;
}

int32_t PevApi_GetClientOverview(SSessionInfo *pQryChannel, PevClientOverview *pOutClientOverview) {
    const QryCall call = {__func__, pQryChannel, kQryClientOverview, true};
    if (unlikely(!qryCheckOutput(call, "pOutClientOverview", pOutClientOverview))) {
        return qryRefuse();
    }
    // The reply is received directly into the caller's struct, without a copy in between. Unlike
    // the queries through qryGetRecord, this one therefore loses the previous content even when it
    // fails.
    memset(pOutClientOverview, 0, sizeof(*pOutClientOverview));
    const int32_t rc = qryRunRecord(call, nullptr, pOutClientOverview, true);
    return rc > 0 ? -ENOENT : rc;
}

int32_t PevApi_QueryCounterCash(SSessionInfo *pQryChannel, const char *pCashAcctId,
        PevCounterCashItem *pOutCounterCashItem) {
    const QryCall call = {__func__, pQryChannel, kQryCounterCash, false};
    if (unlikely(!qryCheckOutput(call, "pOutCounterCashItem", pOutCounterCashItem))) {
        return qryRefuse();
    }
    pev::QryCounterCashReq req;
    qryCopyId(req.cashAcctId, pCashAcctId);
    return qryGetRecord(call, &req, pOutCounterCashItem, false);
}

int32_t PevApi_QueryBrokerParamsInfo(SSessionInfo *pQryChannel, PevBrokerParams *pBrokerParams) {
    const QryCall call = {__func__, pQryChannel, kQryBrokerParams, false};
    if (unlikely(!qryCheckOutput(call, "pBrokerParams", pBrokerParams))) {
        return qryRefuse();
    }
    return qryGetRecord(call, nullptr, pBrokerParams, true);
}

int32_t PevApi_QueryApplUpgradeInfo(SSessionInfo *pQryChannel, PevApplUpgradeInfo *pApplUpgradeInfo) {
    const QryCall call = {__func__, pQryChannel, kQryApplUpgradeInfo, false};
    if (unlikely(!qryCheckOutput(call, "pApplUpgradeInfo", pApplUpgradeInfo))) {
        return qryRefuse();
    }
    // Runs on the local record before it is copied out, so the caller receives deciphered
    // passwords. Empty slots pass through unchanged, as their encryptMethod is 0.
    return qryGetRecord(call, nullptr, pApplUpgradeInfo, true, [pQryChannel](PevApplUpgradeInfo &info) {
        for (PevApplUpgradeItem &item : info.applUpgradeItems) {
            _PevApi_DecryptApplUpgradeItem(pQryChannel, &item);
        }
    });
}

int32_t PevApi_HasStockStatus(const PevStockItem *pStockItem, uint32_t statusBits) {
    // Needs its own branch: masking with 0 gives 0 for any status, so the comparison below would
    // be true for every item.
    if (statusBits == 0) {
        return pStockItem->securityStatus == 0;
    }
    // Comparing with statusBits asks for all bits, not just one of them. A status of 5 passes for
    // 4, but for 6 the mask gives 4 and the result is 0.
    return (pStockItem->securityStatus & statusBits) == statusBits;
}

}  // extern "C"
