// The protocol dispatchers of both sides: the format nibble's three cases, binary pass-through and
// copies (refused whole when they would not fit), the report with its separate head, and the
// stream-identifier table.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "codec/pev_protocol_parser.h"
#include "codec/zeq_protocol_parser.h"
#include "log/nuv_log_instance.h"
#include "support/process_helpers.hpp"
#include "zeq_api/zeq_api_md_records.h"
#include "zeq_api/zeq_api_query_records.h"

namespace {

// The low four bits of the flag alone pick the format here: 0x80 behaves as 0x00, 0x81 as 0x01,
// and 0x82 is refused just as 0x02 and 0x0F are.
TEST(ZeqParser, FormatNibble) {
    ZeqQryMktDataSnapshotReq req{1, 1, {0, 0}, 600000};
    char buf[256];
    for (uint8_t flag : {0x00, 0x80}) {
        SMsgHead head{flag, 80, 0, 0, sizeof(req)};
        // Binary encoding returns the caller's own record and not buf, so a caller must send from
        // the returned pointer.
        EXPECT_EQ(ZeqParser_EncodeReq(&head, &req, buf, sizeof(buf), nullptr), reinterpret_cast<char *>(&req));
        EXPECT_EQ(head.msgSize, static_cast<int32_t>(sizeof(req)));
    }
    for (uint8_t flag : {0x01, 0x81}) {
        SMsgHead head{flag, 80, 0, 0, sizeof(req)};
        // Asserted rather than expected, because the next steps read buf as text, which only makes
        // sense if the encoder wrote there.
        ASSERT_EQ(ZeqParser_EncodeReq(&head, &req, buf, sizeof(buf), "peer"), buf);
        EXPECT_STREQ(buf, "{\"exchId\":1,\"mdProductType\":1,\"instrId\":600000} ");
        ZeqQryMktDataSnapshotReq back{};
        // The head goes on to the decoder with whatever msgSize the encoder left in it, so the two
        // calls have to stay in this order.
        EXPECT_EQ(ZeqParser_DecodeReq(&head, buf, &back, "peer"), &back);
        EXPECT_EQ(back.instrId, 600000);
    }
    char text[] = "{}";
    for (uint8_t flag : {0x02, 0x0F, 0x82}) {
        SMsgHead head{flag, 80, 0, 0, 2};
        EXPECT_EQ(ZeqParser_EncodeReq(&head, &req, buf, sizeof(buf), nullptr), nullptr);
        EXPECT_EQ(ZeqParser_DecodeReq(&head, text, &req, nullptr), nullptr);
        EXPECT_EQ(ZeqParser_EncodeRsp(&head, &req, buf, sizeof(buf), nullptr, 1), nullptr);
        EXPECT_EQ(ZeqParser_DecodeRsp(&head, text, &req, nullptr), nullptr);
    }
    SMsgHead head{0, 80, 0, 0, 2};
    // For a binary head the decoders hand back the incoming text pointer itself; the record passed
    // as room is not the result.
    EXPECT_EQ(ZeqParser_DecodeReq(&head, text, &req, nullptr), text);
    EXPECT_EQ(ZeqParser_DecodeRsp(&head, text, &req, nullptr), text);
}

TEST(ZeqParser, BinaryCopies) {
    std::vector<char> body(512);
    for (size_t i = 0; i < body.size(); ++i) {
        // Since 7 is odd, i * 7 runs through 256 different byte values before it repeats (index 36
        // gives 252, index 37 gives 259, stored as 3), so a shifted or truncated copy fails the
        // comparison.
        body[i] = static_cast<char>(i * 7);
    }
    std::vector<char> buf(1024, '\x11');
    SMsgHead head{0, 20, 0, 0, 512};
    // The last argument decides the result: 0 returns the body in place, 1 copies it and returns
    // the buffer.
    EXPECT_EQ(ZeqParser_EncodeRsp(&head, body.data(), buf.data(), 1024, nullptr, 0), body.data());
    ASSERT_EQ(ZeqParser_EncodeRsp(&head, body.data(), buf.data(), 1024, nullptr, 1), buf.data());
    EXPECT_EQ(memcmp(buf.data(), body.data(), 512), 0);
    EXPECT_EQ(head.msgSize, 512);

    // One byte less than the 512 the head claims. The 0x22 filling shows that a refusal leaves the
    // start of the buffer as it was, rather than filled with a partial copy.
    std::vector<char> small(511, '\x22');
    EXPECT_EQ(ZeqParser_EncodeRsp(&head, body.data(), small.data(), 511, nullptr, 1), nullptr);
    EXPECT_EQ(small[0], '\x22');

    // A size of 0 with the copy flag is a success, not a refusal: the buffer comes back, with its
    // first byte still 0x22.
    head.msgSize = 0;
    EXPECT_EQ(ZeqParser_EncodeRsp(&head, body.data(), small.data(), 511, nullptr, 1), small.data());
    EXPECT_EQ(small[0], '\x22');
}

TEST(PevParser, ReportWithItsOwnHead) {
    PevRptHead rptHead{};
    memset(&rptHead, 'h', sizeof(rptHead));
    std::vector<char> record(200, 'r');
    std::vector<char> buf(256, '\0');
    SMsgHead head{0, 0x15, 0, 0, 56};
    // Without the copy flag the result is the report head only, so the caller has to send the
    // record behind it separately.
    EXPECT_EQ(PevParser_EncodeRptSpecial(&head, &rptHead, record.data(), buf.data(), 256, nullptr, 0),
            reinterpret_cast<char *>(&rptHead));
    ASSERT_EQ(PevParser_EncodeRptSpecial(&head, &rptHead, record.data(), buf.data(), 256, nullptr, 1), buf.data());
    // msgSize 56 covers both parts: 16 bytes of report head and then 40 of the 200 record bytes.
    // The 57th byte is still NUL, so the copy stopped at the claimed size.
    EXPECT_EQ(std::string(buf.data(), 57), std::string(16, 'h') + std::string(40, 'r') + '\0');

    // Sizes the report head does not fit in, and copies over the buffer, are refused untouched.
    std::vector<char> fresh(256, '\x33');
    // 8, 1 and 15 are below the 16 bytes of the report head; 257 is one more than the buffer
    // holds.
    for (int32_t size : {8, 1, 15, 257}) {
        head.msgSize = size;
        EXPECT_EQ(PevParser_EncodeRptSpecial(&head, &rptHead, record.data(), fresh.data(), 256, nullptr, 1), nullptr)
                << size;
        EXPECT_EQ(fresh[0], '\x33');
    }
    // Size 0 is the exception to the 16-byte minimum and is accepted.
    head.msgSize = 0;
    EXPECT_EQ(PevParser_EncodeRptSpecial(&head, &rptHead, record.data(), fresh.data(), 256, nullptr, 1), fresh.data());
    // Size 56 was accepted above, so here the flag alone causes the refusal.
    head.msgFlag = 2;
    head.msgSize = 56;
    EXPECT_EQ(PevParser_EncodeRptSpecial(&head, &rptHead, record.data(), fresh.data(), 256, nullptr, 1), nullptr);
}

TEST(PevParser, QueryReplyAlwaysCopiesAndRequestsPassThrough) {
    std::vector<char> body(64, 'q');
    std::vector<char> buf(64, '\0');
    SMsgHead head{0, 0x31, 0, 0, 64};
    // This dispatcher takes no copy argument; even with a binary head its result is the buffer,
    // never the body.
    ASSERT_EQ(PevParser_EncodeQueryRsp(&head, body.data(), buf.data(), 64, nullptr), buf.data());
    EXPECT_EQ(buf, body);
    EXPECT_EQ(PevParser_EncodeQueryRsp(&head, body.data(), buf.data(), 63, nullptr), nullptr);
    char text[] = "{}";
    EXPECT_EQ(PevParser_DecodeReq(&head, text, body.data(), nullptr), text);
    EXPECT_EQ(PevParser_DecodeQueryReq(&head, text, body.data(), nullptr), text);
    EXPECT_EQ(PevParser_EncodeRsp(&head, body.data(), buf.data(), 64, nullptr, 0), body.data());
    // From here on the same calls are repeated with an unknown format nibble, and each has to give
    // null.
    head.msgFlag = 3;
    EXPECT_EQ(PevParser_DecodeReq(&head, text, body.data(), nullptr), nullptr);
    EXPECT_EQ(PevParser_DecodeQueryReq(&head, text, body.data(), nullptr), nullptr);
    EXPECT_EQ(PevParser_EncodeRsp(&head, body.data(), buf.data(), 64, nullptr, 1), nullptr);
    EXPECT_EQ(PevParser_EncodeQueryRsp(&head, body.data(), buf.data(), 64, nullptr), nullptr);
}

TEST(ZeqParser, InvalidFlagLine) {
    SLog_SetLogMask(0);
    std::string logged;
    {
        // Both standard output and standard error are captured and joined, so the test does not
        // depend on which of them the logger writes to. The text is read while the captures still
        // exist, inside the block.
        pev_test::FdCapture out(1);
        pev_test::FdCapture err(2);
        SMsgHead head{0x02, 0x50, 0, 0, 8};
        char text[] = "{}";
        char body[8];
        EXPECT_EQ(ZeqParser_DecodeReq(&head, text, body, nullptr), nullptr);
        // The buffer has 3 bytes and the head claims 8, yet the line expected below for this call
        // is the invalid-flag one.
        EXPECT_EQ(ZeqParser_EncodeRsp(&head, body, text, 3, "10.0.0.1:99", 1), nullptr);
        logged = out.text() + err.text();
    }
    SLog_SetLogMask(-1);
    // The flag and id are printed in hex and the size in decimal; a null peer is printed as NULL.
    EXPECT_NE(logged.find("Invalid message flag! [flg: 0x2, id: 0x50, siz: 8]  <===  [cli: NULL]"), std::string::npos)
            << logged;
    EXPECT_NE(logged.find("Invalid message flag! [flg: 0x2, id: 0x50, siz: 8]  ===>  [cli: 10.0.0.1:99]"),
            std::string::npos) << logged;
    EXPECT_NE(logged.find("__ZeqParser_DecodeReq"), std::string::npos) << logged;
}

// Every dispatcher's invalid-flag line: its function name and the arrow of its direction, the
// request side's "<===" and the response side's "===>".
TEST(ProtocolParser, InvalidFlagLineOfEveryDispatcher) {
    char text[] = "{}";
    char body[64] = {};
    char buf[64];
    PevRptHead rptHead{};
    using Call = std::function<const void *(SMsgHead *, const char *)>;
    const struct {
        const char *function;
        const char *arrow;
        // Brings dispatchers with different parameters to one signature so that a single loop can
        // run them. The lambdas hold references to the local buffers above, which therefore have
        // to outlive the table.
        Call call;
    } cases[] = {
        {"__ZeqParser_EncodeReq", "<===",
                [&](SMsgHead *h, const char *peer) { return ZeqParser_EncodeReq(h, body, buf, sizeof(buf), peer); }},
        {"__ZeqParser_DecodeReq", "<===",
                [&](SMsgHead *h, const char *peer) { return ZeqParser_DecodeReq(h, text, body, peer); }},
        {"__ZeqParser_EncodeRsp", "===>",
                [&](SMsgHead *h, const char *peer) { return ZeqParser_EncodeRsp(h, body, buf, sizeof(buf), peer, 1); }},
        {"__ZeqParser_DecodeRsp", "===>",
                [&](SMsgHead *h, const char *peer) { return ZeqParser_DecodeRsp(h, text, body, peer); }},
        {"__PevParser_DecodeReq", "<===",
                [&](SMsgHead *h, const char *peer) { return PevParser_DecodeReq(h, text, body, peer); }},
        {"__PevParser_EncodeRsp", "===>",
                [&](SMsgHead *h, const char *peer) { return PevParser_EncodeRsp(h, body, buf, sizeof(buf), peer, 1); }},
        {"__PevParser_EncodeRptSpecial", "===>", [&](SMsgHead *h, const char *peer) {
            return PevParser_EncodeRptSpecial(h, &rptHead, body, buf, sizeof(buf), peer, 1);
        }},
        {"__PevParser_DecodeQueryReq", "<===",
                [&](SMsgHead *h, const char *peer) { return PevParser_DecodeQueryReq(h, text, body, peer); }},
        {"__PevParser_EncodeQueryRsp", "===>",
                [&](SMsgHead *h, const char *peer) { return PevParser_EncodeQueryRsp(h, body, buf, sizeof(buf), peer); }},
    };
    for (const auto &c : cases) {
        // The cast is needed: a bare nullptr beside a string literal would leave the list without
        // a common element type.
        for (const char *peer : {static_cast<const char *>(nullptr), "10.0.0.1:99"}) {
            SCOPED_TRACE(std::string(c.function) + (peer ? " with a peer" : " without a peer"));
            // The flag has its high bit set as well, and the line must print the whole byte, 0x82,
            // not just the nibble.
            SMsgHead head{0x82, 0x50, 0, 0, 8};
            // Starts as a non-null address, so the null check below proves that the call delivered
            // the null.
            const void *pResult = &head;
            SLog_SetLogMask(0);
            std::string logged;
            {
                pev_test::FdCapture out(1);
                pev_test::FdCapture err(2);
                pResult = c.call(&head, peer);
                logged = out.text() + err.text();
            }
            SLog_SetLogMask(-1);
            EXPECT_EQ(pResult, nullptr);
            const std::string line = std::string("Invalid message flag! [flg: 0x82, id: 0x50, siz: 8]  ") + c.arrow
                    + "  [cli: " + (peer ? peer : "NULL") + "]";
            EXPECT_NE(logged.find(line), std::string::npos) << logged;
            EXPECT_NE(logged.find(c.function), std::string::npos) << logged;
        }
    }
}

// Some stream types depend on the exchange (type 10 gives MD002 for 1 and 010 for 2), while type
// 15 gives 910 for both. A pair without an entry gives an empty string and not null, which
// EXPECT_STREQ tells apart.
TEST(ZeqParser, StreamIds) {
    const struct {
        uint8_t exchId;
        uint8_t streamType;
        const char *id;
    } cases[] = {
        {1, 10, "MD002"}, {2, 10, "010"}, {1, 11, "MD001"}, {2, 11, "900"}, {1, 12, "M0301"}, {2, 12, "040"},
        {1, 15, "910"}, {2, 15, "910"}, {0, 16, "MD003"}, {2, 17, "MD004"}, {1, 20, "MD002"}, {2, 20, "010"},
        {1, 13, ""}, {2, 0, ""}, {3, 255, ""},
    };
    for (const auto &c : cases) {
        EXPECT_STREQ(ZeqParser_GetMdStreamIdString(c.exchId, c.streamType), c.id)
                << int{c.exchId} << "/" << int{c.streamType};
    }
}

} // namespace
