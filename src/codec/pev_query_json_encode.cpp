// The order side's query results as JSON: whole pages behind their head, single records, and the
// items one by one as the synchronous queries hand them to their callback.
#define SLOG_THIS_MASK 2
// This must stay a string literal, not a pointer: encodeList passes its sizeof to the logger,
// which is 6 for "codec" with the terminating zero.
#define SLOG_SOURCE_NAME "codec"

#include "codec/pev_query_json_parser.h"

#include <cstring>

#include "codec/json_text_writer.hpp"
#include "codec/pev_json_item_fields.hpp"
#include "log/nuv_log.h"
#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_qry_items.h"
#include "pev_api/pev_api_qry_ref_records.h"
#include "pev_api/pev_api_query.h"

namespace {

using pev::codec::JsonTextWriter;
using pev::codec::loadRecord;
using namespace pev::codec::fields;

// These one-line wrappers give the shared field writers the plain (writer, record) signature that
// encodeItemAt and encodeAlone take as a template argument.
void ordItem(JsonTextWriter &w, const PevOrdCnfm &r) { putOrdCnfmFields(w, r); }
// The shared writer takes a third argument, which a two-parameter function pointer cannot carry,
// so the wrapper fixes it to false. fundTrsfItem does the same.
void trdItem(JsonTextWriter &w, const PevTrdCnfm &r) { putTrdCnfmFields(w, r, false); }
void cashAssetItem(JsonTextWriter &w, const PevCashAssetItem &r) { putCashAssetFields(w, r); }
void stkHoldingItem(JsonTextWriter &w, const PevStkHoldingItem &r) { putStkHoldingFields(w, r); }
void fundTrsfItem(JsonTextWriter &w, const PevFundTrsfReport &r) { putFundTrsfReportFields(w, r, false); }
void mktStateItem(JsonTextWriter &w, const PevMktStateItem &r) { putMktStateFields(w, r); }

// A template, because PevCustItem and PevCustOverview are separate types that share these field
// names. A key added here shows up in both the customer list and the customer overview.
template <typename R>
void custBaseFields(JsonTextWriter &w, const R &r) {
    // The text calls pass sizeof of the field, so these fields must remain arrays inside the
    // record; for a pointer, sizeof would give the pointer's size and not the text's room.
    w.text("custId", r.custId, sizeof(r.custId));
    w.u8("custType", r.custType);
    w.u8("status", r.status);
    w.u8("riskLevel", r.riskLevel);
    w.u8("originRiskLevel", r.originRiskLevel);
    w.u8("institutionFlag", r.institutionFlag);
    w.u8("investorClass", r.investorClass);
    w.i32("branchId", r.branchId);
}

void custItem(JsonTextWriter &w, const PevCustItem &r) { custBaseFields(w, r); }

void invAcctItem(JsonTextWriter &w, const PevInvAcctItem &r) {
    w.text("invAcctId", r.invAcctId, sizeof(r.invAcctId));
    w.u8("mktId", r.mktId);
    w.u8("acctType", r.acctType);
    w.u8("status", r.status);
    w.u8("isTradeDisabled", r.isTradeDisabled);
    w.u8("ownerType", r.ownerType);
    w.u8("optInvLevel", r.optInvLevel);
    w.text("custId", r.custId, sizeof(r.custId));
    // The two masks are written through u64 here but through hex64 in invAcctOverview, so a reader
    // of both outputs meets the same fields in two notations.
    w.u64("limits", r.limits);
    w.u64("permissions", r.permissions);
    w.i32("pbuId", r.pbuId);
    w.i32("stkPositionLimitRatio", r.stkPositionLimitRatio);
    w.i32("subscriptionQuota", r.subscriptionQuota);
    w.i32("kcSubscriptionQuota", r.kcSubscriptionQuota);
}

void commissionRateItem(JsonTextWriter &w, const PevCommissionRateItem &r) {
    w.text("custId", r.custId, sizeof(r.custId));
    w.text("securityId", r.securityId, sizeof(r.securityId));
    w.u8("mktId", r.mktId);
    w.u8("securityType", r.securityType);
    w.u8("subSecurityType", r.subSecurityType);
    w.u8("bsType", r.bsType);
    w.u8("feeType", r.feeType);
    w.u8("currType", r.currType);
    w.u8("calcFeeMode", r.calcFeeMode);
    w.i64("feeRate", r.feeRate);
    w.i32("minFee", r.minFee);
    w.i32("maxFee", r.maxFee);
}

void lotWinningItem(JsonTextWriter &w, const PevLotWinningItem &r) {
    w.text("invAcctId", r.invAcctId, sizeof(r.invAcctId));
    w.text("securityId", r.securityId, sizeof(r.securityId));
    w.u8("mktId", r.mktId);
    w.u8("lotType", r.lotType);
    w.u8("rejReason", r.rejReason);
    w.i32("lotDate", r.lotDate);
    w.text("securityName", r.securityName, sizeof(r.securityName));
    w.i64("assignNum", r.assignNum);
    w.i32("lotQty", r.lotQty);
    w.i32("lotPrice", r.lotPrice);
    w.i64("lotAmt", r.lotAmt);
}

void issueItem(JsonTextWriter &w, const PevIssueItem &r) {
    w.text("securityId", r.securityId, sizeof(r.securityId));
    w.u8("mktId", r.mktId);
    w.u8("securityType", r.securityType);
    w.u8("subSecurityType", r.subSecurityType);
    w.u8("productType", r.productType);
    w.u8("issueType", r.issueType);
    w.u8("isCancelAble", r.isCancelAble);
    w.u8("isReApplyAble", r.isReApplyAble);
    w.u8("suspFlag", r.suspFlag);
    w.u32("securityAttribute", r.securityAttribute);
    w.u8("isRegistration", r.isRegistration);
    w.u8("isNoProfit", r.isNoProfit);
    w.u8("isWeightedVotingRights", r.isWeightedVotingRights);
    w.u8("isVie", r.isVie);
    w.i32("startDate", r.startDate);
    w.i32("endDate", r.endDate);
    w.i32("issuePrice", r.issuePrice);
    // The upper limit goes out under two keys, ceilPrice and upperLimitPrice, and the lower limit
    // under floorPrice and lowerLimitPrice. Both keys of a pair read the same field, so they
    // cannot differ.
    w.i32("ceilPrice", r.upperLimitPrice);
    w.i32("upperLimitPrice", r.upperLimitPrice);
    w.i32("floorPrice", r.lowerLimitPrice);
    w.i32("lowerLimitPrice", r.lowerLimitPrice);
    w.i32("ordMaxQty", r.ordMaxQty);
    w.i32("ordMinQty", r.ordMinQty);
    w.i32("qtyUnit", r.qtyUnit);
    w.i64("issueQty", r.issueQty);
    w.i32("alotRecordDay", r.alotRecordDay);
    w.i32("alotExRightsDay", r.alotExRightsDay);
    w.text("underlyingSecurityId", r.underlyingSecurityId, sizeof(r.underlyingSecurityId));
    w.text("securityName", r.securityName, sizeof(r.securityName));
}

void stockItem(JsonTextWriter &w, const PevStockItem &r) {
    w.text("securityId", r.securityId, sizeof(r.securityId));
    w.u8("mktId", r.mktId);
    w.u8("productType", r.productType);
    w.u8("securityType", r.securityType);
    w.u8("subSecurityType", r.subSecurityType);
    w.u8("securityLevel", r.securityLevel);
    w.u8("securityRiskLevel", r.securityRiskLevel);
    w.u8("currType", r.currType);
    w.u8("qualificationClass", r.qualificationClass);
    w.u32("securityStatus", r.securityStatus);
    w.u32("securityAttribute", r.securityAttribute);
    w.u8("suspFlag", r.suspFlag);
    w.u8("temporarySuspFlag", r.temporarySuspFlag);
    w.u8("isDayTrading", r.isDayTrading);
    w.u8("isRegistration", r.isRegistration);
    w.u8("isCrdMarginTradeUnderlying", r.isCrdMarginTradeUnderlying);
    w.u8("isCrdShortSellUnderlying", r.isCrdShortSellUnderlying);
    w.u8("isCrdCollateral", r.isCrdCollateral);
    w.u8("isNoProfit", r.isNoProfit);
    w.u8("isWeightedVotingRights", r.isWeightedVotingRights);
    w.u8("isVie", r.isVie);
    w.i32("upperLimitPrice", r.upperLimitPrice);
    w.i32("lowerLimitPrice", r.lowerLimitPrice);
    w.i32("priceTick", r.priceTick);
    w.i32("prevClose", r.prevClose);
    // The three buyOrd and buyQtyUnit keys repeat the lmtBuy values, not the mktBuy ones. With
    // lmtBuyMaxQty 1000 and mktBuyMaxQty 500, buyOrdMaxQty is 1000.
    w.i32("buyOrdMaxQty", r.lmtBuyMaxQty);
    w.i32("buyOrdMinQty", r.lmtBuyMinQty);
    w.i32("buyQtyUnit", r.lmtBuyQtyUnit);
    w.i32("lmtBuyMaxQty", r.lmtBuyMaxQty);
    w.i32("lmtBuyMinQty", r.lmtBuyMinQty);
    w.i32("lmtBuyQtyUnit", r.lmtBuyQtyUnit);
    w.i32("mktBuyMaxQty", r.mktBuyMaxQty);
    w.i32("mktBuyMinQty", r.mktBuyMinQty);
    w.i32("mktBuyQtyUnit", r.mktBuyQtyUnit);
    // As on the buy side, the keys without a prefix take the lmtSell values; the mktSell values
    // appear only under their own keys.
    w.i32("sellOrdMaxQty", r.lmtSellMaxQty);
    w.i32("sellOrdMinQty", r.lmtSellMinQty);
    w.i32("sellQtyUnit", r.lmtSellQtyUnit);
    w.i32("lmtSellMaxQty", r.lmtSellMaxQty);
    w.i32("lmtSellMinQty", r.lmtSellMinQty);
    w.i32("lmtSellQtyUnit", r.lmtSellQtyUnit);
    w.i32("mktSellMaxQty", r.mktSellMaxQty);
    w.i32("mktSellMinQty", r.mktSellMinQty);
    w.i32("mktSellQtyUnit", r.mktSellQtyUnit);
    w.i64("bondInterest", r.bondInterest);
    // parPrice and parValue are two keys for the one field parValue.
    w.i64("parPrice", r.parValue);
    w.i64("parValue", r.parValue);
    w.i32("repoExpirationDays", r.repoExpirationDays);
    w.i32("cashHoldDays", r.cashHoldDays);
    w.u8("auctionLimitType", r.auctionLimitType);
    w.u8("auctionReferPriceType", r.auctionReferPriceType);
    w.i32("auctionUpDownRange", r.auctionUpDownRange);
    w.i32("listDate", r.listDate);
    w.i32("maturityDate", r.maturityDate);
    w.i64("outstandingShare", r.outstandingShare);
    w.i64("publicFloatShare", r.publicFloatShare);
    w.text("underlyingSecurityId", r.underlyingSecurityId, sizeof(r.underlyingSecurityId));
    w.text("fundId", r.fundId, sizeof(r.fundId));
    w.text("securityName", r.securityName, sizeof(r.securityName));
}

void etfItem(JsonTextWriter &w, const PevEtfItem &r) {
    w.text("fundId", r.fundId, sizeof(r.fundId));
    w.text("securityId", r.securityId, sizeof(r.securityId));
    w.u8("mktId", r.mktId);
    w.u8("securityType", r.securityType);
    w.u8("subSecurityType", r.subSecurityType);
    w.u8("isPublishIOPV", r.isPublishIOPV);
    w.u8("isCreationAble", r.isCreationAble);
    w.u8("isRedemptionAble", r.isRedemptionAble);
    w.u8("isDisabled", r.isDisabled);
    w.i32("componentCnt", r.componentCnt);
    w.i32("creRdmUnit", r.creRdmUnit);
    w.i32("maxCashRatio", r.maxCashRatio);
    w.i32("nav", r.nav);
    // The writer call is picked per field, i32 for nav and i64 for navPerCU. If a field changes
    // its width in the record, its call here has to change with it.
    w.i64("navPerCU", r.navPerCU);
    w.i64("dividendPerCU", r.dividendPerCU);
    w.i32("tradingDay", r.tradingDay);
    w.i32("preTradingDay", r.preTradingDay);
    w.i64("estiCashCmpoent", r.estiCashCmpoent);
    w.i64("cashCmpoent", r.cashCmpoent);
    w.i64("creationLimit", r.creationLimit);
    w.i64("redemLimit", r.redemLimit);
    w.i64("netCreationLimit", r.netCreationLimit);
    w.i64("netRedemLimit", r.netRedemLimit);
}

void etfComponentItem(JsonTextWriter &w, const PevEtfComponentItem &r) {
    w.text("fundId", r.fundId, sizeof(r.fundId));
    w.text("securityId", r.securityId, sizeof(r.securityId));
    w.text("securityName", r.securityName, sizeof(r.securityName));
    w.u8("mktId", r.mktId);
    w.u8("fundMktId", r.fundMktId);
    w.u8("subFlag", r.subFlag);
    w.u8("securityType", r.securityType);
    w.u8("subSecurityType", r.subSecurityType);
    w.u8("isTrdComponent", r.isTrdComponent);
    w.i32("prevClose", r.prevClose);
    w.i32("qty", r.qty);
    w.i32("premiumRatio", r.premiumRatio);
    w.i32("discountRatio", r.discountRatio);
    w.i64("creationSubCash", r.creationSubCash);
    w.i64("redemptionSubCash", r.redemptionSubCash);
}

// This record has no row in kLists, so it is not encoded as part of a page. It is reached through
// JsonParser_EncodeCounterCashItem, which PevJsonParser_EncodeQueryRspItem also calls.
void counterCashItem(JsonTextWriter &w, const PevCounterCashItem &r) {
    w.text("custId", r.custId, sizeof(r.custId));
    w.text("custName", r.custName, sizeof(r.custName));
    w.text("cashAcctId", r.cashAcctId, sizeof(r.cashAcctId));
    w.text("bankId", r.bankId, sizeof(r.bankId));
    w.u8("currType", r.currType);
    w.u8("cashType", r.cashType);
    w.u8("cashAcctStatus", r.cashAcctStatus);
    w.u8("isFundTrsfDisabled", r.isFundTrsfDisabled);
    w.i64("counterAvailableBal", r.counterAvailableBal);
    w.i64("counterDrawableBal", r.counterDrawableBal);
    w.i64("counterCashUpdateTime", r.counterCashUpdateTime);
}

// There is one such record per answer, so it is written as a flat object with no query head and no
// item array around it.
void brokerParams(JsonTextWriter &w, const PevBrokerParams &r) {
    w.text("brokerName", r.brokerName, sizeof(r.brokerName));
    w.text("brokerPhone", r.brokerPhone, sizeof(r.brokerPhone));
    w.text("brokerWebsite", r.brokerWebsite, sizeof(r.brokerWebsite));
    w.text("apiVersion", r.apiVersion, sizeof(r.apiVersion));
    w.text("apiMinVersion", r.apiMinVersion, sizeof(r.apiMinVersion));
    w.text("clientVersion", r.clientVersion, sizeof(r.clientVersion));
    w.i32("changePwdLimitTime", r.changePwdLimitTime);
    w.i32("minClientPasswordLen", r.minClientPasswordLen);
    w.i32("clientPasswordStrength", r.clientPasswordStrength);
}

void cashAcctOverview(JsonTextWriter &w, const PevCashAcctOverview &r) {
    w.text("cashAcctId", r.cashAcctId, sizeof(r.cashAcctId));
    w.text("custId", r.custId, sizeof(r.custId));
    w.text("bankId", r.bankId, sizeof(r.bankId));
    w.u8("cashType", r.cashType);
    w.u8("cashAcctStatus", r.cashAcctStatus);
    w.u8("currType", r.currType);
    w.u8("isFundTrsfDisabled", r.isFundTrsfDisabled);
}

void invAcctOverview(JsonTextWriter &w, const PevInvAcctOverview &r) {
    w.text("invAcctId", r.invAcctId, sizeof(r.invAcctId));
    w.text("custId", r.custId, sizeof(r.custId));
    w.u8("mktId", r.mktId);
    w.u8("acctType", r.acctType);
    w.u8("status", r.status);
    w.u8("isTradeDisabled", r.isTradeDisabled);
    w.u8("ownerType", r.ownerType);
    w.u8("optInvLevel", r.optInvLevel);
    // hex64 is used for the two masks here, while invAcctItem writes the same names through u64.
    // The two functions are separate key lists, so a change in one does not reach the other.
    w.hex64("limits", r.limits);
    w.hex64("permissions", r.permissions);
    w.i32("pbuId", r.pbuId);
    w.i32("subscriptionQuota", r.subscriptionQuota);
    w.i32("kcSubscriptionQuota", r.kcSubscriptionQuota);
    w.i32("trdOrdCnt", r.trdOrdCnt);
    w.i32("nonTrdOrdCnt", r.nonTrdOrdCnt);
    w.i32("cancelOrdCnt", r.cancelOrdCnt);
    w.i32("pevRejectOrdCnt", r.pevRejectOrdCnt);
    w.i32("exchRejectOrdCnt", r.exchRejectOrdCnt);
    w.i32("trdCnt", r.trdCnt);
}

// Appends the valid entries of one overview list; false after an overflow (logged, cut).
template <typename E, size_t N>
bool overviewList(JsonTextWriter &w, const char *pKey, const E (&entries)[N],
        void (*pFill)(JsonTextWriter &, const E &), const char *pBuf) {
    w.beginArray(pKey);
    // N is deduced from the array, so the loop visits each slot of the record. An invalid slot is
    // skipped rather than ending the list: with isValid 1, 0, 1 the output has two elements.
    for (const E &e : entries) {
        if (e.isValid == 0) {
            continue;
        }
        w.beginElement();
        pFill(w, e);
        w.end('}');
        // Room is checked after each element, so one element may already have filled the buffer
        // when this is noticed. The cut comes before the log call, which prints pBuf with %s and
        // needs a terminated string.
        if (w.isNearlyFull()) {
            w.cutAtEnd();
            SLOG_ERROR("构造客户总览信息应答报文长度超过缓存大小，构造应答消息失败! msgLen: [%d], msg: [%s]",
                    static_cast<int32_t>(w.length()), pBuf);
            return false;
        }
    }
    // The array is closed only when no element overflowed. After a false return the caller must
    // stop writing, because the text has already been cut.
    w.end(']');
    return true;
}

bool custOverview(JsonTextWriter &w, const PevCustOverview &r, const char *pBuf) {
    custBaseFields(w, r);
    // custName is written here and not in custBaseFields, so the plain customer list item has no
    // such key.
    w.text("custName", r.custName, sizeof(r.custName));
    // The && stops at the first failure: when the cash accounts overflow, the investor accounts
    // are not begun and nothing is appended to the cut text.
    return overviewList(w, "cashAcctItems", r.cashAcctItems, cashAcctOverview, pBuf)
            && overviewList(w, "invAcctItems", r.invAcctItems, invAcctOverview, pBuf);
}

// The overview's customers follow its fixed part; only the entries the record holds are read.
int32_t clientOverview(const PevClientOverview &r, int32_t custRoom, char *pBuf, int32_t bufSize) {
    JsonTextWriter w(pBuf, bufSize);
    w.i32("clientId", r.clientId);
    w.text("clientName", r.clientName, sizeof(r.clientName));
    w.text("clientMemo", r.clientMemo, sizeof(r.clientMemo));
    w.u8("clientType", r.clientType);
    w.u8("clientStatus", r.clientStatus);
    w.u8("isApiForbidden", r.isApiForbidden);
    w.u8("isBlockTrader", r.isBlockTrader);
    w.u8("businessScope", r.businessScope);
    w.i64("logonTime", r.logonTime);
    w.i32("sseStkPbuId", r.sseStkPbuId);
    w.i32("sseOptPbuId", r.sseOptPbuId);
    w.u8("sseQualificationClass", r.sseQualificationClass);
    w.i32("szseStkPbuId", r.szseStkPbuId);
    w.i32("szseOptPbuId", r.szseOptPbuId);
    w.u8("szseQualificationClass", r.szseQualificationClass);
    w.i32("currOrdConnected", r.currOrdConnected);
    w.i32("maxOrdConnect", r.maxOrdConnect);
    w.i32("currRptConnected", r.currRptConnected);
    w.i32("maxRptConnect", r.maxRptConnect);
    w.i32("currQryConnected", r.currQryConnected);
    w.i32("maxQryConnect", r.maxQryConnect);
    w.i32("ordTrafficLimit", r.ordTrafficLimit);
    w.i32("qryTrafficLimit", r.qryTrafficLimit);
    w.i32("maxOrdCount", r.maxOrdCount);
    w.i32("associatedCustCnt", r.associatedCustCnt);
    w.beginArray("custItems");
    // custRoom is how many entries the caller vouches for, whatever the record claims. With
    // associatedCustCnt 5 and custRoom 1, one customer is written while the associatedCustCnt key
    // still says 5. A negative count gives an empty array, as the loop does not run.
    const int32_t n = r.associatedCustCnt < custRoom ? r.associatedCustCnt : custRoom;
    for (int32_t i = 0; i < n; ++i) {
        w.beginElement();
        // custOverview has already cut the text and logged the overflow, so this only passes the
        // failure on as length 0.
        if (!custOverview(w, r.custItems[i], pBuf)) {
            return 0;
        }
        w.end('}');
        // This check is needed besides the ones in overviewList, which run only after a valid
        // account entry. A customer without valid accounts is checked for room here alone.
        if (w.isNearlyFull()) {
            w.cutAtEnd();
            SLOG_ERROR("构造客户端总览信息应答报文长度超过缓存大小，构造应答消息失败! msgLen: [%d], msg: [%s]",
                    static_cast<int32_t>(w.length()), pBuf);
            return 0;
        }
    }
    w.end(']');
    return w.finish();
}

// The source is not written as a nested object: its fields join the item's own object under dotted
// keys such as "primarySource.ipAddress".
void upgradeSource(JsonTextWriter &w, const char *pPrefix, const PevApplUpgradeSource &s) {
    // All the keys share this one buffer. The longest built here, "secondarySource.encryptMethod",
    // takes 30 bytes with its terminator; snprintf would cut a key that did not fit.
    char key[64];
    // Each call overwrites the key made before, and the returned pointer is to the same buffer. So
    // a key has to be used by its writer call before the next one is made, and one writer call can
    // take only one.
    auto keyed = [&](const char *pName) {
        snprintf(key, sizeof(key), "%s.%s", pPrefix, pName);
        return key;
    };
    // The source's password is never written.
    w.text(keyed("ipAddress"), s.ipAddress, sizeof(s.ipAddress));
    w.text(keyed("protocol"), s.protocol, sizeof(s.protocol));
    w.text(keyed("username"), s.username, sizeof(s.username));
    w.i32(keyed("encryptMethod"), s.encryptMethod);
    w.text(keyed("homePath"), s.homePath, sizeof(s.homePath));
    w.text(keyed("fileName"), s.fileName, sizeof(s.fileName));
}

void applUpgradeItem(JsonTextWriter &w, const PevApplUpgradeItem &r) {
    w.text("applName", r.applName, sizeof(r.applName));
    w.text("minApplVerId", r.minApplVerId, sizeof(r.minApplVerId));
    w.text("maxApplVerId", r.maxApplVerId, sizeof(r.maxApplVerId));
    w.text("newApplVerId", r.newApplVerId, sizeof(r.newApplVerId));
    w.text("newApplVerTag", r.newApplVerTag, sizeof(r.newApplVerTag));
    w.i32("newApplVerDate", r.newApplVerDate);
    w.i32("discardVerCount", r.discardVerCount);
    // The index is part of the key text, so the five versions are five separate members of the
    // object and not a JSON array.
    static constexpr const char *kDiscardKeys[] = {"discardApplVerId.0", "discardApplVerId.1", "discardApplVerId.2",
            "discardApplVerId.3", "discardApplVerId.4"};
    // The bound must match both kDiscardKeys and the record's discardApplVerId array. All five
    // slots are written whatever discardVerCount says: with a count of 2 the keys .0 to .4 still
    // appear, and the reader uses the count to tell which ones matter.
    for (size_t i = 0; i < 5; ++i) {
        w.text(kDiscardKeys[i], r.discardApplVerId[i], sizeof(r.discardApplVerId[i]));
    }
    // The two sources have the same field names and share one object, so only the prefix keeps
    // their keys apart.
    upgradeSource(w, "primarySource", r.primarySource);
    upgradeSource(w, "secondarySource", r.secondarySource);
}

int32_t applUpgradeInfo(const PevApplUpgradeInfo &r, char *pBuf, int32_t bufSize) {
    JsonTextWriter w(pBuf, bufSize);
    w.beginArray("applUpgradeItems");
    // The record's whole array is written, without a count or a validity flag to shorten it, so
    // unused slots appear as elements too. Both the page encoder and
    // JsonParser_EncodeApplUpgradeInfo get their text from here.
    for (const PevApplUpgradeItem &item : r.applUpgradeItems) {
        w.beginElement();
        applUpgradeItem(w, item);
        w.end('}');
        if (w.isNearlyFull()) {
            w.cutAtEnd();
            SLOG_ERROR("构造周边应用升级配置信息应答报文长度超过缓存大小，构造应答消息失败! msgLen: [%d], msg: [%s]",
                    static_cast<int32_t>(w.length()), pBuf);
            // Length 0 is how an overflow is told apart from a finished text; by then the text is
            // cut and the error logged.
            return 0;
        }
    }
    w.end(']');
    return w.finish(false);
}

int32_t errCodOf(const SMsgHead &head) {
    // The two status fields become one number: status 2 with detailStatus 7 gives 207. The cast to
    // uint16_t keeps the low 16 bits, so the result lies between 0 and 65535 and is never
    // negative.
    return static_cast<int32_t>(static_cast<uint16_t>(head.status * 100 + head.detailStatus));
}

// One list query: its item encoder, item size, whether the item ends with a blank, and the
// function name and text of its overflow line.
struct ListQuery {
    // The key findList compares with the message head's msgId.
    uint8_t msgId;
    // Serves both as the step from one item to the next in a page's body and as the length handed
    // to pEncode.
    int32_t itemSize;
    // Must agree with the withBlank argument of the matching JsonParser_Encode function, so that
    // an item ends the same way whether it is encoded through the table or alone.
    bool itemBlank;
    // Takes an untyped pointer and a length, so that one table can hold the encoders of different
    // record types; encodeItemAt restores the type.
    void (*pEncode)(JsonTextWriter &, const void *, int64_t);
    // Logged in place of the real function's name, since encodeList serves all the lists and its
    // own name would not tell which query overflowed.
    const char *pFunc;
    // Used as a printf-style format with exactly two arguments, the text length as int32_t and
    // then the buffer. A new text must therefore have %d first and %s second.
    const char *pOverflow;
};

// Fill is a template argument and not a runtime one, so each instantiation is an ordinary function
// whose address fits ListQuery::pEncode.
template <typename R, void (*Fill)(JsonTextWriter &, const R &)>
void encodeItemAt(JsonTextWriter &w, const void *pItem, int64_t len) {
    Fill(w, loadRecord<R>(pItem, len));
}

constexpr const char *kOverflowOther = "构造应答报文长度超过缓存大小，构应答消息失败! msgLen: [%d], msg: [%s]";

// The item size and the encoder are both derived from the one R, so a row cannot pair one record's
// size with another record's encoder. The values must follow the order of ListQuery's fields.
#define PEV_LIST(id, R, fill, blank, func, text) \
    {id, static_cast<int32_t>(sizeof(R)), blank, encodeItemAt<R, fill>, func, text}

// A row here is enough for both PevJsonParser_EncodeQueryRsp and PevJsonParser_EncodeQueryRspItem
// to accept a list query. Each msgId should have one row, because findList stops at the first
// match. The holdings and the fund transfers are the two lists whose items end with a blank.
const ListQuery kLists[] = {
    PEV_LIST(PEV_MSGTYPE_QRY_ORD, PevOrdCnfm, ordItem, false, "_JsonParser_EncodeQryOrdRsp",
            "构造委托查询应答报文长度超过缓存大小，构造应答消息失败! msgLen: [%d], msg: [%s]"),
    PEV_LIST(PEV_MSGTYPE_QRY_TRD, PevTrdCnfm, trdItem, false, "_JsonParser_EncodeQryTrdRsp",
            "构造成交查询应答报文长度超过缓存大小，构造应答消息失败! msgLen: [%d], msg: [%s]"),
    PEV_LIST(PEV_MSGTYPE_QRY_CASH_ASSET, PevCashAssetItem, cashAssetItem, false, "_JsonParser_EncodeQryCashAssetRsp",
            "构造资金查询应答报文长度超过缓存大小，构造应答消息失败! msgLen: [%d], msg: [%s]"),
    PEV_LIST(PEV_MSGTYPE_QRY_STK_HOLDING, PevStkHoldingItem, stkHoldingItem, true,
            "_JsonParser_EncodeQryStkHoldingRsp", kOverflowOther),
    PEV_LIST(PEV_MSGTYPE_QRY_CUST_INFO, PevCustItem, custItem, false, "_JsonParser_EncodeQryCustRsp", kOverflowOther),
    PEV_LIST(PEV_MSGTYPE_QRY_COMMISSION_RATE, PevCommissionRateItem, commissionRateItem, false,
            "_JsonParser_EncodeQryCommissionRateRsp", kOverflowOther),
    PEV_LIST(PEV_MSGTYPE_QRY_FUND_TRANSFER_SERIAL, PevFundTrsfReport, fundTrsfItem, true,
            "_JsonParser_EncodeQryFundTrsfRsp", kOverflowOther),
    PEV_LIST(PEV_MSGTYPE_QRY_ETF, PevEtfItem, etfItem, false, "_JsonParser_EncodeQryEtfRsp", kOverflowOther),
    PEV_LIST(PEV_MSGTYPE_QRY_LOT_WINNING, PevLotWinningItem, lotWinningItem, false,
            "_JsonParser_EncodeQryLotWinningRsp", kOverflowOther),
    PEV_LIST(PEV_MSGTYPE_QRY_MARKET_STATE, PevMktStateItem, mktStateItem, false,
            "_JsonParser_EncodeQryMarketStateRsp", kOverflowOther),
    PEV_LIST(PEV_MSGTYPE_QRY_INV_ACCT, PevInvAcctItem, invAcctItem, false, "_JsonParser_EncodeQryInvAcctRsp",
            kOverflowOther),
    PEV_LIST(PEV_MSGTYPE_QRY_ISSUE, PevIssueItem, issueItem, false, "_JsonParser_EncodeQryIssueRsp", kOverflowOther),
    PEV_LIST(PEV_MSGTYPE_QRY_STOCK, PevStockItem, stockItem, false, "_JsonParser_EncodeQryStockRsp", kOverflowOther),
    PEV_LIST(PEV_MSGTYPE_QRY_ETF_COMPONENT, PevEtfComponentItem, etfComponentItem, false,
            "_JsonParser_EncodeQryEtfComponentRsp", kOverflowOther),
};

#undef PEV_LIST

// Scans the table from the top. A null result does not mean a bad message by itself: the callers
// then compare the id with the single-record queries before refusing it.
const ListQuery *findList(uint8_t msgId) {
    for (const ListQuery &l : kLists) {
        if (l.msgId == msgId) {
            return &l;
        }
    }
    return nullptr;
}

// A rejection names two of the fields differently: itemCnt and position, against itemCount and
// lastPosition in a normal page. The values come from the same head fields.
void qryHeadFields(JsonTextWriter &w, const PevQryRspHead &h, bool isRejection) {
    w.i32(isRejection ? "itemCnt" : "itemCount", h.itemCount);
    w.i32(isRejection ? "position" : "lastPosition", h.lastPosition);
    w.i8("isEnd", h.isEnd);
    w.i64("userInfo", h.userInfo);
}

// A page's opening part: its head and the opening of the item array.
void qryRspHead(JsonTextWriter &w, const PevQryRspHead &h) {
    w.beginObject("qryHead");
    qryHeadFields(w, h, false);
    w.end('}');
    // The array is left open on purpose. encodeList adds the items and closes it, while
    // _JsonParser_EncodeQryRspHead returns the text in this open state.
    w.beginArray("qryItems");
}

// One record standing alone as an object: the would-be length, as the list items are written.
template <typename R, void (*Fill)(JsonTextWriter &, const R &), bool withBlank = false>
int32_t encodeAlone(const R *pItem, char *pBuf, int32_t bufSize) {
    JsonTextWriter w(pBuf, bufSize);
    // The length is fixed at sizeof(R), so pItem must point to a complete record; unlike in
    // encodeList, no received length limits the read.
    Fill(w, loadRecord<R>(pItem, sizeof(R)));
    return w.finish(withBlank);
}

// A page: the head, then the items the body really holds (itemCount bounded by the body).
void encodeList(SMsgHead *pHead, const ListQuery &l, const char *pBody, char *pBuf, int32_t bufSize) {
    // msgSize is the binary body's length on entry and is replaced by the JSON length at the end,
    // so it is read once here and the saved value is used below.
    const int64_t bodyLen = pHead->msgSize;
    const PevQryRspHead h = loadRecord<PevQryRspHead>(pBody, bodyLen);
    JsonTextWriter w(pBuf, bufSize);
    qryRspHead(w, h);
    // The items start 24 bytes into the body, after the query head, and only whole ones count.
    // With a body of 250 bytes and items of 100, (250 - 24) / 100 gives 2, and the trailing 26
    // bytes are ignored. A body of 24 bytes or fewer has no items.
    const int64_t room = bodyLen > 24 ? (bodyLen - 24) / l.itemSize : 0;
    // The smaller of the claimed and the real number wins: itemCount 5 with room for 2 writes 2
    // items, though the qryHead already written still says 5. A negative itemCount writes none.
    const int64_t n = h.itemCount < room ? h.itemCount : room;
    for (int64_t i = 0; i < n; ++i) {
        w.beginElement();
        l.pEncode(w, pBody + 24 + i * l.itemSize, l.itemSize);
        // The blank goes after the item's closing brace, outside the object, so it changes the
        // bytes of the text but not its JSON meaning.
        if (l.itemBlank) {
            w.end('}');
            w.raw(" ", 1);
        } else {
            w.end('}');
        }
        if (w.isNearlyFull()) {
            w.cutAtEnd();
            // The logger is called directly and not through SLOG_ERROR, so that l.pFunc can be
            // given as the function name. The level therefore has to be tested here first.
            if (SLOG_MAY_PASS(SLOG_LEVEL_ERROR)) {
                _SLog_LogImpl(SLOG_SOURCE_NAME, static_cast<int32_t>(sizeof(SLOG_SOURCE_NAME)), __LINE__, l.pFunc,
                        SLOG_THIS_MASK, &__NUV_slogLevels[SLOG_LEVEL_ERROR], l.pOverflow,
                        static_cast<int32_t>(w.length()), pBuf);
            }
            return;
        }
    }
    w.end(']');
    // From here on msgSize means the length of the JSON text in pBuf and no longer that of the
    // binary body.
    pHead->msgSize = w.finish();
}

} // namespace

