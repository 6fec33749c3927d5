// The market-data JSON encoders against texts printed independently with snprintf from the
// formats of each template, and their edge cases: cut texts and their lengths, counts beyond the
// arrays, bodies shorter than their record, and the ids without a template.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "codec/zeq_json_parser.h"
#include "cut_text_support.hpp"
#include "zeq_api/zeq_api_msg_types.h"
#include "zeq_api/zeq_api_session_records.h"
#include "zeq_api/zeq_api_subscribe_records.h"

namespace {

// GCC takes the attribute on a declaration but not on a definition, hence the separate line. It
// lets the compiler check each argument against a literal format, which matters because a wrong
// type here would spoil the expected text instead of the tested one.
std::string fmt(const char *pFmt, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char *pFmt, ...) {
    // vsnprintf cuts at 16383 characters without a word, so an expected text longer than that
    // would come back shortened and the comparison would fail for the wrong reason.
    char buf[16384];
    va_list ap;
    va_start(ap, pFmt);
    vsnprintf(buf, sizeof(buf), pFmt, ap);
    va_end(ap);
    return buf;
}

// What one encoder call left behind. The buffer is local to encode() and gone when this is
// returned, so pResult may be compared with nullptr but not read through; the characters live on
// in text.
struct Encoded {
    char *pResult;
    // The head's msgSize after the call. It goes in as the body's length and usually comes out as
    // the text's length, but some cut lists leave it as it came.
    int32_t msgSize;
    std::string text;  // up to the buffer's first NUL
};

// Runs one response encoder over a buffer of exactly bufSize bytes and gathers its three results.
// Body length and buffer size are separate parameters so that a test can shorten either one alone;
// status and detail matter for the replies that print an errCod.
Encoded encode(uint8_t msgId, const void *pBody, int32_t bodyLen, int32_t bufSize = 8192, bool simplify = false,
        uint8_t status = 0, uint8_t detail = 0) {
    SMsgHead head{0, msgId, status, detail, bodyLen};
    // The filling is not NUL, so a text without its terminator shows up as trailing 0x7F
    // characters instead of looking properly ended. The 16 extra bytes lie behind the size told to
    // the encoder and take an overrun without leaving the vector.
    std::vector<char> buf(static_cast<size_t>(bufSize) + 16, '\x7F');
    char *p = simplify ? ZeqJsonParser_EncodeRspSimplify(&head, pBody, buf.data(), bufSize, nullptr)
                       : ZeqJsonParser_EncodeRsp(&head, pBody, buf.data(), bufSize, nullptr);
    EXPECT_EQ(buf[static_cast<size_t>(bufSize)], '\x7F') << "wrote past the buffer";
    // strnlen stops at bufSize, so a missing terminator gives a text of bufSize characters rather
    // than a read into the guard bytes. When the encoder writes nothing, text is the plain
    // filling.
    return {p, head.msgSize, std::string(buf.data(), strnlen(buf.data(), static_cast<size_t>(bufSize)))};
}

// Takes the address of a record's __origNetTime and reads the four times that follow it as one
// array. This holds as long as the five fields stay adjacent and in the order of keys; a field put
// between them would be printed as a time.
std::string times(const ZeqTimespec32 *t) {
    std::string s;
    const char *keys[] = {"__origNetTime", "__recvTime", "__collectedTime", "__processedTime", "__pushingTime"};
    for (int i = 0; i < 5; ++i) {
        // The width of 9 pads the nanoseconds with zeros and counts the sign: {1765000000, 5}
        // gives 1765000000.000000005, and {-1, -5} gives -1.-00000005.
        s += fmt(",\"%s\":%lld.%09lld", keys[i], static_cast<long long>(t[i].tv_sec), static_cast<long long>(t[i].tv_nsec));
    }
    return s;
}

// Expected text of the head object, without the outer brace, which the callers add. The simplified
// form drops the fields whose names start with two underscores, the five times among them.
std::string headText(const ZeqMktDataSnapshotHead &h, bool simplify) {
    std::string s = fmt("\"head\":{\"exchId\":%hhu,\"mdProductType\":%hhu,\"tradeDate\":%d,\"updateTime\":%d,"
            "\"mdStreamType\":%hhu", h.exchId, h.mdProductType, h.tradeDate, h.updateTime, h.mdStreamType);
    if (!simplify) {
        // The conversions follow the signedness of the fields: __isRepeated is printed signed, so
        // the -1 from fillHead() must not come out as 255, while __dataVersion is unsigned and
        // 4000000000 must not turn negative.
        s += fmt(",\"__origMdSource\":%hhu,\"__isRepeated\":%hhd,\"__dataVersion\":%u,\"__origTickSeq\":%u,"
                "\"__directSourceId\":%u,\"__channelNo\":%hhu", h.__origMdSource, h.__isRepeated, h.__dataVersion,
                h.__origTickSeq, h.__directSourceId, h.__channelNo);
        s += times(&h.__origNetTime);
    }
    return s + "}";
}

// Joins the elements into a JSON array, each one printed with pFmt. The format is passed in at run
// time, so the compiler cannot check it: T has to match it by hand, int with %d and unsigned long
// long with %llu. An empty vector gives "[]".
template <typename T>
std::string arr(const char *pFmt, const std::vector<T> &v) {
    std::string s = "[";
    for (size_t i = 0; i < v.size(); ++i) {
        s += (i ? "," : "");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        s += fmt(pFmt, v[i]);
#pragma GCC diagnostic pop
    }
    return s + "]";
}

// Head values shared by the snapshot tests, picked to show wrong conversions: a negative flag, a
// version above INT32_MAX, and nanoseconds of 5 and 999999999 for the padding. The three times
// between the first and the last are not touched, so the caller must pass a zeroed record.
void fillHead(ZeqMktDataSnapshotHead &h, uint8_t streamType) {
    h.exchId = 1;
    h.mdProductType = 1;
    h.__isRepeated = -1;
    h.__origMdSource = 7;
    h.tradeDate = 20261217;
    h.updateTime = 93000120;
    h.instrId = 600000;
    h.mdStreamType = streamType;
    h.__channelNo = 3;
    h.__dataVersion = 4000000000u;
    h.__origTickSeq = 17;
    h.__directSourceId = 9;
    h.__origNetTime = {1765000000, 5};
    h.__pushingTime = {1765000001, 999999999};
}

// A level-1 snapshot whose printed values differ from one another, so that two swapped fields
// change the text. The stream type is a parameter because it decides which body template the
// encoder picks.
ZeqMktDataSnapshot stockSnapshot(uint8_t streamType = 10) {
    ZeqMktDataSnapshot r{};
    fillHead(r.head, streamType);
    r.head.bodyLength = ZEQ_STOCK_SNAPSHOT_BODY_SIZE;
    ZeqStockSnapshotBody &b = r.body.stock;
    memcpy(b.SecurityID, "600000", 7);
    memcpy(b.TradingPhaseCode, "T111    ", 9);
    // The largest 64-bit value fails under a signed conversion, just as the -5 two lines below
    // fails under an unsigned one.
    b.NumTrades = 18446744073709551615ull;
    b.TotalVolumeTraded = 1234567;
    b.TotalValueTraded = -5;
    b.PrevClosePx = 1;
    b.OpenPx = 2;
    b.HighPx = 3;
    b.LowPx = 4;
    b.TradePx = 5;
    b.ClosePx = 6;
    b.IOPV = 7;
    b.NAV = 8;
    b.TotalLongPosition = 9;
    for (int i = 0; i < 5; ++i) {
        // The middle member is the number of orders. The level-1 text does not print it, so it
        // must not turn up among the prices or volumes.
        b.BidLevels[i] = {100 - i, i, static_cast<uint64_t>(1000 + i)};
        b.OfferLevels[i] = {200 + i, i, static_cast<uint64_t>(2000 + i)};
    }
    return r;
}

// Builds the expected text from the record itself, so a test may change fields of r and compare
// again. The blank behind the closing braces belongs to the text and is counted in msgSize.
std::string stockSnapshotText(const ZeqMktDataSnapshot &r, bool simplify) {
    const ZeqStockSnapshotBody &b = r.body.stock;
    std::vector<int> bp, sp;
    std::vector<unsigned long long> bv, sv;
    for (int i = 0; i < 5; ++i) {
        // The record keeps price and quantity together per level while the text has one array per
        // column, so the levels are split up here first.
        bp.push_back(b.BidLevels[i].Price);
        bv.push_back(b.BidLevels[i].OrderQty);
        sp.push_back(b.OfferLevels[i].Price);
        sv.push_back(b.OfferLevels[i].OrderQty);
    }
    // The order of the text is not the order of the assignments in stockSnapshot(): the prices
    // from PrevClosePx to LowPx come out as 1, 5, 2, 6, 3, 4.
    return "{" + headText(r.head, simplify) + fmt(",\"body\":{\"SecurityID\":\"%s\",\"TradingPhaseCode\":\"%s\","
            "\"NumTrades\":%llu,\"TotalVolumeTraded\":%llu,\"TotalValueTraded\":%lld,\"PrevClosePx\":%d,\"TradePx\":%d,"
            "\"OpenPx\":%d,\"ClosePx\":%d,\"HighPx\":%d,\"LowPx\":%d,\"IOPV\":%d,\"NAV\":%d,\"TotalLongPosition\":%llu",
            b.SecurityID, b.TradingPhaseCode, static_cast<unsigned long long>(b.NumTrades),
            static_cast<unsigned long long>(b.TotalVolumeTraded), static_cast<long long>(b.TotalValueTraded),
            b.PrevClosePx, b.TradePx, b.OpenPx, b.ClosePx, b.HighPx, b.LowPx, b.IOPV, b.NAV,
            static_cast<unsigned long long>(b.TotalLongPosition))
            + ",\"buySidePrices\":" + arr("%d", bp) + ",\"buySideVolumes\":" + arr("%llu", bv)
            + ",\"sellSidePrices\":" + arr("%d", sp) + ",\"sellSideVolumes\":" + arr("%llu", sv) + "}} ";
}

TEST(ZeqJsonEncode, LevelOneStockSnapshotBothForms) {
    const ZeqMktDataSnapshot r = stockSnapshot();
    for (bool simplify : {false, true}) {
        // The three ids share one template, so the same expected text has to match under each of
        // them in both forms.
        for (uint8_t id : {10, 12, 80}) {
            const Encoded e = encode(id, &r, 320, 8192, simplify);
            EXPECT_EQ(e.pResult != nullptr, true);
            // int{id} makes a failure print the id as a number; a uint8_t would be streamed as a
            // character.
            EXPECT_EQ(e.text, stockSnapshotText(r, simplify)) << int{id};
            EXPECT_EQ(e.msgSize, static_cast<int32_t>(e.text.size()));
        }
    }
}

// Internal times print as "%lld.%09lld" whatever the values, odd ones included.
TEST(ZeqJsonEncode, InternalTimesOfAnyValue) {
    ZeqMktDataSnapshot r = stockSnapshot();
    // Odd pairs on purpose: negative parts, a nanosecond part of ten digits that overflows the
    // padded width, and both ends of the 32-bit range. An encoder that builds its digits by hand
    // must still agree with printf on them.
    const ZeqTimespec32 kTimes[] = {{0, 0}, {-1, -5}, {3, 1000000000}, {INT32_MAX, 999999999}, {INT32_MIN, INT32_MIN}};
    for (const ZeqTimespec32 &t : kTimes) {
        r.head.__origNetTime = t;
        // Swapped, so that each value is tried as seconds and as nanoseconds in the same round.
        r.head.__pushingTime = {t.tv_nsec, t.tv_sec};
        EXPECT_EQ(encode(10, &r, 320).text, stockSnapshotText(r, false));
    }
}

// The form follows the stream type alone: 15 prints the index body even under msgId 10.
TEST(ZeqJsonEncode, IndexFormByStreamType) {
    // Starts from a filled stock record with only the stream type changed, which leaves stock
    // values in the storage that the index body now uses.
    ZeqMktDataSnapshot r = stockSnapshot(15);
    ZeqIndexSnapshotBody &b = r.body.index;
    // Without this the stock values would show through, for example as a TradingPhaseCode that is
    // expected to be empty below.
    memset(&b, 0, sizeof(b));
    memcpy(b.SecurityID, "000001", 7);
    b.TotalVolumeTraded = 1;
    b.TotalValueTraded = 2;
    b.PrevCloseIdx = 3;
    b.OpenIdx = 4;
    b.HighIdx = 5;
    b.LowIdx = 6;
    b.LastIdx = 7;
    b.CloseIdx = 8;
    b.StockNum = 9;
    // LastIdx, the 7, stands before OpenIdx, the 4: as with the stock body, the printed order
    // differs from the order in which the fields were set.
    const std::string expected = "{" + headText(r.head, true) + ",\"body\":{\"SecurityID\":\"000001\","
            "\"TradingPhaseCode\":\"\",\"TotalVolumeTraded\":1,\"TotalValueTraded\":2,\"PrevCloseIdx\":3,\"LastIdx\":7,"
            "\"OpenIdx\":4,\"CloseIdx\":8,\"HighIdx\":5,\"LowIdx\":6,\"StockNum\":9}} ";
    EXPECT_EQ(encode(10, &r, 176, 8192, true).text, expected);
    r.head.mdStreamType = 10;
    // The opposite case: stream type 10 under msgId 11 must give the stock form. Just the presence
    // of a stock key is checked, because the bytes still hold index values and the numbers mean
    // nothing.
    EXPECT_NE(encode(11, &r, 176, 8192, true).text.find("\"NumTrades\""), std::string::npos);
}

// A level-2 snapshot with just a few of the totals set; the rest must print as zeros. TotalBidQty
// is negative to prove its signed conversion.
ZeqMktDataSnapshot l2Snapshot() {
    ZeqMktDataSnapshot r{};
    fillHead(r.head, 20);
    ZeqL2StockSnapshotBody &b = r.body.l2Stock;
    memcpy(b.SecurityID, "600000", 7);
    memcpy(b.TradingPhaseCode, "T", 2);
    b.NumTrades = 1;
    b.TotalBidQty = -2;
    b.WeightedAvgOfferPx = 3;
    b.OfferPriceLevel = 4;
    for (int i = 0; i < 10; ++i) {
        // Bids and offers use different steps, so a mix-up of sides shows: level 3 is {997, 3,
        // 300} on the bid side and {2003, 6, 900} on the offer side. Level 0 has no orders and no
        // quantity and must still be printed.
        b.BidLevels[i] = {1000 - i, i, static_cast<uint64_t>(i) * 100};
        b.OfferLevels[i] = {2000 + i, 2 * i, static_cast<uint64_t>(i) * 300};
    }
    return r;
}

// Expected level-2 text. It repeats the level-1 fields up to TotalLongPosition, adds the totals
// and level counts, and then lists three arrays per side under other key names than level 1 uses.
std::string l2SnapshotText(const ZeqMktDataSnapshot &r, bool simplify) {
    const ZeqL2StockSnapshotBody &b = r.body.l2Stock;
    std::vector<int> bp, bn, op, on;
    std::vector<unsigned long long> bq, oq;
    for (int i = 0; i < 10; ++i) {
        bp.push_back(b.BidLevels[i].Price);
        bn.push_back(b.BidLevels[i].NumberOfOrders);
        bq.push_back(b.BidLevels[i].OrderQty);
        op.push_back(b.OfferLevels[i].Price);
        on.push_back(b.OfferLevels[i].NumberOfOrders);
        oq.push_back(b.OfferLevels[i].OrderQty);
    }
    return "{" + headText(r.head, simplify) + fmt(",\"body\":{\"SecurityID\":\"%s\",\"TradingPhaseCode\":\"%s\","
            "\"NumTrades\":%llu,\"TotalVolumeTraded\":%llu,\"TotalValueTraded\":%lld,\"PrevClosePx\":%d,\"TradePx\":%d,"
            "\"OpenPx\":%d,\"ClosePx\":%d,\"HighPx\":%d,\"LowPx\":%d,\"IOPV\":%d,\"NAV\":%d,\"TotalLongPosition\":%llu,"
            "\"TotalBidQty\":%lld,\"TotalOfferQty\":%lld,\"WeightedAvgBidPx\":%d,\"WeightedAvgOfferPx\":%d,"
            "\"BidPriceLevel\":%d,\"OfferPriceLevel\":%d",
            b.SecurityID, b.TradingPhaseCode, static_cast<unsigned long long>(b.NumTrades),
            static_cast<unsigned long long>(b.TotalVolumeTraded), static_cast<long long>(b.TotalValueTraded),
            b.PrevClosePx, b.TradePx, b.OpenPx, b.ClosePx, b.HighPx, b.LowPx, b.IOPV, b.NAV,
            static_cast<unsigned long long>(b.TotalLongPosition), static_cast<long long>(b.TotalBidQty),
            static_cast<long long>(b.TotalOfferQty), b.WeightedAvgBidPx, b.WeightedAvgOfferPx, b.BidPriceLevel,
            b.OfferPriceLevel)
            + ",\"bidPrice\":" + arr("%d", bp) + ",\"bidNumberOfOrders\":" + arr("%d", bn) + ",\"bidOrderQty\":"
            + arr("%llu", bq) + ",\"offerPrice\":" + arr("%d", op) + ",\"offerNumberOfOrders\":" + arr("%d", on)
            + ",\"offerOrderQty\":" + arr("%llu", oq) + "}} ";
}

TEST(ZeqJsonEncode, LevelTwoSnapshotBothForms) {
    const ZeqMktDataSnapshot r = l2Snapshot();
    for (bool simplify : {false, true}) {
        const Encoded e = encode(20, &r, 512, 8192, simplify);
        EXPECT_EQ(e.text, l2SnapshotText(r, simplify));
        EXPECT_EQ(e.msgSize, static_cast<int32_t>(e.text.size()));
    }
}

// A level-1 snapshot cut to the buffer reports the buffer's size; a level-2 snapshot the length
// the whole text would have had.
TEST(ZeqJsonEncode, CutTextsAndTheirLengths) {
    const ZeqMktDataSnapshot l1 = stockSnapshot();
    // A buffer of 80 bytes holds 79 characters and the NUL.
    const Encoded e1 = encode(10, &l1, 320, 80);
    EXPECT_EQ(e1.msgSize, 80);
    EXPECT_EQ(e1.text, stockSnapshotText(l1, false).substr(0, 79));
    const ZeqMktDataSnapshot l2 = l2Snapshot();
    const Encoded e2 = encode(20, &l2, 512, 80);
    // After a cut, msgSize is larger than the number of characters present in either form, so a
    // caller must not take it as the length of a cut text.
    EXPECT_EQ(e2.msgSize, static_cast<int32_t>(l2SnapshotText(l2, false).size()));
    EXPECT_EQ(e2.text, l2SnapshotText(l2, false).substr(0, 79));
}

TEST(ZeqJsonEncode, SessionAndSecurityStatus) {
    ZeqTrdSessionStatus s{};
    s.exchId = 2;
    s.mdProductType = 1;
    s.tradeDate = 20261217;
    s.updateTime = 91500000;
    s.__exchSendingTime = 1;
    s.__zeqRecvTime = 2;
    s.TotNoRelatedSym = 3000;
    memcpy(s.TradingSessionID, "T0123456", 9);
    s.__isRepeated = 1;
    // Bit 40 would be lost in a 32-bit conversion. In this record the sequence number is 64 bits
    // wide, unlike the one in the snapshot head, which prints with %u.
    s.__origTickSeq = 1ull << 40;
    // The second of the five times. The other four stay zero and must still print, as 0.000000000.
    s.__recvTime = {5, 6};
    EXPECT_EQ(encode(13, &s, sizeof(s)).text,
            fmt("{\"exchId\":2,\"mdProductType\":1,\"tradeDate\":20261217,\"updateTime\":91500000,\"__exchSendingTime\":1,"
                "\"__zeqRecvTime\":2,\"TradingSessionID\":\"T0123456\",\"TotNoRelatedSym\":3000,\"__origMdSource\":0,"
                "\"__isRepeated\":1,\"__dataVersion\":0,\"__origTickSeq\":%llu", 1ull << 40) + times(&s.__origNetTime)
                    + "} ");
    // 82 shares the template of 13. The simplified form also drops __exchSendingTime and
    // __zeqRecvTime, which stand in the middle of the full text.
    EXPECT_EQ(encode(82, &s, sizeof(s), 8192, true).text,
            "{\"exchId\":2,\"mdProductType\":1,\"tradeDate\":20261217,\"updateTime\":91500000,"
            "\"TradingSessionID\":\"T0123456\",\"TotNoRelatedSym\":3000} ");

    ZeqSecurityStatus st{};
    st.exchId = 1;
    memcpy(st.SecurityID, "600000", 7);
    st.NoSwitch = 2;
    // The index in the array is the switch type and the first member marks the entry as present.
    // This one prints as type 3 with status 1, the next as type 17 with status 0; entries not
    // marked are skipped and do not use up NoSwitch.
    st.switches[3] = {1, 1};
    st.switches[17] = {1, 0};
    st.switches[20] = {1, 1};  // present beyond NoSwitch: not printed
    const std::string head = "{\"exchId\":1,\"mdProductType\":0,\"tradeDate\":0,\"updateTime\":0,\"SecurityID\":\"600000\","
            "\"FinancialStatus\":\"\",\"NoSwitch\":";
    EXPECT_EQ(encode(14, &st, sizeof(st), 8192, true).text,
            head + "2,\"switches\":[{\"SecuritySwitchType\":3,\"SecuritySwitchStatus\":1},"
                   "{\"SecuritySwitchType\":17,\"SecuritySwitchStatus\":0}]} ");
    // Three entries are still marked as present, but a count of 0 must print none of them.
    st.NoSwitch = 0;
    const Encoded none = encode(81, &st, sizeof(st), 8192, true);
    EXPECT_EQ(none.text, head + "0,\"switches\":[]} ");
    EXPECT_EQ(none.msgSize, static_cast<int32_t>(none.text.size()));
    const Encoded full = encode(14, &st, sizeof(st));
    // Pins the place where the full form goes from the single fields to the times, __channelNo
    // being the last one before them.
    EXPECT_NE(full.text.find("\"__channelNo\":0,\"__origNetTime\":0.000000000"), std::string::npos) << full.text;

    // An element that does not fit stops the text where it is, unclosed, with its length so far.
    st.NoSwitch = 2;
    const std::string opening = head + "2,\"switches\":[";
    // The first element, {"SecuritySwitchType":3,"SecuritySwitchStatus":1}, takes 49 characters,
    // so 20 bytes behind the opening cannot hold it and the text must end at the bracket.
    const Encoded cut = encode(14, &st, sizeof(st), static_cast<int32_t>(opening.size()) + 20, true);
    EXPECT_EQ(cut.text, opening);
    EXPECT_EQ(cut.msgSize, static_cast<int32_t>(opening.size()));
}

// The bodies have room for 50 orders per side, and the two counts say how many of them are
// printed. The cases are none, some, and more than there are.
TEST(ZeqJsonEncode, BestOrdersTakeOnlyTheirCounts) {
    ZeqMktDataSnapshot r{};
    fillHead(r.head, 21);
    ZeqL2BestOrdersSnapshotBody &b = r.body.l2BestOrders;
    memcpy(b.SecurityID, "000001", 7);
    b.TotalVolumeTraded = 5;
    b.BestBidPrice = 6;
    b.BestOfferPrice = 7;
    b.NoBidOrders = 0;
    b.NoOfferOrders = 12;
    std::vector<int> offers;
    for (int i = 0; i < 50; ++i) {
        // All 50 entries are filled, also those beyond the counts, so that an encoder ignoring a
        // count prints visible extra numbers and not harmless zeros.
        b.BestBidOrders[i] = -i;
        b.BestOfferOrders[i] = i * 11;
        if (i < 12) {
            offers.push_back(i * 11);
        }
    }
    // Still a format: both counts are left open, because the test uses the same opening again with
    // 255 and 51.
    const std::string bodyStart = ",\"body\":{\"SecurityID\":\"000001\",\"TotalVolumeTraded\":5,\"BestBidPrice\":6,"
            "\"NoBidOrders\":%d,\"BestOfferPrice\":7,\"NoOfferOrders\":%d,\"BestBidOrders\":";
    const Encoded e = encode(21, &r, 504, 8192, true);
    EXPECT_EQ(e.text, "{" + headText(r.head, true) + fmt(bodyStart.c_str(), 0, 12) + "[],\"BestOfferOrders\":"
            + arr("%d", offers) + "}} ");
    EXPECT_EQ(e.msgSize, static_cast<int32_t>(e.text.size()));
    // Counts above 50 read 50 entries and no further.
    b.NoBidOrders = 255;
    // One above the limit, next to a bid count far above it. The count itself is printed as it
    // came, 51 here, although the array behind it has 50 elements.
    b.NoOfferOrders = 51;
    std::vector<int> bids, all;
    for (int i = 0; i < 50; ++i) {
        bids.push_back(-i);
        all.push_back(i * 11);
    }
    EXPECT_EQ(encode(21, &r, 504, 8192, true).text, "{" + headText(r.head, true) + fmt(bodyStart.c_str(), 255, 51)
            + arr("%d", bids) + ",\"BestOfferOrders\":" + arr("%d", all) + "}} ");
}

TEST(ZeqJsonEncode, IncrementalLevelsBySide) {
    ZeqMktDataSnapshot r{};
    fillHead(r.head, 24);
    // This template has no code of its own in the body and prints the head's instrId as
    // SecurityID, padded to six digits and without quotes: 1 becomes 000001.
    r.head.instrId = 1;
    ZeqL2StockSnapshotIncremental &b = r.body.l2StockIncremental;
    b.NumTrades = 3;
    // With no bid levels, the entry at index 0 belongs to the offers. Both sides share one array,
    // in which the offers follow directly after the bids.
    b.NoBidLevel = 0;
    b.NoOfferLevel = 1;
    b.PriceLevelOperator[0] = 2;
    // The quantity has just its top bit set. This template prints it signed, so the expected text
    // shows -9223372036854775808, whereas the full snapshots print their quantities unsigned.
    b.PriceLevels[0] = {1010, 4, 1ull << 63};
    const std::string fixed = "\"SecurityID\":000001,\"NumTrades\":3,\"TotalVolumeTraded\":0,\"TotalValueTraded\":0,"
            "\"TradePx\":0,\"OpenPx\":0,\"ClosePx\":0,\"HighPx\":0,\"LowPx\":0,\"IOPV\":0,\"TotalBidQty\":0,"
            "\"TotalOfferQty\":0,\"WeightedAvgBidPx\":0,\"WeightedAvgOfferPx\":0,\"BidPriceLevel\":0,\"OfferPriceLevel\":0,"
            "\"BestBidPrice\":0,\"HasContainedBestBidLevel\":0,\"NoBidLevel\":%d,\"BestOfferPrice\":0,"
            "\"HasContainedBestOfferLevel\":0,\"NoOfferLevel\":%d,";
    const Encoded e = encode(24, &r, 72 + 136 + 16, 8192, true);
    EXPECT_EQ(e.text, "{" + headText(r.head, true) + ",\"body\":{" + fmt(fixed.c_str(), 0, 1)
            + "\"BidLevels\":[],\"OfferLevels\":[{\"Operator\":2,\"Price\":1010,\"NumberOfOrders\":4,"
              "\"OrderQty\":-9223372036854775808}]}} ");
    EXPECT_EQ(e.msgSize, static_cast<int32_t>(e.text.size()));
    // Counts beyond the 40 entries stop at the 40th.
    b.NoBidLevel = 30;
    // Together the sides now claim 60 levels, while the shared array ends after 40.
    b.NoOfferLevel = 30;
    // The whole record as body and a buffer of 16384 bytes, so that neither of them can be what
    // ends the list; the 40 counted below then come from the array's limit.
    const std::string t = encode(24, &r, sizeof(r), 16384, true).text;
    size_t objects = 0;
    // Counts the level objects by their first key. Going on at the next character keeps the search
    // from finding the same object again.
    for (size_t at = t.find("{\"Operator\""); at != std::string::npos; at = t.find("{\"Operator\"", at + 1)) {
        ++objects;
    }
    EXPECT_EQ(objects, 40u);
}

TEST(ZeqJsonEncode, BestOrdersIncrementalFourArrays) {
    ZeqMktDataSnapshot r{};
    fillHead(r.head, 25);
    ZeqL2BestOrdersSnapshotIncremental &b = r.body.l2BestOrdersIncremental;
    // Two bids and one offer share the entries 0 to 2: the bids take 0 and 1, the offer takes 2.
    // An encoder that started the offers at index 0 again would print -1 and 100 for the offer.
    b.NoBidOrders = 2;
    b.NoOfferOrders = 1;
    b.ContinualDeletedBidOrders = 9;
    // The operator byte is signed; -1 and 127 cover both signs up to the positive end of its
    // range.
    b.OperatorEntryID[0] = -1;
    b.OperatorEntryID[1] = 5;
    b.OperatorEntryID[2] = 127;
    b.OrderQty[0] = 100;
    b.OrderQty[1] = 200;
    b.OrderQty[2] = 300;
    const Encoded e = encode(25, &r, sizeof(r), 8192, false);
    EXPECT_EQ(e.text, "{" + headText(r.head, false) + ",\"body\":{\"SecurityID\":600000,\"TotalVolumeTraded\":0,"
            "\"BestBidPrice\":0,\"HasContainedBestBidLevel\":0,\"ContinualDeletedBidOrders\":9,\"NoBidOrders\":2,"
            "\"BestOfferPrice\":0,\"HasContainedBestOfferLevel\":0,\"ContinualDeletedOfferOrders\":0,"
            "\"NoOfferOrders\":1,\"BidOperatorEntryID\":[-1,5],\"BidOrderQty\":[100,200],"
            "\"OfferOperatorEntryID\":[127],\"OfferOrderQty\":[300]}} ");
    // Cut: the buffer ends in a NUL, msgSize is the sum printed up to the piece that did not fit.
    const Encoded cut = encode(25, &r, sizeof(r), 700);
    EXPECT_EQ(cut.text, e.text.substr(0, 699));
    // Just a lower bound: the sum depends on the piece at which the encoder stopped, and the test
    // does not fix that place.
    EXPECT_GE(cut.msgSize, 700);
}

// A trade shared by the tick tests and the short-body test. The order test copies its first bytes
// as well, so a change to the leading fields here changes the expected order texts too.
ZeqL2Trade trade() {
    ZeqL2Trade t{};
    t.exchId = 2;
    t.mdProductType = 1;
    t.__isRepeated = -2;
    t.__origMdSource = 4;
    t.tradeDate = 20261217;
    t.TransactTime = 93001000;
    t.instrId = 1;
    t.ChannelNo = 2011;
    t.ApplSeqNum = 77;
    memcpy(t.SecurityID, "00000123", 9);  // fills the field: bounded by its width
    // Overwrites the NUL that was just copied, leaving the code without any terminator. Nine
    // characters must print, and nothing of the fields behind them.
    t.SecurityID[8] = 'X';
    t.ExecType = 'F';
    t.TradeBSFlag = 'B';
    t.__channelNo = 5;
    t.SseBizIndex = 4000000000u;
    t.TradePrice = 1234;
    t.TradeQty = 100;
    t.TradeMoney = 123400;
    t.BidApplSeqNum = 1;
    t.OfferApplSeqNum = 2;
    t.__collectedTime = {3, 4};
    return t;
}

TEST(ZeqJsonEncode, TickTradeAndOrder) {
    const ZeqL2Trade t = trade();
    // Left open at the end: the simplified text closes it at once, while the full text goes on
    // with the source fields and the times, which in this template follow the trade's values
    // instead of preceding them.
    const std::string simple = fmt("{\"exchId\":2,\"mdProductType\":1,\"tradeDate\":20261217,\"TransactTime\":93001000,"
            "\"ChannelNo\":2011,\"ApplSeqNum\":77,\"SseBizIndex\":%u,\"SecurityID\":\"00000123X\",\"ExecType\":\"F\","
            "\"TradeBSFlag\":\"B\",\"TradePrice\":1234,\"TradeQty\":100,\"TradeMoney\":123400,\"BidApplSeqNum\":1,"
            "\"OfferApplSeqNum\":2", 4000000000u);
    EXPECT_EQ(encode(22, &t, sizeof(t), 8192, true).text, simple + "} ");
    EXPECT_EQ(encode(22, &t, sizeof(t)).text,
            simple + ",\"__origMdSource\":4,\"__isRepeated\":-2,\"__channelNo\":5" + times(&t.__origNetTime) + "} ");

    ZeqL2Order o{};
    // Orders and trades agree in their first 40 bytes, so date, time, channel, sequence number,
    // code and SseBizIndex come over in one copy. The fields that differ are set after it, since
    // the copy would overwrite them.
    memcpy(&o, &t, 40);
    // Ends the code after eight characters, so the X of the trade no longer prints.
    o.SecurityID[8] = '\0';
    o.Side = '1';
    // Not a printable character, so the text must show '?' in its place.
    o.OrderType = '\x01';
    o.SseOrderNo = -3;
    o.Price = 9;
    o.OrderQty = 8;
    const std::string order = encode(23, &o, sizeof(o), 8192, true).text;
    EXPECT_EQ(order, fmt("{\"exchId\":2,\"mdProductType\":1,\"tradeDate\":20261217,\"TransactTime\":93001000,"
            "\"ChannelNo\":2011,\"ApplSeqNum\":77,\"SseBizIndex\":%u,\"SseOrderNo\":-3,\"SecurityID\":\"00000123\","
            "\"Side\":\"1\",\"OrderType\":\"?\",\"Price\":9,\"OrderQty\":8} ", 4000000000u));
    o.OrderType = 'U';
    // 28 prints the same order template as 23. The piece searched for covers the step from the
    // last order value to the source fields of the full form.
    EXPECT_NE(encode(28, &o, sizeof(o)).text.find("\"OrderType\":\"U\",\"Price\":9,\"OrderQty\":8,\"__origMdSource\":4"),
            std::string::npos);
}

// A body shorter than its record reads as zeros behind its end, never past it.
TEST(ZeqJsonEncode, ShortBodyReadsAsZeros) {
    // Exactly 40 bytes on the heap, so a read of the full record would leave the allocation.
    // SseBizIndex still lies inside; TradePrice lies behind the end and must print as 0 although
    // the trade had 1234.
    std::vector<char> body(40);
    const ZeqL2Trade t = trade();
    memcpy(body.data(), &t, body.size());
    const std::string text = encode(22, body.data(), 40, 8192, true).text;
    EXPECT_NE(text.find("\"SseBizIndex\":4000000000,\"SecurityID\":\"00000123X\",\"ExecType\":\"F\""), std::string::npos);
    EXPECT_NE(text.find("\"TradePrice\":0,"), std::string::npos) << text;
    // A NUL character prints as the empty text.
    std::vector<char> shorter(body.begin(), body.begin() + 33);
    // 33 bytes end before ExecType and TradeBSFlag, which the body of 40 bytes still held, so both
    // must now be empty strings.
    EXPECT_NE(encode(22, shorter.data(), 33, 8192, true).text.find("\"ExecType\":\"\",\"TradeBSFlag\":\"\""),
            std::string::npos);
}

TEST(ZeqJsonEncode, IdsWithoutTemplateAndEmptyBodies) {
    const ZeqMktDataSnapshot r = stockSnapshot();
    // Ids without a response template are refused with nullptr, even with a usable body and plenty
    // of room.
    for (uint8_t id : {27, 30, 3, 0, 0xFF}) {
        EXPECT_EQ(encode(id, &r, 100).pResult, nullptr) << int{id};
    }
    ZeqChangePasswordRsp c{};
    memcpy(c.username, "user", 5);
    c.userInfo = -1;
    c.rejReason = 3;
    // Status and detail join into one number, status * 100 + detail: 2 and 5 give 205.
    // SessionReplies has the two-digit case, where 10 and 26 give 1026.
    const Encoded full = encode(60, &c, sizeof(c), 8192, false, 2, 5);
    EXPECT_EQ(full.text, "{\"errCod\":205,\"username\":\"user\",\"userInfo\":-1,\"transDate\":0,\"transTime\":0,"
            "\"rejReason\":3} ");
    // This reply exists in the full form alone; the simplified encoder refuses the same id.
    EXPECT_EQ(encode(60, &c, sizeof(c), 8192, true).pResult, nullptr);
    // msgSize 0 or less: nothing written, even for an id without a template.
    for (uint8_t id : {10, 27}) {
        // A negative length has to come back as 0, and the old buffer content must survive, which
        // the string compare below checks.
        SMsgHead head{0, id, 0, 0, -4};
        char buf[8] = "abcdefg";
        EXPECT_EQ(ZeqJsonParser_EncodeRsp(&head, &r, buf, sizeof(buf), nullptr), buf);
        EXPECT_EQ(head.msgSize, 0);
        EXPECT_STREQ(buf, "abcdefg");
    }
    // These ids succeed without producing a text: the result is not null and the length is 0
    // although a body of 8 bytes was given. A caller has to tell this apart from the nullptr of an
    // unknown id.
    for (uint8_t id : {1, 4}) {
        const Encoded e = encode(id, &r, 8);
        EXPECT_NE(e.pResult, nullptr);
        EXPECT_EQ(e.msgSize, 0);
    }
}

TEST(ZeqJsonEncode, SessionReplies) {
    ZeqLogonRsp l{};
    memcpy(l.username, "u", 2);
    l.clientType = 3;
    l.clientStatus = 4;
    l.clEnvId = -1;
    l.lastOutMsgSeq = 9;
    // clientType and clientStatus occur twice in this text. Both places are part of the expected
    // format, so removing the repetition would change the output.
    const std::string logon = encode(202, &l, sizeof(l)).text;
    EXPECT_EQ(logon, "{\"errCod\":0,\"encryptMethod\":0,\"heartBtInt\":0,\"username\":\"u\",\"applVerId\":\"\","
            "\"minVerId\":\"\",\"senderCompId\":\"\",\"targetCompId\":\"\",\"clientType\":3,\"clientStatus\":4,"
            "\"setNum\":0,\"hostNum\":0,\"isLeader\":0,\"leaderHostNum\":0,\"clEnvId\":-1,\"clientType\":3,"
            "\"clientStatus\":4,\"protocolHints\":0,\"clEnvConnected\":0,\"totalConnected\":0,\"tranDate\":0,"
            "\"tranTime\":0,\"lastInMsgSeq\":0,\"lastOutMsgSeq\":9} ");

    ZeqTestRequestRsp t{};
    // Every byte of the two fields is filled, so no NUL ends them, and the encoder must stop by
    // itself after 31 and 22 characters. The Z bytes in the filler would give away a read that
    // runs on.
    memset(t.testReqId, 'i', sizeof(t.testReqId));
    memset(t.origSendTime, 'o', sizeof(t.origSendTime));
    memset(t.__filler1, 'Z', sizeof(t.__filler1));
    memcpy(t.respTime, "r", 2);
    EXPECT_EQ(encode(2, &t, sizeof(t)).text, "{\"errCod\":0,\"testReqId\":\"" + std::string(31, 'i')
            + "\",\"origSendTime\":\"" + std::string(22, 'o') + "\",\"respTime\":\"r\"} ");
    // an id of raw clock bytes: a line break or tab prints as '?', so the object keeps its one line
    memcpy(t.testReqId, "\n4\t$k", 6);
    // The NUL copied with the new id ends it after five characters, so the old i characters behind
    // it must not show. Of those five, the line break and the tab turn into '?' and '$' stays.
    EXPECT_EQ(encode(2, &t, sizeof(t)).text, "{\"errCod\":0,\"testReqId\":\"?4?$k\",\"origSendTime\":\""
            + std::string(22, 'o') + "\",\"respTime\":\"r\"} ");

    ZeqPreLogonRsp p{};
    p.clientId = -2;
    // The same bit pattern as the quantity in the incremental test, but printed unsigned here.
    p.sessionId = 1ull << 63;
    EXPECT_EQ(encode(201, &p, sizeof(p)).text, "{\"errCod\":0,\"username\":\"\",\"applVerId\":\"\",\"minVerId\":\"\","
            "\"clientId\":-2,\"tranDate\":0,\"tranTime\":0,\"sessionId\":9223372036854775808} ");

    ZeqMktDataRequestRsp s{};
    s.__channelNos = 3;
    s.szseOptionSubscribed = 7;
    // The simplified encoder does accept this id, unlike the password reply, and it prints the
    // errCod as well.
    EXPECT_EQ(encode(5, &s, sizeof(s), 8192, true, 10, 26).text,
            "{\"errCod\":1026,\"subMode\":0,\"tickType\":0,\"isRequireInitialMktData\":0,\"__channelNos\":3,"
            "\"tickExpireType\":0,\"tickRebuildFlag\":0,\"dataTypes\":0,\"beginTime\":0,\"sseStockSubscribed\":0,"
            "\"sseIndexSubscribed\":0,\"sseOptionSubscribed\":0,\"szseStockSubscribed\":0,\"szseIndexSubscribed\":0,"
            "\"szseOptionSubscribed\":7} ");
}

// Builds a list reply: the head, then itemsInBody copies of one item. itemCount is what the head
// claims and itemsInBody what is really there; they are separate so that a test can make them
// disagree.
std::vector<char> listBody(int32_t itemCount, int32_t itemSize, int32_t itemsInBody, const void *pItem) {
    std::vector<char> body(sizeof(ZeqQryRspHead) + static_cast<size_t>(itemSize) * itemsInBody);
    ZeqQryRspHead h{};
    h.itemCount = itemCount;
    h.lastPosition = 5;
    h.isEnd = 1;
    h.userInfo = -7;
    memcpy(body.data(), &h, sizeof(h));
    for (int32_t i = 0; i < itemsInBody; ++i) {
        memcpy(body.data() + sizeof(h) + static_cast<size_t>(i) * itemSize, pItem, static_cast<size_t>(itemSize));
    }
    return body;
}

TEST(ZeqJsonEncode, ListReplies) {
    // A format with the item count left open, because the count is printed as the head claims it,
    // whatever number of items follows.
    const std::string opening = "{\"itemCount\":%d,\"lastPosition\":5,\"isEnd\":1,\"userInfo\":-7,\"qryItems\":[";
    ZeqL1Snapshot item;
    const ZeqMktDataSnapshot s = stockSnapshot();
    // The list item is laid out like the start of a full snapshot, so its bytes are copied from
    // one and the snapshot's expected text can serve for the item too.
    memcpy(&item, &s, sizeof(item));
    char one[2048];
    const int32_t itemLen = ZeqJsonParser_EncodeSnapshotListItem(&item, one, sizeof(one));
    // List items use the simplified form and keep its closing blank. The returned length counts
    // that blank but not the NUL.
    EXPECT_EQ(std::string(one, static_cast<size_t>(itemLen)), stockSnapshotText(s, true));

    const std::vector<char> empty = listBody(0, sizeof(item), 0, &item);
    const Encoded e0 = encode(86, empty.data(), static_cast<int32_t>(empty.size()));
    EXPECT_EQ(e0.text, fmt(opening.c_str(), 0) + "]} ");
    EXPECT_EQ(e0.msgSize, static_cast<int32_t>(e0.text.size()));

    // Two snapshot items: the first one's blank stands before the comma.
    const std::vector<char> two = listBody(2, sizeof(item), 2, &item);
    const Encoded e2 = encode(86, two.data(), static_cast<int32_t>(two.size()));
    EXPECT_EQ(e2.text, fmt(opening.c_str(), 2) + one + "," + one + "]} ");

    // An itemCount above the body prints the items the body holds.
    const std::vector<char> lying = listBody(1000, sizeof(item), 1, &item);
    EXPECT_EQ(encode(86, lying.data(), static_cast<int32_t>(lying.size())).text, fmt(opening.c_str(), 1000) + one + "]} ");

    ZeqStockStaticInfo info{};
    memcpy(info.securityId, "600000", 7);
    // The two flag fields print in hexadecimal with at least two digits, so 0x1F stays as it is
    // and 0x3 becomes 0x03.
    info.securityStatus = 0x1F;
    info.securityAttribute = 0x3;
    memset(info.securityIsinCode, 'I', sizeof(info.securityIsinCode));  // unterminated: bounded by its width
    char stock[4096];
    const int32_t stockLen = ZeqJsonParser_EncodeStockStaticItem(&info, stock, sizeof(stock));
    EXPECT_EQ(std::string(stock).find("{\"securityId\":\"600000\",\"exchId\":0,"), 0u);
    EXPECT_NE(std::string(stock).find("\"instrId\":0,\"securityStatus\":0x1F,\"securityAttribute\":0x03,\"suspFlag\":0"),
            std::string::npos);
    EXPECT_NE(std::string(stock).find("\"securityIsinCode\":\"" + std::string(16, 'I') + "\"}"), std::string::npos);
    // Unlike a snapshot item, a static item ends at its brace without a blank, so the comma in the
    // list follows directly.
    EXPECT_EQ(stock[stockLen - 1], '}');
    for (uint8_t id : {88, 89}) {
        const std::vector<char> body = listBody(2, sizeof(info), 2, &info);
        EXPECT_EQ(encode(id, body.data(), static_cast<int32_t>(body.size())).text,
                fmt(opening.c_str(), 2) + stock + "," + stock + "]} ");
    }

    // A page that does not fit: cut at the buffer's end, msgSize as it came.
    const Encoded cut = encode(86, two.data(), static_cast<int32_t>(two.size()), 600);
    // Here msgSize is still the length of the body and says nothing about the text. A caller has
    // to look for the NUL to find where a cut page ends.
    EXPECT_EQ(cut.msgSize, static_cast<int32_t>(two.size()));
    EXPECT_EQ(cut.text.size(), 599u);
}

TEST(ZeqJsonEncode, UpgradeInformation) {
    ZeqApplUpgradeInfo info{};
    for (auto &item : info.applUpgradeItems) {
        memcpy(item.applName, "app", 4);
        // Both sources of each item carry a password, so that the search further down can prove
        // that neither of them reaches the text.
        memcpy(item.primarySource.password, "secret!", 8);
        memcpy(item.secondarySource.password, "secret!", 8);
    }
    char buf[16384];
    const int32_t len = ZeqJsonParser_EncodeApplUpgradeInfo(&info, buf, sizeof(buf));
    const std::string text(buf);
    EXPECT_EQ(len, static_cast<int32_t>(text.size()));
    EXPECT_EQ(text.find("{\"applUpgradeItems\":[{\"applName\":\"app\",\"minApplVerId\":\"\""), 0u);
    // The tail is checked exactly, 15 characters long, because this text ends without the blank
    // that the other templates add.
    EXPECT_EQ(text.substr(text.size() - 15), "fileName\":\"\"}]}");
    EXPECT_EQ(text.find("secret!"), std::string::npos);
    const Encoded e = encode(115, &info, sizeof(info), sizeof(buf));
    EXPECT_EQ(e.text, text);
    EXPECT_EQ(e.msgSize, len);
    // Room for two items but not the third: 0.
    const size_t third = text.find(",{\"applName\"", text.find(",{\"applName\"") + 1);
    const Encoded cut = encode(115, &info, sizeof(info), static_cast<int32_t>(third) + 10);
    // This list gives up differently from the others: the call still returns non-null, but msgSize
    // is 0 instead of a partial length.
    EXPECT_EQ(cut.msgSize, 0);
    EXPECT_NE(cut.pResult, nullptr);
}

// The lists cut at every buffer size: each text ends at its last written byte, never running on
// into what the buffer held before.
TEST(ZeqJsonEncode, CutListsEndAtTheirLastItem) {
    ZeqL1Snapshot snapshot;
    const ZeqMktDataSnapshot s = stockSnapshot();
    memcpy(&snapshot, &s, sizeof(snapshot));
    ZeqStockStaticInfo info{};
    memcpy(info.securityId, "600000", 7);
    ZeqApplUpgradeInfo upgrade{};
    struct Case {
        const char *name;
        uint8_t msgId;
        std::vector<char> body;
    };
    const Case cases[] = {
        {"snapshot list", 86, listBody(2, sizeof(snapshot), 2, &snapshot)},
        {"static information", 88, listBody(3, sizeof(info), 3, &info)},
        {"static information list", 89, listBody(2, sizeof(info), 2, &info)},
        {"upgrade information", 115, std::vector<char>(reinterpret_cast<const char *>(&upgrade),
                reinterpret_cast<const char *>(&upgrade) + sizeof(upgrade))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cut_text::expectCutTextsEndAtTheirLength([&](char *pBuf, int32_t bufSize) {
            // Built anew inside the lambda because the encoder overwrites msgSize; a head shared
            // between buffer sizes would pass the last text's length as the next body's length.
            SMsgHead head{0, c.msgId, 0, 0, static_cast<int32_t>(c.body.size())};
            ZeqJsonParser_EncodeRsp(&head, c.body.data(), pBuf, bufSize, nullptr);
        });
    }

    std::vector<char> sub(sizeof(ZeqMktDataRequestReq) + 3 * sizeof(ZeqMktDataRequestEntry));
    // The count has to agree with the three zeroed entries allocated behind the request, since a
    // count beyond the body is refused and no text would be written.
    reinterpret_cast<ZeqMktDataRequestReq *>(sub.data())->subSecurityCnt = 3;
    ZeqQrySnapshotListReq codes{};
    codes.securityCodeCnt = 3;
    const struct {
        const char *name;
        uint8_t msgId;
        const void *pBody;
        int32_t bodyLen;
    } requests[] = {
        {"subscription", 5, sub.data(), static_cast<int32_t>(sub.size())},
        {"code list", 86, &codes, 40 + 3 * 8},
    };
    for (const auto &r : requests) {
        SCOPED_TRACE(r.name);
        cut_text::expectCutTextsEndAtTheirLength([&](char *pBuf, int32_t bufSize) {
            SMsgHead head{0, r.msgId, 0, 0, r.bodyLen};
            ZeqJsonParser_EncodeReq(&head, r.pBody, pBuf, bufSize);
        });
    }
}

TEST(ZeqJsonEncodeReq, Templates) {
    SMsgHead head{0, ZEQ_MSGTYPE_PRE_LOGON, 0, 0, sizeof(ZeqPreLogonReq)};
    ZeqPreLogonReq p{};
    memcpy(p.username, "user", 5);
    memcpy(p.applVerId, "0.15.12", 8);
    p.tokenId = 3000000000u;
    p.checkSum[0] = -1;
    p.checkSum[3] = 4;
    // This value does not reach the text: minApplVerValue is expected as 1001512001, whatever the
    // caller stored.
    p.minApplVerValue = 5;
    char buf[4096];
    ASSERT_EQ(ZeqJsonParser_EncodeReq(&head, &p, buf, sizeof(buf)), buf);
    EXPECT_STREQ(buf, "{\"username\":\"user\",\"applVerId\":\"0.15.12\",\"minApplVerValue\":1001512001,"
            "\"tokenId\":3000000000,\"checkSum\":[-1,0,0,4]} ");
    EXPECT_EQ(head.msgSize, static_cast<int32_t>(strlen(buf)));

    // An id without a request template gives nullptr, while the heartbeat below succeeds with an
    // empty result, the same distinction the response encoder makes.
    head = {0, 3, 0, 0, 8};
    EXPECT_EQ(ZeqJsonParser_EncodeReq(&head, &p, buf, sizeof(buf)), nullptr);
    head = {0, ZEQ_MSGTYPE_HEARTBEAT, 0, 0, 0};
    EXPECT_EQ(ZeqJsonParser_EncodeReq(&head, &p, buf, sizeof(buf)), buf);
    EXPECT_EQ(head.msgSize, 0);
}

TEST(ZeqJsonEncodeReq, SubscriptionListAndItsOverflow) {
    std::vector<char> body(sizeof(ZeqMktDataRequestReq) + 3 * sizeof(ZeqMktDataRequestEntry));
    auto *pReq = reinterpret_cast<ZeqMktDataRequestReq *>(body.data());
    pReq->sseStockFlag = -1;
    pReq->dataTypes = 0x2;
    // The entries start directly behind the fixed request record; the body vector was sized for
    // three of them.
    auto *pEntries = reinterpret_cast<ZeqMktDataRequestEntry *>(pReq + 1);
    pEntries[0] = {1, 1, {0, 0}, 600000};
    pEntries[1] = {2, 1, {0, 0}, 1};
    pEntries[2] = {2, 2, {0, 0}, 399001};
    const std::string opening = "{\"subMode\":0,\"tickType\":0,\"sseStockFlag\":-1,\"sseIndexFlag\":0,\"sseOptionFlag\":0,"
            "\"szseStockFlag\":0,\"szseIndexFlag\":0,\"szseOptionFlag\":0,\"dataTypes\":2,\"beginTime\":0,"
            "\"isRequireInitialMktData\":0,\"__channelNos\":0,\"tickExpireType\":0,\"tickRebuildFlag\":0,"
            "\"subSecurityCnt\":%d,\"subList\":[";
    char buf[2048];
    // The length covers the fixed record alone, which fits the count of 0 still in the zeroed
    // body.
    SMsgHead head{0, 5, 0, 0, static_cast<int32_t>(sizeof(ZeqMktDataRequestReq))};
    ASSERT_EQ(ZeqJsonParser_EncodeReq(&head, body.data(), buf, sizeof(buf)), buf);
    EXPECT_EQ(std::string(buf), fmt(opening.c_str(), 0) + "]} ");

    pReq->subSecurityCnt = 3;
    // The last call replaced msgSize with the text's length, so the body's length has to be set
    // again, now with the three entries.
    head.msgSize = static_cast<int32_t>(body.size());
    ASSERT_EQ(ZeqJsonParser_EncodeReq(&head, body.data(), buf, sizeof(buf)), buf);
    const std::string full = fmt(opening.c_str(), 3) + "{\"exchId\":1,\"mdProductType\":1,\"instrId\":600000},"
            "{\"exchId\":2,\"mdProductType\":1,\"instrId\":1},{\"exchId\":2,\"mdProductType\":2,\"instrId\":399001}]} ";
    EXPECT_EQ(std::string(buf), full);
    EXPECT_EQ(head.msgSize, static_cast<int32_t>(full.size()));

    // Room for the head but not the next entry: the text so far, unclosed, with its length.
    const std::string withOne = fmt(opening.c_str(), 3) + "{\"exchId\":1,\"mdProductType\":1,\"instrId\":600000},";
    // Ten bytes are too few for the second entry, which takes 42 characters. The comma behind the
    // first entry has already been written by then and stays at the end of the text.
    ASSERT_EQ(ZeqJsonParser_EncodeReq(&head, body.data(), buf, static_cast<int32_t>(withOne.size()) + 10), buf);
    EXPECT_EQ(std::string(buf), withOne);
    EXPECT_EQ(head.msgSize, static_cast<int32_t>(withOne.size()));

    // A count beyond the body is refused rather than read past it.
    head.msgSize = static_cast<int32_t>(body.size()) - 1;
    // One byte less than three entries need is enough for the refusal; the encoder does not print
    // the two entries that are complete.
    EXPECT_EQ(ZeqJsonParser_EncodeReq(&head, body.data(), buf, sizeof(buf)), nullptr);
}

TEST(ZeqJsonEncodeReq, CodeLists) {
    ZeqQrySnapshotListReq q{};
    q.lastPosition = 3;
    q.qryFilter.exchId = 1;
    q.qryFilter.mdLevel = 2;
    q.qryFilter.userInfo = 11;
    q.securityCodeCnt = 2;
    // A code entry starts with the instrument and then the exchange, the other way round from the
    // entries of a subscription. The text keeps that order.
    q.securityCodeList[0] = {600000, 1, 0, {0, 0}};
    q.securityCodeList[1] = {1, 2, 0, {0, 0}};
    // 40 fixed bytes and two codes of 8 bytes each, 56 in all.
    SMsgHead head{0, 86, 0, 0, 40 + 16};
    char buf[1024];
    ASSERT_EQ(ZeqJsonParser_EncodeReq(&head, &q, buf, sizeof(buf)), buf);
    // The members of qryFilter are printed directly in the outer object, with no object of their
    // own around them.
    EXPECT_STREQ(buf, "{\"maxPageSize\":0,\"lastPosition\":3,\"exchId\":1,\"mdProductType\":0,\"pevSecurityType\":0,"
            "\"subSecurityType\":0,\"mdLevel\":2,\"userInfo\":11,\"securityCodeCnt\":2,\"securityCodeList\":["
            "{\"instrId\":600000,\"exchId\":1},{\"instrId\":1,\"exchId\":2}]} ");
    EXPECT_EQ(head.msgSize, static_cast<int32_t>(strlen(buf)));
    // Overflow: a NUL-terminated prefix, msgSize as it came.
    head.msgSize = 56;
    ASSERT_EQ(ZeqJsonParser_EncodeReq(&head, &q, buf, 200), buf);
    EXPECT_EQ(head.msgSize, 56);
    const std::string whole = "{\"maxPageSize\":0,\"lastPosition\":3,\"exchId\":1,\"mdProductType\":0,"
            "\"pevSecurityType\":0,\"subSecurityType\":0,\"mdLevel\":2,\"userInfo\":11,\"securityCodeCnt\":2,"
            "\"securityCodeList\":[{\"instrId\":600000,\"exchId\":1}";
    // The exact place of the cut is left open: whatever was written must be a prefix of the full
    // text, and the next check demands at least 190 characters, so a nearly empty buffer does not
    // pass.
    EXPECT_EQ(std::string(buf), whole.substr(0, strlen(buf)));
    EXPECT_GE(strlen(buf), 190u);
}

} // namespace
