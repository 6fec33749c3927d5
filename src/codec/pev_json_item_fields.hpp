// The field lists that a report and the matching query item share, in their printed order.
#ifndef PEV_CODEC_PEV_JSON_ITEM_FIELDS_HPP
#define PEV_CODEC_PEV_JSON_ITEM_FIELDS_HPP

#include "codec/json_text_writer.hpp"
#include "pev_api/pev_api_ord_records.h"
#include "pev_api/pev_api_qry_items.h"

namespace pev::codec::fields {

// The order request's fields at the start of a rejection and of a confirmation, in one order.
template <typename R>
inline void putOrdReqFields(JsonTextWriter &w, const R &r) {
    // The writer puts a comma before each key but the first of an object, so this list can open an
    // object or continue one. The order of the calls is the order of the keys in the text.
    w.i32("clSeqNo", r.clSeqNo);
    w.u8("mktId", r.mktId);
    w.u8("ordType", r.ordType);
    w.u8("bsType", r.bsType);
    // sizeof gives the field's full width, so a text that fills it without a NUL still ends there.
    // This needs the member to be an array; for a pointer it would be the pointer's size.
    w.text("invAcctId", r.invAcctId, sizeof(r.invAcctId));
    w.text("securityId", r.securityId, sizeof(r.securityId));
    w.i32("ordQty", r.ordQty);
    w.i32("ordPrice", r.ordPrice);
    w.i64("origClOrdId", r.origClOrdId);
}

// Appends the keys of a confirmation to an object its caller has opened; the caller also closes
// and terminates it. The shared request part goes first, so a change in putOrdReqFields moves or
// adds keys here as well.
inline void putOrdCnfmFields(JsonTextWriter &w, const PevOrdCnfm &r) {
    putOrdReqFields(w, r);
    // The writer's method must match the member's signedness: with all 64 bits set this prints
    // 18446744073709551615, while i64 would print -1.
    w.u64("userInfo", r.userInfo);
    w.i64("clOrdId", r.clOrdId);
    w.i32("clientId", r.clientId);
    // Goes out as a signed number, so a byte of 0xFF prints as -1; through u8 it would print as
    // 255.
    w.i8("clEnvId", r.clEnvId);
    w.i8("origClEnvId", r.origClEnvId);
    w.i32("origClSeqNo", r.origClSeqNo);
    w.i32("ordDate", r.ordDate);
    w.i32("ordTime", r.ordTime);
    w.i32("ordCnfmTime", r.ordCnfmTime);
    w.u8("ordStatus", r.ordStatus);
    w.u8("ordCnfmSts", r.ordCnfmSts);
    w.u8("securityType", r.securityType);
    w.u8("subSecurityType", r.subSecurityType);
    w.u8("productType", r.productType);
    w.u8("ownerType", r.ownerType);
    // An empty field still prints its key, with "" as the value, so the set of keys does not
    // depend on the record's content.
    w.text("exchOrdId", r.exchOrdId, sizeof(r.exchOrdId));
    w.i64("frzAmt", r.frzAmt);
    w.i64("frzInterest", r.frzInterest);
    w.i64("frzFee", r.frzFee);
    w.i64("cumAmt", r.cumAmt);
    w.i64("cumInterest", r.cumInterest);
    w.i64("cumFee", r.cumFee);
    w.i32("cumQty", r.cumQty);
    w.i32("canceledQty", r.canceledQty);
    w.i32("ordRejReason", r.ordRejReason);
    w.i32("exchErrCode", r.exchErrCode);
    w.i32("pbuId", r.pbuId);
    w.i32("branchId", r.branchId);
    // The leading underscores are part of the printed key, so a reader has to look it up under
    // this exact name.
    w.i32("__rowNum", r.__rowNum);
    w.u8("__declareFlag", r.__declareFlag);
}

// Writes a trade's keys into the object its caller has opened. withClient decides about two keys
// only; the rest of the list and its order are the same for both kinds of caller.
inline void putTrdCnfmFields(JsonTextWriter &w, const PevTrdCnfm &r, bool withClient) {
    w.i64("exchTrdNum", r.exchTrdNum);
    w.u8("mktId", r.mktId);
    w.u8("trdSide", r.trdSide);
    w.u8("__platformId", r.__platformId);
    w.u8("__trdCnfmType", r.__trdCnfmType);
    // Unsigned 32 bits: the largest value prints as 4294967295, not as -1.
    w.u32("__etfTrdCnfmSeq", r.__etfTrdCnfmSeq);
    w.text("invAcctId", r.invAcctId, sizeof(r.invAcctId));
    w.text("securityId", r.securityId, sizeof(r.securityId));
    w.i32("trdDate", r.trdDate);
    w.i32("trdTime", r.trdTime);
    w.i32("trdQty", r.trdQty);
    w.i32("trdPrice", r.trdPrice);
    w.i64("trdAmt", r.trdAmt);
    w.i64("clOrdId", r.clOrdId);
    w.i32("clSeqNo", r.clSeqNo);
    // Without the client the two keys are left out altogether, not printed as zeros. Since the
    // comma comes with the following key, ordStatus then follows clSeqNo without a gap.
    if (withClient) {
        w.i32("clientId", r.clientId);
        w.i8("clEnvId", r.clEnvId);
    }
    w.u8("ordStatus", r.ordStatus);
    w.u8("ordType", r.ordType);
    w.u8("ordBuySellType", r.ordBuySellType);
    w.u8("securityType", r.securityType);
    w.u8("subSecurityType", r.subSecurityType);
    w.u8("productType", r.productType);
    w.i32("origOrdQty", r.origOrdQty);
    w.i32("origOrdPrice", r.origOrdPrice);
    w.i32("cumQty", r.cumQty);
    w.i64("cumAmt", r.cumAmt);
    w.i64("cumInterest", r.cumInterest);
    w.i64("cumFee", r.cumFee);
    w.u64("userInfo", r.userInfo);
    w.i32("pbuId", r.pbuId);
    w.i32("branchId", r.branchId);
}

// Both settings of isAllotFirst print the same keys and values. A reader that looks keys up by
// name sees no difference, but a comparison of whole texts does, so the order has to be kept for
// each caller.
inline void putFundTrsfReportFields(JsonTextWriter &w, const PevFundTrsfReport &r, bool isAllotFirst) {
    w.i32("clientId", r.clientId);
    w.i8("clEnvId", r.clEnvId);
    w.i32("clSeqNo", r.clSeqNo);
    // The report writes isAllotOnly first, the query item direct first.
    if (isAllotFirst) {
        w.u8("isAllotOnly", r.isAllotOnly);
        w.u8("direct", r.direct);
    } else {
        w.u8("direct", r.direct);
        w.u8("isAllotOnly", r.isAllotOnly);
    }
    w.text("cashAcctId", r.cashAcctId, sizeof(r.cashAcctId));
    w.i64("occurAmt", r.occurAmt);
    w.u64("userInfo", r.userInfo);
    w.i32("fundTrsfId", r.fundTrsfId);
    w.text("allotSerialNo", r.allotSerialNo, sizeof(r.allotSerialNo));
    w.i32("counterEntrustNo", r.counterEntrustNo);
    w.i32("operDate", r.operDate);
    w.i32("operTime", r.operTime);
    w.i32("dclrTime", r.dclrTime);
    w.i32("doneTime", r.doneTime);
    w.u8("trsfStatus", r.trsfStatus);
    w.u8("__hasCounterTransfered", r.__hasCounterTransfered);
    w.i32("rejReason", r.rejReason);
    w.i32("counterErrCode", r.counterErrCode);
    // The text is bounded by the field's width, and a control character in it prints as '?', so a
    // message with a line break does not split the object's line.
    w.text("errorInfo", r.errorInfo, sizeof(r.errorInfo));
}

// Prints the item as it stands, without a condition on any value: a zero balance appears as 0 and
// is not left out. When the buffer is full the calls go on and only count, which gives the caller
// the length the whole text needs.
inline void putCashAssetFields(JsonTextWriter &w, const PevCashAssetItem &r) {
    w.text("custId", r.custId, sizeof(r.custId));
    w.text("cashAcctId", r.cashAcctId, sizeof(r.cashAcctId));
    w.u8("currType", r.currType);
    w.u8("cashType", r.cashType);
    w.u8("cashAcctStatus", r.cashAcctStatus);
    w.u8("isFundTrsfDisabled", r.isFundTrsfDisabled);
    // The amounts go out as the record's plain integers, without scaling or a decimal point:
    // 1234500 prints as 1234500. They take 64 bits, so i32 would cut large ones.
    w.i64("beginningBal", r.beginningBal);
    w.i64("beginningAvailableBal", r.beginningAvailableBal);
    w.i64("beginningDrawableBal", r.beginningDrawableBal);
    w.i64("disableBal", r.disableBal);
    w.i64("reversalAmt", r.reversalAmt);
    w.i64("manualFrzAmt", r.manualFrzAmt);
    w.i64("totalDepositAmt", r.totalDepositAmt);
    w.i64("totalWithdrawAmt", r.totalWithdrawAmt);
    w.i64("withdrawFrzAmt", r.withdrawFrzAmt);
    w.i64("totalSellAmt", r.totalSellAmt);
    w.i64("totalBuyAmt", r.totalBuyAmt);
    w.i64("buyFrzAmt", r.buyFrzAmt);
    w.i64("totalFeeAmt", r.totalFeeAmt);
    w.i64("feeFrzAmt", r.feeFrzAmt);
    w.i64("marginAmt", r.marginAmt);
    w.i64("marginFrzAmt", r.marginFrzAmt);
    w.i64("currentTotalBal", r.currentTotalBal);
    w.i64("currentAvailableBal", r.currentAvailableBal);
    w.i64("currentDrawableBal", r.currentDrawableBal);
}

// Adds one holding's keys to the open object. For several holdings in an array the caller
// surrounds each call with beginElement() and end('}'), which also restart the comma rule for each
// element.
inline void putStkHoldingFields(JsonTextWriter &w, const PevStkHoldingItem &r) {
    w.text("invAcctId", r.invAcctId, sizeof(r.invAcctId));
    w.text("securityId", r.securityId, sizeof(r.securityId));
    w.u8("mktId", r.mktId);
    w.u8("securityType", r.securityType);
    w.u8("subSecurityType", r.subSecurityType);
    w.u8("productType", r.productType);
    w.i64("originalHld", r.originalHld);
    w.i64("originalAvlHld", r.originalAvlHld);
    w.i64("originalCostAmt", r.originalCostAmt);
    w.i64("maxReduceQuota", r.maxReduceQuota);
    w.i64("totalBuyHld", r.totalBuyHld);
    w.i64("totalSellHld", r.totalSellHld);
    w.i64("sellFrzHld", r.sellFrzHld);
    w.i64("manualFrzHld", r.manualFrzHld);
    w.i64("totalBuyAmt", r.totalBuyAmt);
    w.i64("totalSellAmt", r.totalSellAmt);
    w.i64("totalBuyFee", r.totalBuyFee);
    w.i64("totalSellFee", r.totalSellFee);
    w.i64("totalTrsfInHld", r.totalTrsfInHld);
    w.i64("totalTrsfOutHld", r.totalTrsfOutHld);
    w.i64("trsfOutFrzHld", r.trsfOutFrzHld);
    w.i64("originalLockHld", r.originalLockHld);
    w.i64("totalLockHld", r.totalLockHld);
    w.i64("totalUnlockHld", r.totalUnlockHld);
    // This and the following values are copied from the record like the others; nothing is
    // calculated here from the holdings above, so they must be filled in before the item is
    // printed.
    w.i64("sellAvlHld", r.sellAvlHld);
    w.i64("trsfOutAvlHld", r.trsfOutAvlHld);
    w.i64("lockAvlHld", r.lockAvlHld);
    w.i64("sumHld", r.sumHld);
    w.i64("costPrice", r.costPrice);
}

// The four bytes print as decimal numbers, not as characters: a value of 65 appears as 65, not as
// the letter A.
inline void putMktStateFields(JsonTextWriter &w, const PevMktStateItem &r) {
    w.u8("exchId", r.exchId);
    w.u8("platformId", r.platformId);
    w.u8("mktId", r.mktId);
    w.u8("mktState", r.mktState);
}

} // namespace pev::codec::fields

#endif // PEV_CODEC_PEV_JSON_ITEM_FIELDS_HPP