extern "C" {

// The variadic tail takes the extra pRemotePeer that PevParser_EncodeQueryRsp passes; it is not
// read here.
char *PevJsonParser_EncodeQueryRsp(SMsgHead *pRspHead, const void *pRspBody, char *pBuf, int32_t bufSize, ...) {
    // This test comes before the id and the status are looked at, so a response without a body
    // gives back pBuf with nothing written to it, whatever its type.
    if (pRspHead->msgSize <= 0) {
        return pBuf;
    }
    const uint8_t msgId = pRspHead->msgId;
    // Kept aside because msgSize is overwritten with the JSON length, while the loads below need
    // the length of the binary body.
    const int64_t bodyLen = pRspHead->msgSize;
    const ListQuery *pList = findList(msgId);
    // These three answers are one record without a query head. The client overview and the counter
    // cash are not among them: only PevJsonParser_EncodeQueryRspItem takes those.
    const bool isSingle = msgId == PEV_MSGTYPE_QRY_TRADING_DAY || msgId == PEV_MSGTYPE_QRY_BROKER_PARAMS
            || msgId == PEV_MSGTYPE_QRY_APPL_UPGRADE_INFO;
    if (pList == nullptr && !isSingle) {
        SLOG_ERROR("无效的应答消息类型! msgId: [%hhu (0x%02X)]", msgId, msgId);
        return nullptr;
    }
    // Rejections are handled before the choice of encoder, so no items are encoded for them. The
    // text holds errCod and, except for the trading day, a qryHead object with the rejection's own
    // key names.
    if (pRspHead->status != 0) {
        JsonTextWriter w(pBuf, bufSize);
        w.i32("errCod", errCodOf(*pRspHead));
        // The trading day's body is a bare int32_t and has no query head to report, so errCod is
        // the whole answer.
        if (msgId == PEV_MSGTYPE_QRY_TRADING_DAY) {
            pRspHead->msgSize = w.finish();
            return pBuf;
        }
        w.beginObject("qryHead");
        qryHeadFields(w, loadRecord<PevQryRspHead>(pRspBody, bodyLen), true);
        w.end('}');
        pRspHead->msgSize = w.finish(false);
        return pBuf;
    }
    if (pList != nullptr) {
        encodeList(pRspHead, *pList, static_cast<const char *>(pRspBody), pBuf, bufSize);
        return pBuf;
    }
    if (msgId == PEV_MSGTYPE_QRY_TRADING_DAY) {
        JsonTextWriter w(pBuf, bufSize);
        // The whole body is one integer, so it is loaded directly as int32_t and written under a
        // single key.
        w.i32("tradingDay", loadRecord<int32_t>(pRspBody, bodyLen));
        pRspHead->msgSize = w.finish();
    } else if (msgId == PEV_MSGTYPE_QRY_BROKER_PARAMS) {
        JsonTextWriter w(pBuf, bufSize);
        brokerParams(w, loadRecord<PevBrokerParams>(pRspBody, bodyLen));
        pRspHead->msgSize = w.finish(false);
    } else {
        pRspHead->msgSize = applUpgradeInfo(loadRecord<PevApplUpgradeInfo>(pRspBody, bodyLen), pBuf, bufSize);
    }
    return pBuf;
}

// Encodes one item as an object of its own, without the page's head or array. The head is const
// and the text's length is not handed back, so the caller has only the text in pBuf to go by.
char *PevJsonParser_EncodeQueryRspItem(const SMsgHead *pRspHead, const void *pItem, char *pBuf, int32_t bufSize) {
    const uint8_t msgId = pRspHead->msgId;
    const ListQuery *pList = findList(msgId);
    if (pList == nullptr && msgId != PEV_MSGTYPE_QRY_CLIENT_OVERVIEW && msgId != PEV_MSGTYPE_QRY_TRADING_DAY
            && msgId != PEV_MSGTYPE_QRY_COUNTER_CASH && msgId != PEV_MSGTYPE_QRY_BROKER_PARAMS
            && msgId != PEV_MSGTYPE_QRY_APPL_UPGRADE_INFO) {
        SLOG_ERROR("无效的应答消息类型! msgId: [%hhu (0x%02X)]", msgId, msgId);
        return nullptr;
    }
    // A nonzero status gives an object with errCod alone, and pItem is not read, so there need not
    // be a record behind it.
    if (pRspHead->status != 0) {
        JsonTextWriter w(pBuf, bufSize);
        w.i32("errCod", errCodOf(*pRspHead));
        w.finish();
        return pBuf;
    }
    if (pList != nullptr) {
        JsonTextWriter w(pBuf, bufSize);
        // The table's itemSize is passed as the length, so pItem must point to a full record of
        // the type that belongs to msgId.
        pList->pEncode(w, pItem, pList->itemSize);
        w.finish(pList->itemBlank);
        return pBuf;
    }
    switch (msgId) {
    case PEV_MSGTYPE_QRY_CLIENT_OVERVIEW:
        // An item handed over by the query holds the one customer entry of the record.
        clientOverview(loadRecord<PevClientOverview>(pItem, sizeof(PevClientOverview)), 1, pBuf, bufSize);
        break;
    case PEV_MSGTYPE_QRY_TRADING_DAY: {
        JsonTextWriter w(pBuf, bufSize);
        w.i32("tradingDay", loadRecord<int32_t>(pItem, sizeof(int32_t)));
        w.finish(false);
        break;
    }
    // This case and the two after it call the exported encoders below, so an item handed to a
    // callback has the same text as one encoded directly. The lengths they return are dropped.
    case PEV_MSGTYPE_QRY_COUNTER_CASH:
        JsonParser_EncodeCounterCashItem(static_cast<const PevCounterCashItem *>(pItem), pBuf, bufSize);
        break;
    case PEV_MSGTYPE_QRY_BROKER_PARAMS:
        JsonParser_EncodeBrokerParams(static_cast<const PevBrokerParams *>(pItem), pBuf, bufSize);
        break;
    // Only the upgrade information can get here, as the list types have returned and other ids
    // were refused at the top. An id newly allowed there needs its own case, or its record would
    // be read as a PevApplUpgradeInfo.
    default:
        JsonParser_EncodeApplUpgradeInfo(static_cast<const PevApplUpgradeInfo *>(pItem), pBuf, bufSize);
        break;
    }
    return pBuf;
}

// Like most of the functions below, this binds a record type and its field writer to encodeAlone
// and returns the length that finish reports. The fields themselves are changed in the writer,
// which the page encoder shares.
int32_t JsonParser_EncodeOrdItem(const PevOrdCnfm *pItem, char *pBuf, int32_t bufSize) {
    return encodeAlone<PevOrdCnfm, ordItem>(pItem, pBuf, bufSize);
}

int32_t JsonParser_EncodeTrdItem(const PevTrdCnfm *pItem, char *pBuf, int32_t bufSize) {
    return encodeAlone<PevTrdCnfm, trdItem>(pItem, pBuf, bufSize);
}

int32_t JsonParser_EncodeCashAssetItem(const PevCashAssetItem *pItem, char *pBuf, int32_t bufSize) {
    return encodeAlone<PevCashAssetItem, cashAssetItem>(pItem, pBuf, bufSize);
}

int32_t JsonParser_EncodeStkHoldingItem(const PevStkHoldingItem *pItem, char *pBuf, int32_t bufSize) {
    // The true asks for the trailing blank and mirrors the itemBlank of this record's row in
    // kLists; change both together.
    return encodeAlone<PevStkHoldingItem, stkHoldingItem, true>(pItem, pBuf, bufSize);
}

int32_t JsonParser_EncodeCustItem(const PevCustItem *pItem, char *pBuf, int32_t bufSize) {
    return encodeAlone<PevCustItem, custItem>(pItem, pBuf, bufSize);
}

int32_t JsonParser_EncodeCommissionRateItem(const PevCommissionRateItem *pItem, char *pBuf, int32_t bufSize) {
    return encodeAlone<PevCommissionRateItem, commissionRateItem>(pItem, pBuf, bufSize);
}

int32_t JsonParser_EncodeFundTransferSerialItem(const PevFundTrsfReport *pItem, char *pBuf, int32_t bufSize) {
    // Ends with a blank as well, in step with the fund transfer row in kLists.
    return encodeAlone<PevFundTrsfReport, fundTrsfItem, true>(pItem, pBuf, bufSize);
}

int32_t JsonParser_EncodeEtfItem(const PevEtfItem *pItem, char *pBuf, int32_t bufSize) {
    return encodeAlone<PevEtfItem, etfItem>(pItem, pBuf, bufSize);
}

int32_t JsonParser_EncodeLotWinningItem(const PevLotWinningItem *pItem, char *pBuf, int32_t bufSize) {
    return encodeAlone<PevLotWinningItem, lotWinningItem>(pItem, pBuf, bufSize);
}

int32_t JsonParser_EncodeMktStatusItem(const PevMktStateItem *pItem, char *pBuf, int32_t bufSize) {
    return encodeAlone<PevMktStateItem, mktStateItem>(pItem, pBuf, bufSize);
}

int32_t JsonParser_EncodeCounterCashItem(const PevCounterCashItem *pItem, char *pBuf, int32_t bufSize) {
    return encodeAlone<PevCounterCashItem, counterCashItem>(pItem, pBuf, bufSize);
}

int32_t JsonParser_EncodeBrokerParams(const PevBrokerParams *pItem, char *pBuf, int32_t bufSize) {
    return encodeAlone<PevBrokerParams, brokerParams>(pItem, pBuf, bufSize);
}

int32_t JsonParser_EncodeInvAcctItem(const PevInvAcctItem *pItem, char *pBuf, int32_t bufSize) {
    return encodeAlone<PevInvAcctItem, invAcctItem>(pItem, pBuf, bufSize);
}

int32_t JsonParser_EncodeIssueItem(const PevIssueItem *pItem, char *pBuf, int32_t bufSize) {
    return encodeAlone<PevIssueItem, issueItem>(pItem, pBuf, bufSize);
}

int32_t JsonParser_EncodeStockItem(const PevStockItem *pItem, char *pBuf, int32_t bufSize) {
    return encodeAlone<PevStockItem, stockItem>(pItem, pBuf, bufSize);
}

int32_t JsonParser_EncodeEtfComponentItem(const PevEtfComponentItem *pItem, char *pBuf, int32_t bufSize) {
    return encodeAlone<PevEtfComponentItem, etfComponentItem>(pItem, pBuf, bufSize);
}

// isValid is not looked at here: skipping unused slots is done in overviewList, so a caller going
// through an account array itself has to do its own skipping.
int32_t JsonParser_EncodeCashAcctOverview(const PevCashAcctOverview *pItem, char *pBuf, int32_t bufSize) {
    return encodeAlone<PevCashAcctOverview, cashAcctOverview>(pItem, pBuf, bufSize);
}

int32_t JsonParser_EncodeInvAcctOverview(const PevInvAcctOverview *pItem, char *pBuf, int32_t bufSize) {
    return encodeAlone<PevInvAcctOverview, invAcctOverview>(pItem, pBuf, bufSize);
}

// Writes one upgrade item as a bare object. The applUpgradeItems array around it comes only from
// applUpgradeInfo.
int32_t _JsonParser_EncodeApplUpgradeItem(const PevApplUpgradeItem *pItem, char *pBuf, int32_t bufSize) {
    return encodeAlone<PevApplUpgradeItem, applUpgradeItem>(pItem, pBuf, bufSize);
}

int32_t _JsonParser_EncodeQryRspHead(const PevQryRspHead *pQryRspHead, char *pBuf, int32_t bufSize) {
    JsonTextWriter w(pBuf, bufSize);
    qryRspHead(w, loadRecord<PevQryRspHead>(pQryRspHead, sizeof(PevQryRspHead)));
    // The text is deliberately incomplete, with the qryItems array still open, so it is ended with
    // terminate and not with finish, which the complete objects use. The caller has to add the
    // items and the closing brackets.
    return w.terminate();
}

int32_t JsonParser_EncodeCustOverview(const PevCustOverview *pItem, char *pBuf, int32_t bufSize) {
    JsonTextWriter w(pBuf, bufSize);
    // A false return means the text was cut and the error logged inside overviewList, so finish
    // must not run on it, and 0 reports the failure.
    if (!custOverview(w, loadRecord<PevCustOverview>(pItem, sizeof(PevCustOverview)), pBuf)) {
        return 0;
    }
    return w.finish(false);
}

int32_t JsonParser_EncodeClientOverview(const PevClientOverview *pItem, char *pBuf, int32_t bufSize) {
    // The number of entries is taken from the record's own array, so it follows a change of the
    // array's size. The sizeof names the member without needing an object.
    constexpr int32_t kCustRoom = static_cast<int32_t>(sizeof(PevClientOverview::custItems) / sizeof(PevCustOverview));
    // Here the whole custItems array may be read, whereas PevJsonParser_EncodeQueryRspItem passes
    // 1. In both cases associatedCustCnt can lower the number but not raise it.
    return clientOverview(loadRecord<PevClientOverview>(pItem, sizeof(PevClientOverview)), kCustRoom, pBuf, bufSize);
}

int32_t JsonParser_EncodeApplUpgradeInfo(const PevApplUpgradeInfo *pItem, char *pBuf, int32_t bufSize) {
    // The full record size is given as the length, so pItem must point to a whole
    // PevApplUpgradeInfo; the page encoder passes the received body's length to the same function
    // instead.
    return applUpgradeInfo(loadRecord<PevApplUpgradeInfo>(pItem, sizeof(PevApplUpgradeInfo)), pBuf, bufSize);
}

} // extern "C"
